/*
 * Builds functions from PDF objects and charges a cache's budget for the work and storage. The
 * main entry resolves an object, returns a cached result if there is one, reads /Domain and
 * /Range, hands over to the parser for the FunctionType, then checks the output count, charges for
 * the numbers held and stores the result. Stitching functions come back to it for their children
 * one level deeper, and function arrays use it for their members. Sample tables and calculator
 * programs are charged before they are unpacked or parsed, so the order of those steps matters.
 */
#include <algorithm>

#include <fmt/format.h>

#include "folv/core/overloaded.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "functions/function.hpp"
#include "functions/function_cache.hpp"
#include "functions/function_readers.hpp"

namespace folv::color {
namespace {

using function::read_optional_integer;
using function::read_optional_number_array;
using function::read_required_number_array;

std::unexpected<FunctionError> malformed_function(std::string text) {
  return std::unexpected(FunctionError::malformed(std::move(text)));
}

// Drops the id that resolving also yields. The cached parse_function calls document.resolve itself
// because it needs that id as its key.
std::expected<const pdf::Object*, FunctionError> resolve(const pdf::Document& document, const pdf::Object& object) {
  auto resolved = document.resolve(object);
  if (!resolved) return malformed_function(fmt::format("cannot resolve reference: {}", resolved.error().text()));
  return resolved->object;
}

// The most bytes of a sample table the cache's budget can still pay for: each sample costs
// one, and takes at most four bytes.
std::uint64_t payable_table_bytes(const FunctionCache& cache) {
  // The extra byte keeps a cut table apart from a payable one. With 10 units left, the largest
  // payable table is 10 samples of 32 bits, or 40 bytes; data cut at 41 is longer than that.
  return std::min(pdf::kStreamDecodeLimit, 4 * std::min(cache.remaining(), kMostSamples) + 1);
}

// The decoded data of a sampled or calculator function's stream, counted against the
// cache's budget as it decodes rather than after: a calculator program stops at what the
// budget can still take, failing as spending it would; a sample table is cut at what
// the budget can pay for (payable_table_bytes), which no table it can pay for passes.
std::expected<std::shared_ptr<const std::string>, FunctionError> function_stream_data(FunctionCache& cache,
                                                                                      const pdf::Document& document,
                                                                                      const pdf::Stream* stream,
                                                                                      std::string_view label,
                                                                                      bool sampled) {
  // A null stream means the function was a plain dictionary, which cannot carry the data that
  // types 0 and 4 need.
  if (stream == nullptr) return malformed_function(fmt::format("{} function must be a stream", label));
  const std::uint64_t limit = sampled ? payable_table_bytes(cache) : cache.remaining();
  const pdf::DecodeLimits limits{
      .last_limit = limit, .intermediate_limit = std::max(limit, cache.remaining()), .truncate_last = sampled};
  auto data = pdf::decode_stream(document, *stream, limits);
  if (data) return std::move(*data);
  // Running into the limit is reported as a spent budget, not as bad data, because the limit was
  // derived from the budget.
  if (data.error() == pdf::StreamDecodeError::size_limit()) return std::unexpected(cache.spent_error());
  if (data.error().kind() == pdf::StreamDecodeError::Kind::Unsupported) {
    return std::unexpected(
        FunctionError::unsupported(fmt::format("stream filter cannot be decoded: {}", data.error().text())));
  }
  return malformed_function(fmt::format("stream data does not decode: {}", data.error().text()));
}

// Below 2^53, so a double holds each whole number up to it exactly and the cast of a /Size entry
// loses nothing.
constexpr std::uint64_t kMostSize = 9'000'000'000'000'000;
// Bounds evaluation too: evaluate_sampled visits up to 2^m corners, 65,536 for 16 inputs.
constexpr std::size_t kMostSampledInputs = 16;

std::expected<PdfFunction, FunctionError> parse_sampled(FunctionCache& cache, const pdf::Document& document,
                                                        const pdf::Dictionary& dict, PdfFunction function,
                                                        std::string_view data) {
  // The range is needed first: it gives the output count r and stands in for a missing /Decode.
  if (!function.range) return malformed_function("sampled function is missing /Range");
  const std::size_t m = function.inputs();
  const std::size_t r = function.range->size();
  if (m > kMostSampledInputs) {
    return std::unexpected(FunctionError::unsupported(fmt::format("sampled function with {} inputs", m)));
  }
  // The reader's result has two layers: the outer one fails when the entry cannot be read, the
  // inner one is empty when the entry is absent. The same pair of tests recurs below for the other
  // entries.
  auto size_numbers = read_optional_number_array(document, dict, "Size");
  if (!size_numbers) return std::unexpected(size_numbers.error());
  if (!*size_numbers) return malformed_function("missing /Size");
  FunctionKind::Sampled sampled{};
  // NaN fails the first comparison and a fraction such as 2.5 fails the last, so the casts below
  // get only whole numbers in range.
  const bool size_ok = (*size_numbers)->size() == m && std::ranges::all_of(**size_numbers, [](double s) {
                         return s >= 1 && s <= static_cast<double>(kMostSize) && std::trunc(s) == s;
                       });
  if (!size_ok) return malformed_function("/Size must hold one positive integer per input");
  for (double s : **size_numbers) sampled.size.push_back(static_cast<std::uint64_t>(s));

  auto bits = read_optional_integer(document, dict, "BitsPerSample");
  if (!bits) return std::unexpected(bits.error());
  if (!*bits) return malformed_function("missing /BitsPerSample");
  static constexpr std::int64_t kWidths[] = {1, 2, 4, 8, 12, 16, 24, 32};
  // No width above 32 gets through, which the four bytes per sample in payable_table_bytes and the
  // shift that makes `max` both rely on.
  if (std::ranges::find(kWidths, **bits) == std::end(kWidths)) {
    return std::unexpected(FunctionError::unsupported(fmt::format("BitsPerSample {}", **bits)));
  }
  const auto bits_per_sample = static_cast<unsigned>(**bits);

  auto order = read_optional_integer(document, dict, "Order");
  if (!order) return std::unexpected(order.error());
  // The value is checked but not stored, since evaluation interpolates linearly for 1 and 3 alike.
  if (*order && **order != 1 && **order != 3)
    return malformed_function(fmt::format("/Order {} is not 1 or 3", **order));

  auto encode = read_optional_number_array(document, dict, "Encode");
  if (!encode) return std::unexpected(encode.error());
  if (!*encode) {
    sampled.encode = function::default_encode(sampled.size);
  } else if ((*encode)->size() != 2 * m) {
    return malformed_function("/Encode must hold two numbers per input");
  } else {
    sampled.encode = function::pairs_from_numbers(**encode);
  }
  auto decode = read_optional_number_array(document, dict, "Decode");
  if (!decode) return std::unexpected(decode.error());
  if (!*decode) {
    // With no /Decode, full-scale samples map onto the range itself. The pair count then matches
    // r, as the test below demands of an explicit /Decode.
    sampled.decode = *function.range;
  } else if ((*decode)->size() != 2 * r) {
    return malformed_function("/Decode must hold two numbers per output");
  } else {
    sampled.decode = function::pairs_from_numbers(**decode);
  }

  // Total samples are r times all the sizes: three outputs and sizes 4 and 5 make 60.
  std::uint64_t count = r;
  std::uint64_t bit_count = 0;
  bool overflow = false;
  // The `||` stops multiplying after the first overflow, so a wrapped count can never pass as a
  // small one.
  for (std::uint64_t s : sampled.size) overflow = overflow || __builtin_mul_overflow(count, s, &count);
  overflow = overflow || __builtin_mul_overflow(count, std::uint64_t{bits_per_sample}, &bit_count);
  if (overflow) return malformed_function("/Size describes more samples than can exist");
  // Refused before the table is allocated: a few bytes of /Size must not cost gigabytes.
  if (count > kMostSamples) {
    return malformed_function(
        fmt::format("sampled function has {} samples, more than the limit of {}", count, kMostSamples));
  }
  // Rounds up to whole bytes over the table as a whole: 3 samples of 12 bits are 36 bits, so 5
  // bytes.
  const std::uint64_t needed = bit_count / 8 + (bit_count % 8 != 0);
  // Data cut at what the budget pays for holds no table the budget can pay for.
  if (data.size() < needed && data.size() == payable_table_bytes(cache)) return std::unexpected(cache.spent_error());
  if (data.size() < needed) {
    return malformed_function(fmt::format("sample table needs {} bytes but the stream has {}", needed, data.size()));
  }
  // One unit per sample, paid before the table is unpacked, so a refused table is never allocated.
  if (auto spent = cache.spend(count); !spent) return std::unexpected(spent.error());
  sampled.samples = function::unpack_samples(data, bits_per_sample, count);
  // The largest sample value, 255 for 8 bits. The shift is done in 64 bits because a width of 32
  // would not fit in a 32-bit one.
  sampled.max = static_cast<double>((std::uint64_t{1} << bits_per_sample) - 1);
  function.n_out = r;
  function.kind.value = std::move(sampled);
  return function;
}

std::expected<PdfFunction, FunctionError> parse_exponential(const pdf::Document& document, const pdf::Dictionary& dict,
                                                            PdfFunction function) {
  // evaluate_exponential is handed x[0] alone, so further inputs would be silently ignored.
  if (function.inputs() != 1) return malformed_function("exponential function takes exactly one input");
  const pdf::Object* n = dict.get("N");
  if (n == nullptr) return malformed_function("missing /N");
  FunctionKind::Exponential exponential{};
  auto exponent = function::read_number(document, *n, "N");
  if (!exponent) return std::unexpected(exponent.error());
  exponential.n = *exponent;
  auto c0 = read_optional_number_array(document, dict, "C0");
  if (!c0) return std::unexpected(c0.error());
  auto c1 = read_optional_number_array(document, dict, "C1");
  if (!c1) return std::unexpected(c1.error());
  // The defaults hold one number each, so they suit only a single output: /C1 with three numbers
  // and no /C0 compares 1 with 3 and is refused below.
  exponential.c0 = c0->value_or(std::vector<double>{0.0});
  exponential.c1 = c1->value_or(std::vector<double>{1.0});
  if (exponential.c0.empty() || exponential.c0.size() != exponential.c1.size()) {
    return malformed_function("/C0 and /C1 must be non-empty and of equal length");
  }
  // The output count comes from the coefficients. If there is a /Range, parse_function compares
  // its size with this count afterwards.
  function.n_out = exponential.c0.size();
  function.kind.value = std::move(exponential);
  return function;
}

std::expected<PdfFunction, FunctionError> parse_stitching(FunctionCache& cache, const pdf::Document& document,
                                                          const pdf::Dictionary& dict, PdfFunction function,
                                                          int depth) {
  if (function.inputs() != 1) return malformed_function("stitching function takes exactly one input");
  const pdf::Object* entry = dict.get("Functions");
  const pdf::Array* functions = nullptr;
  if (entry != nullptr) {
    // /Functions may be a reference, so it is resolved before the array test. A missing entry and
    // one of another type both leave the pointer null and share one error.
    auto resolved = resolve(document, *entry);
    if (!resolved) return std::unexpected(resolved.error());
    functions = (*resolved)->as_array();
  }
  if (functions == nullptr) return malformed_function("missing or non-array /Functions");
  // Must come before k - 1 is used, which would wrap around for an empty array.
  if (functions->empty()) return malformed_function("/Functions is empty");
  const std::size_t k = functions->size();

  auto bounds = read_optional_number_array(document, dict, "Bounds");
  if (!bounds) return std::unexpected(bounds.error());
  if (!*bounds) return malformed_function("missing /Bounds");
  if ((*bounds)->size() != k - 1)
    return malformed_function(fmt::format("/Bounds has {} entries, expected {}", (*bounds)->size(), k - 1));
  auto encode = read_required_number_array(document, dict, "Encode");
  if (!encode) return std::unexpected(encode.error());
  if (encode->size() != 2 * k)
    return malformed_function(fmt::format("/Encode has {} numbers, expected {}", encode->size(), 2 * k));
  const auto [low, high] = function.domain[0];
  const std::vector<double>& b = **bounds;
  // The order test lets the first and last bounds speak for all the others. Equal neighbours pass:
  // in domain [0 1], [0.5 0.5] is accepted and [0.5 1.2] is not. Both tests are written so that
  // NaN fails.
  if (!bounds_non_decreasing(b) || (!b.empty() && !(low <= b.front() && b.back() <= high))) {
    return malformed_function("/Bounds must be non-decreasing and inside /Domain");
  }
  // Children are parsed only after this function's own entries pass, so bad /Bounds or /Encode
  // spend nothing on them.
  auto parts = parse_stitching_functions(cache, document, *functions, depth);
  if (!parts) return std::unexpected(parts.error());
  // Safe to take the first, since /Functions was not empty and a failed child has already
  // returned.
  const std::size_t n_out = parts->front()->n_out;
  for (const SharedFunction& part : *parts) {
    // Evaluation passes on the outputs of whichever child x selects, so the count must not depend
    // on x.
    if (part->inputs() != 1 || part->n_out != n_out) {
      return malformed_function("stitched functions must take one input and share an output count");
    }
  }
  function.n_out = n_out;
  function.kind.value =
      FunctionKind::Stitching{std::move(*parts), std::move(**bounds), function::pairs_from_numbers(*encode)};
  return function;
}

std::expected<PdfFunction, FunctionError> parse_calculator(FunctionCache& cache, const pdf::Document& document,
                                                           const pdf::Stream* stream, PdfFunction function) {
  // The program does not state how many outputs it leaves; that number is taken from /Range below.
  if (!function.range) return std::unexpected(calculator_without_range_error());
  auto data = function_stream_data(cache, document, stream, "calculator", false);
  if (!data) return std::unexpected(data.error());
  // Costs one unit per byte of program text, paid before the text is parsed. This is why
  // held_numbers adds nothing for calculators.
  if (auto spent = cache.spend((*data)->size()); !spent) return std::unexpected(spent.error());
  auto program = parse_calculator_program(**data);
  if (!program) return std::unexpected(program.error());
  function.n_out = function.range->size();
  function.kind.value = FunctionKind::Calculator{std::move(*program)};
  return function;
}

// The type-specific part of FunctionType 0, 2, 3 or 4.
std::expected<PdfFunction, FunctionError> parse_kind(FunctionCache& cache, const pdf::Document& document,
                                                     const pdf::Dictionary& dict, const pdf::Stream* stream,
                                                     PdfFunction function, std::int64_t type, int depth) {
  // The default case means type 4 only because parse_function has already refused anything but 0,
  // 2, 3 and 4. A new type has to be added in both places.
  switch (type) {
    case 0: {
      auto data = function_stream_data(cache, document, stream, "sampled", true);
      if (!data) return std::unexpected(data.error());
      return parse_sampled(cache, document, dict, std::move(function), **data);
    }
    case 2: return parse_exponential(document, dict, std::move(function));
    case 3: return parse_stitching(cache, document, dict, std::move(function), depth);
    default: return parse_calculator(cache, document, stream, std::move(function));
  }
}

// The numbers a parsed function holds besides its samples, which were counted before they
// were unpacked.
std::uint64_t held_numbers(const PdfFunction& function) {
  // A pair counts as two numbers: an exponential function with one domain pair, no range and three
  // numbers each in c0 and c1 holds 2 + 6 = 8. Children count one each, as their own contents were
  // charged when they were parsed.
  std::uint64_t numbers = 2 * function.domain.size() + (function.range ? 2 * function.range->size() : 0);
  std::visit(
      core::Overloaded{
          [&](const FunctionKind::Sampled& k) { numbers += k.size.size() + 2 * (k.encode.size() + k.decode.size()); },
          [&](const FunctionKind::Exponential& k) { numbers += k.c0.size() + k.c1.size(); },
          [&](const FunctionKind::Stitching& k) {
            numbers += k.functions.size() + k.bounds.size() + 2 * k.encode.size();
          },
          [](const FunctionKind::Calculator&) {},
          [&](const FunctionKind::Array& k) { numbers += k.functions.size(); },
      },
      function.kind.value);
  return numbers;
}

}  // namespace

bool bounds_non_decreasing(std::span<const double> values) {
  for (std::size_t i = 1; i < values.size(); ++i) {
    // Negated so that a NaN on either side makes the result false. Empty and single-element spans
    // skip the loop and pass.
    if (!(values[i] >= values[i - 1])) return false;
  }
  return true;
}

std::expected<std::vector<SharedFunction>, FunctionError> parse_stitching_functions(FunctionCache& cache,
                                                                                    const pdf::Document& document,
                                                                                    const pdf::Array& entries,
                                                                                    int depth) {
  std::vector<SharedFunction> functions;
  functions.reserve(entries.size());
  for (const pdf::Object& entry : entries) {
    // One level deeper per nesting, which is what brings a cycle to the depth limit. The results
    // keep the order of /Functions, since bounds and encode pairs are matched by index.
    auto function = parse_function(cache, document, entry, depth + 1);
    if (!function) return std::unexpected(function.error());
    functions.push_back(std::move(*function));
  }
  return functions;
}

std::expected<SharedFunction, FunctionError> parse_function(FunctionCache& cache, const pdf::Document& document,
                                                            const pdf::Object& object, int depth) {
  // This is what ends a cycle. A stitching function that lists itself is not in the cache yet,
  // because it is kept only once its children are done, so the recursion goes on until it passes
  // the limit.
  if (depth > kFunctionDepthLimit) return malformed_function("function nesting is too deep or cyclic");
  auto resolved = document.resolve(object);
  if (!resolved) return malformed_function(fmt::format("cannot resolve reference: {}", resolved.error().text()));
  // Only an object with an id can be looked up; one written directly in its parent is parsed again
  // wherever it appears.
  if (resolved->id) {
    if (SharedFunction found = cache.find(*resolved->id, depth)) return found;
  }
  // A flat charge for each function actually parsed. Cache hits return above without paying, while
  // functions that turn out malformed have paid.
  if (auto spent = cache.spend(1); !spent) return std::unexpected(spent.error());
  const pdf::Stream* stream = resolved->object->as_stream();
  // Types 0 and 4 carry data and need the stream; 2 and 3 use only the dictionary, so either form
  // will do for them.
  const pdf::Dictionary* dict = stream != nullptr ? &stream->dict : resolved->object->as_dictionary();
  if (dict == nullptr) {
    return malformed_function(
        fmt::format("function is a {}, expected a dictionary or stream", pdf::object_type_name(*resolved->object)));
  }
  auto type = read_optional_integer(document, *dict, "FunctionType");
  if (!type) return std::unexpected(type.error());
  if (!*type) return malformed_function("missing /FunctionType");
  if (**type != 0 && **type != 2 && **type != 3 && **type != 4) {
    return std::unexpected(FunctionError::unsupported(fmt::format("FunctionType {}", **type)));
  }
  PdfFunction function;
  auto domain = read_required_number_array(document, *dict, "Domain");
  if (!domain) return std::unexpected(domain.error());
  auto domain_pairs = function::min_max_pairs(*domain, "Domain");
  if (!domain_pairs) return std::unexpected(domain_pairs.error());
  function.domain = std::move(*domain_pairs);
  auto range = read_optional_number_array(document, *dict, "Range");
  if (!range) return std::unexpected(range.error());
  if (*range) {
    // Domain and range are checked here once for all types, so the type parsers can use both as
    // pairs.
    auto range_pairs = function::min_max_pairs(**range, "Range");
    if (!range_pairs) return std::unexpected(range_pairs.error());
    function.range = std::move(*range_pairs);
  }

  // `function` is moved from here on; only `parsed` may be used.
  auto parsed = parse_kind(cache, document, *dict, stream, std::move(function), **type, depth);
  if (!parsed) return std::unexpected(parsed.error());
  // Types 0 and 4 take n_out from the range and cannot fail this; it matters for exponential and
  // stitching functions.
  if (parsed->range && parsed->range->size() != parsed->n_out) {
    return malformed_function(
        fmt::format("/Range has {} pairs but the function has {} outputs", parsed->range->size(), parsed->n_out));
  }
  // Charged after parsing because the count is known only then. Samples and program bytes have
  // been paid for already.
  if (auto spent = cache.spend(held_numbers(*parsed)); !spent) return std::unexpected(spent.error());
  // The last step, so only functions that passed the checks and were paid for reach the cache.
  return cache.keep(std::move(*parsed), resolved->id, depth);
}

std::expected<SharedFunction, FunctionError> parse_function_array(FunctionCache& cache, const pdf::Document& document,
                                                                  const pdf::Object& object) {
  auto resolved = resolve(document, object);
  if (!resolved) return std::unexpected(resolved.error());
  const pdf::Array* array = (*resolved)->as_array();
  if (array == nullptr) return malformed_function("function array is not an array");
  if (array->empty()) return malformed_function("function array is empty");
  std::vector<SharedFunction> members;
  members.reserve(array->size());
  for (const pdf::Object& entry : *array) {
    // Members start at depth 1 because the array itself takes level 0, the depth it is kept with
    // below.
    auto member = parse_function(cache, document, entry, 1);
    if (!member) return std::unexpected(member.error());
    members.push_back(std::move(*member));
  }
  for (const SharedFunction& member : members) {
    // Only the number of inputs and outputs is compared; the domains may differ.
    if (member->inputs() != members.front()->inputs() || member->n_out != 1) {
      return malformed_function("function array members must share their inputs and have one output each");
    }
  }
  PdfFunction function;
  // The inputs are clipped to the first member's domain, then by each member to its own: with [0
  // 1] first and [0 0.5] second, 0.8 reaches the second as 0.8 and becomes 0.5 there. Copied
  // before `members` is moved away.
  function.domain = members.front()->domain;
  function.n_out = members.size();
  function.kind.value = FunctionKind::Array{std::move(members)};
  // Kept without an id, so a later parse of the same array does not look it up; its members can
  // still be found by theirs.
  return cache.keep(std::move(function), std::nullopt, 0);
}

std::expected<PdfFunction, FunctionError> parse_function(const pdf::Document& document, const pdf::Object& object,
                                                         int depth) {
  // A new cache per call means a full budget each time and nothing shared between calls. Callers
  // that parse many functions together should pass their own cache.
  FunctionCache cache;
  auto function = parse_function(cache, document, object, depth);
  if (!function) return std::unexpected(function.error());
  // Copies the top function out, as the cache goes away on return. Its children are still held
  // through SharedFunction.
  return **function;
}

std::expected<PdfFunction, FunctionError> parse_function_array(const pdf::Document& document,
                                                               const pdf::Object& object) {
  FunctionCache cache;
  auto function = parse_function_array(cache, document, object);
  if (!function) return std::unexpected(function.error());
  return **function;
}

bool same_functions(const std::vector<SharedFunction>& a, const std::vector<SharedFunction>& b) {
  // Comparing the handles first spares a deep comparison when both lists share a child. Order
  // counts, and lists of different lengths are unequal.
  return std::ranges::equal(a, b, [](const SharedFunction& x, const SharedFunction& y) { return x == y || *x == *y; });
}

}  // namespace folv::color
