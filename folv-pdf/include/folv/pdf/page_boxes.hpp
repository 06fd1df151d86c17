// The page rectangles that imposition needs, with rotation and user unit.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "folv/pdf/document.hpp"
#include "folv/pdf/error.hpp"

namespace folv::pdf {

// A rectangle in the page's unrotated default user space; always normalised
// (x0 < x1, y0 < y1) and finite.
struct PageRect {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;

  friend bool operator==(const PageRect&, const PageRect&) = default;
};

// The boxes of one page: trim lies inside bleed, bleed inside visible.
struct PageBoxes {
  PageRect visible;         // the CropBox clipped to the MediaBox, or the MediaBox
  PageRect trim;            // the TrimBox clipped to `visible`, or `visible`
  PageRect bleed;           // the BleedBox clipped to `visible`, grown to hold `trim`; or `trim`
  std::int16_t rotate = 0;  // 0, 90, 180 or 270
  double user_unit = 1;     // finite, greater than 0

  friend bool operator==(const PageBoxes&, const PageBoxes&) = default;
};

// `label` ("page {} of {}") prefixes the messages.
std::expected<PageBoxes, PdfError> resolve_page_boxes(const Document& document, ObjectId page, std::string_view label);

// The boxes of page after page of one document, as a walk of its page tree gives them:
// what the pages of one parent inherit is looked up on their ancestors once for all of
// them in a row, not again for each page.
class PageBoxResolver {
 public:
  // resolve_page_boxes of the page whose dictionary is `dict`; `label` is asked for only
  // when the page fails.
  std::expected<PageBoxes, PdfError> resolve(const Document& document, const Dictionary& dict,
                                             const std::function<std::string()>& label);

 private:
  // A failure here is the text of its message after "{label}: ".
  template <class T>
  using Lookup = std::expected<T, std::string>;

  // What the pages of `parent` inherit, each entry looked up when a page first needs it.
  struct Inherited {
    std::optional<ObjectId> parent;
    // /MediaBox, /CropBox, /TrimBox, /BleedBox.
    std::array<std::optional<Lookup<std::optional<PageRect>>>, 4> boxes;
    std::optional<Lookup<std::optional<std::int64_t>>> rotate;
  };

  Lookup<PageBoxes> boxes_of(const Document& document, const Dictionary& dict);
  // The box of kBoxKeys[key] (page_boxes.cpp) on the page, else inherited.
  Lookup<std::optional<PageRect>> box(const Document& document, const Dictionary& dict, std::size_t key);
  Lookup<std::int16_t> rotation(const Document& document, const Dictionary& dict);

  std::optional<Inherited> inherited_;
};

// `key` on the page, else on its nearest ancestor through /Parent (at most 64 of
// them); none when no dictionary holds it.
std::expected<std::optional<PageRect>, PdfError> inherited_page_rect(const Document& document, const Dictionary& page,
                                                                     std::string_view label, std::string_view key);

// An array of four numbers, read through references; a reversed rectangle is
// normalised.
std::expected<PageRect, PdfError> parse_page_rect(const Document& document, const Object& value);

// The page's /Rotate, inherited, in 0..359.
std::expected<std::int16_t, PdfError> page_rotate(const Document& document, ObjectId page, const Dictionary& page_dict);

// The dictionary's own /Rotate as an integer; a real without fraction counts.
std::expected<std::optional<std::int64_t>, PdfError> read_rotate_entry(const Document& document,
                                                                       const Dictionary& dict);

// The page's own /UserUnit (not inherited), 1 when absent.
std::expected<double, PdfError> page_user_unit(const Document& document, const Dictionary& page_dict,
                                               std::string_view label);

// `object` itself, or the object a top-level reference finally names.
std::expected<const Object*, PdfError> resolve_object(const Document& document, const Object& object);

}  // namespace folv::pdf
