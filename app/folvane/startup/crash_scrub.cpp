/*
 * Removes personal data and credentials from crash events before they are sent. scrub_event drops
 * whole fields, reduces the stack frames and then runs every remaining string, member names
 * included, through scrub_text. That applies three passes in a fixed order: scrub_secrets for
 * e-mail addresses, bearer tokens and credential parameters, scrub_paths for file paths, and
 * scrub_user_names for the login names. The path pass works on decoded characters, the other two
 * on bytes. The only shared state is the list of login names, which is read once and then kept.
 */
#include "folvane/startup/crash_scrub.hpp"

#include <pwd.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace folvane {
namespace {

using folv::core::Json;

std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT gives a negative value for a malformed sequence. The replacement character keeps the
    // output valid UTF-8 whatever came in.
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

void encode(std::string& out, char32_t c) {
  std::uint8_t buffer[4];
  std::int32_t n = 0;
  // Every character here is a scalar value: decoding put U+FFFD in place of bad bytes.
  U8_APPEND_UNSAFE(buffer, n, static_cast<UChar32>(c));
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

bool is_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

// Characters that end a path. '<' and '>' are among them, so a path also ends at a placeholder put
// in by an earlier pass.
bool is_stop(char32_t c) {
  return is_space(c) || c == U'"' || c == U'\'' || c == U'<' || c == U'>' || c == U'`' || c == U'|';
}

// Characters after which a new path cannot begin. Letters of any script count, and so do the
// separators themselves, so the slash in "and/or" starts nothing.
bool is_word(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE ||
         std::u32string_view(U"-./:\\_~").find(c) != std::u32string_view::npos;
}

// Punctuation that is taken to belong to the sentence when it stands at the end of a path.
bool is_trailing(char32_t c) { return std::u32string_view(U"!),.:;?]}").find(c) != std::u32string_view::npos; }

bool is_slash(char32_t c) { return c == U'/' || c == U'\\'; }

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

enum class PathKind { None, Plain, MayHoldSpaces };

PathKind path_at(const std::u32string& s, std::size_t j) {
  const std::size_t n = s.size();
  const bool word_start = j == 0 || !is_word(s[j - 1]);
  if (is_ascii_letter(s[j]) && j + 2 < n && s[j + 1] == U':' && is_slash(s[j + 2]) && word_start) {
    return PathKind::MayHoldSpaces;
  }
  if (s[j] == U'~' && j + 1 < n && is_slash(s[j + 1]) && word_start) return PathKind::Plain;
  // A network path such as \\server\share. It must start at the first of exactly two backslashes;
  // a longer run is not taken for one.
  if (s[j] == U'\\' && j + 2 < n && s[j + 1] == U'\\' && !is_stop(s[j + 2]) && s[j + 2] != U'\\' &&
      (j == 0 || s[j - 1] != U'\\')) {
    return PathKind::MayHoldSpaces;
  }
  // A slash before a space or a quote, as in "a / b", is plain punctuation.
  if (s[j] == U'/' && j + 1 < n && !is_stop(s[j + 1]) && word_start) return PathKind::Plain;
  return PathKind::None;
}

std::size_t next_stop(const std::u32string& s, std::size_t from) {
  while (from < s.size() && !is_stop(s[from])) ++from;
  return from;
}

// Takes in words after the end of a path that may hold spaces, as long as a word with a
// separator follows within three words.
std::size_t look_ahead(const std::u32string& s, std::size_t e) {
  const std::size_t n = s.size();
  std::size_t p = e;
  // Counts words without a separator. Two may lie between path parts; the third ends the search.
  // In "C:\Program Files\App\a.exe failed" the first word holds a separator and extends the path
  // to ".exe", while "failed" does not.
  int budget = 3;
  while (p < n && s[p] == U' ') {
    std::size_t q = p;
    while (q < n && s[q] == U' ') ++q;
    if (q == n || is_stop(s[q])) break;
    const std::size_t word_end = next_stop(s, q);
    if (std::any_of(s.begin() + static_cast<std::ptrdiff_t>(q), s.begin() + static_cast<std::ptrdiff_t>(word_end),
                    is_slash)) {
      // Only a word with a separator moves the end, and it takes in the plain words passed on the
      // way.
      e = p = word_end;
      budget = 3;
      continue;
    }
    // p moves on but e stays, so these words remain in the text unless a separator turns up in
    // time.
    p = word_end;
    if (--budget == 0) break;
  }
  return e;
}

const std::vector<std::string>& login_names() {
  // Filled at the first call; a later change of USER has no effect. The account name is copied at
  // once because getpwuid returns storage that another call may overwrite.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name != nullptr) {
      out.emplace_back(entry->pw_name);
    }
    if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') out.emplace_back(user);
    // A name of one character would also replace ordinary one-letter words.
    std::erase_if(out, [](const std::string& name) { return name.size() < 2; });
    return out;
  }();
  return names;
}

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool email_local_byte(char c) { return ascii_alnum(c) || std::string_view("._%+-").find(c) != std::string_view::npos; }

