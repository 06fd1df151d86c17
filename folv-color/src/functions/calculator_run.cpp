/*
 * Runs a PDF calculator program on one set of inputs and returns what it leaves on the stack as
 * doubles. run_calculator pushes the inputs, then run_block walks the items: it pushes literals,
 * recurses into the blocks of conditionals and hands operators to execute_operator. One CalcStack
 * lives for the whole run and carries both the values and the step count, so nested blocks draw on
 * the same limits. A failure at any depth travels up as a FunctionError and ends the run.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "functions/calculator.hpp"

namespace folv::color {
namespace {

using Int = std::int32_t;
constexpr Int kIntMin = std::numeric_limits<Int>::min();
constexpr Int kIntMax = std::numeric_limits<Int>::max();

// Int, Real, Bool.
using CalcValue = std::variant<Int, double, bool>;

std::unexpected<FunctionError> failure(std::string text) {
  return std::unexpected(FunctionError::evaluation(std::move(text)));
}

// A number operand, remembering whether it was an Int.
struct Number {
  double value;
  // Set only for an Int operand; `value` then holds the same number exactly, since a double
  // represents every 32-bit integer.
  std::optional<Int> integer;
};

class CalcStack {
 public:
  std::size_t depth() const { return values_.size(); }
  // Unchecked: callers compare the position with depth() first.
  const CalcValue& at(std::size_t from_bottom) const { return values_[from_bottom]; }

  std::expected<void, FunctionError> push_value(CalcValue value) {
    // Tested before the push, so the depth never passes kCalcStackLimit.
    if (values_.size() == kCalcStackLimit) return std::unexpected(FunctionError::stack_overflow(kCalcStackLimit));
    values_.push_back(value);
    return {};
  }
  // Operators whose real result may overflow or be undefined push through here, so an infinity or
  // NaN becomes an error instead of an operand.
  std::expected<void, FunctionError> push_real(double value) {
    if (!std::isfinite(value)) return failure("operation produced a non-finite number");
    return push_value(value);
  }
  // An integer result: an Int when it fits 32 bits, else a Real.
  std::expected<void, FunctionError> push_exact(std::int64_t value) {
    // For example 2147483647 + 1 arrives as 2147483648 and is pushed as the Real 2147483648.0.
    if (value < kIntMin || value > kIntMax) return push_value(static_cast<double>(value));
    return push_value(static_cast<Int>(value));
  }
  std::expected<CalcValue, FunctionError> pop_value() {
    if (values_.empty()) return failure("stack underflow");
    CalcValue top = values_.back();
    values_.pop_back();
    return top;
  }
  // A Real is refused even when it is whole: 4.0 must go through cvi before idiv, index or roll
  // accepts it.
  std::expected<Int, FunctionError> pop_int() {
    auto value = pop_value();
    if (!value) return std::unexpected(value.error());
    if (const Int* i = std::get_if<Int>(&*value)) return *i;
    return failure("expected an integer operand");
  }
  std::expected<Number, FunctionError> pop_number() {
    auto value = pop_value();
    if (!value) return std::unexpected(value.error());
    if (const Int* i = std::get_if<Int>(&*value)) return Number{static_cast<double>(*i), *i};
    if (const double* d = std::get_if<double>(&*value)) return Number{*d, std::nullopt};
    return failure("expected a number, found a boolean");
  }
  // The top `count` values rotated so that the topmost `k` move below the others.
  void rotate_top(std::size_t count, std::size_t k) {
    // Needs k ≤ count ≤ depth. With 1 2 3 on the stack, count 3 and k 1 give 3 1 2; k 0 changes
    // nothing.
    const auto first = values_.end() - static_cast<std::ptrdiff_t>(count);
    std::rotate(first, values_.end() - static_cast<std::ptrdiff_t>(k), values_.end());
  }

  // Items executed so far, counted by run_block across nested blocks and charged to the evaluation
  // budget by run_calculator.
  std::uint32_t steps = 0;

 private:
  std::vector<CalcValue> values_;
};

// Returns the error of a step that yields no value, and otherwise carries on.
#define FOLV_TRY(expr)                                  \
  if (auto folv_ok = (expr); !folv_ok) {                \
    return std::unexpected(std::move(folv_ok).error()); \
  }
// Declares `name` as the value of `expr`, or returns its error. It expands to several statements,
// so it needs a braced scope and cannot be the body of an unbraced `if`. Operands are taken
// topmost first, which is why `b` comes before `a` below.
#define FOLV_TAKE(name, expr)                                      \
  auto name##_taken = (expr);                                      \
  if (!name##_taken) return std::unexpected(name##_taken.error()); \
  auto name = *name##_taken

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }
double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// add, sub, mul: exact on two Ints, else on floats.
template <class Op>
std::expected<void, FunctionError> arithmetic(CalcStack& stack, Op op) {
  FOLV_TAKE(b, stack.pop_number());
  FOLV_TAKE(a, stack.pop_number());
  // Widened to 64 bits, where the sum, difference or product of two 32-bit values always fits;
  // push_exact then picks Int or Real.
  if (a.integer && b.integer) return stack.push_exact(op(std::int64_t{*a.integer}, std::int64_t{*b.integer}));
  return stack.push_real(op(a.value, b.value));
}

// ceiling, floor, round, truncate: Ints unchanged.
template <class Op>
std::expected<void, FunctionError> rounding(CalcStack& stack, Op op) {
  FOLV_TAKE(a, stack.pop_number());
  if (a.integer) return stack.push_value(*a.integer);
  // The result stays a Real though it is whole: floor of 2.7 pushes 2.0, not the Int 2.
  return stack.push_real(op(a.value));
}

template <class Op>
std::expected<void, FunctionError> real_function(CalcStack& stack, Op op) {
  FOLV_TAKE(a, stack.pop_number());
  return stack.push_real(op(a.value));
}

template <class Op>
std::expected<void, FunctionError> comparison(CalcStack& stack, Op op) {
  FOLV_TAKE(b, stack.pop_number());
  FOLV_TAKE(a, stack.pop_number());
  // Both sides are compared as doubles, so Int 1 and Real 1.0 count as equal; a boolean operand
  // has already failed in pop_number.
  return stack.push_value(static_cast<bool>(op(a.value, b.value)));
}

// and, or, xor: on two booleans or two integers.
template <class Op>
std::expected<void, FunctionError> logical(CalcStack& stack, Op op) {
  FOLV_TAKE(b, stack.pop_value());
  FOLV_TAKE(a, stack.pop_value());
  if (std::holds_alternative<bool>(a) && std::holds_alternative<bool>(b)) {
    // The bitwise operators promote bool to int, so the result is cast back to keep it a boolean
    // on the stack.
    return stack.push_value(static_cast<bool>(op(std::get<bool>(a), std::get<bool>(b))));
  }
  if (std::holds_alternative<Int>(a) && std::holds_alternative<Int>(b)) {
    return stack.push_value(static_cast<Int>(op(std::get<Int>(a), std::get<Int>(b))));
  }
  return failure("logical operands must both be booleans or both integers");
}

// Pops two operands and returns the answer without pushing it, so that eq and ne can share it. Two
// booleans or two numbers compare; a mixture is an error rather than unequal.
std::expected<bool, FunctionError> equal(CalcStack& stack) {
  FOLV_TAKE(b, stack.pop_value());
  FOLV_TAKE(a, stack.pop_value());
  const bool a_bool = std::holds_alternative<bool>(a);
  const bool b_bool = std::holds_alternative<bool>(b);
  if (a_bool && b_bool) return std::get<bool>(a) == std::get<bool>(b);
  if (a_bool || b_bool) return failure("cannot compare a boolean with a number");
  const auto number = [](const CalcValue& v) {
    return std::holds_alternative<Int>(v) ? static_cast<double>(std::get<Int>(v)) : std::get<double>(v);
  };
  return number(a) == number(b);
}

// idiv and mod: both refuse a zero divisor and the one overflowing quotient.
std::expected<std::pair<Int, Int>, FunctionError> integer_division(CalcStack& stack) {
  FOLV_TAKE(b, stack.pop_int());
  FOLV_TAKE(a, stack.pop_int());
  // kIntMin / -1 would be 2147483648, one past kIntMax, and C++ leaves both `/` and `%` undefined
  // there.
  if (b == 0 || (a == kIntMin && b == -1)) return failure("integer division by zero or overflow");
  return std::pair{a, b};
}

std::expected<void, FunctionError> execute_operator(CalcStack& stack, CalcOp op) {
  switch (op) {
    case CalcOp::Abs:
    case CalcOp::Neg: {
      FOLV_TAKE(a, stack.pop_number());
      // Widened before the sign changes: negating kIntMin gives 2147483648, which push_exact
      // stores as a Real.
      if (a.integer)
        return stack.push_exact(op == CalcOp::Abs ? std::abs(std::int64_t{*a.integer}) : -std::int64_t{*a.integer});
      return stack.push_real(op == CalcOp::Abs ? std::fabs(a.value) : -a.value);
    }
    case CalcOp::Add: return arithmetic(stack, [](auto a, auto b) { return a + b; });
    case CalcOp::Sub: return arithmetic(stack, [](auto a, auto b) { return a - b; });
    case CalcOp::Mul: return arithmetic(stack, [](auto a, auto b) { return a * b; });
    case CalcOp::Atan: {
      FOLV_TAKE(den, stack.pop_number());
      FOLV_TAKE(num, stack.pop_number());
      if (num.value == 0 && den.value == 0) return failure("atan of 0 0 is undefined");
      double angle = degrees(std::atan2(num.value, den.value));
      // atan2 answers in -180 to 180 degrees, so negative angles are turned into the upper half
      // circle: num -1 and den 0 give -90, pushed as 270.
      if (angle < 0) angle += 360;
      return stack.push_real(angle);
    }
    case CalcOp::Ceiling: return rounding(stack, [](double x) { return std::ceil(x); });
    case CalcOp::Floor: return rounding(stack, [](double x) { return std::floor(x); });
    // Ties go upwards: 2.5 becomes 3 and -2.5 becomes -2, where std::round would give -3.
    case CalcOp::Round: return rounding(stack, [](double x) { return std::floor(x + 0.5); });
    case CalcOp::Truncate: return rounding(stack, [](double x) { return std::trunc(x); });
    case CalcOp::Cos: return real_function(stack, [](double x) { return std::cos(radians(x)); });
    case CalcOp::Sin: return real_function(stack, [](double x) { return std::sin(radians(x)); });
    // The identity is enough, because real_function pushes a Real whatever it popped: Int 3
    // becomes 3.0.
    case CalcOp::Cvr: return real_function(stack, [](double x) { return x; });
    case CalcOp::Cvi: {
      FOLV_TAKE(a, stack.pop_number());
      if (a.integer) return stack.push_value(*a.integer);
      const double truncated = std::trunc(a.value);
      // Checked after truncation, so 2147483647.9 is accepted as 2147483647. Casting a double
      // beyond the range of Int would be undefined.
      if (truncated < kIntMin || truncated > kIntMax) return failure("cvi result is out of integer range");
      return stack.push_value(static_cast<Int>(truncated));
    }
    case CalcOp::Div: {
      FOLV_TAKE(b, stack.pop_number());
      FOLV_TAKE(a, stack.pop_number());
      if (b.value == 0) return failure("division by zero");
      // Always a Real, even for two Ints: 6 2 div pushes 3.0.
      return stack.push_real(a.value / b.value);
    }
    case CalcOp::Exp: {
      FOLV_TAKE(exponent, stack.pop_number());
      FOLV_TAKE(base, stack.pop_number());
      // A negative base with a fractional exponent gives NaN, and zero with a negative one an
      // infinity; push_real reports both as errors.
      return stack.push_real(std::pow(base.value, exponent.value));
    }
    case CalcOp::Idiv: {
      FOLV_TAKE(ab, integer_division(stack));
      // C++ division truncates towards zero, so -7 2 idiv gives -3, and the mod below takes the
      // dividend's sign: -7 2 mod gives -1.
      return stack.push_value(static_cast<Int>(ab.first / ab.second));
    }
    case CalcOp::Mod: {
      FOLV_TAKE(ab, integer_division(stack));
      return stack.push_value(static_cast<Int>(ab.first % ab.second));
    }
    case CalcOp::Ln:
    case CalcOp::Log: {
      FOLV_TAKE(a, stack.pop_number());
      if (a.value <= 0) return failure("logarithm of a non-positive number");
      return stack.push_real(op == CalcOp::Ln ? std::log(a.value) : std::log10(a.value));
    }
    case CalcOp::Sqrt: {
      FOLV_TAKE(a, stack.pop_number());
      if (a.value < 0) return failure("square root of a negative number");
      return stack.push_real(std::sqrt(a.value));
    }
    case CalcOp::And: return logical(stack, [](auto a, auto b) { return a & b; });
    case CalcOp::Or: return logical(stack, [](auto a, auto b) { return a | b; });
    case CalcOp::Xor: return logical(stack, [](auto a, auto b) { return a ^ b; });
    case CalcOp::Bitshift: {
      FOLV_TAKE(shift, stack.pop_int());
      FOLV_TAKE(a, stack.pop_int());
      // Shifted as unsigned so that a right shift fills with zeros: -1 shifted by -1 gives
      // 2147483647.
      const auto bits = static_cast<std::uint32_t>(a);
      // Stays 0 for shifts of 32 or more either way, which C++ leaves undefined on a 32-bit value.
      std::uint32_t result = 0;
      if (shift >= 0 && shift <= 31) result = bits << shift;
      if (shift < 0 && shift >= -31) result = bits >> -shift;
      return stack.push_value(static_cast<Int>(result));
    }
    case CalcOp::Eq:
    case CalcOp::Ne: {
      FOLV_TAKE(same, equal(stack));
      return stack.push_value(op == CalcOp::Eq ? same : !same);
    }
    case CalcOp::Ge: return comparison(stack, [](double a, double b) { return a >= b; });
    case CalcOp::Gt: return comparison(stack, [](double a, double b) { return a > b; });
    case CalcOp::Le: return comparison(stack, [](double a, double b) { return a <= b; });
    case CalcOp::Lt: return comparison(stack, [](double a, double b) { return a < b; });
    case CalcOp::True: return stack.push_value(true);
    case CalcOp::False: return stack.push_value(false);
    case CalcOp::Not: {
      FOLV_TAKE(a, stack.pop_value());
      if (const bool* b = std::get_if<bool>(&a)) return stack.push_value(!*b);
      // The bitwise complement, so 5 becomes -6.
      if (const Int* i = std::get_if<Int>(&a)) return stack.push_value(static_cast<Int>(~*i));
      return failure("'not' needs a boolean or an integer");
    }
    case CalcOp::Copy: {
      FOLV_TAKE(n, stack.pop_int());
      // Read after the count is popped, so the count is not part of the depth.
      const std::size_t depth = stack.depth();
      if (n < 0 || static_cast<std::size_t>(n) > depth) {
        return failure(fmt::format("copy count {} is outside the stack depth {}", n, depth));
      }
      // Checked up front, so a copy that cannot fit fails before it pushes anything.
      if (depth + static_cast<std::size_t>(n) > kCalcStackLimit) {
        return std::unexpected(FunctionError::stack_overflow(kCalcStackLimit));
      }
      // `depth` stays fixed while the stack grows, so only the original values are read: 1 2 3
      // with n 2 reads positions 1 and 2 and leaves 1 2 3 2 3.
      for (std::size_t i = depth - static_cast<std::size_t>(n); i < depth; ++i) FOLV_TRY(stack.push_value(stack.at(i)));
      return {};
    }
    case CalcOp::Dup: {
      FOLV_TAKE(a, stack.pop_value());
      FOLV_TRY(stack.push_value(a));
      return stack.push_value(a);
    }
    case CalcOp::Exch: {
      FOLV_TAKE(b, stack.pop_value());
      FOLV_TAKE(a, stack.pop_value());
      FOLV_TRY(stack.push_value(b));
      return stack.push_value(a);
    }
    case CalcOp::Index: {
      FOLV_TAKE(n, stack.pop_int());
      const std::size_t depth = stack.depth();
      // Equality is refused too: n 0 means the top value, so the deepest one is n = depth - 1.
      if (n < 0 || static_cast<std::size_t>(n) >= depth) {
        return failure(fmt::format("index {} is outside the stack depth {}", n, depth));
      }
      return stack.push_value(stack.at(depth - 1 - static_cast<std::size_t>(n)));
    }
    case CalcOp::Pop: {
      FOLV_TAKE(a, stack.pop_value());
      (void)a;
      return {};
    }
    case CalcOp::Roll: {
      FOLV_TAKE(j, stack.pop_int());
      FOLV_TAKE(n, stack.pop_int());
      const std::size_t depth = stack.depth();
      if (n < 0 || static_cast<std::size_t>(n) > depth) {
        return failure(fmt::format("roll count {} is outside the stack depth {}", n, depth));
      }
      // Leaves before the modulo below would divide by zero.
      if (n == 0) return {};
      // Brings j into 0 to n - 1, as `%` keeps the sign of j. For n 3 and j -1, (-1 + 3) % 3 = 2,
      // and 1 2 3 becomes 2 3 1.
      const std::int64_t k = ((std::int64_t{j} % n) + n) % n;
      stack.rotate_top(static_cast<std::size_t>(n), static_cast<std::size_t>(k));
      return {};
    }
  }
  // Each case above returns, so a new CalcOp needs a case here that returns as well; arriving at
  // this point is undefined behaviour.
  std::unreachable();
}

// Integers do not stand in for booleans: a condition of 1 is an error, not true.
std::expected<bool, FunctionError> pop_condition(CalcStack& stack) {
  FOLV_TAKE(value, stack.pop_value());
  if (const bool* b = std::get_if<bool>(&value)) return *b;
  return failure("expected a boolean operand");
}

std::expected<void, FunctionError> run_block(CalcStack& stack, const CalcBlock& block) {
  for (const CalcItem& item : block) {
    // Counted before the item runs, so exactly kCalcStepLimit items may execute. A conditional
    // costs one step itself plus those of the block it enters.
    if (++stack.steps > kCalcStepLimit) return std::unexpected(FunctionError::step_limit(kCalcStepLimit));
    const auto& value = item.value;
    if (const Int* i = std::get_if<Int>(&value)) {
      FOLV_TRY(stack.push_value(*i));
    } else if (const double* d = std::get_if<double>(&value)) {
      FOLV_TRY(stack.push_value(*d));
    } else if (const CalcOp* op = std::get_if<CalcOp>(&value)) {
      FOLV_TRY(execute_operator(stack, *op));
    } else if (const auto* conditional = std::get_if<CalcItem::If>(&value)) {
      FOLV_TAKE(condition, pop_condition(stack));
      if (condition) FOLV_TRY(run_block(stack, conditional->block));
    } else {
      const auto& branches = std::get<CalcItem::IfElse>(value);
      FOLV_TAKE(condition, pop_condition(stack));
      FOLV_TRY(run_block(stack, condition ? branches.then_block : branches.else_block));
    }
  }
  return {};
}

#undef FOLV_TAKE
#undef FOLV_TRY

}  // namespace

std::expected<std::vector<double>, FunctionError> run_calculator(const CalcProgram& program,
                                                                 std::span<const double> inputs, std::size_t n_out,
                                                                 EvaluationBudget& budget) {
  CalcStack stack;
  // Inputs go in as Reals with the last one on top, so a program must apply cvi before using one
  // as an integer.
  for (double input : inputs) {
    if (auto pushed = stack.push_value(input); !pushed) return std::unexpected(pushed.error());
  }
  if (auto ran = run_block(stack, program); !ran) return std::unexpected(ran.error());
  if (auto spent = budget.spend(stack.steps); !spent) return std::unexpected(spent.error());
  // Besides checking the program's result, this keeps the positions read by at() below within the
  // stack.
  if (stack.depth() != n_out) return failure(fmt::format("program left {} values, expected {}", stack.depth(), n_out));
  std::vector<double> out;
  out.reserve(n_out);
  // Read from the bottom up, so the first output is the deepest value and the last is the top.
  for (std::size_t i = 0; i < n_out; ++i) {
    const CalcValue& value = stack.at(i);
    if (std::holds_alternative<bool>(value)) return failure("expected a number, found a boolean");
    out.push_back(std::holds_alternative<Int>(value) ? std::get<Int>(value) : std::get<double>(value));
  }
  return out;
}

}  // namespace folv::color
