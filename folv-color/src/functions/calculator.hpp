// Calculator (type 4) function programs: parsed into items, run on a bounded stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "functions/evaluation_budget.hpp"
#include "functions/function_error.hpp"

namespace folv::color {

// The operators, in the order of the PDF operator table.
enum class CalcOp : std::uint8_t {
  Abs,
  Add,
  Atan,
  Ceiling,
  Cos,
  Cvi,
  Cvr,
  Div,
  Exp,
  Floor,
  Idiv,
  Ln,
  Log,
  Mod,
  Mul,
  Neg,
  Round,
  Sin,
  Sqrt,
  Sub,
  Truncate,
  And,
  Bitshift,
  Eq,
  False,
  Ge,
  Gt,
  Le,
  Lt,
  Ne,
  Not,
  Or,
  True,
  Xor,
  Copy,
  Dup,
  Exch,
  Index,
  Pop,
  Roll,
};

// "Abs", "Add", …: the case names of debug output.
std::string_view calc_op_name(CalcOp op);

struct CalcItem;
using CalcBlock = std::vector<CalcItem>;

struct CalcItem {
  struct If {
    CalcBlock block;
    friend bool operator==(const If&, const If&) = default;
  };
  // The block run when the condition is true, then the one run when it is false.
  struct IfElse {
    CalcBlock then_block;
    CalcBlock else_block;
    friend bool operator==(const IfElse&, const IfElse&) = default;
  };
  // Int, Real (always finite), Op, If, IfElse.
  using Value = std::variant<std::int32_t, double, CalcOp, If, IfElse>;
  Value value;

  friend bool operator==(const CalcItem&, const CalcItem&) = default;
};

// The outermost braces of the program.
using CalcProgram = CalcBlock;

inline constexpr std::size_t kCalcStackLimit = 100;
inline constexpr std::uint32_t kCalcStepLimit = 100000;
inline constexpr std::size_t kCalcNestingLimit = 32;

// The decoded stream data of a type 4 function.
std::expected<CalcProgram, FunctionError> parse_calculator_program(std::string_view text);

// Pushes the inputs (first deepest), runs the program, and takes exactly `n_out` numbers;
// the steps it ran are spent from `budget`.
std::expected<std::vector<double>, FunctionError> run_calculator(const CalcProgram& program,
                                                                 std::span<const double> inputs, std::size_t n_out,
                                                                 EvaluationBudget& budget);

}  // namespace folv::color
