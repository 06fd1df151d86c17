#include "folvane/export/embed_stage.hpp"

#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "folv/sheet/default_rgb.hpp"
#include "folv/sheet/input_xobject.hpp"
#include "folv/sheet/validator.hpp"
#include "folvane/export/write_stage.hpp"
#include "folvane/files/path_text.hpp"

namespace folvane {

namespace core = folv::core;
namespace pdf = folv::pdf;
namespace plan = folv::plan;
namespace sheet = folv::sheet;
namespace fs = std::filesystem;

std::size_t estimated_blob_size(const sheet::XObjectBlob& blob) {
  std::size_t size = sheet::content_bytes(blob).size();
  for (const auto& [id, object] : blob.objects) {
    size += 256;
    if (const pdf::Stream* stream = object->as_stream()) size += stream->bytes().size();
  }
  for (const auto& [name, object] : blob.extra_xobjects) {
    if (const pdf::Stream* stream = object.as_stream()) size += stream->bytes().size();
  }
  return size;
}

ConvertedPageCache& ConvertedPageCache::global() {
  static ConvertedPageCache cache;
  return cache;
}

std::optional<sheet::XObjectBlob> ConvertedPageCache::lookup(const ConvertedPageKey& key) {
  std::lock_guard lock(mutex_);
  ++clock_;
  auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  found->second.stamp = clock_;
  return found->second.blob;
}

void ConvertedPageCache::insert(const ConvertedPageKey& key, const sheet::XObjectBlob& blob, std::size_t size) {
  if (size > capacity_) return;
  std::lock_guard lock(mutex_);
  ++clock_;
  if (auto old = entries_.find(key); old != entries_.end()) {
    total_ -= old->second.size;
    entries_.erase(old);
  }
  entries_.emplace(key, Entry{blob, size, clock_});
  total_ += size;
  while (total_ > capacity_) {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.stamp < oldest->second.stamp) oldest = it;
    }
    total_ -= oldest->second.size;
    entries_.erase(oldest);
  }
}

void ConvertedPageCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  total_ = 0;
}

std::size_t ConvertedPageCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t ConvertedPageCache::total_bytes() const {
  std::lock_guard lock(mutex_);
  return total_;
}

namespace {

// The first occurrence of an input page: it names the page in messages.
struct PageUse {
  plan::PageRef ref;
  std::uint32_t sheet = 0;
  core::Side side = core::Side::Front;
};

std::string_view side_word(core::Side side) { return side == core::Side::Front ? "front" : "back"; }

// Each distinct (input, page) once, in walk order.
std::vector<PageUse> distinct_page_uses(const plan::Plan& plan) {
  std::vector<PageUse> uses;
  std::set<std::pair<core::InputId, std::uint32_t>> seen;
  auto walk = [&](const plan::PlannedSheet& sheet) {
    for (core::Side side : {core::Side::Front, core::Side::Back}) {
      for (const plan::PlacedCell& cell : side == core::Side::Front ? sheet.front : sheet.back) {
        if (!cell.source) continue;
        if (seen.emplace(cell.source->input, cell.source->page).second) {
          uses.push_back(PageUse{*cell.source, sheet.index, side});
        }
      }
    }
  };
  for (const plan::PlannedSheet& sheet : plan.sheets) walk(sheet);
  if (plan.cover) walk(plan.cover->sheet);
  return uses;
}

PipelineCode convert_code(ConvertError::Kind kind) {
  switch (kind) {
    case ConvertError::Kind::Malformed: return PipelineCode::ColorConvertMalformed;
    case ConvertError::Kind::Unsupported: return PipelineCode::ColorConvertUnsupported;
    case ConvertError::Kind::Mapper: return PipelineCode::ColorConvertMapper;
  }
  return PipelineCode::ColorConvertUnsupported;
}

// The failures of one kind: the first few kept to be named in the error, all counted,
// so that a million failing pages make an error of a few lines.
class Failures {
 public:
  static constexpr std::size_t kNamed = 10;

  void add(std::string message) {
    if (named_.size() < kNamed) named_.push_back(std::move(message));
    ++count_;
  }
  // Appends `other` after these.
  void add(const Failures& other) {
    for (const std::string& message : other.named_) {
      if (named_.size() < kNamed) named_.push_back(message);
    }
    count_ += other.count_;
  }
  bool empty() const { return count_ == 0; }
  std::uint64_t count() const { return count_; }

