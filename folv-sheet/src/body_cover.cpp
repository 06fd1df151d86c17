/*
 * Splits the writer's finished pages into a body PDF and a cover PDF, or saves everything as one
 * file when no separate cover is asked for. Each page is copied with the objects it reaches into
 * one of two targets, whose id map is kept across pages so that shared objects are copied once per
 * file. The font must be embedded before the copying, and the layer groups are mapped after it.
 * Both files are written under partial names first and are moved onto their real paths only when
 * both are complete.
 */
#include "folv/sheet/body_cover.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "folv/pdf/scoped_fd.hpp"
#include "folv/pdf/serializer.hpp"
#include "folv/sheet/writer_utils.hpp"
#include "log_targets.hpp"

namespace folv::sheet {
namespace {

core::CoreError pdf_error(std::string text) { return core::CoreError::pdf(std::move(text)); }

// One of the two documents the pages are distributed over.
struct Target {
  pdf::Document document;
  pdf::ObjectId pages;
  IdMap map;  // writer's id → this document's id
  // Filled by copy_page in the order of the writer's pages; its size is also the page count given
  // to the metadata.
  std::vector<pdf::ObjectId> kids;

  explicit Target(core::PdfFlavour flavour) : document(new_document_with_version(pdf_version(flavour))) {
    // Reserves the page tree's id up front, because each copied page needs it for its /Parent
    // before the tree itself exists.
    pages = document.add(pdf::Null{});
  }
};

// Copies one page of the writer's document and every object it reaches that the
// target does not hold yet.
std::expected<void, core::CoreError> copy_page(const pdf::Document& source, pdf::ObjectId page_id, Target& target) {
  auto page = source.get(page_id);
  if (!page) return std::unexpected(pdf_error("cannot read page obj: " + page.error().text()));
  if ((*page)->as_dictionary() == nullptr) {
    return std::unexpected(pdf_error(fmt::format("sheet page {} is not a dictionary", pdf::to_string(page_id))));
  }
  pdf::Object clone = **page;
  // /Parent leads to the writer's own page tree. Left in, the walk would follow it and carry that
  // tree into the target; the new parent is set after renumbering.
  clone.as_dictionary()->swap_remove("Parent");

  std::vector<pdf::ObjectId> copied;
  // An explicit stack instead of recursion, so deep nesting cannot exhaust the call stack. The
  // pointers lead into the source and the clone, neither of which changes during the walk.
  std::vector<const pdf::Object*> stack{&clone};
  auto push_values = [&](const pdf::Dictionary& dict) {
    for (const auto& entry : dict) stack.push_back(&entry.value);
  };
  while (!stack.empty()) {
    const pdf::Object* object = stack.back();
    stack.pop_back();
    if (const pdf::Array* array = object->as_array()) {
      for (const pdf::Object& element : *array) stack.push_back(&element);
    } else if (const pdf::Dictionary* dict = object->as_dictionary()) {
      push_values(*dict);
    } else if (const pdf::Stream* stream = object->as_stream()) {
      push_values(stream->dict);
    } else if (auto id = object->as_reference()) {
      // Ends reference cycles as well as skipping objects that an earlier page brought into this
      // target.
      if (target.map.contains(*id)) continue;
      auto referenced = source.get(*id);
      if (!referenced) {
        return std::unexpected(
            pdf_error(fmt::format("cannot read object {}: {}", pdf::to_string(*id), referenced.error().text())));
      }
      // The id enters the map before the object's contents are walked, so an object that refers
      // back to itself is not queued again.
      target.map.emplace(*id, target.document.add(pdf::Null{}));
      copied.push_back(*id);
      stack.push_back(*referenced);
    }
  }
  for (pdf::ObjectId id : copied) {
    // The lookup cannot come back empty: only ids that were read successfully in the walk are in
    // the list.
    pdf::Object copy = *source.find(id);
    renumber_references(copy, target.map);
    target.document.set(target.map.at(id), std::move(copy));
  }
  renumber_references(clone, target.map);
  clone.as_dictionary()->set("Parent", pdf::Object(target.pages));
  target.kids.push_back(target.document.add(std::move(clone)));
  return {};
}

std::string os_error(int error) { return std::system_category().message(error); }

// Creates `path` afresh and writes the document into it as it is serialized, so
// that no copy of the whole file is held in memory; then flushes it to the disk.
std::expected<void, std::string> write_document(const pdf::Document& document, const std::filesystem::path& path,
                                                core::PdfFlavour flavour) {
  // A file left at the name by an earlier run is replaced, never followed or reused.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(os_error(errno));
  // With O_EXCL the open fails if something appears at the name after the unlink. The umask may
  // narrow the mode further.
  pdf::ScopedFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (file.get() < 0) return std::unexpected(os_error(errno));
  auto written = pdf::serialize_to(document, write_options(flavour),
                                   [&file](std::string_view bytes) -> std::expected<void, pdf::PdfError> {
                                     // write_all gives 0 or an errno value, which is turned into
                                     // the error type the sink must return.
                                     if (const int error = pdf::write_all(file.get(), bytes); error != 0) {
                                       return std::unexpected(pdf::PdfError(os_error(error)));
                                     }
                                     return {};
                                   });
  if (!written) return std::unexpected(written.error().text());
  // The flush comes before success is reported, so the later rename does not give the final name
  // to data still waiting in memory. The close is checked too, as some file systems report write
  // errors only there.
  if (::fsync(file.get()) != 0 || !file.close()) return std::unexpected(os_error(errno));
  return {};
}

// The partial files written so far, removed unless the moves succeed.
class PartialFiles {
 public:
  PartialFiles() = default;
  PartialFiles(const PartialFiles&) = delete;
  PartialFiles& operator=(const PartialFiles&) = delete;
  ~PartialFiles() {
    std::error_code ignored;
    // A path that no longer exists, as after its rename, counts as no error here, and a failed
    // removal does not replace the error being returned.
    for (const auto& path : paths_) std::filesystem::remove(path, ignored);
  }
  void add(std::filesystem::path path) { paths_.push_back(std::move(path)); }
  void release() { paths_.clear(); }

