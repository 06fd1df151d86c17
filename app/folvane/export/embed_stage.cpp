#include "folvane/export/embed_stage.hpp"

#include <algorithm>
#include <deque>
#include <exception>
#include <map>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "folv/sheet/pages/input_xobject.hpp"
#include "folv/sheet/pdfx/default_rgb.hpp"
#include "folv/sheet/pdfx/validator.hpp"
#include "folvane/export/form_hand_off.hpp"
#include "folvane/export/form_makers.hpp"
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

namespace {

// Hands each spooled run of the blob's streams to `visit`.
template <class Visit>
void for_each_spooled(const sheet::XObjectBlob& blob, Visit&& visit) {
  auto look = [&](const pdf::Object& object) {
    const pdf::Stream* stream = object.as_stream();
    if (const pdf::SpooledBytes* run = stream != nullptr ? stream->spooled() : nullptr) visit(*run);
  };
  for (const auto& entry : blob.objects) look(*entry.second);
  for (const auto& entry : blob.extra_xobjects) look(entry.second);
}

std::vector<const pdf::Spool*> blob_spools(const sheet::XObjectBlob& blob) {
  std::vector<const pdf::Spool*> spools;
  for_each_spooled(blob, [&](const pdf::SpooledBytes& bytes) {
    if (std::ranges::find(spools, bytes.spool.get()) == spools.end()) spools.push_back(bytes.spool.get());
  });
  return spools;
}

}  // namespace

std::uint64_t spooled_blob_size(const sheet::XObjectBlob& blob) {
  std::uint64_t size = 0;
  for_each_spooled(blob, [&](const pdf::SpooledBytes& bytes) { size += bytes.size; });
  return size;
}

ConvertedPageCache& ConvertedPageCache::global() {
  static ConvertedPageCache cache;
  return cache;
}

std::optional<sheet::XObjectBlob> ConvertedPageCache::lookup(const ConvertedPageKey& key) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  uses_.splice(uses_.end(), uses_, found->second.use);
  return found->second.blob;
}

void ConvertedPageCache::erase(std::map<ConvertedPageKey, Entry>::iterator entry) {
  total_ -= entry->second.size;
  spooled_ -= entry->second.spooled;
  for (const pdf::Spool* spool : entry->second.spools) {
    if (auto uses = spool_entries_.find(spool); --uses->second == 0) spool_entries_.erase(uses);
  }
  uses_.erase(entry->second.use);
  entries_.erase(entry);
}

void ConvertedPageCache::insert(const ConvertedPageKey& key, const sheet::XObjectBlob& blob, std::size_t size,
                                std::uint64_t spooled) {
  std::vector<const pdf::Spool*> spools = blob_spools(blob);
  if (size > capacity_ || spooled > spool_capacity_ || spools.size() > max_spools_) return;
  std::lock_guard lock(mutex_);
  if (auto old = entries_.find(key); old != entries_.end()) erase(old);
  for (const pdf::Spool* spool : spools) ++spool_entries_[spool];
  const auto use = uses_.insert(uses_.end(), key);
  entries_.emplace(key, Entry{blob, size, spooled, std::move(spools), use});
  total_ += size;
  spooled_ += spooled;
  while (total_ > capacity_ || spooled_ > spool_capacity_ || spool_entries_.size() > max_spools_) {
    erase(entries_.find(uses_.front()));
  }
}

void ConvertedPageCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  uses_.clear();
  spool_entries_.clear();
  total_ = 0;
  spooled_ = 0;
}

std::size_t ConvertedPageCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t ConvertedPageCache::total_bytes() const {
  std::lock_guard lock(mutex_);
  return total_;
}

std::uint64_t ConvertedPageCache::spooled_bytes() const {
  std::lock_guard lock(mutex_);
  return spooled_;
}

std::size_t ConvertedPageCache::spools() const {
  std::lock_guard lock(mutex_);
  return spool_entries_.size();
}

