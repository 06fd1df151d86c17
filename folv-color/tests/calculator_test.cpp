/*
 * Checks the parser and the interpreter of calculator functions by comparing text. One helper
 * turns a parsed program into its item list, another runs a program and joins its outputs, and
 * both return the error's message on failure, so a table row can expect either outcome. The tables
 * cover structure, operator results and run-time errors, and the last test pins the stack and step
 * limits from both sides. The expected messages are exact, so rewording an error or changing the
 * dump format means updating the rows here.
 */
#include "functions/calculator.hpp"

#include <gtest/gtest.h>

#include "folv/core/text.hpp"
#include "functions/function.hpp"

namespace folv::color {
namespace {

// The items as the function dump writes them.
std::string items(const CalcProgram& program) {
  // The other fields only make the function complete enough to dump; the text they produce is cut
  // off below.
  PdfFunction function{{{0, 1}}, std::vector<NumberPair>{{0, 1}}, 1, FunctionKind{FunctionKind::Calculator{program}}};
  const std::string dump = function_dump(function);
  // 11 is the length of "Calculator(", so `start` is the first character of the item list.
  const std::size_t start = dump.find("Calculator(") + 11;
  // The search runs from the back because items contain closing parentheses of their own, as in
  // "[Int(1), Op(Add)]".
  return dump.substr(start, dump.rfind(") }") - start);
}

std::string parsed_program(std::string_view text) {
  auto program = parse_calculator_program(text);
  return program ? items(*program) : program.error().message();
}

TEST(CalculatorProgram, ParsesItemsAndRefusesBadStructure) {
  // Rows worth knowing: 2147483648 is one above the 32-bit integer range and becomes a Real, while
  // -2147483648 still fits. A non-ASCII byte is reported ahead of the unknown operator before it,
  // but is ignored inside a comment. The last row opens 34 braces, the outer one and 33 nested
  // blocks, one more than is accepted.
  const std::pair<std::string, std::string> cases[] = {
      {"{ 1 add }", "[Int(1), Op(Add)]"},
      {"{1 add}", "[Int(1), Op(Add)]"},
      {"{ 1 % comment\n add }", "[Int(1), Op(Add)]"},
      {"{ }", "[]"},
      {"{ dup 0.5 gt { pop 1 } if }", "[Op(Dup), Real(0.5), Op(Gt), If([Op(Pop), Int(1)])]"},
      {"{ 0 { 1 } { 2 } ifelse }", "[Int(0), IfElse([Int(1)], [Int(2)])]"},
      {"{ -0 +5 5. .5 -2147483648 2147483648 1e3 }",
       "[Int(0), Int(5), Real(5.0), Real(0.5), Int(-2147483648), Real(2147483648.0), Real(1000.0)]"},
      {"{ 1 } % trailing \n", "[Int(1)]"},
      {"", "malformed function: calculator program must start with '{'"},
      {"% only a comment", "malformed function: calculator program must start with '{'"},
      {"{ 1 } 2", "malformed function: calculator program has content after the closing '}'"},
      {"{ 1 } { 2 }", "malformed function: calculator program has content after the closing '}'"},
      {"{ 1", "malformed function: calculator program has an unclosed '{'"},
      {"{ { 1 } if", "malformed function: calculator program has an unclosed '{'"},
      {"{ { 1 } { 2 } if }", "malformed function: two blocks must be followed by 'ifelse'"},
      {"{ { 1 } ifelse }", "malformed function: a block must be followed by 'if' or a second block and 'ifelse'"},
      {"{ { 1 } 2 }", "malformed function: a block must be followed by 'if' or a second block and 'ifelse'"},
      {"{ 1 if }", "malformed function: 'if' without its block operands"},
      {"{ 1e999 }", "malformed function: invalid number '1e999'"},
      {"{ + }", "malformed function: invalid number '+'"},
      {"{ . }", "malformed function: invalid number '.'"},
      {"{ 1.2.3 }", "malformed function: invalid number '1.2.3'"},
      {"{ 16#FF }", "malformed function: invalid number '16#FF'"},
      {"{ 0x10 }", "malformed function: invalid number '0x10'"},
      {"{ +inf }", "malformed function: invalid number '+inf'"},
      {"{ Add }", "unsupported function: calculator operator 'Add'"},
      {"{ [1 }", "unsupported function: calculator operator '[1'"},
      {"{ sin2 }", "unsupported function: calculator operator 'sin2'"},
      {"{ Add \xFF }", "malformed function: calculator program is not ASCII"},
      {"{ 1 % \xFF\n }", "[Int(1)]"},
      {std::string(34, '{') + std::string(33, '}') + " if }",
       "malformed function: calculator blocks are nested too deeply"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parsed_program(text), expected) << text;
  // 32 blocks nested inside the outer braces parse.
  std::string nested = "{";
  // The blocks are all opened first and then closed with "} if", because a block without its
  // operator would be refused for that reason instead of testing the depth.
  for (int i = 0; i < 32; ++i) nested += " {";
  for (int i = 0; i < 32; ++i) nested += " } if";
  EXPECT_TRUE(parse_calculator_program(nested + " }"));
}

// The outputs as text, or the error's message.
std::string run(std::string_view text, std::vector<double> inputs = {}, std::size_t n_out = 1) {
  auto program = parse_calculator_program(text);
  // A program that does not parse shows up as the parser's message in place of a result.
  if (!program) return program.error().message();
  // Each run starts with a fresh budget, so the steps of one case cannot use up the limit of the
  // next.
  EvaluationBudget budget;
  auto out = run_calculator(*program, inputs, n_out, budget);
  if (!out) return out.error().message();
  std::string joined;
  // The separator goes in front of each value but the first, which lets callers count outputs by
  // counting spaces.
  for (double v : *out) joined += (joined.empty() ? "" : " ") + core::text::display(v);
  return joined;
}

TEST(CalculatorRun, Operators) {
  // The rows fix the less obvious conventions. `mod` takes the sign of the dividend (-7 mod 2 is
  // -1), and `round` sends ties upwards (-2.5 to -2, 2.5 to 3). `atan` answers in degrees without
  // negative angles, so -1 0 gives 270. `bitshift` to the right fills with zeros: -8 is FFFFFFF8
  // in hex, and one place right is 7FFFFFFC, or 2147483644.
  const std::pair<std::string, std::string> cases[] = {
      {"{ 2 mul }", "0.5"},  // input 0.25 below
      {"{ 2147483647 1 add }", "2147483648"},
      {"{ -2147483648 abs }", "2147483648"},
      {"{ -2147483648 neg }", "2147483648"},
      {"{ 7 -2 mod }", "1"},
      {"{ -7 2 mod }", "-1"},
      {"{ 7 2 idiv }", "3"},
      {"{ 0 -1 atan }", "180"},
      {"{ 1 0 atan }", "90"},
      {"{ -1 0 atan }", "270"},
      {"{ 2.7 cvi }", "2"},
      {"{ -2.7 cvi }", "-2"},
      {"{ -2.5 round }", "-2"},
      {"{ 2.5 round }", "3"},
      {"{ 1 1.0 eq { 1 } { 0 } ifelse }", "1"},
      {"{ true false ne { 1 } if }", "1"},
      {"{ 1 31 bitshift }", "-2147483648"},
      {"{ 1 32 bitshift }", "0"},
      {"{ -8 -1 bitshift }", "2147483644"},
      {"{ 12 10 and 12 10 or 12 10 xor }", "8 14 6"},
      {"{ 5 not }", "-6"},
      {"{ 1 2 3 3 1 roll }", "3 1 2"},
      {"{ 1 2 3 3 -1 roll }", "2 3 1"},
      {"{ 1 1 copy }", "1 1"},
      {"{ 1 2 0 index }", "1 2 2"},
      {"{ 1 2 exch }", "2 1"},
      {"{ 9 sqrt 100 log 1 ln }", "3 2 0"},
      {"{ 2 10 exp 90 sin 0 cos }", "1024 1 1"},
      {"{ 1.5 floor 1.5 ceiling 1.5 truncate 3 cvr }", "1 2 1 3"},
      {"{ 3 4 ge { 1 } { 0 } ifelse 3 4 lt { 1 } { 0 } ifelse }", "0 1"},
  };
  // The inputs are pushed first.
  EXPECT_EQ(run(cases[0].first, {0.25}), cases[0].second);
  // Row 0 needs an input and was checked above, so the loop starts at 1.
  for (std::size_t i = 1; i < std::size(cases); ++i) {
    const auto& [text, expected] = cases[i];
    // The required output count comes from the expected text: "3 1 2" has two spaces, hence three
    // outputs.
    const std::size_t outputs = std::count(expected.begin(), expected.end(), ' ') + 1;
    EXPECT_EQ(run(text, {}, outputs), expected) << text;
  }
}

TEST(CalculatorRun, Failures) {
  // Operands are popped before depths are checked, so "1 2 copy" sees a stack of 1. In "1 2 3
  // roll" the 3 is the shift and the 2 is the count, which again leaves a depth of 1.
  const std::pair<std::string, std::string> cases[] = {
      {"{ true 1 add }", "function evaluation failed: expected a number, found a boolean"},
      {"{ -2147483648 -1 idiv }", "function evaluation failed: integer division by zero or overflow"},
      {"{ 1 0 mod }", "function evaluation failed: integer division by zero or overflow"},
      {"{ 1.5 2 idiv }", "function evaluation failed: expected an integer operand"},
      {"{ 0 0 atan }", "function evaluation failed: atan of 0 0 is undefined"},
      {"{ 1 0 div }", "function evaluation failed: division by zero"},
      {"{ 1 -0.0 div }", "function evaluation failed: division by zero"},
      {"{ 3e9 cvi }", "function evaluation failed: cvi result is out of integer range"},
      {"{ true 1 eq }", "function evaluation failed: cannot compare a boolean with a number"},
      {"{ 1.5 not }", "function evaluation failed: 'not' needs a boolean or an integer"},
      {"{ true 1 and }", "function evaluation failed: logical operands must both be booleans or both integers"},
      {"{ 0 ln }", "function evaluation failed: logarithm of a non-positive number"},
      {"{ -1 sqrt }", "function evaluation failed: square root of a negative number"},
      {"{ 0 -1 exp }", "function evaluation failed: operation produced a non-finite number"},
      {"{ -8 0.5 exp }", "function evaluation failed: operation produced a non-finite number"},
      {"{ 1 2 copy }", "function evaluation failed: copy count 2 is outside the stack depth 1"},
      {"{ 1 1 index }", "function evaluation failed: index 1 is outside the stack depth 1"},
      {"{ 1 2 3 roll }", "function evaluation failed: roll count 2 is outside the stack depth 1"},
      {"{ add }", "function evaluation failed: stack underflow"},
      {"{ 1 { 1 } if }", "function evaluation failed: expected a boolean operand"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
  // The input is popped first, so just the two literals remain to be counted.
  EXPECT_EQ(run("{ pop 1 2 }", {0.5}), "function evaluation failed: program left 2 values, expected 1");
  // The count is right here; the boolean is refused because an output must be a number.
  EXPECT_EQ(run("{ pop true }", {0.5}), "function evaluation failed: expected a number, found a boolean");
}

// Leaves the closing brace off so that callers can append more operators.
std::string ones(int count) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) text += " 1";
  return text;
}

TEST(CalculatorRun, StackAndStepLimits) {
  EXPECT_EQ(run(ones(101) + " }"), "calculator stack overflow (limit 100)");
  EXPECT_EQ(run(ones(100) + " dup }"), "calculator stack overflow (limit 100)");
  // 100 values fit: the program runs to its end and fails on the output count alone.
  EXPECT_EQ(run(ones(99) + " dup }"), "function evaluation failed: program left 100 values, expected 1");
  // `copy` pops its operand first: 99 ones plus 2 more make 101. With 98 ones the result is
  // exactly 100.
  EXPECT_EQ(run(ones(99) + " 2 copy }"), "calculator stack overflow (limit 100)");
  EXPECT_EQ(run(ones(98) + " 2 copy }"), "function evaluation failed: program left 100 values, expected 1");
  // Inputs count towards the limit too, and the overflow comes before `pop` could remove one.
  EXPECT_EQ(run("{ pop }", std::vector<double>(101, 0.0)), "calculator stack overflow (limit 100)");

  // 50000 × "1 pop" are 100000 items, which all run; one more is refused.
  std::string steps = "{";
  for (int i = 0; i < 50000; ++i) steps += " 1 pop";
  // Each pair leaves the stack as it was, so the input comes out unchanged.
  EXPECT_EQ(run(steps + " }", {0.5}), "0.5");
  // Without the step limit this would leave one value and succeed, so the limit alone can refuse
  // it.
  EXPECT_EQ(run(steps + " 1 }"), "calculator step limit of 100000 exceeded");
  // Items inside a block count when they run, and the block's item itself counts.
  EXPECT_EQ(run("{ true { 1 } if }"), "1");
}

}  // namespace
}  // namespace folv::color
