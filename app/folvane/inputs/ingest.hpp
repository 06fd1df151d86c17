// Ingest of a user's file into the content-addressed input cache: the file is
// streamed into a stage file while it is hashed (at most the size it had when opened,
// refused when it changes meanwhile), the stage file is inspected into a new input
// record and then moved onto "{sha256}.{extension}", replacing a stored copy of that
// name (the same content, or a damaged copy that it repairs). A refused file leaves
// nothing in the cache.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "folv/core/input.hpp"
#include "folvane/inputs/ingest_error.hpp"

namespace folvane {

// Stages `path` into the subfolder "inputs" of the cache root. The error is the
// cache root's error text or the display text of the IngestError.
std::expected<folv::core::Input, std::string> ingest_input(const std::filesystem::path& path);

// Stages `path` into `cache_dir` (created when missing) and inspects the stored
// file. Any number of calls may run at once, in this and in other processes.
std::expected<folv::core::Input, IngestError> stage_input(const std::filesystem::path& path,
                                                          const std::filesystem::path& cache_dir);

// The kind named by the lower-cased extension: pdf, png, jpg/jpeg, svg, tif/tiff.
std::expected<folv::core::InputKind, IngestError> input_kind_from_path(const std::filesystem::path& path);

// The text after the last dot of the file name, in Unicode lower case; empty when
// the name has no dot, when its only dot is its first character, and for "." and "..".
std::string path_extension_lower(const std::filesystem::path& path);

// The Io variant with the operating system's text of `error`.
IngestError io_error(const std::filesystem::path& path, std::string_view operation, std::error_code error);

// The Io variant "promote cache file" with "{rename error} / {copy error}".
IngestError promote_cache_file(const std::filesystem::path& stored, std::error_code rename_error,
                               std::error_code copy_error);

}  // namespace folvane