namespace {

// The first occurrence of an input page: it names the page in messages.
struct PageUse {
  plan::PageRef ref;
  std::uint32_t sheet = 0;
  core::Side side = core::Side::Front;
};

std::string_view side_word(core::Side side) { return side == core::Side::Front ? "front" : "back"; }

// Hands each distinct (input, page) of the plan to `visit` once, in the order an export
// writes them (the cover sheet first, then the sheets in order, front then back cells),
// until `visit` returns false. Pages seen are marked per input, a bit a page.
template <class Visit>
bool for_each_distinct_page(const plan::Plan& plan, Visit&& visit) {
  std::map<core::InputId, std::vector<bool>> seen;
  auto first_time = [&](const plan::PageRef& ref) {
    std::vector<bool>& pages = seen[ref.input];
    if (ref.page >= pages.size()) pages.resize(std::max<std::size_t>(ref.page + 1, 2 * pages.size()));
    if (pages[ref.page]) return false;
    pages[ref.page] = true;
    return true;
  };
  auto walk = [&](const plan::PlannedSheet& sheet) {
    for (core::Side side : {core::Side::Front, core::Side::Back}) {
      for (const plan::PlacedCell& cell : side == core::Side::Front ? sheet.front : sheet.back) {
        if (!cell.source || !first_time(*cell.source)) continue;
        if (!visit(PageUse{*cell.source, sheet.index, side})) return false;
      }
    }
    return true;
  };
  if (plan.cover && !walk(plan.cover->sheet)) return false;
  for (const plan::PlannedSheet& sheet : plan.sheets) {
    if (!walk(sheet)) return false;
  }
  return true;
}

PipelineCode convert_code(ConvertError::Kind kind) {
  switch (kind) {
    case ConvertError::Kind::Malformed: return PipelineCode::ColorConvertMalformed;
    case ConvertError::Kind::Unsupported: return PipelineCode::ColorConvertUnsupported;
    case ConvertError::Kind::Mapper: return PipelineCode::ColorConvertMapper;
  }
  std::unreachable();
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

}  // namespace

class PageForms::Impl {
 public:
  Impl(const core::Job& job, const fs::path& icc_dir, const EmbedOptions& options)
      : job_(job),
        icc_dir_(icc_dir),
        options_(options),
        reader_(options, [this] { return reads_cancelled(); }) {}

  ~Impl() {
    if (!checker_.joinable()) return;
    checker_.request_stop();
    hand_off_->stop_taking();
    checker_.join();
  }

  // The pages of PDF inputs passed through are made by FormMakers, ahead of the rest of
  // the check by at most kMadeAhead pages; every other page is checked here once those
  // before it are done, so that everything is kept and reported in page order.
  std::expected<void, PipelineError> check(const plan::Plan& plan, const ProgressSink& sink, const FormKeeper& keep) {
    if (auto made = make_converter(); !made) return made;
    std::optional<PipelineError> stopped;
    std::optional<FormMakers> makers;
    // The input whose file the main reader opened last for the makers.
    const core::Input* opened = nullptr;
    // The pages given to the makers, in order.
    std::deque<std::pair<PageUse, sheet::EmbeddedKey>> given;
    const auto take_made = [&]() -> std::expected<void, PipelineError> {
      auto [use, key] = std::move(given.front());
      given.pop_front();
      auto blob = makers->take();
      if (auto failure = profile_failure()) return std::unexpected(std::move(*failure));
      if (!blob) {
        const core::Input* input = find_input(use.ref.input);
        if (auto failed = failed_page(page_failures_, page_failure(*input, use, blob.error().message())); !failed) {
          return failed;
        }
      } else {
        keep(std::move(key), std::move(*blob));
      }
      note_failures();
      return {};
    };
    const auto take_until = [&](std::size_t left) -> std::expected<void, PipelineError> {
      while (given.size() > left) {
        if (auto taken = take_made(); !taken) return taken;
      }
      return {};
    };
    for_each_distinct_page(plan, [&](const PageUse& use) {
      if (sink.is_cancelled() || reads_cancelled()) {
        stopped = PipelineError::cancelled();
        return false;
      }
      if (const core::Input* input = made_apart(use)) {
        if (auto key = unchecked_key(*input, use.ref.page)) {
          if (input != opened) {
            // Opened here first, the file's cross-reference table and page tree are read
            // once, and the makers' readers share them.
            (void)pdf::source_document(reader_.documents, input->stored_path, reader_.sources.cancelled(),
                                       options_.decode_budget);
            opened = input;
          }
          if (!makers) {
            makers.emplace(form_makers(), options_, [this] { return stop_.stop_requested(); },
                           [this](PageReader& reader, const core::Input& input, std::uint32_t page) {
                             release_read(reader, kMakerReadBudget);
                             return load(reader, input, page, sheet::PageContent::AsStored, default_rgb());
                           });
          }
          makers->give(*input, use.ref.page);
          given.emplace_back(use, std::move(*key));
        }
        if (auto taken = take_until(kMadeAhead - 1); !taken) stopped = std::move(taken.error());
        return !stopped;
      }
      if (auto taken = take_until(0); !taken) {
        stopped = std::move(taken.error());
      } else if (auto checked = check_page(use, keep); !checked) {
        stopped = std::move(checked.error());
      } else {
        note_failures();
      }
      return !stopped;
    });
    if (!stopped) {
      if (auto taken = take_until(0); !taken) stopped = std::move(taken.error());
    }
    if (stopped) return std::unexpected(std::move(*stopped));
    return finish();
  }

