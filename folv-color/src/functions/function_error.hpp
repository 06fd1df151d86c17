// The error of PDF function parsing and evaluation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace folv::color {

class FunctionError {
 public:
  enum class Kind : std::uint8_t { Malformed, Unsupported, Evaluation, StackOverflow, StepLimit };

  static FunctionError malformed(std::string text) { return {Kind::Malformed, std::move(text), 0}; }
  static FunctionError unsupported(std::string text) { return {Kind::Unsupported, std::move(text), 0}; }
  static FunctionError evaluation(std::string text) { return {Kind::Evaluation, std::move(text), 0}; }
  static FunctionError stack_overflow(std::uint32_t limit) { return {Kind::StackOverflow, {}, limit}; }
  static FunctionError step_limit(std::uint32_t limit) { return {Kind::StepLimit, {}, limit}; }

  Kind kind() const { return kind_; }
  // The message text of Malformed, Unsupported and Evaluation.
  const std::string& text() const { return text_; }
  // The limit of StackOverflow and StepLimit.
  std::uint32_t limit() const { return limit_; }

  // "malformed function: {}", "unsupported function: {}", "function evaluation failed: {}",
  // "calculator stack overflow (limit {})", "calculator step limit of {} exceeded".
  std::string message() const;

  friend bool operator==(const FunctionError&, const FunctionError&) = default;

 private:
  FunctionError(Kind kind, std::string text, std::uint32_t limit)
      : kind_(kind), text_(std::move(text)), limit_(limit) {}

  Kind kind_;
  std::string text_;
  std::uint32_t limit_;
};

FunctionError function_malformed_error(std::string_view text);
// Malformed "calculator function is missing /Range".
FunctionError calculator_without_range_error();

}  // namespace folv::color
