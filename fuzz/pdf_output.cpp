// The PDF path of an export: the source read on demand from its file, page 1 as a form
// object, the writer copying it into a one-page document, and the serializer.
#include <chrono>

#include "driver.hpp"
#include "folv/pdf/serializer.hpp"
#include "folv/pdf/source.hpp"
#include "folv/sheet/pages/xobject.hpp"
#include "folv/sheet/pdfx/pdfx_meta.hpp"
#include "folv/sheet/writer/writer.hpp"

void folv::fuzz::fuzz_one(std::string_view input) {
  pdf::SourceCache sources;
  const std::filesystem::path path = scratch_file(input, ".pdf");
  auto source = pdf::source_document(sources, path);
  if (!source) return;
  sheet::SharedResources shared;
  auto blob = sheet::page_to_xobject(**source, shared, path, 1);
  if (!blob) return;

  sheet::PdfWriter writer(sheet::WriterOptions{.sheet_size_pt = {blob->width, blob->height}});
  auto registered = writer.register_xobject(*blob);
  if (!registered) return;
  const sheet::RegisteredXObject& form = *registered;
  pdf::Document& out = writer.document();
  const pdf::ObjectId contents = out.add(pdf::Stream::make({}, "q /" + form.name + " Do Q"));
  pdf::Dictionary page{{"Type", pdf::Object::name("Page")},
                       {"Parent", pdf::Object(writer.pages_id())},
                       {"MediaBox", pdf::Array{pdf::Object::integer(0), pdf::Object::integer(0),
                                               pdf::Object::real(static_cast<float>(blob->width)),
                                               pdf::Object::real(static_cast<float>(blob->height))}},
                       {"Contents", pdf::Object(contents)},
                       {"Resources", pdf::Dictionary{{"XObject", pdf::Dictionary{{form.name, pdf::Object(form.id)}}}}}};
  writer.append_page(out.add(std::move(page)));
  const pdf::SpelledObject page_tree =
      sheet::complete_document(out, writer.pages_id(), writer.page_ids(), std::nullopt, {}, {},
                               core::PdfFlavour::Pdf17, sheet::new_pdfx_meta("fuzz", std::chrono::system_clock::now(), 1));
  (void)pdf::serialize(out, sheet::write_options(core::PdfFlavour::Pdf17), {&page_tree, 1});
}
