// The byte classes of PDF syntax that content streams and calculator programs share.
#pragma once

namespace folv::color {

// NUL, HT, LF, FF, CR and SP.
inline bool is_pdf_white(char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// ( ) < > [ ] { } / %
inline bool is_pdf_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

// 0 to 15 for a hexadecimal digit of either case, else −1.
inline int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace folv::color
