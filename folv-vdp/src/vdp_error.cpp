#include "folv/vdp/vdp_error.hpp"

#include <utility>

#include <fmt/format.h>

namespace folv::vdp {

VdpError VdpError::type_mismatch(std::string field, std::string expected, std::string got) {
  VdpError error(Kind::TypeMismatch, std::move(field));
  error.expected_ = std::move(expected);
  error.got_ = std::move(got);
  return error;
}

VdpError VdpError::within(std::string_view context) const {
  if (kind_ == Kind::FieldNotFound || kind_ == Kind::TypeMismatch) {
    return other(fmt::format("{}: {}", context, message()));
  }
  return {kind_, fmt::format("{}: {}", context, text_)};
}

std::string VdpError::message() const {
  switch (kind_) {
    case Kind::Io: return fmt::format("I/O error: {}", text_);
    case Kind::Csv: return fmt::format("CSV parse error: {}", text_);
    case Kind::Json: return fmt::format("JSON error: {}", text_);
    case Kind::Excel: return fmt::format("Excel error: {}", text_);
    case Kind::Sqlite: return fmt::format("SQLite error: {}", text_);
    case Kind::Regex: return fmt::format("regex error: {}", text_);
    case Kind::Barcode: return fmt::format("barcode error: {}", text_);
    case Kind::FieldNotFound: return fmt::format("field not found: {}", text_);
    case Kind::TypeMismatch:
      return fmt::format("type mismatch for field '{}': expected {}, got {}", text_, expected_, got_);
    case Kind::Other: return text_;
  }
  std::unreachable();
}

}  // namespace folv::vdp
