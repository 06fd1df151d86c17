// The identification of an output document: the information dictionary, the file
// identifier and, for PDF/X-4, the XMP metadata packet.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "folv/core/color_enums.hpp"
#include "folv/core/version.hpp"
#include "folv/pdf/document.hpp"

namespace folv::sheet {

using core::kProducer;

struct PdfxMeta {
  std::string title;
  std::array<std::uint8_t, 16> document_id{};
  std::chrono::sys_seconds created;
};

// `created` cut to the second; the id from the SHA-256 of the title, a zero byte,
// the RFC 3339 time ("…Z") and the page count (8 bytes little-endian), with the
// version and variant bits of a UUID version 4.
PdfxMeta new_pdfx_meta(std::string title, std::chrono::system_clock::time_point created, std::uint64_t page_count);

// "D:20260301090500Z00'00'".
std::string pdf_date(const PdfxMeta& meta);
// The id as lower-case hex grouped 8-4-4-4-12.
std::string document_id_text(const std::array<std::uint8_t, 16>& id);

// A literal string: the UTF-8 bytes when all are ASCII, else FE FF and UTF-16BE.
pdf::Object pdf_text_string(std::string_view text);
// & < > " ' as XML entities.
std::string xml_escape(std::string_view text);

pdf::Dictionary info_dictionary(core::PdfFlavour flavour, const PdfxMeta& meta);
// The 25-line packet, lines joined by line feeds.
std::string xmp_packet(const PdfxMeta& meta);

// Adds the information dictionary (the trailer's /Info), the trailer's /ID and, for
// PDF/X-4, the XMP stream referred to from `catalog`'s /Metadata.
void write_pdfx_metadata(pdf::Document& document, pdf::Dictionary& catalog, core::PdfFlavour flavour,
                         const PdfxMeta& meta);

}  // namespace folv::sheet
