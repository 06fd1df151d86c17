// The writing side of the template archive, over libzip: an archive built in memory.
// Failures carry libzip's own texts. Archives are read by folv-pdf's ZipReader.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "folv/templates/error.hpp"

namespace folv::templates::zip_archive {

enum class Method { Stored, Deflate };

struct Entry {
  std::string_view name;
  std::string_view bytes;
  Method method;
};

// The bytes of an archive of these entries, in this order, each dated 1980-01-01 00:00:00,
// without directory entries, comment, encryption or ZIP64 extensions. Failures are Zip.
std::expected<std::string, TemplateError> build(const std::vector<Entry>& entries);

}  // namespace folv::templates::zip_archive
