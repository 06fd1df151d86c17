/*
 * Prepares paths for messages: it makes their bytes printable and swaps the cached copy's name for
 * the user's.
 */
#include "folvane/files/path_text.hpp"

#include <folv/core/text.hpp>

namespace folvane {

std::string path_text(const std::filesystem::path& path) { return folv::core::text::utf8_lossy(path.native()); }

namespace {

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  // An empty `from` matches at every position, so the loop would never end.
  if (from.empty()) return;
  // The search resumes behind the inserted text, so a `to` that contains `from` is not expanded
  // again.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

bool has_nul_byte(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string nul_in_path_text(std::string_view path) {
  std::string shown = "Path must not contain a NUL byte: ";
  for (const char c : path) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string naming_user_file(std::string message, const std::filesystem::path& stored,
                             const std::filesystem::path& user) {
  const std::string shown = path_text(user);
  // The full path goes first: replacing the file name first would turn "/c/ab.pdf" into "/c/"
  // followed by the user's whole path.
  replace_all(message, stored.native(), shown);
  replace_all(message, stored.filename().native(), shown);
  return message;
}

}  // namespace folvane
