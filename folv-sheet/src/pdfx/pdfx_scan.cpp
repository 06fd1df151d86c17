/*
 * Finds what keeps a page from being written as PDF/X: RGB colour, transparency, fonts without an
 * embedded file, and streams that do not decode. For each page a PageScan walks the resources with
 * an explicit stack and gathers findings, while unreadable objects end the scan with an error.
 * PdfxPageScanner takes one page at a time, PdfxPageRecord keeps results under a lock, and
 * scan_source_for_pdfx goes through a whole document, using recorded pages where it can and
 * turning findings into issues. Memory carried between pages is keyed by object address, so it
 * must be dropped when the document releases its objects.
 */
#include "folv/sheet/pdfx/pdfx_scan.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "folv/pdf/source.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "folv/sheet/pages/xobject.hpp"
#include "pdfx/rgb_content.hpp"

namespace folv::sheet {

// What the scan of one document keeps from page to page: the streams found to decode
// and what each content stream draws in RGB, so that a shared image or form is
// decoded once.
struct PdfxPageScanner::Memory {
  // Holds streams that passed check_stream_decodes; a failure is not recorded, since it ends the
  // page's scan.
  std::unordered_set<const pdf::Stream*> decodes;
  // Keyed by address like `decodes`, so an entry means something just as long as its document
  // keeps the object loaded.
  std::map<const pdf::Stream*, ContentRgb> draws_rgb;
};

namespace {

using core::CoreError;

template <class T>
using Result = std::expected<T, CoreError>;

std::unexpected<CoreError> fail(std::string text) { return std::unexpected(CoreError::pdf(std::move(text))); }

// Keeps valid UTF-8 unchanged and puts one U+FFFD for each sequence U8_NEXT rejects, so names from
// the file can go into messages.
std::string lossy_text(std::string_view bytes) {
  std::string text;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes.data(), i, bytes.size(), c);
    text += c < 0 ? std::string_view("\xEF\xBF\xBD") : bytes.substr(start, i - start);
  }
  return text;
}

std::string id_text(pdf::ObjectId id) { return fmt::format("({}, {})", id.number, id.generation); }

std::string_view type_name(const pdf::Object& object) { return pdf::object_type_name(object); }

// ---- Reading objects ----------------------------------------------------------------

Result<const pdf::Object*> resolve_object(const pdf::Document& doc, const pdf::Object& object, std::string_view label) {
  auto resolved = doc.resolve(object);
  if (!resolved) return fail(fmt::format("cannot read {}: {}", label, resolved.error().text()));
  return resolved->object;
}

Result<const pdf::Dictionary*> resolve_dictionary(const pdf::Document& doc, const pdf::Object& object,
                                                  std::string_view label) {
  auto resolved = resolve_object(doc, object, label);
  if (!resolved) return std::unexpected(resolved.error());
  const pdf::Dictionary* dict = (*resolved)->as_dictionary();
  if (dict == nullptr) return fail(fmt::format("{} is a {}, expected a dictionary", label, type_name(**resolved)));
  return dict;
}

// A name entry as text; none when absent or not a name.
std::optional<std::string> name_entry(const pdf::Dictionary& dict, std::string_view key) {
  const pdf::Object* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  if (auto name = value->as_name()) return lossy_text(*name);
  return std::nullopt;
}

// ---- Content streams ----------------------------------------------------------------

Result<std::string> page_content(const pdf::Document& doc, const pdf::Dictionary& page) {
  std::string buffer;
  const pdf::Object* contents = page.get("Contents");
  if (contents == nullptr) return buffer;
  if (auto joined = page_contents(doc, *contents, buffer); !joined) return std::unexpected(joined.error());
  return buffer;
}

// ---- Colour spaces ------------------------------------------------------------------

constexpr int kMaxColourSpaceSteps = 8;

// How a colour space stands to PDF/X-1a: RGB (Lab and three-channel profiles count),
// or a spot space whose alternate is RGB, which a printer without the colorant uses.
enum class SpaceRgb { No, Rgb, Alternate };