 private:
  std::vector<std::filesystem::path> paths_;
};

// Works on the information dictionary that the trailer refers to, so the cover document must be
// completed first. The width is stored as a string, not as a number.
std::expected<void, core::CoreError> set_spine_width(pdf::Document& cover, double spine_mm) {
  const pdf::Object* info = cover.trailer.get("Info");
  if (info == nullptr || !info->is_reference()) {
    return std::unexpected(pdf_error("cover document has no Info dictionary: the trailer has no /Info reference"));
  }
  pdf::Object* dict = cover.find(*info->as_reference());
  if (dict == nullptr || dict->as_dictionary() == nullptr) {
    return std::unexpected(pdf_error(fmt::format("cover Info dictionary unreadable: object {} is no dictionary",
                                                 pdf::to_string(*info->as_reference()))));
  }
  dict->as_dictionary()->set("SpineWidthMm", pdf::Object::string(core::text::fixed(spine_mm, 3)));
  return {};
}

}  // namespace

std::expected<FinishedFiles, core::CoreError> finish_with_cover(PdfWriter&& writer_ref,
                                                                const std::filesystem::path& body_path,
                                                                const std::filesystem::path& cover_path,
                                                                const CoverSplit& split) {
  PdfWriter writer = std::move(writer_ref);
  if (!split.separate) {
    // The title is read before the save, which consumes the writer.
    auto title = document_title(writer.options(), body_path);
    if (!title) return std::unexpected(title.error());
    if (auto saved = std::move(writer).save(body_path, std::move(*title)); !saved) {
      return std::unexpected(saved.error());
    }
    return FinishedFiles{body_path, std::nullopt, 0};
  }

  // Pages already sent to a page file are no longer held by the document, so copy_page would have
  // nothing to read.
  if (writer.writes_pages()) {
    return std::unexpected(pdf_error("cannot split the body and the cover: the pages are already written to a file"));
  }
  // The pages refer to the font by a reserved id, and copy_page takes objects as they stand at
  // that moment, so the font has to be stored first.
  if (auto font = writer.finish_font(); !font) return std::unexpected(font.error());
  const core::PdfFlavour flavour = writer.options().flavour;
  // Positions count from 0 in the writer's page order; duplicates collapse and positions past the
  // end match nothing. With four pages and positions 3 and 0, the cover holds pages 0 and 3 in
  // that order and the body holds 1 and 2.
  std::unordered_set<std::uint32_t> cover_positions(split.cover_pages.begin(), split.cover_pages.end());
  Target body(flavour);
  Target cover(flavour);
  const auto& pages = writer.page_ids();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    Target& target = cover_positions.contains(static_cast<std::uint32_t>(i)) ? cover : body;
    if (auto copied = copy_page(writer.document(), pages[i], target); !copied) return std::unexpected(copied.error());
  }

