// The shared error of the core components; its text reaches the front end in error replies.
#pragma once

#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "folv/core/json.hpp"
#include "folv/core/page_range.hpp"

namespace folv::core {

class CoreError {
 public:
  // The variants, in the order of Kind.
  struct Io {
    std::error_code error;
    friend bool operator==(const Io&, const Io&) = default;
  };
  struct Json {
    JsonError error;
    friend bool operator==(const Json&, const Json&) = default;
  };
  struct Planner {
    std::string text;
    friend bool operator==(const Planner&, const Planner&) = default;
  };
  // A page range of the input named `input` (its file name) failed.
  struct Input {
    std::string input;
    PageRangeError error;
    friend bool operator==(const Input&, const Input&) = default;
  };
  struct Pdf {
    std::string text;
    friend bool operator==(const Pdf&, const Pdf&) = default;
  };
  struct Validation {
    std::string text;
    friend bool operator==(const Validation&, const Validation&) = default;
  };
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };
  // A text shown alone.
  struct Message {
    std::string text;
    friend bool operator==(const Message&, const Message&) = default;
  };

  enum class Kind { Io, Json, Planner, Input, Pdf, Validation, Cancelled, Message };
  using Detail = std::variant<Io, Json, Planner, Input, Pdf, Validation, Cancelled, Message>;

  explicit CoreError(Detail detail) : detail_(std::move(detail)) {}

  static CoreError io(std::error_code error) { return CoreError(Io{error}); }
  static CoreError json(JsonError error) { return CoreError(Json{std::move(error)}); }
  static CoreError planner(std::string text) { return CoreError(Planner{std::move(text)}); }
  static CoreError input(std::string input, PageRangeError error) {
    return CoreError(Input{std::move(input), std::move(error)});
  }
  static CoreError pdf(std::string text) { return CoreError(Pdf{std::move(text)}); }
  static CoreError validation(std::string text) { return CoreError(Validation{std::move(text)}); }
  static CoreError cancelled() { return CoreError(Cancelled{}); }
  // The Message variant.
  static CoreError message_error(std::string text) { return CoreError(Message{std::move(text)}); }

  Kind kind() const { return static_cast<Kind>(detail_.index()); }
  const Detail& detail() const { return detail_; }

  // "I/O error: {}", "JSON error: {}", "planner: {}", "input '{}': {}", "pdf: {}",
  // "validation: {}", "cancelled", or the message alone.
  std::string message() const;

  friend bool operator==(const CoreError&, const CoreError&) = default;

 private:
  Detail detail_;
};

}  // namespace folv::core