// Follows references, Indexed bases and spot alternates in a loop until a space settles the
// answer. Names and array families it does not recognise give No; a broken structure, such as an
// Indexed space without a base, gives an error.
Result<SpaceRgb> colour_space_rgb(const pdf::Document& doc, const pdf::Object& start) {
  const pdf::Object* value = &start;
  bool alternate = false;
  auto found = [&](bool rgb) { return !rgb ? SpaceRgb::No : alternate ? SpaceRgb::Alternate : SpaceRgb::Rgb; };
  for (int step = 0;; ++step) {
    // References count as steps too, so nine rounds are the limit and a space that refers back to
    // itself ends in an error instead of an endless loop. A reference to an Indexed array with a
    // named base takes three.
    if (step >= kMaxColourSpaceSteps + 1) {
      return fail(fmt::format("colour space nesting deeper than {} levels", kMaxColourSpaceSteps));
    }
    if (auto id = value->as_reference()) {
      auto object = doc.get(*id);
      if (!object) return fail(fmt::format("cannot read colour space {}: {}", id_text(*id), object.error().text()));
      value = *object;
      continue;
    }
    if (auto name = value->as_name()) return found(*name == "DeviceRGB" || *name == "CalRGB" || *name == "Lab");
    const pdf::Array* array = value->as_array();
    if (array == nullptr || array->empty()) return SpaceRgb::No;
    auto family = (*array)[0].as_name();
    if (!family) return SpaceRgb::No;
    if (*family == "Lab" || *family == "CalRGB") return found(true);
    // An Indexed space is judged by its base: one over DeviceRGB gives Rgb. /I is the short name
    // used in inline images.
    if (*family == "Indexed" || *family == "I") {
      if (array->size() < 2) return fail("Indexed colour space has no base");
      value = &(*array)[1];
      continue;
    }
    if (*family == "Separation" || *family == "DeviceN") {
      if (array->size() < 3) return fail(fmt::format("{} colour space has no alternate space", lossy_text(*family)));
      // Stays set for the rest of the loop, so what is found below is reported as an alternate: a
      // Separation over DeviceRGB gives Alternate, one over DeviceCMYK gives No.
      alternate = true;
      value = &(*array)[2];
      continue;
    }
    if (*family != "ICCBased") return SpaceRgb::No;
    if (array->size() < 2) return fail("ICCBased colour space has no profile");
    const pdf::Object* profile = &(*array)[1];
    if (auto id = profile->as_reference()) {
      auto object = doc.get(*id);
      if (!object) return fail(fmt::format("cannot read ICC profile {}: {}", id_text(*id), object.error().text()));
      profile = *object;
    }
    const pdf::Stream* stream = profile->as_stream();
    if (stream == nullptr) return fail("ICCBased colour space profile is not a stream");
    const pdf::Object* n = stream->dict.get("N");
    if (n == nullptr) return fail("ICCBased profile has no usable /N: the /N entry is missing");
    auto components = n->as_integer();
    if (!components) return fail(fmt::format("ICCBased profile has no usable /N: /N is a {}", type_name(*n)));
    // 1 is grey and 4 is CMYK; another count, 3 above all, is taken as RGB.
    return found(*components != 1 && *components != 4);
  }
}

// ---- The walk of one page -----------------------------------------------------------

constexpr std::array<std::string_view, 9> kStandardFilters = {"ASCIIHexDecode", "ASCII85Decode",   "LZWDecode",
                                                              "FlateDecode",    "RunLengthDecode", "CCITTFaxDecode",
                                                              "JBIG2Decode",    "DCTDecode",       "JPXDecode"};
// One of these in an image's filter list ends the check before any decoding; check_stream_filters
// then tests the names alone.
constexpr std::array<std::string_view, 4> kImageCodecs = {"CCITTFaxDecode", "JBIG2Decode", "DCTDecode", "JPXDecode"};

bool listed(std::string_view name, const auto& table) {
  for (std::string_view entry : table) {
    if (entry == name) return true;
  }
  return false;
}

// The work items of the walk hold pointers into the document, so its objects must stay loaded
// until the page is done.
struct ResourcesNode {
  const pdf::Dictionary* dict;
  std::string owner;  // the label of what holds them; empty for the page's own
};
struct Category {
  const pdf::Dictionary* resources;
  std::string_view key;
};
// `category` views a string literal and `name` is already valid UTF-8 for messages; `value` may be
// a reference still to be resolved.
struct Entry {
  std::string_view category;
  std::string name;
  const pdf::Object* value;
};
// Something that may have its own /Resources: a form, a pattern, a Type 3 font or a soft-mask
// group. The label goes into later messages.
struct ResourceOwner {
  const pdf::Dictionary* dict;
  std::string label;
};
using ScanItem = std::variant<ResourcesNode, Category, Entry, ResourceOwner>;

using ScanMemory = PdfxPageScanner::Memory;

// add_issues compares a finding with this text to recognise it, so both places must use the
// constant.
constexpr std::string_view kPageContent = "the page content";

// The walk of one page. Each resources dictionary, category dictionary and resource
// is taken once, known by its place in the document (which also names a direct
// object), so cycles end and shared resources cost one walk.
class PageScan {
 public:
  // `seek_rgb` asks for the RGB test: colour spaces of every resources dictionary, image
  // and shading reached, and the content of every form and tiling pattern.
  // The streams `decoded` names are known to decode.
  PageScan(const pdf::Document& doc, bool seek_rgb, ScanMemory& memory, const std::set<pdf::ObjectId>& decoded)
      : doc_(doc), seek_rgb_(seek_rgb), memory_(memory), decoded_(decoded) {}

  // Takes items last in, first out, which makes the walk depth-first: what an item pushes is
  // finished before its later siblings. The first error stops the walk.
  Result<void> run(const pdf::Dictionary& resources) {
    stack_.push_back(ResourcesNode{&resources, {}});
    while (!stack_.empty()) {
      // Moved out before the visit, because take() may grow the stack and so move its elements.
      ScanItem item = std::move(stack_.back());
      stack_.pop_back();
      if (auto done = std::visit([&](auto& it) { return take(it); }, item); !done) return done;
    }
    return {};
  }

  bool transparency() const { return transparency_; }
  // Every object found drawing in RGB, in the order found.
  const std::vector<std::string>& rgb() const { return rgb_; }

  // Reads the page's own content for RGB operators and inline images.
  Result<void> scan_content(std::string_view content) {
    if (!seek_rgb_) return {};
    auto found = content_rgb(content);
    if (!found) return std::unexpected(found.error());
    add_content_findings(*found, kPageContent);
    return {};
  }
  const std::vector<std::string>& unembedded_fonts() const { return unembedded_; }

