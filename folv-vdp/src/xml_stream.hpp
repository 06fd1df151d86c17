// Streaming XML over archive entries. Names arrive as "namespace-uri|local-name" (or the
// bare local name outside any namespace). Document type declarations are refused, so no
// entity is ever declared or fetched.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "folv/vdp/vdp_error.hpp"
#include "zip_archive.hpp"

namespace folv::vdp {

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // `attributes` alternates names and values and ends with a null pointer.
  virtual void start(std::string_view name, const char** attributes) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void text(std::string_view) {}
  // Set to end the parse early, with its failure when there is one.
  bool stop = false;
  std::optional<VdpError> failure;
};

// The value of the attribute `name`, or nullptr.
const char* xml_attribute(const char** attributes, std::string_view name);

// Parses the entry through `handler`. A syntax error gives its line.
std::expected<void, VdpError> parse_xml_entry(const ZipArchive& archive, std::string_view entry, XmlHandler& handler);

}  // namespace folv::vdp

namespace folv::vdp {

// The name without its namespace part.
inline std::string_view xml_local_name(std::string_view name) {
  const auto bar = name.rfind('|');
  return bar == std::string_view::npos ? name : name.substr(bar + 1);
}

}  // namespace folv::vdp
