#include "folv/pdf/content_strings.hpp"

namespace folv::pdf {
namespace {

bool is_white(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

// Whether the operator `word` stands alone at `at`: white space or the content's ends on
// either side.
bool stands_alone(std::string_view content, std::size_t at, std::string_view word) {
  if (content.substr(at, word.size()) != word) return false;
  const bool before = at == 0 || is_white(content[at - 1]);
  const std::size_t end = at + word.size();
  return before && (end == content.size() || is_white(content[end]));
}

}  // namespace

bool ends_inside_string(std::string_view content) {
  int depth = 0;
  for (std::size_t at = 0; at < content.size(); ++at) {
    const char c = content[at];
    if (depth > 0) {
      if (c == '\\') {
        ++at;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      }
    } else if (c == '(') {
      depth = 1;
    } else if (c == '%') {
      while (at < content.size() && content[at] != '\n' && content[at] != '\r') ++at;
    } else if (c == 'I' && stands_alone(content, at, "ID")) {
      // An inline image's data runs to its "EI", which may hold any byte.
      std::size_t end = at + 2;
      while (end < content.size() && !stands_alone(content, end, "EI")) ++end;
      at = end + 1;
    }
  }
  return depth > 0;
}

}  // namespace folv::pdf