 private:
  // Puts `items` on the stack so that the first is taken next.
  void push_all(std::vector<ScanItem> items) {
    // Pushed in reverse, since the back of the stack is taken next: A, B, C go in as C, B, A.
    for (auto it = items.rbegin(); it != items.rend(); ++it) stack_.push_back(std::move(*it));
  }

  // False when the object the value names was already taken up on this page; a value
  // that does not resolve is left to fail where it is read.
  bool first_visit(const pdf::Object& value) {
    // The resolved address is the key: two references to one object count once, while equal direct
    // objects in different places count separately.
    auto resolved = doc_.resolve(value);
    return !resolved || resources_taken_.insert(resolved->object).second;
  }

  void add_rgb(std::string place) {
    // The set takes a copy before the string is moved into the list; a place found twice is listed
    // once, in the position of the first find.
    if (rgb_seen_.insert(place).second) rgb_.push_back(std::move(place));
  }

  // Notes the place when its space fails the test.
  Result<void> check_space(const pdf::Object& space, const std::string& place) {
    auto rgb = colour_space_rgb(doc_, space);
    if (!rgb) return std::unexpected(rgb.error());
    if (*rgb == SpaceRgb::Alternate) {
      add_rgb(place + " (a spot colour with an RGB alternate)");
    } else if (*rgb == SpaceRgb::Rgb) {
      add_rgb(place);
    }
    return {};
  }

  void add_content_findings(const ContentRgb& found, std::string_view content_label) {
    if (found.operators) add_rgb(std::string(content_label));
    if (found.inline_images) add_rgb(fmt::format("an inline image in {}", content_label));
  }

  Result<void> take(const ResourcesNode& node) {
    // A dictionary shared by several owners is walked under the first one's label alone, so
    // findings name that owner.
    if (!dictionaries_taken_.insert(node.dict).second) return {};
    if (seek_rgb_) {
      if (auto found = resources_use_rgb(node); !found) return found;
    }
    // The order here is the order of the walk and thereby of errors and findings: graphics states
    // with their soft masks come before XObjects, fonts last.
    push_all({Category{node.dict, "ExtGState"}, Category{node.dict, "XObject"}, Category{node.dict, "Pattern"},
              Category{node.dict, "Shading"}, Category{node.dict, "Font"}});
    return {};
  }

  Result<void> take(const Category& category) {
    const pdf::Object* value = category.resources->get(category.key);
    if (value == nullptr) return {};
    auto dict = resolve_dictionary(doc_, *value, fmt::format("/{}", category.key));
    if (!dict) return std::unexpected(dict.error());
    // Two resources dictionaries may differ and still share one category dictionary, which is then
    // walked once.
    if (!categories_taken_.insert(*dict).second) return {};
    std::vector<ScanItem> items;
    for (const auto& entry : **dict) items.push_back(Entry{category.key, lossy_text(entry.key), &entry.value});
    push_all(std::move(items));
    return {};
  }

  Result<void> take(const Entry& entry) {
    // Graphics states skip first_visit: testing one again can but set the same flag, and
    // take_smask_group guards the group itself.
    if (entry.category == "ExtGState") {
      const std::string label = fmt::format("ExtGState /{}", entry.name);
      auto dict = resolve_dictionary(doc_, *entry.value, label);
      if (!dict) return std::unexpected(dict.error());
      return detect_transparency(**dict, label);
    }
    // The set is shared with soft-mask groups, so an object reached both as a group and as an
    // XObject is taken up once.
    if (!first_visit(*entry.value)) return {};
    if (entry.category == "XObject") return take_xobject(entry);
    if (entry.category == "Pattern") return take_pattern(entry);
    if (entry.category == "Shading") return take_shading(entry);
    return take_font(entry);
  }

  Result<void> take(const ResourceOwner& owner) {
    const pdf::Object* resources = owner.dict->get("Resources");
    if (resources == nullptr) return {};
    auto dict = resolve_dictionary(doc_, *resources, fmt::format("/Resources of {}", owner.label));
    if (!dict) return std::unexpected(dict.error());
    stack_.push_back(ResourcesNode{*dict, owner.label});
    return {};
  }

  Result<void> resources_use_rgb(const ResourcesNode& node) {
    const pdf::Object* spaces = node.dict->get("ColorSpace");
    if (spaces == nullptr) return {};
    auto dict = resolve_dictionary(doc_, *spaces, "/ColorSpace");
    if (!dict) return std::unexpected(dict.error());
    for (const auto& entry : **dict) {
      std::string place = fmt::format("/ColorSpace /{}", lossy_text(entry.key));
      // Gives, for instance, "/ColorSpace /CS0 of XObject /Fm1"; the page's own resources have no
      // owner and end after the name.
      if (!node.owner.empty()) place += " of " + node.owner;
      if (auto checked = check_space(entry.value, place); !checked) return checked;
    }
    return {};
  }

  // A shading's own colour space; a shading stream's data is not read.
  Result<void> check_shading(const pdf::Object& value, const std::string& place) {
    auto object = resolve_object(doc_, value, place);
    if (!object) return std::unexpected(object.error());
    // A shading is a dictionary or a stream, depending on its type, and /ColorSpace is read from
    // either.
    const pdf::Dictionary* dict = (*object)->as_dictionary();
    if (const pdf::Stream* stream = (*object)->as_stream()) dict = &stream->dict;
    if (dict == nullptr) return fail(fmt::format("{} is a {}, expected a shading", place, type_name(**object)));
    const pdf::Object* space = dict->get("ColorSpace");
    if (space == nullptr) return fail(fmt::format("{} has no /ColorSpace", place));
    return check_space(*space, place);
  }

