/*
 * Judges barcode data without encoding it, in two steps that each switch on the symbology.
 * refuse_data comes first and returns the reason for a refusal, or nothing when the data may go
 * on. surely_encodes builds on that: for EAN-13, UPC-A and Code 39 it returns true without looking
 * at the data, so its answer counts only for data that refuse_data has passed.
 */
#include "barcode_rules.hpp"

#include <algorithm>
#include <utility>

#include "folv/core/utf8.hpp"

namespace folv::vdp {
namespace {

using core::BarcodeSymbology;

bool all_digits(std::string_view data) {
  return std::all_of(data.begin(), data.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The GS1 check: digits weighted 3 and 1 from the right, the last digit making the sum a
// multiple of 10.
bool check_digit_holds(std::string_view digits) {
  int sum = 0;
  // The last digit is left out and the one before it weighs 3. For 1234567890128 the weighted sum
  // is 26 + 3 * 22 = 92, and 10 - 2 gives the check digit 8.
  for (std::size_t i = 0; i + 1 < digits.size(); ++i) {
    const int weight = (digits.size() - 1 - i) % 2 == 1 ? 3 : 1;
    sum += (digits[i] - '0') * weight;
  }
  // The outer remainder turns 10 into 0 when the sum is already a multiple of 10.
  return (10 - sum % 10) % 10 == digits.back() - '0';
}

bool code39_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '-' || c == '.' || c == '$' || c == '/' ||
         c == '+' || c == '%';
}

std::optional<std::string> refuse_gs1(std::string_view data, std::size_t digits, const char* name) {
  // Length and digits are settled first, because check_digit_holds reads the last character and
  // takes each one for a digit.
  if (data.size() != digits || !all_digits(data))
    return std::string(name) + " data must be " + std::to_string(digits) + " digits";
  if (!check_digit_holds(data)) return std::string(name) + " data has a wrong check digit";
  return std::nullopt;
}

// Bytes of data that QR Code's largest symbol holds at each level, less room for the
// mode and character-set headers.
std::size_t qr_bytes(std::optional<char> level) {
  switch (level.value_or('L')) {
    case 'M': return 2331 - 8;
    case 'Q': return 1663 - 8;
    case 'H': return 1273 - 8;
    default: return 2953 - 8;
  }
}

}  // namespace

std::optional<std::string> refuse_data(std::string_view data, BarcodeSymbology symbology) {
  switch (symbology) {
    case BarcodeSymbology::Ean13: return refuse_gs1(data, 13, "EAN-13");
    case BarcodeSymbology::UpcA: return refuse_gs1(data, 12, "UPC-A");
    case BarcodeSymbology::Code39:
      if (data.size() > 80) return "Code 39 data is longer than 80 characters";
      // Tested before the full set, which lacks small letters too, so that they get a message of
      // their own.
      if (std::any_of(data.begin(), data.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
        return "Code 39 has no small letters";
      }
      if (!std::all_of(data.begin(), data.end(), code39_character)) {
        return "Code 39 takes only capitals, digits, the space and - . $ / + %";
      }
      return std::nullopt;
    case BarcodeSymbology::Qr:
    case BarcodeSymbology::Code128:
    case BarcodeSymbology::DataMatrix:
    case BarcodeSymbology::Pdf417: return std::nullopt;
  }
  std::unreachable();
}

bool surely_encodes(std::string_view data, BarcodeSymbology symbology, std::optional<char> qr_level) {
  // On false, check_barcode encodes the symbol to find out. Larger limits must keep symbols within
  // kMostSymbolModules, on which any_symbol_fits relies.
  switch (symbology) {
    case BarcodeSymbology::Ean13:
    case BarcodeSymbology::UpcA:
    case BarcodeSymbology::Code39: return true;
    case BarcodeSymbology::Code128:
      // Printable ASCII is one symbol character each, and 60 fit.
      return data.size() <= 56 && std::all_of(data.begin(), data.end(), [](char c) { return c >= ' ' && c <= '~'; });
    case BarcodeSymbology::Qr: return data.size() <= qr_bytes(qr_level) && core::is_valid_utf8(data);
    case BarcodeSymbology::DataMatrix: return data.size() <= 1200 && core::is_valid_utf8(data);
    case BarcodeSymbology::Pdf417: return data.size() <= 600 && core::is_valid_utf8(data);
  }
  std::unreachable();
}

}  // namespace folv::vdp
