// Read access to the entries of a ZIP archive, each read only to its declared size and
// never beyond kMaxEntryBytes.
#pragma once

#include <zip.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace folv::vdp {

class ZipArchive {
 public:
  static constexpr std::uint64_t kMaxEntryBytes = 64ull << 20;

  // Failures are plain descriptions, for the caller to prefix with its format.
  static std::expected<ZipArchive, std::string> open(const std::string& path);

  bool contains(std::string_view name) const;

  // Hands the entry's bytes to `sink` in chunks, in order; a false from the sink stops
  // the reading early without failure. An entry read to its end is checked against its
  // CRC-32 and its declared size.
  std::expected<void, std::string> read(std::string_view name, const std::function<bool(std::string_view)>& sink) const;

 private:
  struct Discard {
    void operator()(zip_t* z) const { zip_discard(z); }
  };
  explicit ZipArchive(zip_t* archive) : archive_(archive) {}

  std::unique_ptr<zip_t, Discard> archive_;
};

}  // namespace folv::vdp
