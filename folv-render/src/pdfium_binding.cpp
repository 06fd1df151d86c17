#include "pdfium_binding.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "log.hpp"
#include "pdfium_api.hpp"

namespace folv::render {
namespace {

// The name of this binding layer, the prefix of its messages.
constexpr std::string_view kLayer = "pdfium";

// The process-wide bindings: set at most once, never cleared. The library stays
// loaded and initialised until the process ends.
std::mutex slot_mutex;
std::optional<PdfiumApi> slot;

std::string last_dl_error() {
  const char* text = dlerror();
  return text != nullptr ? text : "no error reported";
}

// Resolves every entry point from `library`, or describes the first missing one.
std::expected<PdfiumApi, std::string> resolve(void* library) {
  PdfiumApi api;
#define FOLV_PDFIUM_RESOLVE(name, result, params)                                                 \
  dlerror();                                                                                      \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, #name));                         \
  if (api.name == nullptr) {                                                                      \
    return std::unexpected(fmt::format("entry point {} is missing: {}", #name, last_dl_error())); \
  }
  FOLV_PDFIUM_ENTRY_POINTS(FOLV_PDFIUM_RESOLVE)
#undef FOLV_PDFIUM_RESOLVE
  return api;
}

// Loads, binds and initialises; the description of the failure otherwise.
std::expected<const PdfiumApi*, std::string> bind(const char* file) {
  std::lock_guard lock(slot_mutex);
  if (slot) return std::unexpected(std::string("the bindings are already initialised"));
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    return std::unexpected(fmt::format("loading the library failed: {}", last_dl_error()));
  }
  auto api = resolve(library);
  if (!api) {
    dlclose(library);
    return std::unexpected(api.error());
  }
  api->FPDF_InitLibrary();
  slot = *api;
  return &*slot;
}

}  // namespace

std::expected<std::unique_ptr<PdfiumRenderer>, core::CoreError> bind_pdfium_library(
    const std::optional<std::filesystem::path>& library_path) {
  auto bound = bind(library_path ? library_path->c_str() : kPdfiumLibraryName);
  if (!bound) {
    return std::unexpected(core::CoreError::message_error(
        library_path ? fmt::format("{}: failed to load library from {}: {}", kLayer,
                                   core::text::utf8_lossy(library_path->native()), bound.error())
                     : fmt::format("{}: failed to bind to system library: {}", kLayer, bound.error())));
  }
  log::logger(log::kRealRenderer)->info("{}: library bound successfully", kLayer);
  return std::make_unique<PdfiumRenderer>(**bound);
}

const PdfiumApi* bound_pdfium() {
  std::lock_guard lock(slot_mutex);
  return slot ? &*slot : nullptr;
}

}  // namespace folv::render
