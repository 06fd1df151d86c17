#include "folv/core/error.hpp"

#include <fmt/format.h>

#include "folv/core/text.hpp"

namespace folv::core {
namespace {

static_assert(std::variant_size_v<CoreError::Detail> == static_cast<std::size_t>(CoreError::Kind::Message) + 1);

struct MessageOf {
  std::string operator()(const CoreError::Io& e) const { return "I/O error: " + e.error.message(); }
  std::string operator()(const CoreError::Json& e) const { return "JSON error: " + e.error.message(); }
  std::string operator()(const CoreError::Planner& e) const { return "planner: " + e.text; }
  std::string operator()(const CoreError::Input& e) const {
    return fmt::format("input '{}': {}", text::excerpt(e.input), e.error.message());
  }
  std::string operator()(const CoreError::Pdf& e) const { return "pdf: " + e.text; }
  std::string operator()(const CoreError::Validation& e) const { return "validation: " + e.text; }
  std::string operator()(const CoreError::Cancelled&) const { return "cancelled"; }
  std::string operator()(const CoreError::Message& e) const { return e.text; }
};

}  // namespace

std::string CoreError::message() const { return std::visit(MessageOf{}, detail_); }

}  // namespace folv::core
