/*
 * Hands out fresh object numbers from an atomic counter and files created objects under them among
 * the replacements.
 */
#include "converter/converted_objects.hpp"

namespace folv::color {

std::optional<std::uint32_t> ObjectNumbers::take() {
  std::uint32_t number = next_.load(std::memory_order_relaxed);
  // A plain increment could carry the counter past kEnd and wrap it to 0; the exchange stores
  // number + 1 only while number is below kEnd.
  do {
    if (number >= kEnd) return std::nullopt;
  } while (!next_.compare_exchange_weak(number, number + 1, std::memory_order_relaxed));
  return number;
}

ObjectNumbers& process_object_numbers() {
  static ObjectNumbers numbers;
  return numbers;
}

std::expected<pdf::ObjectId, ConvertError> ConvertedObjects::add(pdf::Object object) {
  const auto number = numbers->take();
  if (!number) return std::unexpected(ConvertError::malformed("object id space for converted objects is exhausted"));
  const pdf::ObjectId id{*number, 0};
  replacements.insert_or_assign(id, std::move(object));
  return id;
}

}  // namespace folv::color
