// Every source page a plan places, as a form object, converted to the output
// condition when the job asks for it; converted pages are kept across exports in
// the process-wide ConvertedPageCache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "folv/core/input.hpp"
#include "folv/core/job.hpp"
#include "folv/pdf/source.hpp"
#include "folv/plan/plan.hpp"
#include "folv/sheet/svg_pdf.hpp"
#include "folv/sheet/writer.hpp"
#include "folvane/export/pipeline_color.hpp"
#include "folvane/export/pipeline_error.hpp"
#include "folvane/export/progress.hpp"
#include "folvane/inputs/input_origins.hpp"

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

// 256 bytes per object plus its stream data, the extra images' data and the content.
std::size_t estimated_blob_size(const folv::sheet::XObjectBlob& blob);

// Converted pages by key, at most `capacity` bytes of estimated size, the least
// recently used evicted first.
class ConvertedPageCache {
 public:
  static constexpr std::size_t kDefaultCapacity = std::size_t{256} << 20;

  explicit ConvertedPageCache(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // The one cache shared by every export and preview of the process.
  static ConvertedPageCache& global();

  std::optional<folv::sheet::XObjectBlob> lookup(const ConvertedPageKey& key);
  // A blob larger than the capacity is not kept.
  void insert(const ConvertedPageKey& key, const folv::sheet::XObjectBlob& blob, std::size_t size);
  void clear();

  std::size_t size() const;
  std::size_t total_bytes() const;

 private:
  struct Entry {
    folv::sheet::XObjectBlob blob;
    std::size_t size = 0;
    std::uint64_t stamp = 0;
  };

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::map<ConvertedPageKey, Entry> entries_;
  std::size_t total_ = 0;
  std::uint64_t clock_ = 0;
};

struct EmbedOptions {
  ConvertedPageCache* cache = &ConvertedPageCache::global();
  ConverterFactory make_converter = new_color_converter;
  // The source documents the export has read already (by its preflight); none: the
  // stage reads its own. The write stage empties it once every page is embedded.
  folv::pdf::SourceCache* sources = nullptr;
  // Where the SVG inputs were added from, by stored path; an SVG without one finds its
  // images beside the stored copy.
  SvgOrigins svg_origins;
};

// Loads each distinct input page of the plan once (sheets in order, front then back
// cells, then the cover sheet); page failures are collected and reported together.
std::expected<folv::sheet::EmbeddedInputs, PipelineError> embed_plan_inputs(const folv::core::Job& job,
                                                                            const folv::plan::Plan& plan,
                                                                            const ProgressSink& sink,
                                                                            const std::filesystem::path& icc_dir,
                                                                            const EmbedOptions& options = {});

}  // namespace folvane
