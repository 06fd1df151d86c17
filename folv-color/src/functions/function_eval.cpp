/*
 * Evaluates a parsed function for a list of inputs. The entry point checks the inputs, clips them
 * to the domain, dispatches on the kind, clips the outputs to the range and refuses results that
 * are not finite. Stitching and array functions call back into it for their children, so a child
 * gets the same checks and draws on the same budget. The helpers index by shapes that parsing has
 * checked, such as one bound fewer than stitched functions, and do not test them again.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "functions/function.hpp"

namespace folv::color {
namespace {

using Outputs = std::expected<std::vector<double>, FunctionError>;

std::unexpected<FunctionError> eval_failure(std::string text) {
  return std::unexpected(FunctionError::evaluation(std::move(text)));
}

// A NaN x comes out as a bound of the pair, because comparisons with it fail. Callers therefore
// deal with NaN before they clip.
double clip(double x, const NumberPair& pair) { return std::min(pair.second, std::max(pair.first, x)); }

// Multilinear interpolation of the table, whatever /Order said. Only the corners above an
// input with a fraction are visited (the others add nothing), so an input on a sample costs
// one table lookup, and each lookup is spent from the budget.
Outputs evaluate_sampled(const FunctionKind::Sampled& f, const std::vector<NumberPair>& domain,
                         std::span<const double> x, std::size_t n_out, EvaluationBudget& budget) {
  const std::size_t m = x.size();
  std::vector<std::uint64_t> base(m);
  std::vector<double> fraction(m);
  std::vector<std::uint64_t> stride(m);
  // The inputs between two samples, first input first.
  std::vector<std::size_t> between;
  std::uint64_t step = 1;
  for (std::size_t j = 0; j < m; ++j) {
    const auto [d0, d1] = domain[j];
    const auto [e0, e1] = f.encode[j];
    // Maps the input to a table position: domain [0 1], encode [0 4] and x = 0.3 give 1.2, so base
    // 1 and fraction 0.2. A domain of zero width would divide by zero and takes e0 instead.
    double e = d0 == d1 ? e0 : e0 + ((e1 - e0) * (x[j] - d0)) / (d1 - d0);
    // Clamped before the cast below, which is undefined for negative values. It also keeps the
    // base index inside the table.
    e = std::min(static_cast<double>(f.size[j] - 1), std::max(0.0, e));
    const double whole = std::floor(e);
    base[j] = static_cast<std::uint64_t>(whole);
    fraction[j] = e - whole;
    // The first input varies fastest: sizes 3 and 4 give strides 1 and 3.
    stride[j] = step;
    step *= f.size[j];
    if (fraction[j] != 0) between.push_back(j);
  }
  // Two corners per input that lies between samples, so with the 16 inputs parse_sampled allows
  // this is at most 65,536.
  const std::uint64_t corners = std::uint64_t{1} << between.size();
  if (auto spent = budget.spend(corners); !spent) return std::unexpected(spent.error());
  std::vector<double> sum(n_out, 0.0);
  for (std::uint64_t corner = 0; corner < corners; ++corner) {
    double weight = 1;
    std::uint64_t position = 0;
    for (std::size_t j = 0, next = 0; j < m; ++j) {
      const bool listed = next < between.size() && between[next] == j;
      // Bit `next` of the corner number chooses the side for the input between[next]. With between
      // = {0, 2}, corner 2 takes the lower sample of input 0 and the upper one of input 2.
      const bool upper = listed && (corner >> next & 1U) != 0;
      if (listed) ++next;
      weight *= upper ? fraction[j] : 1 - fraction[j];
      position += (upper ? std::min(base[j] + 1, f.size[j] - 1) : base[j]) * stride[j];
    }
    if (weight == 0) continue;
    for (std::size_t k = 0; k < n_out; ++k) sum[k] += f.samples[position * n_out + k] * weight;
  }
  for (std::size_t k = 0; k < n_out; ++k) {
    const auto [d0, d1] = f.decode[k];
    // Scales from 0..max to the decode pair: a sum of 51 with max 255 and decode [-1 1] gives
    // -0.6.
    sum[k] = d0 + (sum[k] / f.max) * (d1 - d0);
  }
  return sum;
}

Outputs evaluate_exponential(const FunctionKind::Exponential& f, double x) {
  // pow would return NaN here; testing first gives an error that names the exponent and the input.
  if (f.n - std::trunc(f.n) != 0 && x < 0) {
    return eval_failure(fmt::format("non-integer exponent {} with negative input {}", core::text::display(f.n),
                                    core::text::display(x)));
  }
  // Zero to a negative power is infinite here; the caller clips it to /Range or reports it.
  const double p = std::pow(x, f.n);
  std::vector<double> out(f.c0.size());
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = (f.c1[k] - f.c0[k]) * p + f.c0[k];
  return out;
}

Outputs evaluate_stitching(const FunctionKind::Stitching& f, const NumberPair& domain, double x,
                           EvaluationBudget& budget) {
  const std::size_t k = f.functions.size();
  // Counts the bounds not above x, so an x equal to a bound belongs to the function after it:
  // bounds [0.3 0.6] and x = 0.3 give i = 1.
  const std::size_t i = static_cast<std::size_t>(std::ranges::upper_bound(f.bounds, x) - f.bounds.begin());
  const double lo = i == 0 ? domain.first : f.bounds[i - 1];
  const double hi = i == k - 1 ? domain.second : f.bounds[i];
  const auto [e0, e1] = f.encode[i];
  // An interval has no width when, for example, the last bound equals the end of the domain; e0
  // then avoids a division by zero.
  const double encoded = lo == hi ? e0 : e0 + ((x - lo) * (e1 - e0)) / (hi - lo);
  return evaluate_function(*f.functions[i], std::span(&encoded, 1), budget);
}

Outputs evaluate_array(const FunctionKind::Array& f, std::span<const double> x, EvaluationBudget& budget) {
  std::vector<double> out;
  out.reserve(f.functions.size());
  for (const SharedFunction& member : f.functions) {
    auto value = evaluate_function(*member, x, budget);
    if (!value) return value;
    // Only the first output is taken; parse_function_array admits members with exactly one.
    out.push_back(value->front());
  }
  return out;
}

}  // namespace

Outputs evaluate_function(const PdfFunction& function, std::span<const double> inputs, EvaluationBudget& budget) {
  if (inputs.size() != function.inputs()) {
    return eval_failure(fmt::format("function takes {} inputs, got {}", function.inputs(), inputs.size()));
  }
  // Must come before clipping, which would turn NaN and infinity into ordinary bounds.
  if (!std::ranges::all_of(inputs, [](double v) { return std::isfinite(v); }))
    return eval_failure("input is not finite");
  std::vector<double> x(inputs.begin(), inputs.end());
  for (std::size_t j = 0; j < x.size(); ++j) x[j] = clip(x[j], function.domain[j]);

  Outputs outputs = std::visit(
      [&](const auto& kind) -> Outputs {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, FunctionKind::Sampled>) {
          return evaluate_sampled(kind, function.domain, x, function.n_out, budget);
        } else if constexpr (std::is_same_v<Kind, FunctionKind::Exponential>) {
          return evaluate_exponential(kind, x[0]);
        } else if constexpr (std::is_same_v<Kind, FunctionKind::Stitching>) {
          return evaluate_stitching(kind, function.domain[0], x[0], budget);
        } else if constexpr (std::is_same_v<Kind, FunctionKind::Calculator>) {
          return run_calculator(kind.program, x, function.n_out, budget);
        } else {
          return evaluate_array(kind, x, budget);
        }
      },
      function.kind.value);
  if (!outputs) return outputs;
  if (function.range) {
    const std::size_t clipped = std::min(outputs->size(), function.range->size());
    for (std::size_t k = 0; k < clipped; ++k) {
      // Infinity becomes a bound of the range, but NaN is left alone so that the check below still
      // reports it.
      if (!std::isnan((*outputs)[k])) (*outputs)[k] = clip((*outputs)[k], (*function.range)[k]);
    }
  }
  if (!std::ranges::all_of(*outputs, [](double v) { return std::isfinite(v); }))
    return eval_failure("result is not finite");
  return outputs;
}

}  // namespace folv::color
