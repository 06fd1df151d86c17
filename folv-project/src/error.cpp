#include "folv/project/error.hpp"

#include <fmt/format.h>

namespace folv::project {
namespace {

static_assert(std::variant_size_v<ProjectError::Detail> == static_cast<std::size_t>(ProjectError::Kind::Message) + 1);

struct MessageOf {
  std::string operator()(const ProjectError::Io& e) const { return "I/O error: " + e.text; }
  std::string operator()(const ProjectError::Json& e) const { return "JSON error: " + e.error.message(); }
  std::string operator()(const ProjectError::Zip& e) const { return "zip error: " + e.text; }
  std::string operator()(const ProjectError::SchemaTooNew& e) const {
    return fmt::format("schema version {} is newer than this app supports (max {}); please upgrade", e.found, e.max);
  }
  std::string operator()(const ProjectError::Corrupt& e) const { return "corrupt project file: " + e.text; }
  std::string operator()(const ProjectError::InputNotFound& e) const { return "input not found: " + e.text; }
  std::string operator()(const ProjectError::Message& e) const { return e.text; }
};

}  // namespace

std::string ProjectError::message() const { return std::visit(MessageOf{}, detail_); }

}  // namespace folv::project
