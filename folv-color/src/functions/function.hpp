// PDF functions (types 0, 2, 3 and 4, and arrays of one-output functions): an immutable
// parsed form whose structure the parser has checked, and its evaluation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "functions/calculator.hpp"
#include "functions/evaluation_budget.hpp"
#include "folv/pdf/document.hpp"
#include "functions/function_error.hpp"

namespace folv::color {

// (min, max) of a domain or range, or the two ends of an encode or decode pair.
using NumberPair = std::pair<double, double>;

struct PdfFunction;

// A parsed function shared by every function that refers to its object.
using SharedFunction = std::shared_ptr<const PdfFunction>;

// Whether both lists hold equal functions in the same order.
bool same_functions(const std::vector<SharedFunction>& a, const std::vector<SharedFunction>& b);

struct FunctionKind {
  // FunctionType 0. `samples` holds the raw sample values in stream order: the output
  // index fastest, then the first input's sample index, then the second's.
  struct Sampled {
    std::vector<std::uint64_t> size;
    std::vector<NumberPair> encode;
    std::vector<NumberPair> decode;
    double max;  // 2^BitsPerSample − 1
    std::vector<double> samples;
    friend bool operator==(const Sampled&, const Sampled&) = default;
  };
  // FunctionType 2.
  struct Exponential {
    std::vector<double> c0;
    std::vector<double> c1;
    double n;
    friend bool operator==(const Exponential&, const Exponential&) = default;
  };
  // FunctionType 3: one-input subfunctions sharing an output count; bounds never decrease.
  struct Stitching {
    std::vector<SharedFunction> functions;
    std::vector<double> bounds;
    std::vector<NumberPair> encode;
    friend bool operator==(const Stitching& a, const Stitching& b) {
      return same_functions(a.functions, b.functions) && a.bounds == b.bounds && a.encode == b.encode;
    }
  };
  // FunctionType 4.
  struct Calculator {
    CalcProgram program;
    friend bool operator==(const Calculator&, const Calculator&) = default;
  };
  // An array of one-output functions taking the same inputs, one per output.
  struct Array {
    std::vector<SharedFunction> functions;
    friend bool operator==(const Array& a, const Array& b) { return same_functions(a.functions, b.functions); }
  };

  std::variant<Sampled, Exponential, Stitching, Calculator, Array> value;
  friend bool operator==(const FunctionKind&, const FunctionKind&) = default;
};

struct PdfFunction {
  std::vector<NumberPair> domain;  // one pair per input, min ≤ max
  std::optional<std::vector<NumberPair>> range;
  std::size_t n_out = 0;
  FunctionKind kind;

  std::size_t inputs() const { return domain.size(); }
  friend bool operator==(const PdfFunction&, const PdfFunction&) = default;
};

// Functions nest at most this deep (stitching subfunctions, array members).
inline constexpr int kFunctionDepthLimit = 16;
// Sampled tables hold at most 16 Mi samples.
inline constexpr std::uint64_t kMostSamples = std::uint64_t{1} << 24;

class FunctionCache;

// A function dictionary or stream, or a reference to one; callers pass depth 0. Each
// function object is parsed once per cache, however many functions refer to it, and counts
// against the cache's budget of work.
std::expected<SharedFunction, FunctionError> parse_function(FunctionCache& cache, const pdf::Document& document,
                                                            const pdf::Object& object, int depth);
// A shading's array of one-output functions as one function of kind Array.
std::expected<SharedFunction, FunctionError> parse_function_array(FunctionCache& cache, const pdf::Document& document,
                                                                  const pdf::Object& object);
// The entries of a /Functions array, each at depth + 1; the first failure is returned.
std::expected<std::vector<SharedFunction>, FunctionError> parse_stitching_functions(FunctionCache& cache,
                                                                                    const pdf::Document& document,
                                                                                    const pdf::Array& entries,
                                                                                    int depth);
// One function parsed on its own, with a cache of its own.
std::expected<PdfFunction, FunctionError> parse_function(const pdf::Document& document, const pdf::Object& object,
                                                         int depth);
std::expected<PdfFunction, FunctionError> parse_function_array(const pdf::Document& document,
                                                               const pdf::Object& object);
// Every value ≥ the one before (NaN compares false); true for fewer than two values.
bool bounds_non_decreasing(std::span<const double> values);

// Exactly `n_out` finite outputs; inputs are clipped to the domain and outputs to the range.
// The calculator steps and table lookups it takes are spent from `budget`, the document's.
std::expected<std::vector<double>, FunctionError> evaluate_function(const PdfFunction& function,
                                                                    std::span<const double> inputs,
                                                                    EvaluationBudget& budget);

// The diagnostic rendering, every field written: "PdfFunction { domain: [(0.0, 1.0)], … }".
std::string function_dump(const PdfFunction& function);

// Digests already made, by the function they were made of.
using FunctionDigests = std::unordered_map<const PdfFunction*, std::string>;
// The SHA-256, in lower-case hexadecimal, of the dump in which each subfunction stands as its
// own digest: equal functions have equal digests, and a subfunction shared by many functions
// is digested once. `known` keeps what is made, for functions that outlive it.
const std::string& function_digest(const PdfFunction& function, FunctionDigests& known);
std::string function_digest(const PdfFunction& function);

}  // namespace folv::color
