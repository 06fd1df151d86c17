/*
 * Works out a page's visible, trim and bleed rectangles, its rotation and its user unit, with
 * boxes and rotation falling back to the ancestors reached through /Parent. The free functions
 * answer single questions, while PageBoxResolver serves runs of pages and keeps what it found
 * above the latest /Parent, so that siblings need no second walk. Both go through the same parsing
 * and walking helpers. Inside the resolver failures travel as plain text, and resolve puts the
 * page's label in front once.
 */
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

// The inheritable boxes, in the order of PageBoxResolver's.
constexpr std::string_view kBoxKeys[] = {"MediaBox", "CropBox", "TrimBox", "BleedBox"};
// The values index both kBoxKeys and the resolver's cached boxes, so a key must hold the same
// position in each.
enum BoxKey : std::size_t { kMediaBox, kCropBox, kTrimBox, kBleedBox };

// A failure of a lookup: the text that follows the page's label in its message.
template <class T>
using Lookup = std::expected<T, std::string>;

PdfError error(std::string text) { return PdfError(std::move(text)); }

PdfError labelled(std::string_view label, std::string_view failure) {
  return error(fmt::format("{}: {}", label, failure));
}

// "[0.0, 0.0, 612.0, NaN]"
std::string rect_values(const double (&values)[4]) {
  return fmt::format("[{}, {}, {}, {}]", core::text::debug(values[0]), core::text::debug(values[1]),
                     core::text::debug(values[2]), core::text::debug(values[3]));
}

// Rectangles that merely touch do not intersect: x ranges 0..10 and 10..20 give x0 = x1 = 10 and
// so no result. Whatever is returned has a positive area.
std::optional<PageRect> intersect(const PageRect& a, const PageRect& b) {
  PageRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  if (r.x1 > r.x0 && r.y1 > r.y0) return r;
  return std::nullopt;
}

