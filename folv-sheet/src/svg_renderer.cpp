/*
 * Loads the SVG renderer from a shared library at run time and hands out its table of functions.
 * svg_renderer finds the program's folder through /proc/self/exe and passes the module's path
 * there to load_svg_renderer, which opens it, looks up the entry point and checks the version
 * before the table goes out.
 */
#include "svg_renderer.hpp"

#include <dlfcn.h>

#include <system_error>

#include <fmt/format.h>

#include "folv/sheet/builtin_font.hpp"

namespace folv::sheet {

std::expected<const SvgRendererApi*, std::string> load_svg_renderer(const std::filesystem::path& file) {
  auto fail = [&](std::string_view why) {
    return std::unexpected(fmt::format("cannot load the SVG renderer {}: {}", file.string(), why));
  };
  // Never closed: the drawings it parsed may live until the process ends.
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  // The loader's text names the file.
  if (module == nullptr) return std::unexpected(fmt::format("cannot load the SVG renderer: {}", dlerror()));
  const auto entry = reinterpret_cast<SvgRendererEntry>(dlsym(module, kSvgRendererEntry));
  if (entry == nullptr) {
    dlclose(module);
    return fail(fmt::format("it has no entry point {}", kSvgRendererEntry));
  }
  const SvgRendererApi* api = entry(builtin_font_data(), kBuiltinFontFamily);
  // A null interface is reported as version 0. The check comes before any function pointer is
  // used, since another version may lay the table out differently.
  if (api == nullptr || api->version != kSvgRendererVersion) {
    dlclose(module);
    return fail(fmt::format("it is of version {}, this program needs version {}", api ? api->version : 0,
                            kSvgRendererVersion));
  }
  return api;
}

std::expected<const SvgRendererApi*, std::string> svg_renderer() {
  // Initialised once, even with several threads calling; a failure is kept too, so the load isn't
  // tried again.
  static const std::expected<const SvgRendererApi*, std::string> api =
      []() -> std::expected<const SvgRendererApi*, std::string> {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected(fmt::format("cannot find the program's folder: {}", error.message()));
    return load_svg_renderer(program.parent_path() / kSvgRendererModule);
  }();
  return api;
}

}  // namespace folv::sheet