  // The check's thread asks no sink: the writer's thread does, and stops the check.
  void start_check(const plan::Plan& plan, const ProgressSink& sink) {
    sink_ = &sink;
    hand_off_.emplace(kHandedFormsBudget);
    checker_ = std::jthread([this, &plan](std::stop_token stop) {
      const FormHandOff::CheckScope scope(*hand_off_);
      stop_ = std::move(stop);
      check_thread_ = std::this_thread::get_id();
      try {
        checked_outcome_ = check(plan, SilentProgress(), [this](sheet::EmbeddedKey key, sheet::XObjectBlob blob) {
          const std::size_t size = estimated_blob_size(blob);
          hand_off_->put(std::move(key), std::move(blob), size);
        });
      } catch (...) {
        check_exception_ = std::current_exception();
      }
      if (check_exception_ || !checked_outcome_) hand_off_->fail();
    });
  }

  std::expected<void, PipelineError> finish_check() {
    if (checker_.joinable()) {
      hand_off_->stop_taking();
      while (!hand_off_->wait_closed(FormHandOff::kPoll)) {
        if (sink_->is_cancelled()) checker_.request_stop();
      }
      checker_.join();
    }
    if (check_exception_) std::rethrow_exception(std::exchange(check_exception_, nullptr));
    if (read_cut_) return std::unexpected(PipelineError::cancelled());
    return checked_outcome_;
  }

  std::expected<sheet::XObjectBlob, core::CoreError> form(const sheet::EmbeddedKey& key) {
    if (hand_off_) {
      FormHandOff::Taken taken = hand_off_->take(key, [this] { return sink_->is_cancelled(); });
      if (auto* blob = std::get_if<sheet::XObjectBlob>(&taken)) return std::move(*blob);
      if (std::holds_alternative<FormHandOff::CheckFailed>(taken)) {
        return std::unexpected(core::CoreError::pdf("the check of the placed pages failed"));
      }
      if (std::holds_alternative<FormHandOff::Cancelled>(taken)) {
        return std::unexpected(core::CoreError::pdf("cancelled"));
      }
    }
    if (auto made = make_converter(); !made) return std::unexpected(core::CoreError::pdf(made.error().message()));
    const core::Input* input = input_for(key);
    if (!input) return std::unexpected(core::CoreError::pdf("no embedded blob for this page"));
    release_read(reader_);
    const auto page = static_cast<std::uint32_t>(key.page);
    if (key.variant.empty()) {
      return cut_by_cancel(load(reader_, *input, page, sheet::PageContent::AsStored, default_rgb()));
    }
    auto blob = converted(*input, page);
    if (!blob) return cut_by_cancel(std::unexpected(core::CoreError::pdf(std::move(blob.error().text))));
    blob->variant = key.variant;
    return std::move(*blob);
  }