  // "a; b; c", and "; and N more" for those not named.
  std::string text() const {
    std::string out;
    for (const std::string& message : named_) {
      if (!out.empty()) out += "; ";
      out += message;
    }
    if (count_ > named_.size()) out += fmt::format("; and {} more", count_ - named_.size());
    return out;
  }

 private:
  std::vector<std::string> named_;
  std::uint64_t count_ = 0;
};

class Embedder {
 public:
  Embedder(const core::Job& job, const fs::path& icc_dir, const EmbedOptions& options)
      : job_(job), icc_dir_(icc_dir), options_(options), sources_(options.sources ? *options.sources : own_sources_) {
    for (const auto& [stored, origin] : options.svg_origins) sources_.add_svg_origin(stored, origin);
  }

  std::expected<sheet::EmbeddedInputs, PipelineError> run(const plan::Plan& plan, const ProgressSink& sink) {
    if (!job_.inputs.empty() && converts_any_input(job_)) {
      settings_ = color_settings(job_.color, icc_dir_);
      variant_ = conversion_variant(*settings_);
      auto converter = options_.make_converter(*settings_);
      if (!converter) {
        options_.cache->clear();
        return std::unexpected(PipelineError(PipelineCode::OutputIntentError,
                                             "Output colour profile failed: " + converter.error().message()));
      }
      converter_ = std::move(*converter);
    }
    for (const PageUse& use : distinct_page_uses(plan)) {
      if (sink.is_cancelled()) return std::unexpected(PipelineError::cancelled());
      if (auto stopped = embed(use); !stopped) return std::unexpected(stopped.error());
    }
    return finish();
  }

 private:
  const core::Input* find_input(const core::InputId& id) const {
    for (const core::Input& input : job_.inputs) {
      if (input.id == id) return &input;
    }
    return nullptr;
  }

  std::string page_failure(const core::Input& input, const PageUse& use, std::string_view reason) const {
    return fmt::format("{} page {} (sheet {} {}): {}", input.filename, use.ref.page, use.sheet, side_word(use.side),
                       reason);
  }

  // Errors that end the stage at once; page failures are collected.
  std::expected<void, PipelineError> embed(const PageUse& use) {
    const core::Input* input = find_input(use.ref.input);
    if (!input) {
      page_failures_.add(fmt::format("input {} is not part of the job (page {}, sheet {} {})",
                                     use.ref.input.to_string(), use.ref.page, use.sheet, side_word(use.side)));
      return {};
    }
    if (input->kind == core::InputKind::Svg) {
      if (!input->svg_embed) {
        return std::unexpected(PipelineError(PipelineCode::SvgModeMissing,
                                             fmt::format("SVG input {} has no embed mode", input->filename)));
      }
      auto [mode, inserted] = svg_modes_.emplace(input->stored_path, *input->svg_embed);
      if (!inserted && mode->second != *input->svg_embed) {
        return std::unexpected(
            PipelineError(PipelineCode::SvgModeConflict,
                          fmt::format("SVG {} is used as two inputs with different embed modes; use one mode for it",
                                      input->filename)));
      }
    }
    const bool convert = converter_ && converts_input(job_.color, *input);
    sheet::EmbeddedKey key{input->stored_path, use.ref.page, convert ? *variant_ : std::string()};
    // Another input on the same stored file has this page already.
    if (result_.contains(key)) return {};
    if (!convert) {
      if (auto blob = load(*input, use, sheet::PageContent::AsStored, default_rgb())) {
        result_.emplace(std::move(key), std::move(*blob));
      }
      // Without its profile no page can be managed.
      if (profile_failure_) return std::unexpected(*profile_failure_);
      return {};
    }
    if (auto blob = converted(*input, use)) {
      blob->variant = key.variant;
      result_.emplace(std::move(key), std::move(*blob));
    }
    return {};
  }

  // PDF/X-1a allows no transparency: an SVG drawn as a picture is composed onto white.
  sheet::SvgAlpha svg_alpha() const {
    return job_.color.flavour == core::PdfFlavour::PdfX1a ? sheet::SvgAlpha::OntoWhite : sheet::SvgAlpha::Keep;
  }