  Result<void> take_shading(const Entry& entry) {
    if (!seek_rgb_) return {};
    return check_shading(*entry.value, with_id(fmt::format("shading /{}", entry.name), *entry.value));
  }

  // What a content stream paints in RGB, read once for the whole document.
  Result<ContentRgb> read_content(const pdf::Stream& stream, std::string_view label) {
    // A stream found here skips decoding and parsing; an error is returned without an entry, so a
    // later call would try again.
    auto known = memory_.draws_rgb.find(&stream);
    if (known == memory_.draws_rgb.end()) {
      auto decoded = pdf::decode_stream(doc_, stream);
      if (!decoded) return fail(fmt::format("{}: the stream cannot be decoded: {}", label, decoded.error().message()));
      auto rgb = content_rgb(**decoded);
      if (!rgb) return std::unexpected(rgb.error());
      known = memory_.draws_rgb.emplace(&stream, *rgb).first;
    }
    return known->second;
  }

  // Parses the content of a form or tiling pattern for RGB operators and inline images.
  Result<void> stream_uses_rgb(const pdf::Stream& stream, std::string_view label) {
    auto read = read_content(stream, label);
    if (!read) return std::unexpected(read.error());
    add_content_findings(*read, fmt::format("the content of {}", label));
    return {};
  }

  // The glyph procedures of a Type 3 font, as one object.
  Result<void> glyphs_use_rgb(const pdf::Dictionary& font, const std::string& label) {
    const pdf::Object* procs = font.get("CharProcs");
    if (procs == nullptr) return {};
    auto dict = resolve_dictionary(doc_, *procs, fmt::format("CharProcs of {}", label));
    if (!dict) return std::unexpected(dict.error());
    // Findings are merged, so a font with hundreds of RGB glyphs gives at most one entry for
    // operators and one for inline images. The loop goes on after the first hit, and a broken
    // glyph therefore still fails the scan.
    ContentRgb all;
    for (const auto& entry : **dict) {
      const std::string glyph = fmt::format("glyph /{} of {}", lossy_text(entry.key), label);
      auto object = resolve_object(doc_, entry.value, glyph);
      if (!object) return std::unexpected(object.error());
      const pdf::Stream* stream = (*object)->as_stream();
      if (stream == nullptr) return fail(fmt::format("{} is a {}, expected a stream", glyph, type_name(**object)));
      auto read = read_content(*stream, glyph);
      if (!read) return std::unexpected(read.error());
      all.operators = all.operators || read->operators;
      all.inline_images = all.inline_images || read->inline_images;
    }
    add_content_findings(all, fmt::format("the glyphs of {}", label));
    return {};
  }

  // Adds the object number when the value is a reference: "form XObject /Fm1" becomes "form
  // XObject /Fm1 (12, 0)". This keeps resources of the same name in different forms apart in
  // rgb_seen_.
  static std::string with_id(std::string label, const pdf::Object& value) {
    if (auto id = value.as_reference()) label += " " + id_text(*id);
    return label;
  }

  Result<void> take_xobject(const Entry& entry) {
    const std::string label = fmt::format("XObject /{}", entry.name);
    auto object = resolve_object(doc_, *entry.value, label);
    if (!object) return std::unexpected(object.error());
    const pdf::Stream* stream = (*object)->as_stream();
    if (stream == nullptr) return fail(fmt::format("{} is a {}, expected a stream", label, type_name(**object)));
    const std::optional<std::string> subtype = name_entry(stream->dict, "Subtype");
    // A missing or non-name /Subtype compares unequal to both texts, and such an XObject passes
    // without further checks.
    if (subtype == "Image") {
      if (auto checked = check_stream_filters(*stream, true, fmt::format("{} (image XObject)", label)); !checked) {
        return checked;
      }
      // The key's presence is enough; the mask itself is not read here.
      if (stream->dict.contains("SMask")) transparency_ = true;
      const pdf::Object* space = stream->dict.get("ColorSpace");
      if (space != nullptr && seek_rgb_) {
        if (auto checked = check_space(*space, with_id(fmt::format("image {}", label), *entry.value)); !checked) {
          return checked;
        }
      }
    } else if (subtype == "Form") {
      // `decoded_` names streams by object id, so a direct form, or one not in the set, is checked
      // here.
      const auto id = entry.value->as_reference();
      if (!id || !decoded_.contains(*id)) {
        if (auto checked = check_stream_filters(*stream, false, fmt::format("{} (form XObject)", label)); !checked) {
          return checked;
        }
      }
      if (seek_rgb_) {
        if (auto found = stream_uses_rgb(*stream, with_id(fmt::format("form {}", label), *entry.value)); !found) {
          return found;
        }
      }
      // Goes on top of the stack, so the form's own resources are walked before the next entry of
      // this category.
      stack_.push_back(ResourceOwner{&stream->dict, label});
    }
    return {};
  }

