#include "folvane/export/reading_notices.hpp"

#include <map>
#include <memory>
#include <mutex>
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

namespace folvane {
namespace {

namespace pdf = folv::pdf;

// What reading the content streams of page `page` found (the parser's word on them goes to
// the document): a stream but the last that ends inside a literal string, or Flate data
// cut before its end.
struct ContentFindings {
  bool split = false;
  bool cut = false;
};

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

// Flate data cut or damaged in an image that `resources` draw, through their forms, each
// stream looked at once for the file: a file that passes the image on prints it blank.
void read_images(const pdf::Document& document, const pdf::Dictionary* resources, ContentFindings& found,
                 std::set<pdf::ObjectId>& seen, int depth = 0) {
  const pdf::Object* xobjects = resources != nullptr ? resolved(document, resources->get("XObject")) : nullptr;
  const pdf::Dictionary* named = xobjects != nullptr ? xobjects->as_dictionary() : nullptr;
  if (named == nullptr || depth > 16) return;
  for (const auto& entry : *named) {
    const std::optional<pdf::ObjectId> id = entry.value.as_reference();
    if (id && !seen.insert(*id).second) continue;
    const pdf::Object* object = resolved(document, &entry.value);
    const pdf::Stream* stream = object != nullptr ? object->as_stream() : nullptr;
    if (stream == nullptr) continue;
    const pdf::Object* subtype = stream->dict.get("Subtype");
    const std::optional<std::string_view> kind = subtype != nullptr ? subtype->as_name() : std::nullopt;
    if (kind == "Image") {
      found.cut = found.cut || pdf::is_cut_flate_stream(document, *stream);
    } else if (kind == "Form") {
      const pdf::Object* inner = resolved(document, stream->dict.get("Resources"));
      read_images(document, inner != nullptr ? inner->as_dictionary() : nullptr, found, seen, depth + 1);
    }
    if (found.cut) return;
  }
}

void read_content(const pdf::Document& document, pdf::ObjectId page, ContentFindings& found,
                  std::set<pdf::ObjectId>& seen_images) {
  auto dict = document.dictionary(page);
  if (dict) read_images(document, page_resources(document, **dict), found, seen_images);
  const pdf::Object* contents = dict ? (*dict)->get("Contents") : nullptr;
  if (contents == nullptr) return;
  auto resolved = document.resolve_or_null(*contents);
  if (!resolved || resolved->object == nullptr) return;
  const pdf::Array* parts = resolved->object->as_array();
  const std::size_t count = parts != nullptr ? parts->size() : 1;
  for (std::size_t i = 0; i < count; ++i) {
    auto part = parts != nullptr ? document.resolve_or_null((*parts)[i]) : resolved;
    const pdf::Stream* stream = part ? part->object->as_stream() : nullptr;
    if (stream == nullptr) continue;
    found.cut = found.cut || pdf::is_cut_flate_stream(document, *stream);
    if (found.split || i + 1 == count) continue;
    auto data = pdf::decode_stream(document, *stream);
    found.split = data && pdf::ends_inside_string(**data);
  }
}

// Why the reading of the file had to recover ("repaired", "split_string"); none when it
// did not, or the file does not open.
std::optional<std::string> recovery_of(const std::filesystem::path& path) {
  auto document = pdf::read_source_pdf(path, {.scope = pdf::ReadScope::OnDemand});
  if (!document) return std::nullopt;
  // Within an export's budget: a content bomb is passed over, as its export names it.
  document->set_decode_budget(std::make_shared<pdf::DecodeBudget>(pdf::kExportDecodeBudget));
  ContentFindings found;
  std::set<pdf::ObjectId> seen_images;
  for (const auto& [number, page] : pdf::page_list(*document)) {
    read_content(*document, page, found, seen_images);
    // A cut stream makes the reading "repaired", whatever the other pages hold.
    if (found.cut) break;
    if (document->loaded_bytes() > pdf::kSourceReadBudget) document->release_loaded();
  }
  if (document->recovered() || found.cut) return "repaired";
  if (found.split) return "split_string";
  return std::nullopt;
}

std::optional<std::string> cached_recovery(const folv::core::Input& input) {
  static std::mutex mutex;
  static std::map<std::string, std::optional<std::string>, std::less<>> by_hash;
  if (!input.hash_hex.empty()) {
    std::lock_guard lock(mutex);
    if (auto found = by_hash.find(input.hash_hex); found != by_hash.end()) return found->second;
  }
  std::optional<std::string> recovery = recovery_of(input.stored_path);
  if (input.hash_hex.empty()) return recovery;
  std::lock_guard lock(mutex);
  return by_hash.try_emplace(input.hash_hex, std::move(recovery)).first->second;
}

}  // namespace

void add_reading_notices(const folv::core::Job& job, folv::plan::Plan& plan) {
  for (const folv::core::Input& input : job.inputs) {
    if (input.kind != folv::core::InputKind::Pdf) continue;
    if (std::optional<std::string> reason = cached_recovery(input)) {
      plan.notices.emplace_back(std::in_place_type<folv::plan::plan_notice::ReadingRecovered>, input.filename,
                                std::move(*reason));
    }
  }
}

}  // namespace folvane