 private:
  // The converter, made once when the job converts any input.
  std::expected<void, PipelineError> make_converter() {
    if (converter_ || job_.inputs.empty() || !converts_any_input(job_)) return {};
    settings_ = color_settings(job_.color, icc_dir_);
    variant_ = conversion_variant(*settings_);
    auto converter = options_.make_converter(*settings_, options_.decode_budget);
    if (!converter) {
      options_.cache->clear();
      return std::unexpected(
          PipelineError(PipelineCode::OutputIntentError, "Output colour profile failed: " + converter.error().message()));
    }
    converter_ = std::move(*converter);
    return {};
  }

  // Whether the export is cancelled, as the source documents' reads ask it: a read stops
  // once it answers true, and fails every later look-up of its document. The check's
  // thread asks no sink: the writer, which does, stops the check on a cancel.
  bool reads_cancelled() const {
    if (stop_.stop_requested()) return true;
    return sink_ != nullptr && std::this_thread::get_id() != check_thread_ && sink_->is_cancelled();
  }

  // A form the writer made itself whose read the cancel stopped fails as cancelled, and
  // finish_check then answers the cancel: the export ends as cancelled, not as a write
  // failure.
  std::expected<sheet::XObjectBlob, core::CoreError> cut_by_cancel(
      std::expected<sheet::XObjectBlob, core::CoreError> made) {
    if (made || !reads_cancelled()) return made;
    read_cut_ = true;
    return std::unexpected(core::CoreError::cancelled());
  }

  // A page that failed: a read the cancel stopped ends the check as cancelled, which
  // names no page; any other failure is collected.
  std::expected<void, PipelineError> failed_page(Failures& failures, std::string message) {
    if (reads_cancelled()) return std::unexpected(PipelineError::cancelled());
    failures.add(std::move(message));
    return {};
  }

  const core::Input* find_input(const core::InputId& id) const {
    for (const core::Input& input : job_.inputs) {
      if (input.id == id) return &input;
    }
    return nullptr;
  }

  // An input on the key's stored file that is converted exactly when the key says so.
  const core::Input* input_for(const sheet::EmbeddedKey& key) const {
    for (const core::Input& input : job_.inputs) {
      const bool convert = converter_ && converts_input(job_.color, input);
      if (input.stored_path == key.path.native() && convert == !key.variant.empty()) return &input;
    }
    return nullptr;
  }

  // The reason names the input as the user knows it, never its cached copy.
  std::string page_failure(const core::Input& input, const PageUse& use, std::string_view reason) const {
    return fmt::format("{} page {} (sheet {} {}): {}", input.filename, use.ref.page, use.sheet, side_word(use.side),
                       naming_user_file(std::string(reason), input.stored_path, input.filename));
  }