  Result<void> take_pattern(const Entry& entry) {
    const std::string label = fmt::format("Pattern /{}", entry.name);
    auto object = resolve_object(doc_, *entry.value, label);
    if (!object) return std::unexpected(object.error());
    const pdf::Dictionary* dict = (*object)->as_dictionary();
    if (const pdf::Stream* stream = (*object)->as_stream()) dict = &stream->dict;
    if (dict == nullptr) return fail(fmt::format("{} is a {}, expected a pattern", label, type_name(**object)));
    // A tiling pattern is a stream with content to parse; a shading pattern is a plain dictionary
    // with /Shading, handled below.
    if (const pdf::Stream* stream = (*object)->as_stream(); stream != nullptr && seek_rgb_) {
      if (auto found = stream_uses_rgb(*stream, with_id(label, *entry.value)); !found) return found;
    }
    if (const pdf::Object* shading = dict->get("Shading"); shading != nullptr && seek_rgb_) {
      const std::string place = fmt::format("the shading of {}", with_id(label, *entry.value));
      if (auto checked = check_shading(*shading, place); !checked) return checked;
    }
    // The soft-mask group found in the pattern's graphics state is produced before the
    // pattern's own resources, so it is taken first: the pattern goes beneath it.
    const std::size_t produced_from = stack_.size();
    if (const pdf::Object* state = dict->get("ExtGState")) {
      const std::string state_label = fmt::format("ExtGState of {}", label);
      auto resolved = resolve_dictionary(doc_, *state, state_label);
      if (!resolved) return std::unexpected(resolved.error());
      if (auto detected = detect_transparency(**resolved, state_label); !detected) return detected;
    }
    // With four items on the stack before, the mask group lands at index 4 and the insert at 4
    // moves it to 5, where it is popped first. Without a group the insert is a plain push.
    stack_.insert(stack_.begin() + static_cast<std::ptrdiff_t>(produced_from), ResourceOwner{dict, label});
    return {};
  }

  Result<void> take_font(const Entry& entry) {
    const std::string& resource = entry.name;
    auto dict = resolve_dictionary(doc_, *entry.value, fmt::format("font /{}", resource));
    if (!dict) return std::unexpected(dict.error());
    // An unembedded font is reported under its /BaseFont; the resource name stands in when there
    // is none.
    const std::string font_name = name_entry(**dict, "BaseFont").value_or(resource);
    const std::optional<std::string> subtype = name_entry(**dict, "Subtype");
    if (subtype == "Type3") {
      const std::string label = fmt::format("Type3 font /{}", resource);
      if (seek_rgb_) {
        if (auto found = glyphs_use_rgb(**dict, with_id(label, *entry.value)); !found) return found;
      }
      // A Type 3 font's glyphs are streams in the font itself, so there is no font file to look
      // for; its own /Resources are walked like a form's.
      stack_.push_back(ResourceOwner{*dict, label});
      return {};
    }
    // A missing /Subtype comes here too and is tested as a simple font.
    if (subtype != "Type0") return check_font_embedded(**dict, font_name, resource);
    const pdf::Object* descendants = (*dict)->get("DescendantFonts");
    if (descendants == nullptr) return fail(fmt::format("Type0 font /{} has no /DescendantFonts", resource));
    auto list = resolve_object(doc_, *descendants, fmt::format("DescendantFonts of /{}", resource));
    if (!list) return std::unexpected(list.error());
    const pdf::Array* array = (*list)->as_array();
    if (array == nullptr) return fail(fmt::format("DescendantFonts of /{} is not an array", resource));
    if (array->empty()) return fail(fmt::format("Type0 font /{} has an empty /DescendantFonts", resource));
    // The font file hangs on the descendant, but the report uses the Type0 font's name.
    for (const pdf::Object& element : *array) {
      auto descendant = resolve_dictionary(doc_, element, fmt::format("descendant font of /{}", resource));
      if (!descendant) return std::unexpected(descendant.error());
      if (auto checked = check_font_embedded(**descendant, font_name, resource); !checked) return checked;
    }
    return {};
  }

  Result<void> check_font_embedded(const pdf::Dictionary& font, const std::string& font_name,
                                   std::string_view resource) {
    bool embedded = false;
    if (const pdf::Object* descriptor_value = font.get("FontDescriptor")) {
      auto descriptor = resolve_dictionary(doc_, *descriptor_value, fmt::format("FontDescriptor of /{}", resource));
      if (!descriptor) return std::unexpected(descriptor.error());
      // Tries the three keys even after a hit, so an unreadable file under a later key still fails
      // the scan. An empty stream does not count as embedded.
      for (std::string_view key : {"FontFile", "FontFile2", "FontFile3"}) {
        const pdf::Object* file = (*descriptor)->get(key);
        if (file == nullptr) continue;
        auto resolved = resolve_object(doc_, *file, fmt::format("{} of font /{}", key, resource));
        if (!resolved) return std::unexpected(resolved.error());
        const pdf::Stream* stream = (*resolved)->as_stream();
        if (stream != nullptr && !stream->bytes().empty()) embedded = true;
      }
    }
    // Being unembedded is a finding, not an error. Fonts without a /FontDescriptor end here as
    // well, and the same name can be added by several font objects.
    if (!embedded) unembedded_.push_back(font_name);
    return {};
  }

