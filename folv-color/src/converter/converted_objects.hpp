// What the conversion puts in place of the objects of one source file, the object numbers of
// the objects it creates, and the file's parsed functions.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "folv/color/convert_error.hpp"
#include "folv/pdf/object.hpp"
#include "functions/function_cache.hpp"

namespace folv::color {

// Hands out the numbers of created objects, far above those a source file uses. One source
// serves the whole process, so converted pages kept from one export never collide with
// objects created in another.
class ObjectNumbers {
 public:
  static constexpr std::uint32_t kFirst = std::uint32_t{1} << 30;
  static constexpr std::uint32_t kEnd = 4294967295u;  // never handed out

  explicit ObjectNumbers(std::uint32_t first = kFirst) : next_(first) {}
  ObjectNumbers(const ObjectNumbers&) = delete;
  ObjectNumbers& operator=(const ObjectNumbers&) = delete;

  // None once kEnd is reached.
  std::optional<std::uint32_t> take();

 private:
  std::atomic<std::uint32_t> next_;
};

ObjectNumbers& process_object_numbers();

struct ConvertedObjects {
  explicit ConvertedObjects(ObjectNumbers& numbers) : numbers(&numbers) {}

  // By object id of the source file: what replaces that object in every page embedded from
  // the file, and the objects the conversion created.
  std::map<pdf::ObjectId, pdf::Object> replacements;
  // The tint transform made for each kept spot space given a CMYK alternate, by the space's
  // PDF text.
  std::map<std::string, pdf::ObjectId> spot_alternates;
  ObjectNumbers* numbers;
  // The file's functions, each object parsed once for all its pages; parsing and evaluating
  // them spend the file's budgets.
  FunctionCache functions;

  // Stores a created object under a fresh id (generation 0); Malformed "object id space for
  // converted objects is exhausted" when no number is left.
  std::expected<pdf::ObjectId, ConvertError> add(pdf::Object object);
};

}  // namespace folv::color
