// The texts of BIFF records: BIFF8 holds them as UTF-16 (or its low bytes), BIFF5 as bytes
// in the code page its CODEPAGE record names. Each text is decoded on its own, so that
// nothing of one carries into the next.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "biff_records.hpp"

namespace folv::vdp {

class BiffText {
 public:
  // BIFF8's own texts.
  BiffText() = default;
  // BIFF5 texts in `code_page`; a code page the system cannot convert fails.
  static std::expected<BiffText, VdpError> in_code_page(std::uint16_t code_page);

  // The text at the cursor, its length in the `length_bytes` (1 or 2) before it; in BIFF8
  // an option byte follows the length, and the formatting runs and phonetic data the
  // option byte announces are passed over. None when the record ends inside it.
  std::optional<std::string> read(BiffCursor& cursor, int length_bytes);

  // `bytes` in the code page, as UTF-8; a byte sequence the code page does not map
  // gives U+FFFD.
  std::string decode(std::string_view bytes);

 private:
  struct Close {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
  };
  BiffText(void* cd, bool utf16) : converter_(cd), utf16_(utf16) {}

  std::unique_ptr<void, Close> converter_;  // none for BIFF8
  bool utf16_ = false;                      // code page 1200
};

}  // namespace folv::vdp
