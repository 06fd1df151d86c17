#include "svg_fonts.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "folv/sheet/builtin_font.hpp"

namespace folv::sheet {
namespace {

struct FontMapUnref {
  void operator()(PangoFontMap* map) const { g_object_unref(map); }
};

// A font configuration holding only the built-in font, made once per process. The
// font's bytes live in an anonymous memory file that stays open for the process's
// life, so fontconfig, FreeType and HarfBuzz open it by path like any font file and
// nothing is written to disk.
std::expected<FcConfig*, std::string> make_builtin_config() {
  const int fd = ::memfd_create("folvane-builtin-font", MFD_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("cannot hold the built-in font: {}", std::strerror(errno)));
  const std::span<const unsigned char> font = builtin_font_data();
  for (std::size_t done = 0; done < font.size();) {
    const ssize_t written = ::write(fd, font.data() + done, font.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const std::string reason = std::strerror(errno);
      ::close(fd);
      return std::unexpected(fmt::format("cannot hold the built-in font: {}", reason));
    }
    done += static_cast<std::size_t>(written);
  }
  const std::string path = fmt::format("/proc/self/fd/{}", fd);
  FcConfig* config = FcConfigCreate();
  if (config == nullptr || !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) {
    if (config != nullptr) FcConfigDestroy(config);
    ::close(fd);
    return std::unexpected(std::string("fontconfig refused the built-in font"));
  }
  return config;
}

const std::expected<FcConfig*, std::string>& builtin_config() {
  static const std::expected<FcConfig*, std::string> config = make_builtin_config();
  return config;
}

// Font maps are not thread-safe: each thread that draws SVG text gets its own, released
// when the thread ends.
std::expected<PangoFontMap*, std::string> thread_font_map() {
  thread_local std::unique_ptr<PangoFontMap, FontMapUnref> map;
  if (map) return map.get();
  const auto& config = builtin_config();
  if (!config) return std::unexpected(config.error());
  map.reset(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
  if (!map) return std::unexpected(std::string("no FreeType font map for the built-in font"));
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map.get()), *config);
  return map.get();
}

}  // namespace

std::expected<BuiltinFontScope, std::string> BuiltinFontScope::enter() {
  auto map = thread_font_map();
  if (!map) return std::unexpected(map.error());
  PangoFontMap* previous = PANGO_FONT_MAP(g_object_ref(pango_cairo_font_map_get_default()));
  pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(*map));
  return BuiltinFontScope(previous);
}

BuiltinFontScope::BuiltinFontScope(BuiltinFontScope&& other) noexcept
    : previous_(std::exchange(other.previous_, nullptr)) {}

BuiltinFontScope::~BuiltinFontScope() {
  if (previous_ == nullptr) return;
  pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(previous_));
  g_object_unref(previous_);
}

}  // namespace folv::sheet
