/*
 * Feeds one archive entry to Expat chunk by chunk and forwards elements and text to an XmlHandler.
 * The Expat callbacks are plain functions, so they get their state from the Context passed as user
 * data, which sits on the stack of parse_xml_entry for the whole parse. Once the reading ends, the
 * outcome is chosen in a fixed order: archive error, document type, handler stop, syntax error.
 */
#include "xml_stream.hpp"

#include <expat.h>

#include <memory>

#include <fmt/format.h>

namespace folv::vdp {
namespace {

struct FreeParser {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

struct Context {
  XML_Parser parser;
  XmlHandler& handler;
  bool doctype = false;
};

// XML_FALSE makes the stop final: XML_Parse then returns an error, the sink returns false and the
// archive stops inflating.
void halt(Context& c) { XML_StopParser(c.parser, XML_FALSE); }

void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& c = *static_cast<Context*>(data);
  c.handler.start(name, attributes);
  if (c.handler.stop) halt(c);
}

void on_end(void* data, const XML_Char* name) {
  auto& c = *static_cast<Context*>(data);
  c.handler.end(name);
  if (c.handler.stop) halt(c);
}

// Expat may split one run of text over several calls, so a handler has to join the pieces.
void on_text(void* data, const XML_Char* text, int length) {
  auto& c = *static_cast<Context*>(data);
  c.handler.text(std::string_view(text, static_cast<std::size_t>(length)));
}

void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto& c = *static_cast<Context*>(data);
  c.doctype = true;
  halt(c);
}

}  // namespace

const char* xml_attribute(const char** attributes, std::string_view name) {
  for (; attributes && *attributes; attributes += 2) {
    if (name == attributes[0]) return attributes[1];
  }
  return nullptr;
}

std::expected<void, VdpError> parse_xml_entry(const ZipArchive& archive, std::string_view entry, XmlHandler& handler) {
  std::unique_ptr<XML_ParserStruct, FreeParser> parser(XML_ParserCreateNS("UTF-8", '|'));
  if (!parser) return std::unexpected(VdpError::excel("cannot create an XML parser"));
  Context context{parser.get(), handler};
  XML_SetUserData(parser.get(), &context);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_text);
  XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);

  bool parse_failed = false;
  auto read = archive.read(entry, [&](std::string_view chunk) {
    if (XML_Parse(parser.get(), chunk.data(), static_cast<int>(chunk.size()), XML_FALSE) != XML_STATUS_OK) {
      parse_failed = true;
      return false;
    }
    return true;
  });
  if (!read) return std::unexpected(std::move(read.error()));
  // The empty final chunk makes Expat report a document that ends too soon. After a failure it is
  // skipped, as another call would replace the error code.
  if (!parse_failed && XML_Parse(parser.get(), "", 0, XML_TRUE) != XML_STATUS_OK) parse_failed = true;
  // A halt also sets parse_failed, so both deliberate stops are tested before the syntax error.
  if (context.doctype)
    return std::unexpected(VdpError::excel(fmt::format("{}: document type declarations are not allowed", entry)));
  if (handler.stop) {
    if (handler.failure) return std::unexpected(handler.failure->within(entry));
    return {};
  }
  if (parse_failed) {
    return std::unexpected(
        VdpError::excel(fmt::format("{}: {} at line {}", entry, XML_ErrorString(XML_GetErrorCode(parser.get())),
                                    XML_GetCurrentLineNumber(parser.get()))));
  }
  return {};
}

}  // namespace folv::vdp
