/*
 * Parses absolute URLs into the fields of Url, writes them back as text and compares origins.
 * parse_url cuts its input into scheme, fragment, authority, query and path in that order, and
 * normalises each piece as it stores it. parse_host passes the host to the IPv6, IPv4 or domain
 * helpers, and parse_path resolves dot segments. Since schemes are stored in lower case and
 * default ports dropped, same_origin and href can work on the fields without parsing again. Faults
 * travel up as UrlError, and no state is kept between calls.
 */
#include "folvane/updates/url.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <idn2.h>

namespace folvane::updates {

namespace {

// The schemes with a default port. "file" is special too but has none, so is_special names it
// separately.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 5> kSpecialPorts = {
    {{"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}}};

bool is_special(std::string_view scheme) {
  return scheme == "file" || std::ranges::any_of(kSpecialPorts, [&](const auto& p) { return p.first == scheme; });
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// ASCII only and independent of the locale, so the bytes of UTF-8 names pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of the scheme that `text` starts with (a letter, then letters, digits, '+',
// '-' or '.', up to a ':'), without the ':'; 0 when it starts with none.
std::size_t scheme_length(std::string_view text) {
  if (text.empty() || !is_alpha(text[0])) return 0;
  std::size_t colon = 1;
  while (colon < text.size() && (is_alpha(text[colon]) || is_digit(text[colon]) || text[colon] == '+' ||
                                 text[colon] == '-' || text[colon] == '.'))
    ++colon;
  return colon < text.size() && text[colon] == ':' ? colon : 0;
}

std::unexpected<UrlError> failure(std::string_view text) { return std::unexpected(UrlError{std::string(text)}); }

// -1 marks a character that is no hex digit; callers test for it before they use the value.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Percent-encodes every byte that is a C0 control, above 0x7E, or in `extra`.
void encode_into(std::string& out, std::string_view text, std::string_view extra) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // '%' is encoded only if `extra` names it, so an escape already in the input, such as "%20",
    // isn't encoded twice.
    if (c < 0x20 || c > 0x7E || extra.find(ch) != std::string_view::npos) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is kept as it stands: "%41" becomes "A", "%4g" stays
    // "%4g".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// One IPv4 part: decimal, octal with a leading 0, or hexadecimal with 0x.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && lower(part[1]) == 'x') {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  // A bare "0x" counts as zero.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int d = hex_value(c);
    if (d < 0 || d >= base) return std::nullopt;
    // Stops before the product can overflow: at most 2^60 - 1 goes into the next step, and 16
    // times that plus 15 still fits 64 bits. The capped value is far above the limits in
    // parse_ipv4, which then refuses the address.
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) return std::numeric_limits<std::uint64_t>::max();
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  return value;
}

// Whether the domain's last label (a trailing empty one left out) is a number, which
// makes the domain an IPv4 address.
bool ends_in_number(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  auto last = domain.substr(domain.rfind('.') == std::string_view::npos ? 0 : domain.rfind('.') + 1);
  if (last.empty()) return false;
  if (std::ranges::all_of(last, is_digit)) return true;
  return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' && lower(last[1]) == 'x';
}

std::expected<std::string, UrlError> parse_ipv4(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  std::vector<std::uint64_t> numbers;
  for (std::size_t start = 0;;) {
    std::size_t dot = domain.find('.', start);
    auto n = ipv4_number(domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (!n) return failure("invalid IPv4 address");
    numbers.push_back(*n);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Must come before the shift below, which for one to four numbers is by 32 down to 8 bits.
  if (numbers.size() > 4) return failure("invalid IPv4 address");
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return failure("invalid IPv4 address");
  // The last number fills all the bytes the others leave. In "127.1" it may be anything below
  // 2^24, and the result is 127.0.0.1.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return failure("invalid IPv4 address");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                     address & 0xFF);
}

// Fills eight 16-bit pieces from left to right, counting in `index`. `compress` remembers where
// the pieces after "::" begin; they move to the end once their number is known. The result is the
// shortened text in brackets.
std::expected<std::string, UrlError> parse_ipv6(std::string_view text) {
  std::array<std::uint16_t, 8> pieces{};
  std::size_t index = 0;
  std::optional<std::size_t> compress;
  std::size_t i = 0;
  auto bad = [] { return failure("invalid IPv6 address"); };
  if (i < text.size() && text[i] == ':') {
    if (text.size() < 2 || text[1] != ':') return bad();
    i += 2;
    compress = ++index;
  }
  while (i < text.size()) {
    if (index == 8) return bad();
    if (text[i] == ':') {
      if (compress) return bad();
      ++i;
      // The "::" takes one zero piece by itself, hence the step of `index`. A second "::" has been
      // refused just above.
      compress = ++index;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    while (length < 4 && i < text.size() && hex_value(text[i]) >= 0) {
      value = value * 16 + static_cast<std::uint32_t>(hex_value(text[i]));
      ++i;
      ++length;
    }
    if (i < text.size() && text[i] == '.') {
      // An IPv4 address in the last two pieces: four decimal numbers without leading zeros.
      if (length == 0 || index > 6) return bad();
      // The digits just read as hexadecimal belong to the first decimal number, so go back and
      // read them again.
      i -= length;
      std::uint32_t v4 = 0;
      int parts = 0;
      while (i < text.size()) {
        if (parts > 0) {
          if (text[i] != '.' || parts == 4) return bad();
          ++i;
        }
        if (i >= text.size() || !is_digit(text[i])) return bad();
        std::uint32_t n = 0;
        for (std::size_t digits = 0; i < text.size() && is_digit(text[i]); ++i, ++digits) {
          if (digits > 0 && n == 0) return bad();
          n = n * 10 + static_cast<std::uint32_t>(text[i] - '0');
          if (n > 255) return bad();
        }
        v4 = v4 << 8 | n;
        ++parts;
      }
      if (parts != 4) return bad();
      pieces[index++] = static_cast<std::uint16_t>(v4 >> 16);
      pieces[index++] = static_cast<std::uint16_t>(v4 & 0xFFFF);
      break;
    }
    if (i < text.size() && text[i] == ':') {
      ++i;
      // A single ':' may not end the address. "1::" gets past this test because its second ':' is
      // still to come.
      if (i == text.size()) return bad();
    } else if (i < text.size()) {
      return bad();
    }
    if (length == 0) return bad();
    pieces[index++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    std::size_t swaps = index - *compress;
    std::size_t to = 7;
    // Swaps the pieces after the gap to the end, last one first, and leaves zeros behind. "1::2"
    // has index 3 and compress 2, so one swap takes the 2 from piece 2 to piece 7.
    for (std::size_t k = 0; k < swaps; ++k, --to) std::swap(pieces[to], pieces[*compress + swaps - 1 - k]);
    index = 8;
  }
  if (index != 8) return bad();
  // Serialise with the first longest run of two or more zero pieces compressed.
  std::size_t best = 8, best_length = 1;
  for (std::size_t k = 0; k < 8;) {
    std::size_t run = 0;
    while (k + run < 8 && pieces[k + run] == 0) ++run;
    // Strictly longer, so of equal runs the first wins, and with best_length starting at 1 a lone
    // zero is written out as 0.
    if (run > best_length) best = k, best_length = run;
    k += run ? run : 1;
  }
  std::string out = "[";
  for (std::size_t k = 0; k < 8; ++k) {
    if (k == best) {
      // After another piece its ':' is already written, so one more makes "::"; at the start both
      // are needed.
      out += k == 0 ? "::" : ":";
      k += best_length - 1;
      continue;
    }
    out += fmt::format("{:x}", pieces[k]);
    if (k != 7) out += ':';
  }
  return out + "]";
}

// The domain in its ASCII form: international names through UTS #46 processing.
std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain) {
  bool ascii = std::ranges::all_of(domain, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string lowered(domain);
  std::ranges::transform(lowered, lowered.begin(), lower);
  // Names with "xn--" go to the library although they are ASCII, so that their encoded labels are
  // processed too.
  if (ascii && lowered.find("xn--") == std::string::npos) return lowered;
  char* out = nullptr;
  int rc = idn2_to_ascii_8z(std::string(domain).c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  // Takes ownership of the library's buffer before the result is tested, so it is released on
  // every return.
  std::unique_ptr<char, decltype(&idn2_free)> owned(out, &idn2_free);
  if (rc != IDN2_OK || !out || !*out) return failure("invalid international domain name");
  return std::string(out);
}

// Brackets mean IPv6 for any scheme. Otherwise special schemes get a decoded, lower-case domain or
// an IPv4 address, while for the rest the host is neither decoded nor lowered and only has its
// control and non-ASCII bytes encoded.
std::expected<std::string, UrlError> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return failure("invalid IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (!special) {
    // The length is given because the text begins with a NUL, at which a plain literal would end.
    static constexpr std::string_view kForbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
    if (input.find_first_of(kForbidden) != std::string_view::npos) return failure("invalid domain character");
    std::string out;
    encode_into(out, input, "");
    return out;
  }
  // Decoded before the checks, so an escaped delimiter such as "%2F" is caught as a forbidden
  // character below.
  std::string decoded = percent_decode(input);
  auto ascii = domain_to_ascii(decoded);
  if (!ascii) return ascii;
  if (ascii->empty()) return failure("empty host");
  static constexpr std::string_view kForbiddenDomain{"\0\t\n\r #%/:<>?@[\\]^|", 18};
  for (char c : *ascii) {
    auto u = static_cast<unsigned char>(c);
    if (kForbiddenDomain.find(c) != std::string_view::npos || u < 0x20 || u == 0x7F)
      return failure("invalid domain character");
  }
  // Tested on the finished ASCII form: "0x7f.1" becomes 127.0.0.1.
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// Appends the path segments of `input` (special schemes: '\\' also separates),
// resolving "." and "..".
std::string parse_path(std::string_view input, bool special) {
  std::vector<std::string> segments;
  auto is_dot = [](std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; };
  auto is_dot_dot = [&](std::string_view s) {
    std::string l(s);
    std::ranges::transform(l, l.begin(), lower);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
  };
  std::size_t start = 0;
  // The leading separator is skipped, since each segment brings its own '/' when the path is
  // joined.
  if (!input.empty() && (input[0] == '/' || (special && input[0] == '\\'))) start = 1;
  for (;;) {
    std::size_t end = start;
    while (end < input.size() && input[end] != '/' && !(special && input[end] == '\\')) ++end;
    std::string_view segment = input.substr(start, end - start);
    bool last = end >= input.size();
    // At the top there is nothing to remove and the ".." is dropped. As the last segment it leaves
    // an empty one, which keeps the closing slash: "/a/b/.." becomes "/a/".
    if (is_dot_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      std::string encoded;
      encode_into(encoded, segment, " \"#<>?`{}");
      segments.push_back(std::move(encoded));
    }
    if (last) break;
    start = end + 1;
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  return out.empty() ? "/" : out;
}

}  // namespace

std::optional<std::uint16_t> Url::default_port() const {
  for (const auto& [name, port] : kSpecialPorts)
    if (name == scheme) return port;
  return std::nullopt;
}

// The fields are stored encoded, so joining them is enough. A host that is present but empty still
// gives "//", unlike an opaque path, which has no host at all.
std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!userinfo.empty()) out += userinfo + "@";
    out += *host;
    if (port) out += fmt::format(":{}", *port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::expected<Url, UrlError> parse_url(std::string_view raw) {
  if (raw.size() > std::numeric_limits<std::uint32_t>::max()) return failure("URLs more than 4 GB are not supported");
  // Leading and trailing C0 controls and blanks go, and tabs and line breaks anywhere.
  auto outer = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!raw.empty() && outer(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && outer(raw.back())) raw.remove_suffix(1);
  std::string text;
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') text += c;

  Url url;
  const std::size_t colon = scheme_length(text);
  if (colon == 0) return failure("relative URL without a base");
  url.scheme = text.substr(0, colon);
  std::ranges::transform(url.scheme, url.scheme.begin(), lower);
  const bool special = is_special(url.scheme);
  // `rest` and the pieces cut from it are views into `text`, which must stay unchanged until the
  // end; the fields of the result hold their own copies.
  std::string_view rest = std::string_view(text).substr(colon + 1);

  // The fragment goes first, so a '?' or '/' behind the '#' can't be taken for a delimiter.
  auto hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment.emplace();
    encode_into(*url.fragment, rest.substr(hash + 1), " \"<>`");
    rest = rest.substr(0, hash);
  }
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  bool has_authority = special ? url.scheme != "file" || (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1]))
                               : rest.starts_with("//");
  if (!special && !has_authority) {
    // An opaque path, as in "mailto:…" or "data:…".
    auto question = rest.find('?');
    if (question != std::string_view::npos) {
      url.query.emplace();
      encode_into(*url.query, rest.substr(question + 1), " \"#<>");
      rest = rest.substr(0, question);
    }
    encode_into(url.path, rest, "");
    return url;
  }
  if (has_authority) {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?') ++end;
    std::string_view authority = rest.substr(0, end);
    rest = rest.substr(end);
    // The last '@' ends the user info. Earlier ones belong to it and are encoded, so "a@b@h" has
    // the user info "a%40b" and the host "h".
    auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
      static constexpr std::string_view kUserinfoSet = " \"#<>?`{}/:;=@[\\]^|";
      std::string_view userinfo = authority.substr(0, at);
      auto separator = userinfo.find(':');
      encode_into(url.userinfo, userinfo.substr(0, separator), kUserinfoSet);
      if (separator != std::string_view::npos) {
        url.userinfo += ':';
        encode_into(url.userinfo, userinfo.substr(separator + 1), kUserinfoSet);
      }
      authority = authority.substr(at + 1);
    }
    // The port follows the last ':' outside the brackets of an IPv6 address.
    std::string_view host = authority;
    auto bracket = authority.rfind(']');
    auto port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
      host = authority.substr(0, port_colon);
      std::string_view digits = authority.substr(port_colon + 1);
      if (!digits.empty()) {
        if (!std::ranges::all_of(digits, is_digit)) return failure("invalid port number");
        std::uint32_t port = 0;
        for (char c : digits) {
          port = port * 10 + static_cast<std::uint32_t>(c - '0');
          // Tested after each digit, so a long row of digits cannot overflow the 32 bits.
          if (port > 65535) return failure("invalid port number");
        }
        url.port = static_cast<std::uint16_t>(port);
      }
    }
    if (host.empty()) {
      if (special && url.scheme != "file") return failure("empty host");
      url.host = "";
    } else {
      auto parsed = parse_host(host, special);
      if (!parsed) return std::unexpected(parsed.error());
      url.host = url.scheme == "file" && *parsed == "localhost" ? "" : std::move(*parsed);
    }
    if (url.port && url.port == url.default_port()) url.port.reset();
  } else {
    url.host = "";  // a file URL without an authority
  }
  auto question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query.emplace();
    encode_into(*url.query, rest.substr(question + 1), special ? " \"#<>'" : " \"#<>");
    rest = rest.substr(0, question);
  }
  // A special URL has at least "/" as its path; for other schemes it may stay empty.
  url.path = special || !rest.empty() ? parse_path(rest, special) : "";
  return url;
}

bool same_origin(const Url& a, const Url& b) {
  auto tuple = [](const Url& u) { return u.scheme == "http" || u.scheme == "https"; };
  // Other schemes share an origin with nothing, not even with themselves. The test also ensures
  // that default_port has a value below, where it is dereferenced even when a port is set.
  if (!tuple(a) || !tuple(b)) return false;
  return a.scheme == b.scheme && a.host == b.host &&
         a.port.value_or(*a.default_port()) == b.port.value_or(*b.default_port());
}

}  // namespace folvane::updates
