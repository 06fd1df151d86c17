#include "folvane/export/reading_notices.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "folv/pdf/content_strings.hpp"
#include "folv/pdf/decode_budget.hpp"
#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/source.hpp"
#include "folv/pdf/stream_decode.hpp"

namespace folvane {
namespace {

namespace pdf = folv::pdf;

// Reads the content streams of page `page` (the parser's word on them goes to the
// document); true when one of them but the last ends inside a literal string.
bool read_content(const pdf::Document& document, pdf::ObjectId page) {
  auto dict = document.dictionary(page);
  const pdf::Object* contents = dict ? (*dict)->get("Contents") : nullptr;
  auto resolved = contents ? document.resolve_or_null(*contents) : std::expected<pdf::Resolved, pdf::PdfError>{};
  if (!resolved || resolved->object == nullptr || resolved->object->as_array() == nullptr) return false;
  const pdf::Array& parts = *resolved->object->as_array();
  bool split = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto part = document.resolve_or_null(parts[i]);
    const pdf::Stream* stream = part ? part->object->as_stream() : nullptr;
    if (stream == nullptr || i + 1 == parts.size() || split) continue;
    auto data = pdf::decode_stream(document, *stream);
    split = data && pdf::ends_inside_string(**data);
  }
  return split;
}

// Why the reading of the file had to recover ("repaired", "split_string"); none when it
// did not, or the file does not open.
std::optional<std::string> recovery_of(const std::filesystem::path& path) {
  auto document = pdf::read_source_pdf(path, {.scope = pdf::ReadScope::OnDemand});
  if (!document) return std::nullopt;
  // Within an export's budget: a content bomb is passed over, as its export names it.
  document->set_decode_budget(std::make_shared<pdf::DecodeBudget>(pdf::kExportDecodeBudget));
  bool split = false;
  for (const auto& [number, page] : pdf::page_list(*document)) {
    split = read_content(*document, page) || split;
    if (document->loaded_bytes() > pdf::kSourceReadBudget) document->release_loaded();
  }
  if (document->recovered()) return "repaired";
  if (split) return "split_string";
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