  // Reads the soft mask, both alphas and the blend mode. It sets transparency_ and never clears
  // it, so one state is enough to mark the page. A wrong type is an error for alpha and blend
  // mode, while a soft mask of unexpected type counts as transparency.
  Result<void> detect_transparency(const pdf::Dictionary& state, std::string_view label) {
    if (const pdf::Object* smask = state.get("SMask")) {
      auto resolved = resolve_object(doc_, *smask, fmt::format("SMask of {}", label));
      if (!resolved) return std::unexpected(resolved.error());
      if (auto name = (*resolved)->as_name()) {
        if (*name != "None") transparency_ = true;
      } else if (const pdf::Dictionary* mask = (*resolved)->as_dictionary()) {
        // The flag is set before the group is read; the group is still walked, because the fonts
        // in its resources matter as well.
        transparency_ = true;
        if (auto group = take_smask_group(*mask, label); !group) return group;
      } else {
        transparency_ = true;
      }
    }
    for (std::string_view key : {"ca", "CA"}) {
      const pdf::Object* alpha = state.get(key);
      if (alpha == nullptr) continue;
      const std::string alpha_label = fmt::format("/{} of {}", key, label);
      auto resolved = resolve_object(doc_, *alpha, alpha_label);
      if (!resolved) return std::unexpected(resolved.error());
      const pdf::Object& value = **resolved;
      // The kind is tested first, because the dereference of as_number() below needs a number.
      if (value.kind() != pdf::ObjectKind::Integer && value.kind() != pdf::ObjectKind::Real) {
        return fail(fmt::format("{} is not a number", alpha_label));
      }
      if (*value.as_number() < 1) transparency_ = true;
    }
    if (const pdf::Object* blend = state.get("BM")) {
      auto resolved = resolve_object(doc_, *blend, fmt::format("BM of {}", label));
      if (!resolved) return std::unexpected(resolved.error());
      std::optional<std::string_view> mode = (*resolved)->as_name();
      if (const pdf::Array* modes = (*resolved)->as_array()) {
        // The first name in the array decides: [/Normal /Multiply] counts as Normal. An array
        // without names leaves `mode` empty, which counts as no blending.
        for (const pdf::Object& element : *modes) {
          if ((mode = element.as_name())) break;
        }
      } else if (!mode) {
        return fail(fmt::format("/BM of {} is a {}, expected a name or an array", label, type_name(**resolved)));
      }
      if (mode && *mode != "Normal" && *mode != "Compatible") transparency_ = true;
    }
    return {};
  }

  Result<void> take_smask_group(const pdf::Dictionary& mask, std::string_view label) {
    const pdf::Object* group = mask.get("G");
    // A group seen before, here or as an XObject, is skipped; this ends masks whose group uses the
    // same graphics state again.
    if (group == nullptr || !first_visit(*group)) return {};
    const std::string group_label = fmt::format("SMask group of {}", label);
    auto resolved = resolve_object(doc_, *group, group_label);
    if (!resolved) return std::unexpected(resolved.error());
    const pdf::Stream* stream = (*resolved)->as_stream();
    if (stream == nullptr) return fail(fmt::format("{} is not a stream", group_label));
    if (auto checked = check_stream_filters(*stream, false, fmt::format("{} (form XObject)", group_label)); !checked) {
      return checked;
    }
    stack_.push_back(ResourceOwner{&stream->dict, group_label});
    return {};
  }

  Result<std::string> filter_name(const pdf::Object& value, std::string_view label) {
    auto resolved = resolve_object(doc_, value, label);
    if (!resolved) return std::unexpected(resolved.error());
    auto name = (*resolved)->as_name();
    if (!name) return fail(fmt::format("{}: /Filter entry is a {}, expected a name", label, type_name(**resolved)));
    return lossy_text(*name);
  }

  // Reads the /Filter names, then makes sure the stream decodes. `check_names` is set for images,
  // where an unknown filter is named in the error and an image codec is let through without
  // decoding.
  Result<void> check_stream_filters(const pdf::Stream& stream, bool check_names, std::string_view label) {
    std::vector<std::string> names;
    if (const pdf::Object* filter = stream.dict.get("Filter")) {
      auto resolved = resolve_object(doc_, *filter, label);
      if (!resolved) return std::unexpected(resolved.error());
      std::vector<const pdf::Object*> values;
      if (const pdf::Array* array = (*resolved)->as_array()) {
        for (const pdf::Object& element : *array) values.push_back(&element);
      } else if (!(*resolved)->is_null()) {
        values.push_back(*resolved);
      }
      for (const pdf::Object* value : values) {
        auto name = filter_name(*value, label);
        if (!name) return std::unexpected(name.error());
        names.push_back(std::move(*name));
      }
    }
    if (check_names && !names.empty()) {
      bool codec = false;
      // The loop runs to its end before the codec shortcut, so [/DCTDecode /Foo] fails for /Foo
      // although a codec was found first.
      for (const std::string& name : names) {
        if (!listed(name, kStandardFilters)) return fail(fmt::format("{}: unknown stream filter {}", label, name));
        codec = codec || listed(name, kImageCodecs);
      }
      if (codec) return {};
    }
    if (memory_.decodes.contains(&stream)) return {};
    if (auto decoded = pdf::check_stream_decodes(doc_, stream); !decoded) {
      return fail(fmt::format("{}: the stream cannot be decoded: {}", label, decoded.error().message()));
    }
    // Recorded after success, so that further pages using the stream skip the decoding.
    memory_.decodes.insert(&stream);
    return {};
  }