  bool with_intent = flavour != core::PdfFlavour::Pdf17;
  auto body_intent = add_output_intent_if(body.document, writer.output_intent(), with_intent);
  if (!body_intent) return std::unexpected(body_intent.error());
  auto cover_intent = add_output_intent_if(cover.document, writer.output_intent(), with_intent);
  if (!cover_intent) return std::unexpected(cover_intent.error());

  // Both titles start from the same base, taken from the body path when the options have none:
  // "Atlas" gives "Atlas – body" and "Atlas – cover".
  auto base_title = document_title(writer.options(), body_path);
  if (!base_title) return std::unexpected(base_title.error());
  // Only layer groups that the copied pages reached have an entry in the map, so groups used
  // solely by the other file are left out of this catalogue.
  complete_document(body.document, body.pages, body.kids, *body_intent,
                    mapped_object_ids(writer.layer_group_ids(), body.map), flavour,
                    new_pdfx_meta(*base_title + " \u2013 body", writer.created(), body.kids.size()));

  PartialFiles partials;
  auto body_partial = partial_save_path(body_path);
  if (!body_partial) return std::unexpected(body_partial.error());
  // Registered before the writing starts, so a file left half written by an error is removed as
  // well.
  partials.add(*body_partial);
  if (auto written = write_document(body.document, *body_partial, flavour); !written) {
    return std::unexpected(pdf_error("cannot save body PDF: " + written.error()));
  }

  complete_document(cover.document, cover.pages, cover.kids, *cover_intent,
                    mapped_object_ids(writer.layer_group_ids(), cover.map), flavour,
                    new_pdfx_meta(*base_title + " \u2013 cover", writer.created(), cover.kids.size()));
  if (auto spine = set_spine_width(cover.document, split.spine_mm); !spine) return std::unexpected(spine.error());

  auto cover_partial = partial_save_path(cover_path);
  if (!cover_partial) return std::unexpected(cover_partial.error());
  partials.add(*cover_partial);
  if (auto written = write_document(cover.document, *cover_partial, flavour); !written) {
    return std::unexpected(pdf_error("cannot save cover PDF: " + written.error()));
  }

  std::error_code error;
  // Each partial file lies beside its target, so the move stays within one directory and replaces
  // an existing file in a single step.
  std::filesystem::rename(*body_partial, body_path, error);
  if (error) {
    return std::unexpected(
        pdf_error(fmt::format("cannot move body PDF into place at {}: {}", body_path.string(), error.message())));
  }
  std::filesystem::rename(*cover_partial, cover_path, error);
  if (error) {
    return std::unexpected(
        pdf_error(fmt::format("cannot move cover PDF into place at {}: {}", cover_path.string(), error.message())));
  }
  partials.release();
  writer_log()->info("body PDF written pages={} path={}", body.kids.size(), body_path.string());
  writer_log()->info("cover PDF written pages={} spine_mm={} path={}", cover.kids.size(),
                     core::text::display(split.spine_mm), cover_path.string());
  return FinishedFiles{body_path, cover_path, split.spine_mm};
}

}  // namespace folv::sheet
