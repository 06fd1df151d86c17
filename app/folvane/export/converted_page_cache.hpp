// Converted pages kept across exports: the process-wide ConvertedPageCache and its key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "folv/core/input.hpp"
#include "folv/pdf/object.hpp"
#include "folv/sheet/pages/xobject.hpp"
#include "folv/sheet/svg/svg_pdf.hpp"
#include "folvane/export/pipeline_color.hpp"

namespace folvane {

struct ConvertedPageKey {
  std::filesystem::path stored_path;
  // Of the stored file when it was looked up: a file rewritten in place misses.
  std::filesystem::file_time_type modified;
  std::uintmax_t size = 0;
  std::uint32_t page = 0;
  std::optional<folv::core::SvgEmbedMode> svg_embed;
  folv::sheet::SvgAlpha svg_alpha = folv::sheet::SvgAlpha::Keep;
  ColorSettings settings;
  friend auto operator<=>(const ConvertedPageKey&, const ConvertedPageKey&) = default;
};

// What a blob holds in memory: 256 bytes per object plus its stream data held in memory,
// the extra images' data and the content.
std::size_t estimated_blob_size(const folv::sheet::XObjectBlob& blob);
// The bytes of its streams that lie in a spool file.
std::uint64_t spooled_blob_size(const folv::sheet::XObjectBlob& blob);

// Converted pages by key, at most `capacity` bytes of estimated size in memory and
// `spool_capacity` bytes in spool files, the least recently used evicted first. Each
// spool an entry reaches stays open while the entry is kept: at most `max_spools` are.
class ConvertedPageCache {
 public:
  static constexpr std::size_t kDefaultCapacity = std::size_t{256} << 20;
  static constexpr std::uint64_t kDefaultSpoolCapacity = std::uint64_t{1} << 30;
  static constexpr std::size_t kDefaultMaxSpools = 16;

  explicit ConvertedPageCache(std::size_t capacity = kDefaultCapacity,
                              std::uint64_t spool_capacity = kDefaultSpoolCapacity,
                              std::size_t max_spools = kDefaultMaxSpools)
      : capacity_(capacity), spool_capacity_(spool_capacity), max_spools_(max_spools) {}

  // The one cache shared by every export and preview of the process.
  static ConvertedPageCache& global();

  std::optional<folv::sheet::XObjectBlob> lookup(const ConvertedPageKey& key);
  // A blob larger than either capacity is not kept.
  void insert(const ConvertedPageKey& key, const folv::sheet::XObjectBlob& blob, std::size_t size,
              std::uint64_t spooled = 0);
  void clear();

  std::size_t size() const;
  std::size_t total_bytes() const;
  std::uint64_t spooled_bytes() const;
  // The spools the entries keep open.
  std::size_t spools() const;

 private:
  struct Entry {
    folv::sheet::XObjectBlob blob;
    std::size_t size = 0;
    std::uint64_t spooled = 0;
    std::vector<const folv::pdf::Spool*> spools;
    // The entry's place in `uses_`.
    std::list<ConvertedPageKey>::iterator use;
  };

  // Drops the entry and its place in `uses_`.
  void erase(std::map<ConvertedPageKey, Entry>::iterator entry);

  const std::size_t capacity_;
  const std::uint64_t spool_capacity_;
  const std::size_t max_spools_;
  mutable std::mutex mutex_;
  std::map<ConvertedPageKey, Entry> entries_;
  // The keys, least recently used first.
  std::list<ConvertedPageKey> uses_;
  std::size_t total_ = 0;
  std::uint64_t spooled_ = 0;
  // The entries that reach each spool.
  std::map<const folv::pdf::Spool*, std::size_t> spool_entries_;
};

}  // namespace folvane
