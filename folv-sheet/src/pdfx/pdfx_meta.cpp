/*
 * Builds what identifies a written PDF: its title, dates and document id, as an Info dictionary, a
 * trailer /ID and, for PDF/X-4, an XMP packet. new_pdfx_meta fixes the time and derives the id
 * once, and the other functions format that one PdfxMeta, so that the places that repeat a value
 * agree. write_pdfx_metadata ties them together: it changes the document's trailer directly and
 * the catalog passed by the caller. Times are written as UTC.
 */
#include "folv/sheet/pdfx/pdfx_meta.hpp"

#include <algorithm>

#include <unicode/utf8.h>

#include <fmt/format.h>

#include "folv/core/digest.hpp"

namespace folv::sheet {
namespace {

struct CivilTime {
  int year;
  unsigned month, day, hour, minute, second;
};

CivilTime civil(std::chrono::sys_seconds time) {
  using namespace std::chrono;
  // floor rather than truncation keeps times before 1970 right: one second before the epoch falls
  // on 31 December 1969 at 23:59:59.
  auto day = floor<days>(time);
  year_month_day date{day};
  hh_mm_ss clock{time - day};
  return {static_cast<int>(date.year()),
          static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()),
          static_cast<unsigned>(clock.hours().count()),
          static_cast<unsigned>(clock.minutes().count()),
          static_cast<unsigned>(clock.seconds().count())};
}

// "2026-03-01T09:05:00" followed by `offset`.
std::string rfc3339(std::chrono::sys_seconds time, std::string_view offset) {
  CivilTime t = civil(time);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}", t.year, t.month, t.day, t.hour, t.minute, t.second,
                     offset);
}

// Writes the high byte first. `unit` must fit in 16 bits; a larger value loses its upper part in
// the first cast.
void append_utf16be(std::string& out, std::uint32_t unit) {
  out += static_cast<char>(unit >> 8);
  out += static_cast<char>(unit & 0xFF);
}

}  // namespace

// The id is cut from a SHA-256 over title, creation second and page count, so the same three
// inputs give the same id in every run.
PdfxMeta new_pdfx_meta(std::string title, std::chrono::system_clock::time_point created, std::uint64_t page_count) {
  PdfxMeta meta{std::move(title), {}, std::chrono::floor<std::chrono::seconds>(created)};
  std::string input = meta.title;
  // The zero byte separates the title from the date, so that characters cannot move from one to
  // the other and give the same input.
  input += '\0';
  input += rfc3339(meta.created, "Z");
  // Little-endian and eight bytes long, whatever the machine's byte order: 258 pages give 02 01
  // and six zero bytes.
  for (int i = 0; i < 8; ++i) input += static_cast<char>((page_count >> (8 * i)) & 0xFF);
  const core::Sha256 digest = core::sha256(input);
  std::copy_n(digest.begin(), meta.document_id.size(), meta.document_id.begin());
  // Sets the UUID version to 4 and, in byte 8, the variant to binary 10: 0xAB becomes 0x4B here,
  // and 0xC5 becomes 0x85 there.
  meta.document_id[6] = (meta.document_id[6] & 0x0F) | 0x40;
  meta.document_id[8] = (meta.document_id[8] & 0x3F) | 0x80;
  return meta;
}

