// The record merge: what one record of the data source puts onto one placed cell, the
// formatted texts of the overlay fields and the barcodes that apply to that cell.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "folv/core/geometry.hpp"
#include "folv/core/vdp_config.hpp"
#include "folv/vdp/barcode.hpp"
#include "folv/vdp/barcode_cache.hpp"
#include "folv/vdp/dataset.hpp"
#include "folv/vdp/vdp_error.hpp"

namespace folv::vdp {

// Every counter's text for one record, by the counter's name without "counter:".
using CounterTexts = std::map<std::string, std::string, std::less<>>;

// What a merge does with its barcodes: encodes them to be drawn, or only checks that
// they can be, by their symbologies' rules where those settle it (the plan command).
enum class BarcodeWork : std::uint8_t { Encode, Check };

// The input of one merge. The caller owns what it refers to and keeps it unchanged
// while the merge runs.
struct MergeContext {
  const core::VdpConfig& settings;
  const Record& record;
  const CounterTexts& counter_texts;
  std::uint32_t cell_index = 0;
  BarcodeWork barcode_work = BarcodeWork::Encode;
  // When given, each distinct barcode is encoded once, for every merge that shares it.
  BarcodeCache* barcodes = nullptr;
};

namespace merged_field {
// One overlay field resolved for the record, with the layout of its binding, the whole
// field turned by `quarter_turns` counter-clockwise about its box's centre (at one or
// three, laid out in the box as it reads, its width up the box's height).
struct Text {
  std::string text;
  std::optional<std::uint32_t> cell_index;
  core::Rect rect_pt;
  core::FontSpec font;
  double rotation_deg = 0;
  core::Align align;
  bool rotate_with_cell = false;
  std::string name;  // the field's: the record's column, or "counter:" and a counter's name
  std::uint32_t quarter_turns = 0;  // 0 to 3
};
// One generated barcode: its matrix of cells and the box it fills, the bars turned by
// `quarter_turns` counter-clockwise (at one or three, the matrix's width runs up the box).
struct Barcode {
  SharedBarcode cells;  // none when the merge only checked it
  std::optional<std::uint32_t> cell_index;
  core::Rect rect_pt;
  std::uint32_t quarter_turns = 0;  // 0 to 3
};
}  // namespace merged_field

using MergedField = std::variant<merged_field::Text, merged_field::Barcode>;

// The texts in the order of the settings' fields, then the barcodes in the order of the
// settings' barcodes. Empty when nothing applies to the cell.
using MergedRecord = std::vector<MergedField>;

// The text of a placeholder name for the context's record: a counter's text for
// "counter:" and a name that has one, else the column of the whole name, else empty.
std::string resolve_placeholder(const MergeContext& context, std::string_view name);

// The fields and barcodes of the settings that apply to the context's cell: each name
// resolved, a field's text formatted, a barcode generated from its data, or checked (one
// with empty data is skipped). A barcode that cannot be generated fails the whole merge
// with the generator's error. Merges may run on several threads at once.
std::expected<MergedRecord, VdpError> merge_record(const MergeContext& context);

}  // namespace folv::vdp