  const pdf::Document& doc_;
  bool seek_rgb_;
  std::vector<std::string> rgb_;
  std::unordered_set<std::string> rgb_seen_;
  // Belongs to the caller and is shared by successive pages, unlike the sets below, which start
  // empty for each page.
  ScanMemory& memory_;
  const std::set<pdf::ObjectId>& decoded_;
  std::vector<ScanItem> stack_;
  std::unordered_set<const pdf::Object*> resources_taken_;
  std::unordered_set<const pdf::Dictionary*> dictionaries_taken_;
  std::unordered_set<const pdf::Dictionary*> categories_taken_;
  bool transparency_ = false;
  std::vector<std::string> unembedded_;
};

// The page's /Resources, or its nearest ancestor's (at most 63 ancestors).
Result<const pdf::Dictionary*> find_page_resources(const pdf::Document& doc, const pdf::Dictionary& page) {
  const pdf::Dictionary* node = &page;
  for (int ancestors = 0;; ++ancestors) {
    // The nearest /Resources wins whole; entries of ancestors are not merged in.
    if (const pdf::Object* resources = node->get("Resources")) return resolve_dictionary(doc, *resources, "/Resources");
    // Null means the page has no resources, which is not an error. The limit also ends a /Parent
    // chain that loops.
    if (ancestors == 63) return nullptr;
    const pdf::Object* parent = node->get("Parent");
    auto id = parent ? parent->as_reference() : std::nullopt;
    if (!id) return nullptr;
    auto next = doc.dictionary(*id);
    if (!next) return fail(fmt::format("cannot read page-tree ancestor {}: {}", id_text(*id), next.error().text()));
    node = *next;
  }
}

// The page's content is read before the resources are walked, so "the page content" comes first in
// the list of RGB places.
Result<PdfxPageFindings> scan_page(const pdf::Document& doc, const pdf::Dictionary& page, bool x1a, bool check_rgb,
                                   ScanMemory& memory, const std::set<pdf::ObjectId>& decoded = {}) {
  auto resources = find_page_resources(doc, page);
  if (!resources) return std::unexpected(resources.error());
  PageScan scan(doc, x1a && check_rgb, memory, decoded);
  if (x1a && check_rgb) {
    auto content = page_content(doc, page);
    if (!content) return std::unexpected(content.error());
    if (auto found = scan.scan_content(*content); !found) return std::unexpected(found.error());
  }
  if (*resources != nullptr) {
    if (auto walked = scan.run(**resources); !walked) return std::unexpected(walked.error());
  }
  // The walk notes transparency for each flavour; it is passed on for PDF/X-1a alone.
  return PdfxPageFindings{scan.rgb(), x1a && scan.transparency(), scan.unembedded_fonts()};
}

// The longest font name a count of pages names in full.
constexpr std::size_t kMaxCountedName = 200;

void add_issues(PdfxFindings& issues, const PdfxPageFindings& findings, std::uint32_t n, std::string_view display) {
  if (!findings.rgb.empty()) {
    // Operators of the page's own content alone keep the short form.
    const bool page_only = findings.rgb.size() == 1 && findings.rgb[0] == kPageContent;
    // Several places give, for instance, " in the page content, image XObject /Im1 (12, 0)".
    const std::string where = page_only ? std::string() : fmt::format(" in {}", fmt::join(findings.rgb, ", "));
    issues.add({fmt::format("{} page {}: contains RGB colour content{}. PDF/X-1a requires CMYK and spot "
                            "colours only.",
                            display, n, where),
                n, plan::ValidationIssueKind::RgbColour},
               true, "pages with RGB colour content");
  }
  if (findings.transparency) {
    issues.add({fmt::format("{} page {}: contains transparency (soft mask / blend mode). PDF/X-1a does not "
                            "permit transparency.",
                            display, n),
                n, plan::ValidationIssueKind::Transparency},
               true, "pages with transparency");
  }
  // One issue per entry, so a page can add several. The message has the whole font name, while the
  // text for counting is cut to 200 bytes, ellipsis included.
  for (const std::string& font : findings.unembedded_fonts) {
    issues.add({fmt::format("{} page {}: font \"{}\" is not embedded: its font file is missing or not a "
                            "stream with content. PDF/X requires all fonts to be embedded.",
                            display, n, font),
                n, std::nullopt},
               true, fmt::format("pages with font \"{}\" not embedded", cut_text(font, kMaxCountedName)));
  }
}

}  // namespace

PdfxPageScanner::PdfxPageScanner(core::PdfFlavour flavour, bool check_rgb)
    : flavour_(flavour), check_rgb_(check_rgb), memory_(std::make_unique<Memory>()) {}

// Defined here, where Memory is complete, as destroying the object it points to needs the full
// type.
PdfxPageScanner::~PdfxPageScanner() = default;
// A moved-from scanner has no memory left, so neither scan nor forget may be called on it until it
// is assigned again.
PdfxPageScanner::PdfxPageScanner(PdfxPageScanner&&) noexcept = default;
PdfxPageScanner& PdfxPageScanner::operator=(PdfxPageScanner&&) noexcept = default;

// Keeps memory_ from call to call. Since that is keyed by address, the caller must call forget()
// once the document has released its objects; a new object at an old address would otherwise pass
// as known.
std::expected<PdfxPageFindings, core::CoreError> PdfxPageScanner::scan(const pdf::Document& doc, pdf::ObjectId page,
                                                                      const std::set<pdf::ObjectId>& decoded) {
  auto dict = doc.dictionary(page);
  if (!dict) return fail(fmt::format("cannot read page object {}: {}", id_text(page), dict.error().text()));
  return scan_page(doc, **dict, flavour_ == core::PdfFlavour::PdfX1a, check_rgb_, *memory_, decoded);
}

