/*
 * Finds the PDF inputs whose annotations a viewer would print and adds a notice for each to the
 * plan. A file is opened, its pages walked and each page's annotations tested until one prints.
 * The outcome is kept per file content in a process-wide memo, so planning the same inputs again
 * need not open the files.
 */
#include "folvane/export/annotation_notices.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>

#include "folv/core/job.hpp"
#include "folv/pdf/page_list.hpp"
#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/source.hpp"
#include "folvane/export/content_memo.hpp"

namespace folvane {
namespace {

namespace pdf = folv::pdf;
using folv::plan::plan_notice::AnnotationsNotPrinted;

// The annotation flags a viewer prints by.
constexpr std::int64_t kHidden = 1 << 1;
constexpr std::int64_t kPrint = 1 << 2;

// Follows an indirect reference to its object; null for an absent entry or one that does not
// resolve, so callers can chain lookups with a single null check.
const pdf::Object* resolved(const pdf::Document& document, const pdf::Object* object) {
  if (object == nullptr) return nullptr;
  auto found = document.resolve_or_null(*object);
  return found ? found->object : nullptr;
}

// True when a viewer prints the annotation: flagged to print, not hidden, with a normal
// appearance to draw.
bool prints(const pdf::Document& document, const pdf::Object& annotation) {
  const pdf::Object* object = resolved(document, &annotation);
  const pdf::Dictionary* dict = object != nullptr ? object->as_dictionary() : nullptr;
  if (dict == nullptr) return false;
  const pdf::Object* flags = resolved(document, dict->get("F"));
  const std::int64_t f = flags != nullptr ? flags->as_integer().value_or(0) : 0;
  // Flags of 4 print, 6 do not because Hidden is also set, and 0 or a missing entry does not
  // because Print is clear.
  if ((f & kPrint) == 0 || (f & kHidden) != 0) return false;
  const pdf::Object* appearance = resolved(document, dict->get("AP"));
  const pdf::Dictionary* streams = appearance != nullptr ? appearance->as_dictionary() : nullptr;
  return streams != nullptr && resolved(document, streams->get("N")) != nullptr;
}

bool page_prints_annotations(const pdf::Document& document, pdf::ObjectId page) {
  auto dict = document.dictionary(page);
  const pdf::Object* annots = dict ? resolved(document, (*dict)->get("Annots")) : nullptr;
  const pdf::Array* list = annots != nullptr ? annots->as_array() : nullptr;
  if (list == nullptr) return false;
  for (const pdf::Object& annotation : *list) {
    if (prints(document, annotation)) return true;
  }
  return false;
}

// The pages of the file whose annotations print; none when there are none or the file does
// not open.
std::optional<AnnotationsNotPrinted> annotated_pages(const std::filesystem::path& path) {
  auto document = pdf::read_source_pdf(path, {.scope = pdf::ReadScope::OnDemand});
  if (!document) return std::nullopt;
  std::optional<AnnotationsNotPrinted> notice;
  for (const auto& [number, page] : pdf::page_list(*document)) {
    if (page_prints_annotations(*document, page)) {
      if (!notice) notice.emplace();
      // The list stops growing at kListed, while page_count goes on counting every page found.
      if (notice->pages.size() < AnnotationsNotPrinted::kListed) notice->pages.push_back(number);
      ++notice->page_count;
    }
    // Keeps a long file's memory near the budget. It comes after the page's test, since the object
    // pointers used there are not needed for the next page, which is named by its id.
    if (document->loaded_bytes() > pdf::kSourceReadBudget) document->release_loaded();
  }
  return notice;
}

}  // namespace

void add_annotation_notices(const folv::core::Job& job, folv::plan::Plan& plan) {
  // The memo's value is the optional itself, so "no such pages" and "did not open" are remembered
  // too, for inputs with a hash.
  static ContentMemo<std::optional<AnnotationsNotPrinted>> memo;
  for (const folv::core::Input& input : job.inputs) {
    if (input.kind != folv::core::InputKind::Pdf) continue;
    std::optional<AnnotationsNotPrinted> notice =
        memo.get(input, [&] { return annotated_pages(input.stored_path); });
    if (!notice) continue;
    // Set on the copy the memo gave back, not inside the read: two inputs with the same bytes
    // share one memo entry but may have different file names.
    notice->input = input.filename;
    plan.notices.emplace_back(std::move(*notice));
  }
}

}  // namespace folvane
