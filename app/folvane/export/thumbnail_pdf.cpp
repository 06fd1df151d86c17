/*
 * Writes one page of a PDF as a single-page PDF of its own. The page is loaded as a form, its
 * drawn area is worked out from the form's box and matrix, and a new page of just that size draws
 * the form shifted to the origin. Each step that fails ends the call with its message as text, and
 * the output is saved only as the last step.
 */
#include "folvane/export/thumbnail_pdf.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "folv/core/input.hpp"
#include "folv/pdf/decode_budget.hpp"
#include "folv/pdf/source.hpp"
#include "folv/render/render_access.hpp"
#include "folv/sheet/pages/input_xobject.hpp"
#include "folv/sheet/writer/writer.hpp"
#include "folv/sheet/writer/writer_utils.hpp"

namespace folvane {

namespace pdf = folv::pdf;
namespace sheet = folv::sheet;

namespace {

// The numbers of an array entry of `dict`; none unless it holds `N` numbers.
template <std::size_t N>
std::optional<std::array<double, N>> numbers(const pdf::Dictionary& dict, std::string_view key) {
  const pdf::Object* value = dict.get(key);
  const pdf::Array* array = value != nullptr ? value->as_array() : nullptr;
  // The length must match exactly: a longer array is refused, not cut to its first `N` entries.
  if (array == nullptr || array->size() != N) return std::nullopt;
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const std::optional<double> number = (*array)[i].as_number();
    if (!number) return std::nullopt;
    out[i] = *number;
  }
  return out;
}

// The form's bounding box through its matrix: where the form draws on a page, [x0 y0 x1 y1].
std::optional<std::array<double, 4>> drawn_box(const pdf::Dictionary& form) {
  const auto box = numbers<4>(form, "BBox");
  // A missing or malformed matrix counts as the identity, the default PDF gives a form; a missing
  // box has no such default and ends the call.
  const auto m = numbers<6>(form, "Matrix").value_or(std::array<double, 6>{1, 0, 0, 1, 0, 0});
  if (!box) return std::nullopt;
  std::array<double, 4> out{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  // All four corners are mapped, since a rotation changes which of them are the extremes. BBox [0
  // 0 200 100] with Matrix [0 1 -1 0 100 0] maps x to 100 - y and y to x, giving [0 0 100 200].
  // Taking minima and maxima also accepts a box whose corners are listed in reverse.
  for (const double x : {(*box)[0], (*box)[2]}) {
    for (const double y : {(*box)[1], (*box)[3]}) {
      const double px = m[0] * x + m[2] * y + m[4];
      const double py = m[1] * x + m[3] * y + m[5];
      out = {std::min(out[0], px), std::min(out[1], py), std::max(out[2], px), std::max(out[3], py)};
    }
  }
  // A box without width or height is refused here, so the page made from it has a MediaBox with a
  // positive area.
  if (!(out[2] > out[0] && out[3] > out[1])) return std::nullopt;
  return out;
}

}  // namespace

std::expected<void, std::string> write_thumbnail_pdf(const std::filesystem::path& input, std::uint32_t page,
                                                     const std::filesystem::path& output) {
  // What the page's form decodes is charged to the process's budget, as an export's is.
  const std::shared_ptr<pdf::DecodeBudget>& budget = pdf::process_decode_budget();
  // Serves both the page count and the loading of the form; declared before `sources`, which is
  // built on it, so that it is destroyed later.
  pdf::SourceCache documents;
  auto source = pdf::source_document(documents, input, {}, budget);
  if (!source) return std::unexpected(source.error().text());
  // Pages count from 1, so 0 is out of range as well as numbers past the last page.
  if (page == 0 || page > (*source)->pages.size()) {
    // As a renderer given the file itself answers.
    return std::unexpected(folv::render::render_error_message(
        folv::render::RenderFailure::render(folv::render::RenderError::page_out_of_range())));
  }
  sheet::FormSources sources(documents, {}, budget);
  auto blob = sheet::load_input_xobject(sources, input, folv::core::InputKind::Pdf, std::nullopt, page);
  if (!blob) return std::unexpected(blob.error().message());
  // Must be read before the blob is moved into the writer below.
  const std::optional<std::array<double, 4>> box = drawn_box(blob->dict);
  if (!box) return std::unexpected(std::string("the page has no area to draw"));

  sheet::PdfWriter writer(sheet::WriterOptions{});
  auto form = writer.register_xobject(std::move(*blob));
  if (!form) return std::unexpected(form.error().message());
  // Moves the drawn box's lower left corner to the origin: a box of [10 20 110 220] is shifted by
  // -10 and -20, and the MediaBox below becomes [0 0 100 200].
  auto content = sheet::encode_content_ops(
      {{"q", {}},
       {"cm", {pdf::Object::integer(1), pdf::Object::integer(0), pdf::Object::integer(0), pdf::Object::integer(1),
               sheet::real_operand(-(*box)[0]), sheet::real_operand(-(*box)[1])}},
       {"Do", {pdf::Object::name(form->name)}},
       {"Q", {}}});
  if (!content) return std::unexpected(content.error().text());
  pdf::Document& document = writer.document();
  const pdf::ObjectId contents = document.add(pdf::Stream::make({}, std::move(*content)));
  writer.append_page(document.add(pdf::Dictionary{
      {"Type", pdf::Object::name("Page")},
      {"Parent", pdf::Object(writer.pages_id())},
      {"MediaBox", pdf::Array{sheet::real_operand(0), sheet::real_operand(0),
                              sheet::real_operand((*box)[2] - (*box)[0]), sheet::real_operand((*box)[3] - (*box)[1])}},
      {"Contents", pdf::Object(contents)},
      {"Resources", pdf::Dictionary{{"XObject", pdf::Dictionary{{form->name, pdf::Object(form->id)}}}}}}));
  // Saving consumes the writer, so neither it nor `document`, which refers into it, may be used
  // afterwards.
  if (auto saved = std::move(writer).save(output, "thumbnail"); !saved) return std::unexpected(saved.error().message());
  return {};
}

}  // namespace folvane