  // PDF/X-4 under a CMYK output intent: the DeviceRGB of pages passed through is read as
  // sRGB through /DefaultRGB, the profile read when a page first needs it. Converted pages
  // hold no DeviceRGB.
  sheet::DefaultRgbProfile default_rgb() {
    if (job_.color.flavour != core::PdfFlavour::PdfX4 || !sheet::is_cmyk_profile(job_.color.output_profile)) {
      return {};
    }
    return [this]() -> std::expected<sheet::SharedObject, core::CoreError> {
      if (!default_rgb_) {
        auto srgb = load_output_intent(core::OutputProfile::Srgb, icc_dir_);
        if (!srgb) {
          profile_failure_ = srgb.error();
          return std::unexpected(core::CoreError::pdf(srgb.error().message()));
        }
        default_rgb_ = sheet::default_rgb_profile(std::move(srgb->icc));
      }
      return default_rgb_;
    };
  }

  std::optional<sheet::XObjectBlob> load(const core::Input& input, const PageUse& use, sheet::PageContent content,
                                         sheet::DefaultRgbProfile default_rgb = {}) {
    auto blob = sheet::load_input_xobject(
        sources_, input.stored_path, input.kind, input.svg_embed, use.ref.page,
        {.content = content, .svg_alpha = svg_alpha(), .default_rgb = std::move(default_rgb)});
    if (!blob) {
      page_failures_.add(page_failure(input, use, blob.error().message()));
      return std::nullopt;
    }
    return std::move(*blob);
  }

  std::optional<sheet::XObjectBlob> converted(const core::Input& input, const PageUse& use) {
    std::error_code error;
    const fs::path path(input.stored_path);
    const auto modified = fs::last_write_time(path, error);
    const auto size = error ? 0 : fs::file_size(path, error);
    if (error) {
      page_failures_.add(
          page_failure(input, use, fmt::format("cannot stat {}: {}", input.stored_path, error.message())));
      return std::nullopt;
    }
    ConvertedPageKey key{path, modified, size, use.ref.page, input.svg_embed, svg_alpha(), *settings_};
    if (auto hit = options_.cache->lookup(key)) return hit;
    // The conversion rewrites the content: it comes decoded.
    auto blob = load(input, use, sheet::PageContent::Decoded);
    if (!blob) return std::nullopt;
    if (auto converted = converter_->convert_blob(*blob); !converted) {
      options_.cache->clear();
      if (!first_color_code_) first_color_code_ = convert_code(converted.error().kind());
      color_failures_.add(page_failure(input, use, converted.error().message()));
      return std::nullopt;
    }
    options_.cache->insert(key, *blob, estimated_blob_size(*blob));
    return blob;
  }

  std::expected<sheet::EmbeddedInputs, PipelineError> finish() {
    if (!page_failures_.empty()) {
      Failures all = std::move(page_failures_);
      all.add(color_failures_);
      return std::unexpected(
          PipelineError(PipelineCode::EmbedFailed, fmt::format("{} source page{} could not be embedded: {}",
                                                               all.count(), plural_suffix(all.count()), all.text())));
    }
    if (!color_failures_.empty()) {
      return std::unexpected(PipelineError(
          *first_color_code_, fmt::format("{} source page{} could not be colour converted: {}", color_failures_.count(),
                                          plural_suffix(color_failures_.count()), color_failures_.text())));
    }
    return std::move(result_);
  }

  const core::Job& job_;
  const fs::path& icc_dir_;
  const EmbedOptions& options_;
  std::optional<ColorSettings> settings_;
  std::optional<std::string> variant_;
  std::unique_ptr<PageConverter> converter_;
  sheet::SharedObject default_rgb_;
  std::optional<PipelineError> profile_failure_;
  pdf::SourceCache own_sources_;
  sheet::FormSources sources_;
  std::map<std::string, core::SvgEmbedMode> svg_modes_;
  sheet::EmbeddedInputs result_;
  Failures page_failures_;
  Failures color_failures_;
  std::optional<PipelineCode> first_color_code_;
};

}  // namespace

std::expected<sheet::EmbeddedInputs, PipelineError> embed_plan_inputs(const core::Job& job, const plan::Plan& plan,
                                                                      const ProgressSink& sink, const fs::path& icc_dir,
                                                                      const EmbedOptions& options) {
  return Embedder(job, icc_dir, options).run(plan, sink);
}

}  // namespace folvane
