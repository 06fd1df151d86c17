// The colour converter of one export: its mapper, its caches, and what it converted of each
// source file.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>

#include "converter/color_mapper.hpp"
#include "converter/converted_objects.hpp"
#include "folv/pdf/decode_budget.hpp"
#include "folv/pdf/object.hpp"

namespace folv::color {

struct ColorConverter {
  ColorConverter(SharedCaches caches, std::unique_ptr<ColorMapper> mapper,
                 ObjectNumbers& numbers = process_object_numbers())
      : caches(std::move(caches)), mapper(std::move(mapper)), numbers(&numbers) {}

  SharedCaches caches;
  std::unique_ptr<ColorMapper> mapper;
  // By source path, compared component by component.
  std::map<std::filesystem::path, ConvertedObjects> sources;
  ObjectNumbers* numbers;
  // Where the large converted images go as they are made; none: they are held.
  std::shared_ptr<pdf::Spool> spool;
  // What the streams the conversion decodes count against, with the other readers of
  // the export; none: each stream alone is bounded.
  std::shared_ptr<pdf::DecodeBudget> decode_budget;
};

// New caches and the mapper of `settings`; the mapper's error unchanged.
std::expected<ColorConverter, ConvertError> new_color_converter(ColorSettings settings);

}  // namespace folv::color
