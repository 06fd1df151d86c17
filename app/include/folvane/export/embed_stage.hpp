// Every source page a plan places, as a form object, converted to the output
// condition when the job asks for it; converted pages are kept across exports in
// the process-wide ConvertedPageCache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "folv/core/input.hpp"
#include "folv/core/job.hpp"
#include "folv/pdf/object.hpp"
#include "folv/pdf/source.hpp"
#include "folv/plan/plan.hpp"
#include "folv/sheet/pdfx_scan.hpp"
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

struct EmbedOptions {
  ConvertedPageCache* cache = &ConvertedPageCache::global();
  ConverterFactory make_converter = new_color_converter;
  // Where the SVG inputs were added from, by stored path; an SVG without one finds its
  // images beside the stored copy.
  SvgOrigins svg_origins;
  // The budget of decoded stream data the export's readers share; none: each stream alone
  // is bounded.
  std::shared_ptr<folv::pdf::DecodeBudget> decode_budget;
  // Where each PDF page read for a form is scanned for the PDF/X rules as it is read, for
  // the preflight, which then reads only the pages no form needed; none: no PDF/X export.
  std::shared_ptr<folv::sheet::PdfxPageRecord> pdfx_pages;
};

// Receives a form that PageForms::check made.
using FormKeeper = std::function<void(folv::sheet::EmbeddedKey key, folv::sheet::XObjectBlob blob)>;

// The form objects of the input pages an export places, made when they are needed and
// not held by the stage: a check makes each once, and every page failure is known before
// the export ends; the writer asks for each as it writes the first sheet that shows it.
// The source documents are read on demand and what they read is dropped as it passes
// kSourceReadBudget, so that an export holds no more of its inputs than a few pages'
// worth, whatever their size.
class PageForms final : public folv::sheet::FormProvider {
 public:
  // All three must outlive the object.
  PageForms(const folv::core::Job& job, const std::filesystem::path& icc_dir, const EmbedOptions& options);
  ~PageForms() override;

  // Makes (and converts) the form of each distinct input page of `plan` once, in the
  // order an export writes them (the cover sheet, then the sheets in order, front then back
  // cells), handing each to `keep`. Page failures are collected and reported together,
  // each named by its first use in that order.
  std::expected<void, PipelineError> check(const folv::plan::Plan& plan, const ProgressSink& sink,
                                           const FormKeeper& keep);

  // Runs the check on a thread of its own, `plan` and `sink` outliving it: the forms it
  // makes are handed to `form` as the writer asks for them, the check running ahead of
  // the writer by at most 16 MiB of forms, so that a writer asking in that order gets
  // each page made once while the check goes on.
  void start_check(const folv::plan::Plan& plan, const ProgressSink& sink);
  // Waits for the check started; its outcome. The forms it still makes are dropped.
  std::expected<void, PipelineError> finish_check();

  // The form of a page: the one the running check hands on (an error once a page has
  // failed its check), else made again (a converted page from the cache when it is still
  // there). While the check runs, a form it has passed is made once it has ended.
  std::expected<folv::sheet::XObjectBlob, folv::core::CoreError> form(const folv::sheet::EmbeddedKey& key) override;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace folvane