bool domain_byte(char c) { return ascii_alnum(c) || c == '-' || c == '.'; }

bool parameter_name_byte(char c) { return ascii_alnum(c) || c == '_' || c == '-'; }

// Bytes of a bearer token (RFC 6750's token68 and the usual JWT forms).
bool bearer_byte(char c) { return ascii_alnum(c) || std::string_view("-._~+/=").find(c) != std::string_view::npos; }

// Bytes that end a query value.
bool value_end(char c) { return std::string_view("&#;\"'<>` \t\r\n|").find(c) != std::string_view::npos; }

// Folds ASCII letters of the first argument only, so the second must already be lower case.
bool lower_equal(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && std::ranges::equal(text, lower, [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

// A query parameter that carries a credential: "token" or "key", alone or as the last
// part of a name such as "access_token" or "api-key".
bool secret_parameter(std::string_view name) {
  for (std::string_view word : {std::string_view("token"), std::string_view("key")}) {
    if (name.size() < word.size() || !lower_equal(name.substr(name.size() - word.size()), word)) continue;
    if (name.size() == word.size()) return true;
    // Without a separator before it the word is just an ending: "monkey" is no credential.
    const char before = name[name.size() - word.size() - 1];
    if (before == '_' || before == '-') return true;
  }
  return false;
}

// The length of the e-mail address starting at `at`, or 0: a local part, "@", and a
// domain of at least two labels.
std::size_t email_at(std::string_view text, std::size_t at) {
  // An address can start only at the first byte of a run of local-part bytes; positions inside the
  // run are refused without another scan.
  if (at > 0 && email_local_byte(text[at - 1])) return 0;
  std::size_t i = at;
  while (i < text.size() && email_local_byte(text[i])) ++i;
  if (i == at || i >= text.size() || text[i] != '@') return 0;
  const std::size_t domain = ++i;
  while (i < text.size() && domain_byte(text[i])) ++i;
  while (i > domain && (text[i - 1] == '.' || text[i - 1] == '-')) --i;
  const std::string_view host = text.substr(domain, i - domain);
  if (host.empty() || host.front() == '.' || host.find('.') == std::string_view::npos) return 0;
  // The last label is a top-level domain of letters: "folvane@0.5.6" is a release.
  const std::string_view top = host.substr(host.rfind('.') + 1);
  if (top.size() < 2 || !std::ranges::all_of(top, [](char c) { return ascii_alnum(c) && !(c >= '0' && c <= '9'); }))
    return 0;
  return i - at;
}

// The length of "Bearer <token>" starting at `at`, or 0.
std::size_t bearer_at(std::string_view text, std::size_t at) {
  constexpr std::string_view kWord = "bearer";
  if (at > 0 && ascii_alnum(text[at - 1])) return 0;
  // Near the end of the text substr yields fewer than six bytes, which lower_equal refuses by
  // length.
  if (!lower_equal(text.substr(at, kWord.size()), kWord)) return 0;
  std::size_t i = at + kWord.size();
  const std::size_t spaces = i;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == spaces) return 0;
  const std::size_t token = i;
  while (i < text.size() && bearer_byte(text[i])) ++i;
  return i == token ? 0 : i - at;
}

// User names come last: "<user>" put into a path earlier would split it at the '<', since that
// character ends a path.
std::string scrub_text(std::string_view text) {
  return scrub_user_names(scrub_paths(scrub_secrets(text)), login_names());
}

// Every string of the value, member names included.
void scrub_strings(Json& value) {
  if (value.is_string()) {
    value = scrub_text(value.get_ref<const std::string&>());
  } else if (value.is_array()) {
    for (Json& element : value) scrub_strings(element);
  } else if (value.is_object()) {
    // Keys cannot be changed in place, so the object is built anew. If two keys become equal, as
    // two paths both turning into "<path>", the later member replaces the earlier.
    Json scrubbed = Json::object();
    for (auto& [key, member] : value.items()) {
      scrub_strings(member);
      scrubbed[scrub_text(key)] = std::move(member);
    }
    value = std::move(scrubbed);
  }
}

// The entries of a protocol list that is either an array or {"values": [...]}.
Json* entries_of(Json& event, const char* key) {
  // The result points into the event and is valid only while that list stays in place. Null means
  // that the key is absent or has another shape.
  const auto found = event.find(key);
  if (found == event.end()) return nullptr;
  if (found->is_array()) return &*found;
  if (found->is_object()) {
    const auto values = found->find("values");
    if (values != found->end() && values->is_array()) return &*values;
  }
  return nullptr;
}

// A holder or trace of another shape is skipped here; its strings are still reached by the last
// pass of scrub_event.
void scrub_stacktrace(Json& holder, const char* key) {
  if (!holder.is_object()) return;
  const auto trace = holder.find(key);
  if (trace == holder.end() || !trace->is_object()) return;
  const auto frames = trace->find("frames");
  if (frames == trace->end() || !frames->is_array()) return;
  for (Json& frame : *frames) scrub_frame(frame);
}

std::string short_filename(const std::string& name) {
  std::size_t last = std::string::npos;
  // Looks for the last whole directory named "src": "/w/src/lib/src/a.cpp" becomes "src/a.cpp".
  // The "src" in "mysrc/b.cpp" is only part of a name, so the base name "b.cpp" is used.
  for (std::size_t at = name.find("src"); at != std::string::npos; at = name.find("src", at + 3)) {
    const bool after_separator = at == 0 || name[at - 1] == '/' || name[at - 1] == '\\';
    const bool before_separator = at + 3 < name.size() && (name[at + 3] == '/' || name[at + 3] == '\\');
    if (after_separator && before_separator) last = at;
  }
  if (last != std::string::npos) return name.substr(last);
  const std::size_t separator = name.find_last_of("/\\");
  return separator == std::string::npos ? name : name.substr(separator + 1);
}

}  // namespace

std::string scrub_paths(std::string_view text) {
  const std::u32string s = decode(text);
  const std::size_t n = s.size();
  std::string out;
  out.reserve(text.size());
  for (std::size_t j = 0; j < n;) {
    const PathKind kind = path_at(s, j);
    if (kind == PathKind::None) {
      encode(out, s[j++]);
      continue;
    }
    // In "(see /a/b)." the path first runs to the end of the text, then gives back "." and ")",
    // which later rounds copy. At least one character is always kept.
    std::size_t e = next_stop(s, j);
    if (kind == PathKind::MayHoldSpaces) e = look_ahead(s, e);
    while (e > j + 1 && is_trailing(s[e - 1])) --e;
    // A run of slashes alone, such as "//" before a space, is no path. One slash is copied and the
    // scan goes on at the next character.
    if (std::all_of(s.begin() + static_cast<std::ptrdiff_t>(j), s.begin() + static_cast<std::ptrdiff_t>(e), is_slash)) {
      encode(out, s[j++]);
      continue;
    }
    out += "<path>";
    j = e;
  }
  return out;
}

std::string scrub_secrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t j = 0; j < text.size();) {
    if (const std::size_t length = email_at(text, j)) {
      out += "<email>";
      j += length;
      continue;
    }
    if (const std::size_t length = bearer_at(text, j)) {
      // The word keeps its own spelling, and several spaces become one: "BEARER  abc" gives
      // "BEARER <redacted>".
      out.append(text.substr(j, 6));
      out += " <redacted>";
      j += length;
      continue;
    }
    if (text[j] == '=') {
      // The name is read back from the output, where the bytes before "=" already stand, so
      // "access_token=abc&x=1" becomes "access_token=<redacted>&x=1".
      std::size_t name = out.size();
      while (name > 0 && parameter_name_byte(out[name - 1])) --name;
      if (secret_parameter(std::string_view(out).substr(name))) {
        // A quoted value runs to its closing quote, a plain one to the next delimiter.
        const bool quoted = j + 1 < text.size() && (text[j + 1] == '"' || text[j + 1] == '\'');
        std::size_t end = j + 1 + (quoted ? 1 : 0);
        while (end < text.size() && (quoted ? text[end] != text[j + 1] : !value_end(text[end]))) ++end;
        // An empty value is left as it is. For a quoted one, end stops on the closing quote, which
        // the next round copies; without a closing quote the rest of the text is redacted.
        if (end > j + 1 + (quoted ? 1 : 0)) {
          out += quoted ? std::string{'=', text[j + 1]} + "<redacted>" : std::string("=<redacted>");
          j = end;
          continue;
        }
      }
    }
    out += text[j++];
  }
  return out;
}