  // The threads that make the forms of PDF pages passed through (half the processor's
  // threads, two to four), and how far ahead of the check they may run.
  static std::size_t form_makers() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 4);
  }
  static constexpr std::size_t kMadeAhead = 32;
  // What each maker's reader holds of its input before it drops it: a few pages of most
  // files, so that the images of pages already made are not kept to the end of a small
  // input; what the pages share stays (SharedResources::drop_unshared).
  static constexpr std::size_t kMakerReadBudget = std::size_t{1} << 20;

  // A page failed: a writer waiting for forms fails.
  void note_failures() {
    if (hand_off_ && (!page_failures_.empty() || !color_failures_.empty())) hand_off_->fail();
  }

  // The input of a page whose form FormMakers make: a PDF input of the job passed through.
  const core::Input* made_apart(const PageUse& use) const {
    const core::Input* input = find_input(use.ref.input);
    if (input == nullptr || input->kind != core::InputKind::Pdf) return nullptr;
    if (converter_ && converts_input(job_.color, *input)) return nullptr;
    return input;
  }

  // The key of the page's form, marked checked; none when another input on the same
  // stored file has this page already.
  std::optional<sheet::EmbeddedKey> unchecked_key(const core::Input& input, std::uint32_t page, std::string variant = {}) {
    std::vector<bool>& checked = checked_[{input.stored_path, variant}];
    if (page >= checked.size()) checked.resize(std::max<std::size_t>(page + 1, 2 * checked.size()));
    if (checked[page]) return std::nullopt;
    checked[page] = true;
    return sheet::EmbeddedKey{input.stored_path, page, std::move(variant)};
  }

  // Errors that end the stage at once; page failures are collected.
  std::expected<void, PipelineError> check_page(const PageUse& use, const FormKeeper& keep) {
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
    auto unchecked = unchecked_key(*input, use.ref.page, convert ? *variant_ : std::string());
    if (!unchecked) return {};
    sheet::EmbeddedKey key = std::move(*unchecked);
    release_read(reader_);
    if (!convert) {
      auto blob = load(reader_, *input, use.ref.page, sheet::PageContent::AsStored, default_rgb());
      // Without its profile no page can be managed.
      if (auto failure = profile_failure()) return std::unexpected(std::move(*failure));
      if (!blob) return failed_page(page_failures_, page_failure(*input, use, blob.error().message()));
      keep(std::move(key), std::move(*blob));
      return {};
    }
    auto blob = converted(*input, use.ref.page);
    if (!blob) {
      if (blob.error().color && !first_color_code_) first_color_code_ = blob.error().color;
      return failed_page(blob.error().color ? color_failures_ : page_failures_,
                         page_failure(*input, use, blob.error().text));
    }
    blob->variant = key.variant;
    keep(std::move(key), std::move(*blob));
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
      std::lock_guard lock(profile_mutex_);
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

  std::optional<PipelineError> profile_failure() {
    std::lock_guard lock(profile_mutex_);
    return profile_failure_;
  }

  // Drops what the reader's documents read past `budget`, and what its PDF/X scans learnt of it.
  static void release_read(PageReader& reader, std::size_t budget = pdf::kSourceReadBudget) {
    if (!reader.sources.release_read(budget)) return;
    for (auto& [key, scanner] : reader.pdfx_scanners) scanner.forget();
  }

  std::expected<sheet::XObjectBlob, core::CoreError> load(PageReader& reader, const core::Input& input,
                                                          std::uint32_t page, sheet::PageContent content,
                                                          sheet::DefaultRgbProfile default_rgb = {}) {
    auto blob = sheet::load_input_xobject(
        reader.sources, input.stored_path, input.kind, input.svg_embed, page,
        {.content = content,
         .svg_alpha = svg_alpha(),
         .default_rgb = std::move(default_rgb),
         .leave_out_hidden = job_.color.flavour == core::PdfFlavour::PdfX1a});
    if (blob) scan_for_pdfx(reader, input, page);
    return blob;
  }

  // The PDF/X scan of a PDF page whose form was just made, while the page and its
  // resources are still read, recorded for the preflight.
  void scan_for_pdfx(PageReader& reader, const core::Input& input, std::uint32_t page) {
    const auto& record = options_.pdfx_pages;
    if (!record || input.kind != core::InputKind::Pdf) return;
    const bool rgb = sheet::checks_rgb(job_.color, input);
    const fs::path path(input.stored_path);
    if (record->contains(path, rgb, page)) return;
    const auto source = reader.documents.find(pdf::SourceKey{path, 0});
    if (source == reader.documents.end()) return;
    const auto id = source->second.pages.find(page);
    if (!id) return;
    auto scanner = reader.pdfx_scanners.try_emplace({input.stored_path, rgb}, job_.color.flavour, rgb).first;
    // The forms whose content add_default_rgb read as it made the page's form decode.
    auto scan = scanner->second.scan(source->second.document, *id,
                                     reader.sources.default_rgb_memory(source->first).decoded);
    // A read the cancel cut short says nothing of the page.
    const pdf::ReadCancel& cancelled = reader.sources.cancelled();
    if (!scan && cancelled && cancelled()) return;
    record->add(path, rgb, page, std::move(scan));
  }

  // Why a page could not be converted: its colour conversion's code when it was that.
  struct ConvertFailure {
    std::string text;
    std::optional<PipelineCode> color;
  };

  std::expected<sheet::XObjectBlob, ConvertFailure> converted(const core::Input& input, std::uint32_t page) {
    std::error_code error;
    const fs::path path(input.stored_path);
    const auto modified = fs::last_write_time(path, error);
    const auto size = error ? 0 : fs::file_size(path, error);
    if (error) {
      return std::unexpected(
          ConvertFailure{fmt::format("cannot stat {}: {}", input.stored_path, error.message()), std::nullopt});
    }
    ConvertedPageKey key{path, modified, size, page, input.svg_embed, svg_alpha(), *settings_};
    if (auto hit = options_.cache->lookup(key)) return std::move(*hit);
    // The conversion rewrites the content: it comes decoded.
    auto blob = load(reader_, input, page, sheet::PageContent::Decoded);
    if (!blob) return std::unexpected(ConvertFailure{blob.error().message(), std::nullopt});
    if (auto converted = converter_->convert_blob(*blob); !converted) {
      options_.cache->clear();
      return std::unexpected(ConvertFailure{converted.error().message(), convert_code(converted.error().kind())});
    }
    options_.cache->insert(key, *blob, estimated_blob_size(*blob), spooled_blob_size(*blob));
    return std::move(*blob);
  }

  std::expected<void, PipelineError> finish() {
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
    return {};
  }

  const core::Job& job_;
  const fs::path& icc_dir_;
  const EmbedOptions& options_;
  std::optional<ColorSettings> settings_;
  std::optional<std::string> variant_;
  std::unique_ptr<PageConverter> converter_;
  // The sRGB profile of /DefaultRGB, read by the first page that needs it on any thread.
  std::mutex profile_mutex_;
  sheet::SharedObject default_rgb_;
  std::optional<PipelineError> profile_failure_;
  PageReader reader_;
  std::map<std::string, core::SvgEmbedMode> svg_modes_;
  // How far, in forms' estimated sizes, the check may run ahead of the writer.
  static constexpr std::size_t kHandedFormsBudget = std::size_t{16} << 20;
  // The pages checked, a bit a page, by stored file and variant.
  std::map<std::pair<std::string, std::string>, std::vector<bool>> checked_;
  Failures page_failures_;
  Failures color_failures_;
  std::optional<PipelineCode> first_color_code_;

  // The check started on a thread of its own, and what it ended with.
  const ProgressSink* sink_ = nullptr;
  std::optional<FormHandOff> hand_off_;
  std::stop_token stop_;
  std::thread::id check_thread_;
  std::expected<void, PipelineError> checked_outcome_;
  std::exception_ptr check_exception_;
  // A form the writer made failed by a read the cancel stopped.
  bool read_cut_ = false;
  std::jthread checker_;
};

PageForms::PageForms(const core::Job& job, const fs::path& icc_dir, const EmbedOptions& options)
    : impl_(std::make_unique<Impl>(job, icc_dir, options)) {}

PageForms::~PageForms() = default;

std::expected<void, PipelineError> PageForms::check(const plan::Plan& plan, const ProgressSink& sink,
                                                    const FormKeeper& keep) {
  return impl_->check(plan, sink, keep);
}

void PageForms::start_check(const plan::Plan& plan, const ProgressSink& sink) { impl_->start_check(plan, sink); }

std::expected<void, PipelineError> PageForms::finish_check() { return impl_->finish_check(); }

std::expected<sheet::XObjectBlob, core::CoreError> PageForms::form(const sheet::EmbeddedKey& key) {
  return impl_->form(key);
}

}  // namespace folvane
