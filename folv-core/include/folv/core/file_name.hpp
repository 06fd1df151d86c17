// The parts of a file's name that readers and writers of files look at: the last
// component of a path and the extension of a name. Both work on bytes, with '/' and '\'
// as separators, so a name made on any system splits the same way.
#pragma once

#include <optional>
#include <string_view>

namespace folv::core {

// The last component of `path`: empty and "." components are skipped, so a trailing
// separator names the component before it. None for a path without one ("", "/") and
// for a last component "..".
std::optional<std::string_view> last_path_component(std::string_view path);

// The text after the last dot of a file name, without the dot; empty when the name has
// no dot, when its last dot is its first character (".profile"), and for "." and "..".
std::string_view file_extension(std::string_view name);

}  // namespace folv::core
