// A job's data-merge settings: the data source, the fields filled from each record, the
// counters, the barcodes and the placeholder syntax. Data and JSON form only; merging
// is the variable-data component's.
//
// Every record with variants is internally tagged ("type", or "kind" for field
// bindings), so everything nested in one is read from buffered content.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "folv/core/barcode_symbology.hpp"
#include "folv/core/character.hpp"
#include "folv/core/fixed_array.hpp"
#include "folv/core/geometry.hpp"
#include "folv/core/record.hpp"
#include "folv/core/vdp_source.hpp"

namespace folv::core {

// ---- Placeholder syntax ----------------------------------------------------------------

enum class PlaceholderPreset { AtAt, DoubleBrace, DollarBrace, AngleAngle };

namespace placeholder_syntax {
// The first alternative of PlaceholderSyntax, so a default-constructed syntax is this one with
// AtAt. In JSON it reads {"type":"preset","preset":"AtAt"}.
struct Preset {
  PlaceholderPreset preset = PlaceholderPreset::AtAt;
};
// `left`, the name, `right`; `capture_regex` replaces the default name pattern.
struct Custom {
  // With left "<<" and right ">>" the placeholder for a column named city is <<city>>.
  std::string left;
  std::string right;
  // None keeps the default name pattern; an empty string is still a value and is not the same as
  // none.
  std::optional<std::string> capture_regex;
};
}  // namespace placeholder_syntax

using PlaceholderSyntax = std::variant<placeholder_syntax::Preset, placeholder_syntax::Custom>;

// ---- Formatters ------------------------------------------------------------------------

namespace formatter {
// Has no fields, but must stay the first alternative of the variant: a default Formatter holds it,
// and position 0 stands for it when a tag is given as a number.
struct None {};
struct Number {
  std::uint8_t decimals = 0;
  // One code point rather than a string, so a separator of several characters cannot be held; none
  // when the key is absent.
  std::optional<char32_t> thousand_sep;
};
struct Date {
  std::string input_format;
  std::string output_format;
};
struct PadZero {
  // Eight bits bound the width to 0..255.
  std::uint8_t width = 0;
};
struct PrefixSuffix {
  std::string prefix;
  std::string suffix;
};
}  // namespace formatter

using FormatterVariant =
    std::variant<formatter::None, formatter::Number, formatter::Date, formatter::PadZero, formatter::PrefixSuffix>;

// How an overlay field's resolved value becomes the printed text. A variant of its own
// type because its reader also takes the variant's position (0 for "none") as the tag.
struct Formatter : FormatterVariant {
  using FormatterVariant::FormatterVariant;
  // Needed because inherited constructors leave out the default one and the constructor below
  // suppresses the implicit one. Without it Overlay, which holds a Formatter by value, could not
  // be default-constructed.
  Formatter() = default;
  // Wraps a plain variant. The base's own copy and move constructors are not inherited, so this
  // conversion has to be spelled out; being explicit, it keeps a FormatterVariant from turning
  // into a Formatter unnoticed.
  explicit Formatter(FormatterVariant v) : FormatterVariant(std::move(v)) {}
};

// ---- Field bindings --------------------------------------------------------------------

enum class HorizontalAlign { Left, Center, Right };
enum class VerticalAlign { Top, Middle, Bottom };

// Placement of a text within its box; written as the pair ["Center","Middle"].
struct Align {
  // A default Align is the pair ["Left","Top"].
  HorizontalAlign horizontal = HorizontalAlign::Left;
  VerticalAlign vertical = VerticalAlign::Top;
};

struct FontSpec {
  std::string family;
  double size_pt = 0;
  std::uint16_t weight = 0;
  bool italic = false;
  // The braces zero all four inks, so a default font has 0 percent of each; the order of the
  // elements is the only thing that tells the inks apart.
  std::array<double, 4> color_cmyk{};  // c, m, y, k in percent
};

namespace field_binding {
// A named marker inside the page; nothing is drawn for it.
struct InPdfMarker {
  std::string name;
};
// The initial values below serve an Overlay built in code. They do not fill gaps in JSON, where
// cell_index is the one key that may be left out.
struct Overlay {
  std::string name;                         // a column, or "counter:" and a counter's name
  std::optional<std::uint32_t> cell_index;  // none: every placed cell
  Rect rect_pt;
  FontSpec font;
  // Any angle as a double, unlike a barcode's rotation, which is a QuarterTurn.
  double rotation_deg = 0;
  Align align;
  Formatter formatter;
  bool rotate_with_cell = false;
};
}  // namespace field_binding

using FieldBinding = std::variant<field_binding::InPdfMarker, field_binding::Overlay>;

// ---- Counters and barcodes -------------------------------------------------------------

struct Counter {
  // Overlay fields refer to the counter by this name: one called serial is bound as
  // "counter:serial", so renaming it means changing those bindings too.
  std::string name;
  std::int64_t start = 0;
  // Signed, so a counter may run downwards: start 10 with step -2 goes on to 8. The initial 0 is a
  // counter that stays at its start.
  std::int64_t step = 0;
  std::uint8_t leading_zeros = 0;
  std::string prefix;
  std::string suffix;
  // Holds the same 64-bit signed type as start and step, so a counter's value compares with its
  // entries without conversion. Order and duplicates are kept as given.
  std::vector<std::int64_t> blacklist;
  bool cut_stack_aware = false;
};

struct BarcodeField {
  std::string name;
  BarcodeSymbology symbology = BarcodeSymbology::Qr;
  std::string data_source_field;
  std::optional<std::uint32_t> cell_index;
  Rect rect_pt;
  double quiet_zone_pt = 0;
  // Held as text and not as an enumeration, so reading the record accepts any string here,
  // whatever the symbology.
  std::optional<std::string> error_correction;
  // The bars turned in their box, as a field turned with the cell it is placed in; absent
  // from jobs written before barcodes turned, which read as unturned.
  QuarterTurn rotation_deg;
};

// ---- The settings ----------------------------------------------------------------------

struct VdpConfig {
  // None when the job names no data source; the fields, counters and barcodes are held
  // independently of it.
  std::optional<VdpSource> source;
  std::vector<FieldBinding> fields;
  std::vector<Counter> counters;
  std::vector<BarcodeField> barcodes;
  PlaceholderSyntax placeholder_syntax;
};

// ---- JSON form -------------------------------------------------------------------------

template <>
struct Enum<PlaceholderPreset> {
  static constexpr std::string_view name = "PlaceholderPreset";
  // These texts are the stored form of the values, so changing one stops existing jobs that use it
  // from being read; the enumerators themselves can be renamed freely.
  static constexpr std::array variants = {rec::value("AtAt", PlaceholderPreset::AtAt),
                                          rec::value("DoubleBrace", PlaceholderPreset::DoubleBrace),
                                          rec::value("DollarBrace", PlaceholderPreset::DollarBrace),
                                          rec::value("AngleAngle", PlaceholderPreset::AngleAngle)};
};
template <>
struct Record<placeholder_syntax::Preset> {
  static constexpr std::string_view name = "Preset";
  static constexpr auto fields = rec::List{rec::required("preset", &placeholder_syntax::Preset::preset)};
};
template <>
struct Record<placeholder_syntax::Custom> {
  static constexpr std::string_view name = "Custom";
  static constexpr auto fields = rec::List{rec::required("left", &placeholder_syntax::Custom::left),
                                           rec::required("right", &placeholder_syntax::Custom::right),
                                           rec::optional("capture_regex", &placeholder_syntax::Custom::capture_regex)};
};
template <>
struct Enum<PlaceholderSyntax> {
  static constexpr std::string_view name = "PlaceholderSyntax";
  // The tag stands in the same object as the variant's own keys, not around them. A record used as
  // a variant here therefore must not have a field called "type".
  static constexpr EnumShape shape = EnumShape::Internal;
  static constexpr std::string_view tag = "type";
  // Each entry ties an alternative to its tag, here "preset" and "custom"; keep the entries in the
  // order of the std::variant's alternatives.
  static constexpr auto variants = rec::List{rec::fields<placeholder_syntax::Preset>("Preset", "preset"),
                                             rec::fields<placeholder_syntax::Custom>("Custom", "custom")};
};

template <>
struct Record<formatter::Number> {
  static constexpr std::string_view name = "Number";
  // Leaving out thousand_sep gives none, while leaving out decimals is the missing-field error and
  // not 0.
  static constexpr auto fields = rec::List{rec::required("decimals", &formatter::Number::decimals),
                                           rec::optional("thousand_sep", &formatter::Number::thousand_sep)};
};
template <>
struct Record<formatter::Date> {
  static constexpr std::string_view name = "Date";
  static constexpr auto fields = rec::List{rec::required("input_format", &formatter::Date::input_format),
                                           rec::required("output_format", &formatter::Date::output_format)};
};
template <>
struct Record<formatter::PadZero> {
  static constexpr std::string_view name = "PadZero";
  static constexpr auto fields = rec::List{rec::required("width", &formatter::PadZero::width)};
};
template <>
struct Record<formatter::PrefixSuffix> {
  static constexpr std::string_view name = "PrefixSuffix";
  static constexpr auto fields = rec::List{rec::required("prefix", &formatter::PrefixSuffix::prefix),
                                           rec::required("suffix", &formatter::PrefixSuffix::suffix)};
};
template <>
struct Enum<FormatterVariant> {
  // Named after the wrapper Formatter and not after the alias, although this specialisation
  // describes the plain variant.
  static constexpr std::string_view name = "Formatter";
  static constexpr EnumShape shape = EnumShape::Internal;
  static constexpr std::string_view tag = "type";
  // The order matters beyond matching the std::variant, because a position is also accepted as a
  // tag: none 0, number 1, date 2, pad_zero 3, prefix_suffix 4. Add a new formatter at the end, or
  // stored positions will mean another one.
  static constexpr auto variants =
      rec::List{rec::unit<formatter::None>("None", "none"), rec::fields<formatter::Number>("Number", "number"),
                rec::fields<formatter::Date>("Date", "date"), rec::fields<formatter::PadZero>("PadZero", "pad_zero"),
                rec::fields<formatter::PrefixSuffix>("PrefixSuffix", "prefix_suffix")};
};
// Formatter is a type distinct from its base, so it needs a codec of its own. Only reading differs
// from the plain variant; writing and debugging are handed on.
template <>
struct Codec<Formatter> {
  // The Formatter binds to its base by reference, without a copy, and comes out in the variant's
  // form: a default one as {"type":"none"}. A formatter read by position is thus written back with
  // its text tag.
  static void write(std::string& out, const Formatter& f) { Codec<FormatterVariant>::write(out, f); }
  static void debug(std::string& out, const Formatter& f) { Codec<FormatterVariant>::debug(out, f); }
  static ReadResult<Formatter> read(const Json& v, ReadContext c);
};

template <>
struct Enum<HorizontalAlign> {
  static constexpr std::string_view name = "HorizontalAlign";
  static constexpr std::array variants = {rec::value("Left", HorizontalAlign::Left),
                                          rec::value("Center", HorizontalAlign::Center),
                                          rec::value("Right", HorizontalAlign::Right)};
};
template <>
struct Enum<VerticalAlign> {
  static constexpr std::string_view name = "VerticalAlign";
  static constexpr std::array variants = {rec::value("Top", VerticalAlign::Top),
                                          rec::value("Middle", VerticalAlign::Middle),
                                          rec::value("Bottom", VerticalAlign::Bottom)};
};
// Written by hand because the form is a pair without keys, which a Record cannot describe. The
// horizontal value comes first; the two enumerations share no name, so a swapped pair such as
// ["Middle","Center"] matches neither.
template <>
struct Codec<Align> {
  static void write(std::string& out, const Align& a);
  static void debug(std::string& out, const Align& a);
  static ReadResult<Align> read(const Json& v, ReadContext c);
};

template <>
struct Record<FontSpec> {
  static constexpr std::string_view name = "FontSpec";
  // All five keys are required, so a font cannot be given in part and completed from defaults.
  static constexpr auto fields =
      rec::List{rec::required("family", &FontSpec::family), rec::required("size_pt", &FontSpec::size_pt),
                rec::required("weight", &FontSpec::weight), rec::required("italic", &FontSpec::italic),
                rec::required("color_cmyk", &FontSpec::color_cmyk)};
};
template <>
struct Record<field_binding::InPdfMarker> {
  static constexpr std::string_view name = "InPdfMarker";
  static constexpr auto fields = rec::List{rec::required("name", &field_binding::InPdfMarker::name)};
};
template <>
struct Record<field_binding::Overlay> {
  using O = field_binding::Overlay;
  static constexpr std::string_view name = "Overlay";
  static constexpr auto fields = rec::List{rec::required("name", &O::name),
                                           rec::optional("cell_index", &O::cell_index),
                                           rec::required("rect_pt", &O::rect_pt),
                                           rec::required("font", &O::font),
                                           rec::required("rotation_deg", &O::rotation_deg),
                                           rec::required("align", &O::align),
                                           rec::required("formatter", &O::formatter),
                                           rec::required("rotate_with_cell", &O::rotate_with_cell)};
};
template <>
struct Enum<FieldBinding> {
  static constexpr std::string_view name = "FieldBinding";
  static constexpr EnumShape shape = EnumShape::Internal;
  // Differs from the "type" of the other tagged variants in this header: a marker is
  // {"kind":"in_pdf_marker","name":"city"}. No field of either binding may be called "kind".
  static constexpr std::string_view tag = "kind";
  static constexpr auto variants = rec::List{rec::fields<field_binding::InPdfMarker>("InPdfMarker", "in_pdf_marker"),
                                             rec::fields<field_binding::Overlay>("Overlay", "overlay")};
};

template <>
struct Record<Counter> {
  static constexpr std::string_view name = "Counter";
  // All eight keys are required, so a counter that excludes no number still has to say
  // "blacklist":[].
  static constexpr auto fields = rec::List{
      rec::required("name", &Counter::name),           rec::required("start", &Counter::start),
      rec::required("step", &Counter::step),           rec::required("leading_zeros", &Counter::leading_zeros),
      rec::required("prefix", &Counter::prefix),       rec::required("suffix", &Counter::suffix),
      rec::required("blacklist", &Counter::blacklist), rec::required("cut_stack_aware", &Counter::cut_stack_aware)};
};

template <>
struct Record<BarcodeField> {
  static constexpr std::string_view name = "BarcodeField";
  // rotation_deg is defaulted and not required so that jobs without the key still read; a further
  // field added here needs the same treatment. The two optional keys become none when absent.
  static constexpr auto fields = rec::List{rec::required("name", &BarcodeField::name),
                                           rec::required("symbology", &BarcodeField::symbology),
                                           rec::required("data_source_field", &BarcodeField::data_source_field),
                                           rec::optional("cell_index", &BarcodeField::cell_index),
                                           rec::required("rect_pt", &BarcodeField::rect_pt),
                                           rec::required("quiet_zone_pt", &BarcodeField::quiet_zone_pt),
                                           rec::optional("error_correction", &BarcodeField::error_correction),
                                           rec::defaulted("rotation_deg", &BarcodeField::rotation_deg)};
};

template <>
struct Record<VdpConfig> {
  static constexpr std::string_view name = "VdpConfig";
  // Only source may be missing; empty lists must be written out. The smallest settings are
  // {"fields":[],"counters":[],"barcodes":[],"placeholder_syntax":{"type":"preset","preset":"AtAt"}}.
  // Likewise clear_field empties "source" but returns the missing-field error for "counters".
  static constexpr auto fields =
      rec::List{rec::optional("source", &VdpConfig::source), rec::required("fields", &VdpConfig::fields),
                rec::required("counters", &VdpConfig::counters), rec::required("barcodes", &VdpConfig::barcodes),
                rec::required("placeholder_syntax", &VdpConfig::placeholder_syntax)};
};
// Keep this last: a specialisation has to be declared before anything instantiates the template
// for its type, so the Record, Enum and Codec specialisations that VdpConfig is built from belong
// above it.
FOLV_CODEC_EXTERN(VdpConfig);

}  // namespace folv::core
