// The front end's files, compiled into the program.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace folvane {

struct FrontendAsset {
  std::string_view path;  // the page path, "/index.html"
  std::string_view mime;  // "text/html"
  std::span<const unsigned char> bytes;
};

// A table of assets sorted by path; it refers to constant data and copies nothing.
class FrontendAssets {
 public:
  constexpr FrontendAssets() = default;
  explicit constexpr FrontendAssets(std::span<const FrontendAsset> sorted) : entries_(sorted) {}

  const FrontendAsset* find(std::string_view path) const;
  std::span<const FrontendAsset> entries() const { return entries_; }

 private:
  std::span<const FrontendAsset> entries_;
};

// Every file under ui/, embedded when the program was built.
FrontendAssets embedded_frontend_assets();

}  // namespace folvane
