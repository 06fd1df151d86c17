#include "folv/pdf/page_boxes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "folv/core/text.hpp"

namespace folv::pdf {
namespace {

// At most this many ancestors are looked at for an inherited entry; the bound
// also ends /Parent cycles.
constexpr int kMaxAncestors = 64;

PdfError error(std::string text) { return PdfError(std::move(text)); }

PdfError labelled(std::string_view label, const PdfError& inner) {
  return error(fmt::format("{}: {}", label, inner.message()));
}

// "[0.0, 0.0, 612.0, NaN]"
std::string rect_values(const double (&values)[4]) {
  return fmt::format("[{}, {}, {}, {}]", core::text::debug(values[0]), core::text::debug(values[1]),
                     core::text::debug(values[2]), core::text::debug(values[3]));
}

std::optional<PageRect> intersect(const PageRect& a, const PageRect& b) {
  PageRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  if (r.x1 > r.x0 && r.y1 > r.y0) return r;
  return std::nullopt;
}

PageRect enclosing(const PageRect& a, const PageRect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

std::int64_t saturate(double value) {
  constexpr double kTop = 9223372036854775808.0;  // 2^63
  if (value >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (value < -kTop) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::expected<const Object*, PdfError> resolve_object(const Document& document, const Object& object) {
  auto id = object.as_reference();
  if (!id) return &object;
  auto resolved = document.resolve(object);
  if (!resolved) {
    return std::unexpected(
        error(fmt::format("cannot resolve reference {}: {}", to_string(*id), resolved.error().text())));
  }
  return resolved->object;
}

std::expected<PageRect, PdfError> parse_page_rect(const Document& document, const Object& value) {
  auto resolved = resolve_object(document, value);
  if (!resolved) return std::unexpected(resolved.error());
  const Array* array = (*resolved)->as_array();
  if (array == nullptr) return std::unexpected(error("rect is not an array"));
  if (array->size() != 4) {
    return std::unexpected(error(fmt::format("rect array must have 4 numbers, has {}", array->size())));
  }
  double values[4];
  for (std::size_t i = 0; i < 4; ++i) {
    auto entry = resolve_object(document, (*array)[i]);
    if (!entry) return std::unexpected(entry.error());
    auto number = (*entry)->as_number();
    if (!number) {
      return std::unexpected(error(fmt::format("rect entry is a {}, not a number", object_type_name(**entry))));
    }
    values[i] = *number;
  }
  if (!std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); })) {
    return std::unexpected(error(fmt::format("rect {} has a non-finite entry", rect_values(values))));
  }
  PageRect rect{std::min(values[0], values[2]), std::min(values[1], values[3]), std::max(values[0], values[2]),
                std::max(values[1], values[3])};
  if (!(rect.x0 < rect.x1 && rect.y0 < rect.y1)) {
    return std::unexpected(error(fmt::format("rect {} has zero area", rect_values(values))));
  }
  return rect;
}

std::expected<std::optional<PageRect>, PdfError> inherited_page_rect(const Document& document, const Dictionary& page,
                                                                     std::string_view label, std::string_view key) {
  auto parse = [&](const Object& value, std::string_view prefix) -> std::expected<std::optional<PageRect>, PdfError> {
    auto rect = parse_page_rect(document, value);
    if (!rect) {
      return std::unexpected(labelled(label, error(fmt::format("{}/{}: {}", prefix, key, rect.error().message()))));
    }
    return *rect;
  };
  if (const Object* value = page.get(key)) return parse(*value, "invalid ");
  const Dictionary* current = &page;
  for (int examined = 0; examined < kMaxAncestors; ++examined) {
    const Object* parent = current->get("Parent");
    auto id = parent != nullptr ? parent->as_reference() : std::nullopt;
    if (!id) return std::nullopt;
    auto ancestor = document.dictionary(*id);
    if (!ancestor) {
      return std::unexpected(
          labelled(label, error(fmt::format("cannot read ancestor {}: {}", to_string(*id), ancestor.error().text()))));
    }
    if (const Object* value = (*ancestor)->get(key)) return parse(*value, "invalid inherited ");
    current = *ancestor;
  }
  return std::nullopt;
}

std::expected<std::optional<std::int64_t>, PdfError> read_rotate_entry(const Document& document,
                                                                       const Dictionary& dict) {
  const Object* entry = dict.get("Rotate");
  if (entry == nullptr) return std::nullopt;
  auto resolved = resolve_object(document, *entry);
  if (!resolved) return std::unexpected(resolved.error());
  const Object& value = **resolved;
  if (auto integer = value.as_integer()) return *integer;
  if (auto real = value.as_real(); real && std::isfinite(*real) && std::trunc(*real) == *real) {
    return saturate(*real);
  }
  return std::unexpected(error(fmt::format("invalid /Rotate: {}", object_type_name(value))));
}

std::expected<std::int16_t, PdfError> page_rotate(const Document& document, ObjectId page,
                                                  const Dictionary& page_dict) {
  auto own = read_rotate_entry(document, page_dict);
  if (!own) return std::unexpected(own.error());
  std::optional<std::int64_t> rotate = *own;
  const Dictionary* current = &page_dict;
  for (int examined = 0; !rotate && examined < kMaxAncestors; ++examined) {
    const Object* parent = current->get("Parent");
    auto id = parent != nullptr ? parent->as_reference() : std::nullopt;
    if (!id || *id == page) break;
    auto ancestor = document.dictionary(*id);
    if (!ancestor) {
      return std::unexpected(
          error(fmt::format("cannot read ancestor {}: {}", to_string(*id), ancestor.error().text())));
    }
    auto inherited = read_rotate_entry(document, **ancestor);
    if (!inherited) return std::unexpected(inherited.error());
    rotate = *inherited;
    current = *ancestor;
  }
  std::int64_t r = rotate.value_or(0);
  if (r % 90 != 0) {
    return std::unexpected(error(fmt::format("invalid /Rotate {}: not a multiple of 90", r)));
  }
  std::int64_t normalised = r % 360;
  if (normalised < 0) normalised += 360;
  return static_cast<std::int16_t>(normalised);
}

std::expected<double, PdfError> page_user_unit(const Document& document, const Dictionary& page_dict,
                                               std::string_view label) {
  const Object* entry = page_dict.get("UserUnit");
  if (entry == nullptr) return 1.0;
  auto resolved = resolve_object(document, *entry);
  if (!resolved) {
    return std::unexpected(error(fmt::format("{}: cannot resolve /UserUnit: {}", label, resolved.error().message())));
  }
  auto invalid = [&](std::string_view shown) {
    return std::unexpected(
        error(fmt::format("{}: invalid /UserUnit {}: must be a number greater than 0", label, shown)));
  };
  auto number = (*resolved)->as_number();
  if (!number) return invalid(object_type_name(**resolved));
  if (!std::isnormal(*number) || *number <= 0) return invalid(core::text::display(*number));
  return *number;
}

std::expected<PageBoxes, PdfError> resolve_page_boxes(const Document& document, ObjectId page, std::string_view label) {
  auto page_dict = document.dictionary(page);
  if (!page_dict) {
    return std::unexpected(error(fmt::format("cannot read page dict of {}: {}", label, page_dict.error().text())));
  }
  const Dictionary& dict = **page_dict;
  auto media = inherited_page_rect(document, dict, label, "MediaBox");
  if (!media) return std::unexpected(media.error());
  if (!*media) {
    return std::unexpected(error(fmt::format("{}: no /MediaBox on the page or any ancestor", label)));
  }
  // The box under `key` clipped to `within`; none when no dictionary holds it.
  auto clipped = [&](std::string_view key, const PageRect& within,
                     std::string_view outside) -> std::expected<std::optional<PageRect>, PdfError> {
    auto rect = inherited_page_rect(document, dict, label, key);
    if (!rect) return std::unexpected(rect.error());
    if (!*rect) return std::nullopt;
    auto inside = intersect(**rect, within);
    if (!inside) {
      return std::unexpected(error(fmt::format("{}: /{} does not overlap {}", label, key, outside)));
    }
    return inside;
  };
  PageBoxes boxes;
  auto crop = clipped("CropBox", **media, "/MediaBox");
  if (!crop) return std::unexpected(crop.error());
  boxes.visible = crop->value_or(**media);
  auto trim = clipped("TrimBox", boxes.visible, "the visible page");
  if (!trim) return std::unexpected(trim.error());
  boxes.trim = trim->value_or(boxes.visible);
  auto bleed = clipped("BleedBox", boxes.visible, "the visible page");
  if (!bleed) return std::unexpected(bleed.error());
  boxes.bleed = *bleed ? enclosing(**bleed, boxes.trim) : boxes.trim;
  auto rotate = page_rotate(document, page, dict);
  if (!rotate) return std::unexpected(labelled(label, rotate.error()));
  boxes.rotate = *rotate;
  auto user_unit = page_user_unit(document, dict, label);
  if (!user_unit) return std::unexpected(user_unit.error());
  boxes.user_unit = *user_unit;
  return boxes;
}

}  // namespace folv::pdf
