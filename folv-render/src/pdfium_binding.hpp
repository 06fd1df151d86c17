// Loads the PDFium library at run time and binds its entry points, once per process.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "folv/core/error.hpp"
#include "pdfium_renderer.hpp"

namespace folv::render {

// The library's file name, used for the search without a path.
inline constexpr const char* kPdfiumLibraryName = "libpdfium.so";

// Loads the library file `library_path` exactly as given (no search, no check that it
// exists), or without a path lets the dynamic loader's standard search find
// kPdfiumLibraryName; binds every entry point, initialises PDFium and keeps the
// bindings for the rest of the process. A failed load or bind leaves nothing loaded,
// so another path can be tried; every call after a successful one fails. Failures are
// CoreError Message.
std::expected<std::unique_ptr<PdfiumRenderer>, core::CoreError> bind_pdfium_library(
    const std::optional<std::filesystem::path>& library_path);

// The process-wide bindings once a bind has succeeded, else null.
const PdfiumApi* bound_pdfium();

}  // namespace folv::render