void PdfxPageScanner::forget() { *memory_ = Memory{}; }

void PdfxPageRecord::add(const std::filesystem::path& path, bool check_rgb, std::uint32_t page, Scan scan) {
  // Failures are notable as well as pages with findings; other pages cost one flag in `scanned`.
  const bool notable = !scan || !scan->empty();
  std::lock_guard lock(mutex_);
  File& file = files_[{path.native(), check_rgb}];
  // Grows at least to twice the size, so pages added in order do not resize each time: with 4
  // flags, page 4 gives 8 and page 20 gives 21.
  if (page >= file.scanned.size()) file.scanned.resize(std::max<std::size_t>(page + 1, 2 * file.scanned.size()));
  file.scanned[page] = true;
  if (!notable) return;
  file.notable.insert_or_assign(page, std::move(scan));
  // Set for findings as well as errors, and after the entry is stored. The release order lets a
  // reader that loads the flag with acquire see what was written before it.
  failed_.store(true, std::memory_order_release);
}

bool PdfxPageRecord::contains(const std::filesystem::path& path, bool check_rgb, std::uint32_t page) const {
  std::lock_guard lock(mutex_);
  const auto file = files_.find({path.native(), check_rgb});
  return file != files_.end() && page < file->second.scanned.size() && file->second.scanned[page];
}

// Has three outcomes: nullopt for a page not recorded, an empty Scan for one without findings, and
// otherwise a copy of the stored findings or error. The copy lets the caller use it after the lock
// is released.
std::optional<PdfxPageRecord::Scan> PdfxPageRecord::find(const std::filesystem::path& path, bool check_rgb,
                                                         std::uint32_t page) const {
  std::lock_guard lock(mutex_);
  const auto file = files_.find({path.native(), check_rgb});
  if (file == files_.end() || page >= file->second.scanned.size() || !file->second.scanned[page]) return std::nullopt;
  const auto notable = file->second.notable.find(page);
  if (notable == file->second.notable.end()) return Scan{};
  return notable->second;
}

std::expected<PdfxFindings, core::CoreError> scan_input_for_pdfx(
    pdf::SourceCache& sources, const std::filesystem::path& path, std::string_view display_name,
    core::PdfFlavour flavour, bool check_rgb, const std::function<bool()>& cancelled,
    const std::shared_ptr<pdf::DecodeBudget>& budget, const PdfxPageRecord* scanned) {
  auto source = pdf::source_document(sources, path, cancelled, budget);
  // Asked first, so that a load that stopped because of cancellation is reported as cancelled and
  // not as a broken file.
  if (!source && cancelled && cancelled()) return std::unexpected(core::CoreError::cancelled());
  if (!source) return fail(source.error().text());
  return scan_source_for_pdfx(**source, path, display_name, flavour, check_rgb, cancelled, scanned);
}

// Takes the pages as source.pages yields them and stops at the first error or cancellation, which
// drops the issues collected until then. A page found in `scanned` is not read again, and a
// recorded error ends the scan as a fresh one would.
std::expected<PdfxFindings, core::CoreError> scan_source_for_pdfx(
    pdf::SourceDoc& source, const std::filesystem::path& path, std::string_view display_name, core::PdfFlavour flavour,
    bool check_rgb, const std::function<bool()>& cancelled, const PdfxPageRecord* scanned) {
  const pdf::Document& doc = source.document;
  const bool x1a = flavour == core::PdfFlavour::PdfX1a;
  ScanMemory memory;
  // A page object listed more than once in the page tree is scanned once: its findings
  // are kept, and only such a page's.
  const std::set<pdf::ObjectId>& repeated = source.pages.listed_again();
  std::map<pdf::ObjectId, PdfxPageFindings> kept;
  PdfxFindings issues;
  for (const auto& [n, id] : source.pages) {
    if (cancelled && cancelled()) return std::unexpected(core::CoreError::cancelled());
    if (scanned) {
      if (auto recorded = scanned->find(path, check_rgb, n)) {
        if (!*recorded) return fail(fmt::format("page {}: {}", n, recorded->error().message()));
        add_issues(issues, **recorded, n, display_name);
        continue;
      }
    }
    auto known = kept.find(id);
    if (known == kept.end()) {
      // What the memory knows is known by place in the document: it goes with the objects.
      if (doc.loaded_bytes() > pdf::kSourceReadBudget) {
        // Both go together: after release_loaded the addresses in `memory` are stale. `kept` holds
        // ids and text and survives, and the page is fetched afterwards so that its pointer is
        // fresh.
        source.document.release_loaded();
        memory = ScanMemory{};
      }
      auto page = doc.dictionary(id);
      if (!page) return fail(fmt::format("cannot read page {} of {}: {}", n, path.string(), page.error().text()));
      auto findings = scan_page(doc, **page, x1a, check_rgb, memory);
      if (!findings) return fail(fmt::format("page {}: {}", n, findings.error().message()));
      if (!repeated.contains(id)) {
        add_issues(issues, *findings, n, display_name);
        continue;
      }
      known = kept.emplace(id, std::move(*findings)).first;
    }
    // Each listing gets its own issues under its own page number: a page listed as 3 and 7 is
    // scanned at 3 and reported for both.
    add_issues(issues, known->second, n, display_name);
  }
  return issues;
}

}  // namespace folv::sheet