PageRect enclosing(const PageRect& a, const PageRect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Converting a double outside the target's range is undefined, hence the clamping. 2^63 is one
// past the largest int64 and is caught by >=, while -2^63 is itself representable and passes the <
// test. NaN would pass both tests, so callers must rule it out first.
std::int64_t saturate(double value) {
  constexpr double kTop = 9223372036854775808.0;  // 2^63
  if (value >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (value < -kTop) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// The object the dictionary's /Parent names; none unless it is a reference.
std::optional<ObjectId> parent_of(const Dictionary& dict) {
  const Object* parent = dict.get("Parent");
  return parent != nullptr ? parent->as_reference() : std::nullopt;
}

PdfError unreadable_ancestor(ObjectId id, const PdfError& read) {
  return error(fmt::format("cannot read ancestor {}: {}", to_string(id), read.text()));
}

// `value` read as the rectangle under `key`; `prefix` tells the page's own entry from an
// inherited one.
Lookup<std::optional<PageRect>> rect_under(const Document& document, const Object& value, std::string_view prefix,
                                           std::string_view key) {
  auto rect = parse_page_rect(document, value);
  if (!rect) return std::unexpected(error(fmt::format("{}/{}: {}", prefix, key, rect.error().message())).message());
  return *rect;
}

// `key` on the nearest ancestor from `parent` on, at most kMaxAncestors of them.
Lookup<std::optional<PageRect>> inherited_rect(const Document& document, std::optional<ObjectId> parent,
                                               std::string_view key) {
  for (int examined = 0; parent && examined < kMaxAncestors; ++examined) {
    auto ancestor = document.dictionary(*parent);
    // An ancestor that cannot be read fails the lookup instead of counting as one without the
    // entry, since a value may have been set there.
    if (!ancestor) return std::unexpected(unreadable_ancestor(*parent, ancestor.error()).message());
    // The nearest entry decides even when it is malformed: its error is returned and no farther
    // ancestor is tried.
    if (const Object* value = (*ancestor)->get(key)) return rect_under(document, *value, "invalid inherited ", key);
    parent = parent_of(**ancestor);
  }
  return std::nullopt;
}

// /Rotate on the nearest ancestor from `parent` on, at most kMaxAncestors of them; an
// ancestor that is `page` itself ends the walk.
std::expected<std::optional<std::int64_t>, PdfError> inherited_rotate(const Document& document,
                                                                      std::optional<ObjectId> parent,
                                                                      std::optional<ObjectId> page) {
  // An empty `page` never equals `parent`, which holds a value by then, so in that case only the
  // missing parent or the bound ends the walk.
  for (int examined = 0; parent && parent != page && examined < kMaxAncestors; ++examined) {
    auto ancestor = document.dictionary(*parent);
    if (!ancestor) return std::unexpected(unreadable_ancestor(*parent, ancestor.error()));
    auto rotate = read_rotate_entry(document, **ancestor);
    // Both a failure and a found value end the walk; only an absent entry leads on to the next
    // ancestor.
    if (!rotate || *rotate) return rotate;
    parent = parent_of(**ancestor);
  }
  return std::nullopt;
}

// A /Rotate in 0..359, none being 0.
std::expected<std::int16_t, PdfError> normalised_rotate(std::optional<std::int64_t> rotate) {
  const std::int64_t r = rotate.value_or(0);
  // The two limits that saturate can return are no multiples of 90, so a clamped real is rejected
  // here and not taken for an angle.
  if (r % 90 != 0) {
    return std::unexpected(error(fmt::format("invalid /Rotate {}: not a multiple of 90", r)));
  }
  std::int64_t normalised = r % 360;
  // The remainder keeps the sign of the dividend: -90 stays -90 and becomes 270 here, while 450 is
  // already 90.
  if (normalised < 0) normalised += 360;
  return static_cast<std::int16_t>(normalised);
}

// An absent entry means 1.0, the PDF default, but an entry that is present and unusable is an
// error and does not fall back to it.
Lookup<double> user_unit_of(const Document& document, const Dictionary& page_dict) {
  const Object* entry = page_dict.get("UserUnit");
  if (entry == nullptr) return 1.0;
  auto resolved = resolve_object(document, *entry);
  if (!resolved) return std::unexpected(fmt::format("cannot resolve /UserUnit: {}", resolved.error().message()));
  auto invalid = [](std::string_view shown) {
    return std::unexpected(fmt::format("invalid /UserUnit {}: must be a number greater than 0", shown));
  };
  auto number = (*resolved)->as_number();
  if (!number) return invalid(object_type_name(**resolved));
  // isnormal turns away zero, subnormal values, infinities and NaN; the second test is left with
  // the negative numbers.
  if (!std::isnormal(*number) || *number <= 0) return invalid(core::text::display(*number));
  return *number;
}

}  // namespace

// Gives a direct object back as a pointer to the argument itself, so the argument must outlive the
// result. Only references go through the document.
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

// Accepts any two opposite corners and returns them ordered, so that x0 < x1 and y0 < y1 hold for
// every rectangle it yields: [612 792 0 0] becomes 0, 0, 612, 792. The array and each of its four
// entries may be references.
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
  // Has to come before the ordering below, because std::min and std::max give no meaningful order
  // with NaN, and an infinite side would pass the area test.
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

// The page's own entry takes precedence, and if it is invalid the call fails without consulting
// the ancestors. An empty result means that neither the page nor an ancestor within the bound has
// the key.
std::expected<std::optional<PageRect>, PdfError> inherited_page_rect(const Document& document, const Dictionary& page,
                                                                     std::string_view label, std::string_view key) {
  const Object* own = page.get(key);
  auto rect =
      own != nullptr ? rect_under(document, *own, "invalid ", key) : inherited_rect(document, parent_of(page), key);
  if (!rect) return std::unexpected(labelled(label, rect.error()));
  return *rect;
}

// Keeps three outcomes apart: no entry (empty), a whole number (not yet checked or normalised),
// and a failure. The ancestor walk relies on this to know when to go on.
std::expected<std::optional<std::int64_t>, PdfError> read_rotate_entry(const Document& document,
                                                                       const Dictionary& dict) {
  const Object* entry = dict.get("Rotate");
  if (entry == nullptr) return std::nullopt;
  auto resolved = resolve_object(document, *entry);
  if (!resolved) return std::unexpected(resolved.error());
  const Object& value = **resolved;
  if (auto integer = value.as_integer()) return *integer;
  // A real counts when it has no fraction: 90.0 is read as 90, 90.5 is refused. Infinity equals
  // its own truncation, so isfinite is needed as well.
  if (auto real = value.as_real(); real && std::isfinite(*real) && std::trunc(*real) == *real) {
    return saturate(*real);
  }
  return std::unexpected(error(fmt::format("invalid /Rotate: {}", object_type_name(value))));
}

// The page's id is passed on so that a /Parent chain leading back to the page stops there; its own
// dictionary has already been found to lack /Rotate.
std::expected<std::int16_t, PdfError> page_rotate(const Document& document, ObjectId page,
                                                  const Dictionary& page_dict) {
  auto own = read_rotate_entry(document, page_dict);
  if (!own) return std::unexpected(own.error());
  if (*own) return normalised_rotate(*own);
  auto inherited = inherited_rotate(document, parent_of(page_dict), page);
  if (!inherited) return std::unexpected(inherited.error());
  return normalised_rotate(*inherited);
}

std::expected<double, PdfError> page_user_unit(const Document& document, const Dictionary& page_dict,
                                               std::string_view label) {
  auto unit = user_unit_of(document, page_dict);
  if (!unit) return std::unexpected(labelled(label, unit.error()));
  return *unit;
}

std::expected<PageBoxes, PdfError> resolve_page_boxes(const Document& document, ObjectId page, std::string_view label) {
  auto page_dict = document.dictionary(page);
  if (!page_dict) {
    return std::unexpected(error(fmt::format("cannot read page dict of {}: {}", label, page_dict.error().text())));
  }
  // A fresh resolver starts with an empty cache, so nothing is shared between calls; for many
  // pages one resolver kept across them saves the repeated walks.
  return PageBoxResolver().resolve(document, **page_dict, [label] { return std::string(label); });
}

// `label` is called only on failure, so building the text costs nothing for pages that resolve.
std::expected<PageBoxes, PdfError> PageBoxResolver::resolve(const Document& document, const Dictionary& dict,
                                                            const std::function<std::string()>& label) {
  const std::optional<ObjectId> parent = parent_of(dict);
  // The cache holds for one /Parent at a time and is dropped when a page names another, so it pays
  // off when siblings come one after another. Its key is the parent's id alone: a resolver must
  // not be carried over to a different document, where the same id may name something else.
  if (!inherited_ || inherited_->parent != parent) inherited_.emplace(Inherited{.parent = parent});
  auto boxes = boxes_of(document, dict);
  if (!boxes) return std::unexpected(labelled(label(), boxes.error()));
  return *boxes;
}

// Needs inherited_ to be set, which resolve does before calling boxes_of. The page's own entry is
// read anew each time and never cached, as it says nothing about the siblings.
PageBoxResolver::Lookup<std::optional<PageRect>> PageBoxResolver::box(const Document& document, const Dictionary& dict,
                                                                      std::size_t key) {
  if (const Object* own = dict.get(kBoxKeys[key])) return rect_under(document, *own, "invalid ", kBoxKeys[key]);
  auto& inherited = inherited_->boxes[key];
  // The cached value has three layers: not looked up yet, looked up with a failure, and looked up
  // with a rectangle or none. Failures and absences are remembered too, so siblings get the same
  // answer without another walk.
  if (!inherited) inherited = inherited_rect(document, inherited_->parent, kBoxKeys[key]);
  return *inherited;
}

PageBoxResolver::Lookup<std::int16_t> PageBoxResolver::rotation(const Document& document, const Dictionary& dict) {
  auto own = read_rotate_entry(document, dict);
  if (!own) return std::unexpected(own.error().message());
  std::optional<std::int64_t> rotate = *own;
  if (!rotate) {
    // Unlike page_rotate's, the walk does not end at the page, and finds the same: after
    // the page it comes back to the page's parent and repeats what it passed.
    if (!inherited_->rotate) {
      auto found = inherited_rotate(document, inherited_->parent, std::nullopt);
      // Stored as text, like the box failures, so that each sibling's message can take its own
      // label.
      inherited_->rotate =
          found ? Lookup<std::optional<std::int64_t>>(*found) : std::unexpected(found.error().message());
    }
    if (!*inherited_->rotate) return std::unexpected(inherited_->rotate->error());
    rotate = **inherited_->rotate;
  }
  auto normalised = normalised_rotate(rotate);
  if (!normalised) return std::unexpected(normalised.error().message());
  return *normalised;
}

// The order of steps matters: /CropBox is clipped to /MediaBox to give the visible area, and trim
// and bleed are then clipped to that. The first failure ends the work, and no partly filled result
// is returned.
PageBoxResolver::Lookup<PageBoxes> PageBoxResolver::boxes_of(const Document& document, const Dictionary& dict) {
  auto media = box(document, dict, kMediaBox);
  if (!media) return std::unexpected(media.error());
  if (!*media) return std::unexpected("no /MediaBox on the page or any ancestor");
  // The box under `key` clipped to `within`; none when no dictionary holds it.
  auto clipped = [&](std::size_t key, const PageRect& within,
                     std::string_view outside) -> Lookup<std::optional<PageRect>> {
    auto rect = box(document, dict, key);
    // Passes on a failure and an absent box alike; the caller tells them apart and supplies the
    // default for the latter.
    if (!rect || !*rect) return rect;
    auto inside = intersect(**rect, within);
    // A box wholly outside its limit is an error, not an absent box, so it does not silently
    // become the default.
    if (!inside) return std::unexpected(fmt::format("/{} does not overlap {}", kBoxKeys[key], outside));
    return inside;
  };
  PageBoxes boxes;
  auto crop = clipped(kCropBox, **media, "/MediaBox");
  if (!crop) return std::unexpected(crop.error());
  // With a media box of 0, 0, 612, 792 and a crop box of 10, 10, 700, 700, the visible area is 10,
  // 10, 612, 700.
  boxes.visible = crop->value_or(**media);
  auto trim = clipped(kTrimBox, boxes.visible, "the visible page");
  if (!trim) return std::unexpected(trim.error());
  boxes.trim = trim->value_or(boxes.visible);
  auto bleed = clipped(kBleedBox, boxes.visible, "the visible page");
  if (!bleed) return std::unexpected(bleed.error());
  // Bleed is widened to contain the trim: trim x 20..100 with bleed x 30..110 gives 20..110. Both
  // are already within the visible area, so the result is too.
  boxes.bleed = *bleed ? enclosing(**bleed, boxes.trim) : boxes.trim;
  auto rotate = rotation(document, dict);
  if (!rotate) return std::unexpected(rotate.error());
  boxes.rotate = *rotate;
  auto user_unit = user_unit_of(document, dict);
  if (!user_unit) return std::unexpected(user_unit.error());
  boxes.user_unit = *user_unit;
  return boxes;
}

}  // namespace folv::pdf
