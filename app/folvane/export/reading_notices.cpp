#include "folvane/export/reading_notices.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "folv/core/job.hpp"
#include "folv/pdf/content_strings.hpp"
#include "folv/pdf/decode_budget.hpp"
#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/source.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "folvane/export/content_memo.hpp"

namespace folvane {
namespace {

namespace pdf = folv::pdf;

const pdf::Object* resolved(const pdf::Document& document, const pdf::Object* object) {
  if (object == nullptr) return nullptr;
  auto found = document.resolve_or_null(*object);
  return found ? found->object : nullptr;
}

// The page's resources, its own or inherited from the page tree.
const pdf::Dictionary* page_resources(const pdf::Document& document, const pdf::Dictionary& page) {
  const pdf::Dictionary* node = &page;
  for (int depth = 0; node != nullptr && depth < 64; ++depth) {
    const pdf::Object* resources = resolved(document, node->get("Resources"));
    if (resources != nullptr) return resources->as_dictionary();
    const pdf::Object* parent = resolved(document, node->get("Parent"));
    node = parent != nullptr ? parent->as_dictionary() : nullptr;
  }
  return nullptr;
}

// What reading the content streams of the pages found (the parser's word on them goes to
// the document): a stream but the last of a page that ends inside a literal string, or
// Flate data cut before its end. Each stream is read once however often the pages list it,
// and each page once however often the page tree lists it.
class ContentReading {
 public:
  explicit ContentReading(const pdf::Document& document) : document_(document) {}

  void read_page(pdf::ObjectId page) {
    if (!pages_.insert(page).second) return;
    auto dict = document_.dictionary(page);
    const pdf::Object* contents = dict ? (*dict)->get("Contents") : nullptr;
    if (contents == nullptr) return;
    auto resolved = document_.resolve_or_null(*contents);
    if (!resolved || resolved->object == nullptr) return;
    const pdf::Array* parts = resolved->object->as_array();
    const std::size_t count = parts != nullptr ? parts->size() : 1;
    for (std::size_t i = 0; i < count && !cut; ++i) {
      auto part = parts != nullptr ? document_.resolve_or_null((*parts)[i]) : resolved;
      const pdf::Stream* stream = part ? part->object->as_stream() : nullptr;
      if (stream == nullptr) continue;
      Findings& found = findings(part->id);
      if (!found.cut) found.cut = pdf::is_cut_flate_stream(document_, *stream);
      cut = *found.cut;
      if (split || i + 1 == count) continue;
      if (!found.ends_in_string) {
        auto data = pdf::decode_stream(document_, *stream);
        found.ends_in_string = data && pdf::ends_inside_string(**data);
      }
      split = *found.ends_in_string;
    }
    if (!cut) read_images(page_resources(document_, **dict));
  }

  bool split = false;
  bool cut = false;

 private:
  // What a stream was found to be, each asked when first needed.
  struct Findings {
    std::optional<bool> cut;
    std::optional<bool> ends_in_string;
  };

  // Flate data cut or damaged in an image that `resources` draw, through their forms, each
  // stream looked at once for the file: a file that passes the image on prints it blank.
  void read_images(const pdf::Dictionary* resources, int depth = 0) {
    const pdf::Object* xobjects = resources != nullptr ? resolved(document_, resources->get("XObject")) : nullptr;
    const pdf::Dictionary* named = xobjects != nullptr ? xobjects->as_dictionary() : nullptr;
    if (named == nullptr || depth > 16) return;
    for (const auto& entry : *named) {
      const std::optional<pdf::ObjectId> id = entry.value.as_reference();
      if (id && !images_.insert(*id).second) continue;
      const pdf::Object* object = resolved(document_, &entry.value);
      const pdf::Stream* stream = object != nullptr ? object->as_stream() : nullptr;
      if (stream == nullptr) continue;
      const pdf::Object* subtype = stream->dict.get("Subtype");
      const std::optional<std::string_view> kind = subtype != nullptr ? subtype->as_name() : std::nullopt;
      if (kind == "Image") {
        cut = pdf::is_cut_flate_stream(document_, *stream);
      } else if (kind == "Form") {
        const pdf::Object* inner = resolved(document_, stream->dict.get("Resources"));
        read_images(inner != nullptr ? inner->as_dictionary() : nullptr, depth + 1);
      }
      if (cut) return;
    }
  }

  Findings& findings(std::optional<pdf::ObjectId> id) {
    if (!id) return unnamed_ = {};
    return streams_[*id];
  }

  const pdf::Document& document_;
  std::set<pdf::ObjectId> pages_;
  std::set<pdf::ObjectId> images_;
  std::map<pdf::ObjectId, Findings> streams_;
  Findings unnamed_;
};

// Why the reading of the file had to recover ("repaired", "split_string"); none when it
// did not, or the file does not open; cancelled once `cancelled` says so.
std::expected<std::optional<std::string>, PipelineError> recovery_of(const std::filesystem::path& path,
                                                                     const std::function<bool()>& cancelled) {
  auto document = pdf::read_source_pdf(path, {.scope = pdf::ReadScope::OnDemand, .cancelled = cancelled});
  if (cancelled && cancelled()) return std::unexpected(PipelineError::cancelled());
  if (!document) return std::nullopt;
  // Within the process's budget: a content bomb is passed over, as its export names it.
  document->set_decode_budget(pdf::process_decode_budget());
  ContentReading reading(*document);
  for (const auto& [number, page] : pdf::page_list(*document)) {
    if (cancelled && cancelled()) return std::unexpected(PipelineError::cancelled());
    reading.read_page(page);
    // A cut stream makes the reading "repaired", whatever the other pages hold.
    if (reading.cut) break;
    if (document->loaded_bytes() > pdf::kSourceReadBudget) document->release_loaded();
  }
  if (document->recovered() || reading.cut) return "repaired";
  if (reading.split) return "split_string";
  return std::nullopt;
}

}  // namespace

std::expected<void, PipelineError> add_reading_notices(const folv::core::Job& job, folv::plan::Plan& plan,
                                                       const std::function<bool()>& cancelled) {
  static ContentMemo<std::optional<std::string>> memo;
  for (const folv::core::Input& input : job.inputs) {
    if (input.kind != folv::core::InputKind::Pdf) continue;
    auto reason = memo.try_get(input, [&] { return recovery_of(input.stored_path, cancelled); });
    if (!reason) return std::unexpected(std::move(reason.error()));
    if (*reason) {
      plan.notices.emplace_back(std::in_place_type<folv::plan::plan_notice::ReadingRecovered>, input.filename,
                                std::move(**reason));
    }
  }
  return {};
}

}  // namespace folvane
