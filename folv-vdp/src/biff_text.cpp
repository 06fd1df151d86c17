#include "biff_text.hpp"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "folv/core/utf8.hpp"

namespace folv::vdp {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The converter's name of a code page; the Windows and DOS ones are "CP" and the number.
std::string code_page_name(std::uint16_t code_page) {
  switch (code_page) {
    case 367: return "ASCII";
    case 1361: return "JOHAB";
    case 10000:
    case 32768: return "MACINTOSH";
    case 10007: return "MACCYRILLIC";
    case 10029: return "MAC-CENTRALEUROPE";
    case 10079: return "MAC-IS";
    case 32769: return "CP1252";
    case 65001: return "UTF-8";
    default: return fmt::format("CP{}", code_page);
  }
}

}  // namespace

std::expected<BiffText, VdpError> BiffText::in_code_page(std::uint16_t code_page) {
  const bool utf16 = code_page == 1200;
  const iconv_t cd = iconv_open("UTF-8", utf16 ? "UTF-16LE" : code_page_name(code_page).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    return std::unexpected(
        VdpError::excel(fmt::format("its texts are in code page {}, which cannot be read", code_page)));
  return BiffText(cd, utf16);
}

std::string BiffText::decode(std::string_view bytes) {
  // Writers of BIFF5 in code page 1200 put a text of printable ASCII in one byte a
  // letter, any other in UTF-16, without a mark. Bytes that are all printable ASCII are
  // read as such; UTF-16 texts have a zero byte, a byte past ASCII or a control byte in
  // all but the rarest cases (some short texts in Chinese or Japanese letters alone), and
  // one of an odd number of ASCII bytes is no UTF-16.
  const auto all = [&](auto&& test) { return std::all_of(bytes.begin(), bytes.end(), test); };
  if (utf16_ && (all([](char c) { return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n'; }) ||
                 (bytes.size() % 2 == 1 && all([](char c) { return c > 0; }))))
    return std::string(bytes);
  const auto cd = static_cast<iconv_t>(converter_.get());
  std::string out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // the initial state
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char buffer[256];
  while (in_left > 0) {
    char* to = buffer;
    std::size_t to_left = sizeof buffer;
    const std::size_t done = iconv(cd, &in, &in_left, &to, &to_left);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // A byte the code page does not map, or a sequence cut short at the end.
      core::append_utf8(out, kReplacement);
      ++in;
      --in_left;
    }
  }
  // What the converter still holds back (a base letter waiting for a combining mark)
  // belongs to this text.
  for (;;) {
    char* to = buffer;
    std::size_t to_left = sizeof buffer;
    const std::size_t done = iconv(cd, nullptr, nullptr, &to, &to_left);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (done != static_cast<std::size_t>(-1) || errno != E2BIG) break;
  }
  return out;
}

std::optional<std::string> BiffText::read(BiffCursor& cursor, int length_bytes) {
  const std::size_t length = length_bytes == 1 ? cursor.u8() : cursor.u16();
  if (converter_) {
    const std::string_view bytes = cursor.bytes(length);
    if (cursor.overrun()) return std::nullopt;
    return decode(bytes);
  }
  const std::uint8_t options = cursor.u8();
  const std::size_t runs = options & 0x08 ? cursor.u16() : 0;
  const std::size_t phonetic = options & 0x04 ? cursor.u32() : 0;
  const std::u16string units = cursor.characters(length, (options & 0x01) != 0);
  cursor.skip(4 * runs + phonetic);
  if (cursor.overrun()) return std::nullopt;
  return core::utf16_to_utf8(units);
}

}  // namespace folv::vdp