std::string pdf_date(const PdfxMeta& meta) {
  CivilTime t = civil(meta.created);
  return fmt::format("D:{:04}{:02}{:02}{:02}{:02}{:02}Z00'00'", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string document_id_text(const std::array<std::uint8_t, 16>& id) {
  std::string text;
  for (std::size_t i = 0; i < id.size(); ++i) {
    // Gives the UUID grouping of 8-4-4-4-12 hexadecimal digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += fmt::format("{:02x}", id[i]);
  }
  return text;
}

pdf::Object pdf_text_string(std::string_view text) {
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // ASCII text is stored as it is; other text becomes UTF-16BE behind the byte order mark FE FF,
  // by which a reader tells the two apart.
  if (ascii) return pdf::Object::string(text);
  std::string bytes = "\xFE\xFF";
  std::size_t i = 0;
  while (i < text.size()) {
    UChar32 c = 0;
    U8_NEXT(text.data(), i, text.size(), c);
    // U8_NEXT has already moved past the bad bytes, so the loop goes on after one U+FFFD.
    if (c < 0) c = 0xFFFD;
    if (c < 0x10000) {
      append_utf16be(bytes, static_cast<std::uint32_t>(c));
    } else {
      // Above U+FFFF a surrogate pair is needed: U+1F600 leaves v = 0xF600, which gives D83D and
      // DE00.
      auto v = static_cast<std::uint32_t>(c) - 0x10000;
      append_utf16be(bytes, 0xD800 + (v >> 10));
      append_utf16be(bytes, 0xDC00 + (v & 0x3FF));
    }
  }
  return pdf::Object::string(bytes);
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

pdf::Dictionary info_dictionary(core::PdfFlavour flavour, const PdfxMeta& meta) {
  pdf::Object date = pdf::Object::string(pdf_date(meta));
  pdf::Dictionary info{{"Title", pdf_text_string(meta.title)},
                       {"Creator", pdf::Object::string(kProducer)},
                       {"Producer", pdf::Object::string(kProducer)},
                       {"CreationDate", date},
                       {"ModDate", date}};
  // Each flavour but plain PDF 1.7 gets /Trapped; the version key is for PDF/X-1a alone, as
  // PDF/X-4 states its version in the XMP packet.
  if (flavour == core::PdfFlavour::PdfX1a) info.set("GTS_PDFXVersion", pdf::Object::string("PDF/X-1a:2003"));
  if (flavour != core::PdfFlavour::Pdf17) info.set("Trapped", pdf::Object::name("False"));
  return info;
}

std::string xmp_packet(const PdfxMeta& meta) {
  std::string date = rfc3339(meta.created, "+00:00");
  auto description = [](std::string_view prefix, std::string_view ns) {
    return fmt::format("<rdf:Description rdf:about=\"\" xmlns:{}=\"{}\">", prefix, ns);
  };
  std::array lines{
      std::string("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"),
      std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"),
      std::string("<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"),
      description("pdfxid", "http://www.npes.org/pdfx/ns/id/"),
      std::string("<pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>"),
      std::string("</rdf:Description>"),
      description("xmp", "http://ns.adobe.com/xap/1.0/"),
      fmt::format("<xmp:CreateDate>{}</xmp:CreateDate>", date),
      fmt::format("<xmp:ModifyDate>{}</xmp:ModifyDate>", date),
      fmt::format("<xmp:MetadataDate>{}</xmp:MetadataDate>", date),
      std::string("</rdf:Description>"),
      description("dc", "http://purl.org/dc/elements/1.1/"),
      fmt::format("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">{}</rdf:li></rdf:Alt></dc:title>",
                  xml_escape(meta.title)),
      std::string("</rdf:Description>"),
      description("xmpMM", "http://ns.adobe.com/xap/1.0/mm/"),
      fmt::format("<xmpMM:DocumentID>uuid:{}</xmpMM:DocumentID>", document_id_text(meta.document_id)),
      std::string("<xmpMM:VersionID>1</xmpMM:VersionID>"),
      std::string("<xmpMM:RenditionClass>default</xmpMM:RenditionClass>"),
      std::string("</rdf:Description>"),
      description("pdf", "http://ns.adobe.com/pdf/1.3/"),
      std::string("<pdf:Trapped>False</pdf:Trapped>"),
      std::string("</rdf:Description>"),
      std::string("</rdf:RDF>"),
      std::string("</x:xmpmeta>"),
      std::string("<?xpacket end=\"w\"?>"),
  };
  return fmt::format("{}", fmt::join(lines, "\n"));
}

void write_pdfx_metadata(pdf::Document& document, pdf::Dictionary& catalog, core::PdfFlavour flavour,
                         const PdfxMeta& meta) {
  pdf::ObjectId info = document.add(info_dictionary(flavour, meta));
  document.trailer.set("Info", pdf::Object(info));
  std::string id(reinterpret_cast<const char*>(meta.document_id.data()), meta.document_id.size());
  // Both parts of /ID are the same bytes, those that the XMP packet spells as a UUID.
  document.trailer.set("ID", pdf::Array{pdf::Object::string(id, pdf::StringFormat::Hexadecimal),
                                        pdf::Object::string(id, pdf::StringFormat::Hexadecimal)});
  // Other flavours leave the catalog untouched.
  if (flavour != core::PdfFlavour::PdfX4) return;
  pdf::ObjectId metadata = document.add(
      pdf::Stream::make(pdf::Dictionary{{"Type", pdf::Object::name("Metadata")}, {"Subtype", pdf::Object::name("XML")}},
                        xmp_packet(meta)));
  catalog.set("Metadata", pdf::Object(metadata));
}

}  // namespace folv::sheet
