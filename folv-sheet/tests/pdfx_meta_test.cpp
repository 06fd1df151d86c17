#include "folv/sheet/pdfx/pdfx_meta.hpp"

#include <gtest/gtest.h>

namespace folv::sheet {
namespace {

using namespace std::chrono;

sys_seconds at_0905() { return sys_days{2026y / March / 1} + 9h + 5min; }

TEST(PdfxMeta, IdDependsOnTitleSecondAndPageCountOnly) {
  PdfxMeta meta = new_pdfx_meta("Job", at_0905() + 750ms, 1);
  EXPECT_EQ(meta.created, at_0905());
  EXPECT_EQ(meta.document_id, new_pdfx_meta("Job", at_0905(), 1).document_id);
  EXPECT_NE(meta.document_id, new_pdfx_meta("Job", at_0905(), 2).document_id);
  EXPECT_EQ(meta.document_id[6] >> 4, 4);
  EXPECT_EQ(meta.document_id[8] >> 6, 2);
  EXPECT_EQ(pdf_date(meta), "D:20260301090500Z00'00'");
  std::string text = document_id_text(meta.document_id);
  EXPECT_EQ(text.size(), 36u);
  EXPECT_EQ(text[14], '4');
}

TEST(PdfxMeta, TextStringsAreAsciiOrUtf16WithByteOrderMark) {
  EXPECT_EQ(pdf_text_string("Plain"), pdf::Object::string("Plain"));
  EXPECT_EQ(pdf_text_string("\u00E9t\U0001F600"),
            pdf::Object::string(std::string("\xFE\xFF\x00\xE9\x00t\xD8\x3D\xDE\x00", 10)));
  EXPECT_EQ(xml_escape("A & B < C > D \"'"), "A &amp; B &lt; C &gt; D &quot;&apos;");
}

TEST(PdfxMeta, InformationDictionaryByFlavour) {
  PdfxMeta meta = new_pdfx_meta("T", at_0905(), 3);
  pdf::Object date = pdf::Object::string("D:20260301090500Z00'00'");
  pdf::Dictionary common{{"Title", pdf::Object::string("T")},
                         {"Creator", pdf::Object::string("Folvane 0.5.6")},
                         {"Producer", pdf::Object::string("Folvane 0.5.6")},
                         {"CreationDate", date},
                         {"ModDate", date}};
  EXPECT_EQ(info_dictionary(core::PdfFlavour::Pdf17, meta), common);
  pdf::Dictionary x4 = common;
  x4.set("Trapped", pdf::Object::name("False"));
  EXPECT_EQ(info_dictionary(core::PdfFlavour::PdfX4, meta), x4);
  pdf::Dictionary x1a = common;
  x1a.set("GTS_PDFXVersion", pdf::Object::string("PDF/X-1a:2003"));
  x1a.set("Trapped", pdf::Object::name("False"));
  EXPECT_EQ(info_dictionary(core::PdfFlavour::PdfX1a, meta), x1a);
}

TEST(PdfxMeta, XmpPacketGolden) {
  PdfxMeta meta = new_pdfx_meta("A & B", at_0905(), 2);
  meta.document_id = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0x4c, 0xde, 0x8f, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd};
  EXPECT_EQ(xmp_packet(meta),
            "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
            "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
            "<rdf:Description rdf:about=\"\" xmlns:pdfxid=\"http://www.npes.org/pdfx/ns/id/\">\n"
            "<pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>\n"
            "</rdf:Description>\n"
            "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
            "<xmp:CreateDate>2026-03-01T09:05:00+00:00</xmp:CreateDate>\n"
            "<xmp:ModifyDate>2026-03-01T09:05:00+00:00</xmp:ModifyDate>\n"
            "<xmp:MetadataDate>2026-03-01T09:05:00+00:00</xmp:MetadataDate>\n"
            "</rdf:Description>\n"
            "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
            "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A &amp; B</rdf:li></rdf:Alt></dc:title>\n"
            "</rdf:Description>\n"
            "<rdf:Description rdf:about=\"\" xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\">\n"
            "<xmpMM:DocumentID>uuid:01234567-89ab-4cde-8f01-23456789abcd</xmpMM:DocumentID>\n"
            "<xmpMM:VersionID>1</xmpMM:VersionID>\n"
            "<xmpMM:RenditionClass>default</xmpMM:RenditionClass>\n"
            "</rdf:Description>\n"
            "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
            "<pdf:Trapped>False</pdf:Trapped>\n"
            "</rdf:Description>\n"
            "</rdf:RDF>\n"
            "</x:xmpmeta>\n"
            "<?xpacket end=\"w\"?>");
}

TEST(PdfxMeta, WritesInfoIdAndXmpOnlyForPdfX4) {
  for (auto flavour : {core::PdfFlavour::Pdf17, core::PdfFlavour::PdfX1a, core::PdfFlavour::PdfX4}) {
    pdf::Document document;
    pdf::Dictionary catalog;
    PdfxMeta meta = new_pdfx_meta("T", at_0905(), 1);
    write_pdfx_metadata(document, catalog, flavour, meta);
    const pdf::Array& id = *document.trailer.get("ID")->as_array();
    ASSERT_EQ(id.size(), 2u);
    EXPECT_EQ(id[0].as_string()->bytes, std::string(meta.document_id.begin(), meta.document_id.end()));
    EXPECT_EQ(id[0], id[1]);
    EXPECT_TRUE(document.find(*document.trailer.get("Info")->as_reference()) != nullptr);
    EXPECT_EQ(catalog.contains("Metadata"), flavour == core::PdfFlavour::PdfX4);
    EXPECT_EQ(document.objects().size(), flavour == core::PdfFlavour::PdfX4 ? 2u : 1u);
  }
}

}  // namespace
}  // namespace folv::sheet