// Replaces whole words only: "ann" is found in "/ann/" but not in "annex". Bytes of non-ASCII
// characters count as word bytes. Names must not be empty, since an empty one matches at every
// position.
std::string scrub_user_names(std::string_view text, const std::vector<std::string>& names) {
  std::string out(text);
  for (const std::string& name : names) {
    for (std::size_t at = out.find(name); at != std::string::npos; at = out.find(name, at)) {
      const auto word_byte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               (static_cast<unsigned char>(c) & 0x80) != 0;
      };
      const bool starts = at == 0 || !word_byte(out[at - 1]);
      const bool ends = at + name.size() == out.size() || !word_byte(out[at + name.size()]);
      if (starts && ends) {
        out.replace(at, name.size(), "<user>");
        // Steps over the six bytes of "<user>"; otherwise a login name "user" would be found again
        // inside it without end.
        at += 6;
      } else {
        at += 1;
      }
    }
  }
  return out;
}

void scrub_json_value(Json& value) { scrub_strings(value); }

void scrub_frame(Json& frame) {
  if (!frame.is_object()) return;
  frame.erase("abs_path");
  if (frame.contains("vars")) frame["vars"] = Json::object();
  // Shortened before scrub_strings, which would turn a full path into "<path>" and lose the file.
  // In "src/a.cpp" the slash follows a letter, so it stays readable.
  if (const auto name = frame.find("filename"); name != frame.end() && name->is_string()) {
    *name = short_filename(name->get_ref<const std::string&>());
  }
  scrub_strings(frame);
}

Json scrub_event(Json event) {
  if (!event.is_object()) return event;
  // These are removed whole, whatever they hold; erasing a key that is absent does nothing.
  for (const char* key : {"server_name", "user", "request"}) event.erase(key);
  for (const char* key : {"exception", "threads"}) {
    if (Json* entries = entries_of(event, key)) {
      for (Json& entry : *entries) {
        scrub_stacktrace(entry, "stacktrace");
        scrub_stacktrace(entry, "raw_stacktrace");
      }
    }
  }
  scrub_stacktrace(event, "stacktrace");
  // Runs last because the steps above need the original file names. It covers the rest of the
  // event, such as messages, tags and thread names.
  scrub_strings(event);
  return event;
}

}  // namespace folvane
