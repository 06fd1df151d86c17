/*
 * Turns PDF objects into plain C++ values: names, numbers, number arrays, dictionaries and decoded
 * stream bytes. The readers of single objects go through resolve_object first, so a value may
 * stand directly or behind a reference, and then check its kind. The fixed-size readers build on
 * read_number_array, which in turn calls read_number for its elements. Nothing is kept between
 * calls. The first failure ends a read and comes back as a ConvertError, worded with the label the
 * caller gave.
 */
#include "spaces/color_space_readers.hpp"

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "folv/pdf/stream_decode.hpp"

namespace folv::color::color_space {
namespace {

// Returns the std::unexpected wrapper rather than an expected, so one return statement fits
// readers of different value types.
std::unexpected<ConvertError> malformed(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}

// Exactly N numbers under `label`.
template <std::size_t N>
std::expected<std::array<double, N>, ConvertError> read_numbers(const pdf::Document& document,
                                                                const pdf::Object& object, std::string_view label) {
  auto numbers = read_number_array(document, object, label);
  if (!numbers) return std::unexpected(numbers.error());
  // The count has to be settled before the copy: std::copy writes as many elements as it reads, so
  // a longer array would run past `out`, and a shorter one would leave zeros that look like values
  // read from the file.
  if (numbers->size() != N) return malformed(fmt::format("{} has {} numbers, expected {}", label, numbers->size(), N));
  std::array<double, N> out{};
  std::copy(numbers->begin(), numbers->end(), out.begin());
  return out;
}

// A missing key is a success with an empty optional; a key that is present but wrong is an error.
// The label joins family and key, so a CalRGB /Gamma of two numbers gives "CalRGB /Gamma has 2
// numbers, expected 3".
template <std::size_t N>
std::expected<std::optional<std::array<double, N>>, ConvertError> read_optional_numbers(const pdf::Document& document,
                                                                                        const pdf::Dictionary& dict,
                                                                                        std::string_view family,
                                                                                        std::string_view key) {
  const pdf::Object* entry = dict.get(key);
  if (entry == nullptr) return std::nullopt;
  auto numbers = read_numbers<N>(document, *entry, fmt::format("{} /{}", family, key));
  if (!numbers) return std::unexpected(numbers.error());
  return *numbers;
}

}  // namespace

// Hands on the pointer that the document's resolve yields; the object is not copied and the caller
// must not free it. A failure quotes the object as it was written, followed by the document's own
// reason.
std::expected<const pdf::Object*, ConvertError> resolve_object(const pdf::Document& document,
                                                               const pdf::Object& object) {
  auto resolved = document.resolve(object);
  if (!resolved) {
    return malformed(fmt::format("{} does not resolve: {}", pdf::to_pdf_syntax(object), resolved.error().text()));
  }
  return resolved->object;
}

// The kind is tested on the resolved object, and `context` serves only the message. In
// `**resolved` the first step opens the expected and the second follows the pointer.
std::expected<std::string, ConvertError> read_name(const pdf::Document& document, const pdf::Object& object,
                                                   std::string_view context) {
  auto resolved = resolve_object(document, object);
  if (!resolved) return std::unexpected(resolved.error());
  if (auto name = (*resolved)->as_name()) return core::text::utf8_lossy(*name);
  return malformed(fmt::format("{} is a {}, expected a name", context, pdf::object_type_name(**resolved)));
}

std::expected<double, ConvertError> read_number(const pdf::Document& document, const pdf::Object& object,
                                                std::string_view context) {
  auto resolved = resolve_object(document, object);
  if (!resolved) return std::unexpected(resolved.error());
  if (auto number = (*resolved)->as_number()) return *number;
  return malformed(fmt::format("{} holds a {}, expected a number", context, pdf::object_type_name(**resolved)));
}

// Elements are resolved one by one, so direct numbers and references may be mixed. The first
// element that is no number ends the read, with the array's context but not the element's position
// in the message. An empty array gives an empty vector; a caller that needs a certain count checks
// it, as read_numbers does.
std::expected<std::vector<double>, ConvertError> read_number_array(const pdf::Document& document,
                                                                   const pdf::Object& object,
                                                                   std::string_view context) {
  auto resolved = resolve_object(document, object);
  if (!resolved) return std::unexpected(resolved.error());
  const pdf::Array* array = (*resolved)->as_array();
  if (array == nullptr) {
    return malformed(fmt::format("{} holds a {}, expected an array", context, pdf::object_type_name(**resolved)));
  }
  std::vector<double> numbers;
  numbers.reserve(array->size());
  for (const pdf::Object& element : *array) {
    auto number = read_number(document, element, context);
    if (!number) return std::unexpected(number.error());
    numbers.push_back(*number);
  }
  return numbers;
}

// The dictionary stays where the document holds it; only a pointer to it is returned.
std::expected<const pdf::Dictionary*, ConvertError> read_param_dict(const pdf::Document& document,
                                                                    const pdf::Object& object,
                                                                    std::string_view family) {
  auto resolved = resolve_object(document, object);
  if (!resolved) return std::unexpected(resolved.error());
  if (const pdf::Dictionary* dict = (*resolved)->as_dictionary()) return dict;
  return malformed(
      fmt::format("{} parameters are a {}, expected a dictionary", family, pdf::object_type_name(**resolved)));
}

// Keeps two kinds of failure apart: a stream that the decoder reports as Unsupported becomes an
// unsupported error, and other decoding failures count as malformed input. The bytes come behind a
// shared pointer to const, so several holders can use one buffer.
std::expected<std::shared_ptr<const std::string>, ConvertError> read_stream_bytes(const pdf::Document& document,
                                                                                  const pdf::Stream& stream,
                                                                                  std::string_view context) {
  auto data = pdf::decode_stream(document, stream);
  if (data) return std::move(*data);
  if (data.error().kind() == pdf::StreamDecodeError::Kind::Unsupported) {
    return std::unexpected(
        ConvertError::unsupported(fmt::format("{} stream cannot be decoded: {}", context, data.error().text())));
  }
  return malformed(fmt::format("{} stream does not decode: {}", context, data.error().text()));
}

// Both bounds are allowed lengths. With min 4 and max 5, a length of 5 passes and a length of 3
// fails with "expected 4..=5".
std::expected<void, ConvertError> check_array_length(std::size_t length, std::size_t min, std::size_t max,
                                                     std::string_view family) {
  if (length >= min && length <= max) return {};
  return malformed(fmt::format("{} array has {} elements, expected {}..={}", family, length, min, max));
}

// Gives other files access to the three-number case of read_numbers, a template that is local to
// this one.
std::expected<std::array<double, 3>, ConvertError> read_number_triple(const pdf::Document& document,
                                                                      const pdf::Object& object,
                                                                      std::string_view label) {
  return read_numbers<3>(document, object, label);
}

std::expected<std::optional<std::array<double, 3>>, ConvertError> read_calrgb_gamma(const pdf::Document& document,
                                                                                    const pdf::Dictionary& dict) {
  return read_optional_numbers<3>(document, dict, "CalRGB", "Gamma");
}

// The nine numbers come back flat, in the order of the array.
std::expected<std::optional<std::array<double, 9>>, ConvertError> read_calrgb_matrix(const pdf::Document& document,
                                                                                     const pdf::Dictionary& dict) {
  return read_optional_numbers<9>(document, dict, "CalRGB", "Matrix");
}

// Count and kind are what is checked; the four numbers keep their array order.
std::expected<std::optional<std::array<double, 4>>, ConvertError> read_lab_range(const pdf::Document& document,
                                                                                 const pdf::Dictionary& dict) {
  return read_optional_numbers<4>(document, dict, "Lab", "Range");
}

// Order and duplicates are kept, so the name at index i belongs to entry i. One entry that is no
// name fails the whole list.
std::expected<std::vector<std::string>, ConvertError> devicen_colorant_names(const pdf::Document& document,
                                                                             const pdf::Array& entries) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const pdf::Object& entry : entries) {
    auto name = read_name(document, entry, "DeviceN colorant name");
    if (!name) return std::unexpected(name.error());
    names.push_back(std::move(*name));
  }
  return names;
}

}  // namespace folv::color::color_space
