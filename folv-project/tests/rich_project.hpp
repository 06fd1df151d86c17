// A job that holds every kind of record the archive writes (tagged kinds with lanes, an
// overlay field, spot colours, every mark kind), the manifest saved with it, and the
// reading back of an opened record's data files.
#pragma once

#include "folv/core/job.hpp"
#include "folv/project/manifest.hpp"
#include "folv/project/project.hpp"

namespace folv::project::testing {

namespace core = folv::core;

// These ids tie the records below together, so a reference and the record it points at must use
// the same constant. Each literal has to be a valid ULID, because the parse result is dereferenced
// without a check.
inline const core::Ulid kJobId = *core::Ulid::parse("01ARZ3NDEKTSV4RRFFQ69G5FAV");
inline const core::Ulid kSheetId = *core::Ulid::parse("01BX5ZZKBKACTAV9WEVGEMMVRZ");
inline const core::Ulid kInputA = *core::Ulid::parse("01H8XGJWBWBAQ4Z4G0AAAAAAAA");
inline const core::Ulid kInputB = *core::Ulid::parse("01H8XGJWBWBAQ4Z4G0BBBBBBBB");
inline const core::Ulid kSpot = *core::Ulid::parse("01J0SPQT5R0000000000000000");
// The largest ULID there is, with all 128 bits set, so an id cut short or read as signed would
// show.
inline const core::Ulid kProfile = *core::Ulid::parse("7ZZZZZZZZZZZZZZZZZZZZZZZZZ");

// The whole of data/`name` as an opened record's archive holds it.
inline std::expected<std::string, ProjectError> archived_bytes(const Project& project, std::string_view name) {
  std::string bytes;
  // The data arrives in pieces and is appended in the order given; returning true asks for the
  // next one.
  auto read = project.archived_data.read(name, [&](std::string_view piece) {
    bytes.append(piece);
    return true;
  });
  // Whatever was collected before the failure is dropped, so a caller gets either the whole data
  // or the error.
  if (!read) return std::unexpected(std::move(read.error()));
  return bytes;
}

// Marks for the front master of rich_job. Between them they use three mark colours (registration,
// spot and CMYK black), optional parts that are set, and lists with more than one element.
inline core::MarkConfig rich_marks() {
  using namespace core;
  // Shared by the corner marks and the fold marks below, so a change here alters both. The long
  // offset would show any rounding on its way through the text.
  const MarkStyle corner{.length_pt = 18,
                         .weight_pt = 0.25,
                         .offset_pt = 8.503937007874017,
                         .color = mark_color::Registration{},
                         .style = MarkLineStyle::LCorner};
  const MarkStyle line{.length_pt = 0,
                       .weight_pt = 0.5,
                       .offset_pt = 0,
                       .color = mark_color::Spot{kSpot},
                       .style = MarkLineStyle::Dashed};
  // The second colour bar is left at its defaults, so a list holds a filled and a default record
  // side by side. The custom slug text has a slash and quotes to exercise the escapes, and the
  // fold positions include a negative one.
  return MarkConfig{
      .cut = {.corner_marks = corner,
              .full_sheet_lines = line,
              .inner_cell_mode = InnerCellMode::TwoParallel,
              .manual_marks = {ManualMark{.id = "m1",
                                          .x_pt = 10,
                                          .y_pt = 20.5,
                                          .orientation = ManualMarkOrientation::CornerTopRight,
                                          .length_pt = 5,
                                          .offset_pt = 1,
                                          .weight_pt = 0.5,
                                          .color = mark_color::CmykBlack{}}}},
      .registration = RegistrationConfig{.size_pt = 12, .count = 8, .color = mark_color::Spot{kSpot}},
      .color_bars = {ColorBarConfig{.preset_id = ColorBarPreset::GrayCalibration,
                                    .edge = SheetEdge::Left,
                                    .offset_pt = 4,
                                    .both_sides = true},
                     ColorBarConfig{}},
      .fold = FoldMarkConfig{.style = corner, .additional_positions_pt = {100.25, -3}},
      .slug = SlugConfig{.fields = {slug_field::JobName{}, slug_field::DateTime{"%Y-%m-%d %H:%M"},
                                    slug_field::SheetNofN{}, slug_field::Operator{}, slug_field::Custom{"Run 7/\"b\""},
                                    slug_field::InkCoverage{}, slug_field::FileName{}, slug_field::PageNumbers{},
                                    slug_field::ImpositionType{}, slug_field::InlineColorBar{"cmyk"}},
                         .edge = SheetEdge::Bottom,
                         .offset_pt = 6,
                         .font_size_pt = 7,
                         .color = mark_color::Spot{kSpot},
                         .multi_line = true},
  };
}

// Builds the job field by field with values picked for their edge cases: optionals both set and
// empty, tagged kinds with and without a payload, and numbers that are easily altered when written
// as text.
inline core::Job rich_job() {
  using namespace core;
  Job job;
  job.id = kJobId;
  // Quotes, a backslash, a tab, a non-ASCII letter, a slash and a control character in one name.
  // The \x01 stands last because a hex escape would swallow any hex digits after it.
  job.name = "Brochure \"A\" \\ 2024\t\u00e9/\x01";
  job.sheet = SheetDef{.id = kSheetId,
                       .library = SheetLibrary::Sra,
                       .name = "SRA3",
                       .width_pt = 907.0866141732284,
                       .height_pt = 1275.5905511811022,
                       .printable_margins_pt = {1, 2, 3, 4},
                       .notes = std::nullopt};
  job.orientation = Orientation::Portrait;
  // The sign of -0.0 is lost if it is written as a plain 0, and 1e16 is large enough that number
  // formats may turn to an exponent.
  job.margins = {36, 36.5, -0.0, 1e16};
  job.gutter = {17.007874015748033, 12};
  job.bleed = {.mode = BleedMode::PerSide,
               .manual = {9, 8, 7, 6},
               .retain_trim_size = false,
               .auto_bleed = AutoBleed::ScaleAndClip};
  job.duplex = Duplex::ShortEdge;
  job.binding = binding::PerfectBound{16};
  // The separate cover names kInputB, which is also among the inputs below, so the reference
  // resolves within the job. The spine is left empty here while the creep override below is set.
  job.cover = {.source = CoverSource::Separate,
               .separate_input = kInputB,
               .separate_output_pdf = true,
               .manual_spine_mm = std::nullopt,
               .cover_thickness_mm = 0.2};
  job.creep = {.method = CreepMethod::Shrink, .paper_thickness_mm = 0.1, .manual_total_override_mm = 1.5};
  job.binding_axis = BindingAxis::Horizontal;
  job.reading_direction = ReadingDirection::Rtl;
  job.gripper_anchor = GripperAnchor::PaperCentre;
  job.half_form = HalfForm::WorkTurn;
  // The second entry pairs its input with 0, so a zero has to be written and read rather than
  // taken as absent. The page range ends open and has a space after the comma, and is kept as
  // text.
  job.imposition = {.kind = imposition::GangRun{{{kInputA, 12}, {kInputB, 0}}},
                    .overflow = OverflowPolicy::PadBlanks,
                    .page_range = "1-4, 7-"};
  // Sets every optional of a cell, with a negative rotation, as the counterpart to the next cell.
  const CellDef pinned{.index = 0,
                       .rect_pt = {10, 20, 297.5, 420},
                       .rotation_deg = -1,
                       .mirror_h = true,
                       .mirror_v = false,
                       .source = CellSource{kInputA, 2},
                       .is_manual_override = true,
                       .hidden = true,
                       .rect_override_pt = Rect{1, 2, 3, 4},
                       .fit_mode = FitMode::ActualSize,
                       .content_scale_pct = 97.5};
  // Leaves the source, the override and the fit at their defaults. Its 307.5 is the first cell's
  // 10 plus 297.5.
  const CellDef plain{.index = 1, .rect_pt = {307.5, 20, 297.5, 420}, .rotation_deg = 90};
  job.master_front = {.cells = {pinned, plain}, .marks = rich_marks()};
  // The back differs from the front in cells and marks, which goes with back_is_derived being
  // false below.
  job.master_back = Master{.cells = {plain}, .marks = MarkConfig{}};
  job.back_is_derived = false;
  // The order counts: rich_manifest changes the entry at index 1 and means the SVG input. Each
  // stored path is built from the input's hash_hex, so the two should be changed together.
  job.inputs = {
      Input{.id = kInputA,
            .stored_path = "inputs/ab01.pdf",
            .filename = "a.pdf",
            .hash_hex = "ab01",
            .kind = InputKind::Pdf,
            .pages = 8,
            .bleed_override = Bleed{3, 3, 3, 3},
            .page_range = "",
            .page_size_pt = {595.28, 841.89},
            .page_size_detected = true,
            .page_sizes_pt = {{595.28, 841.89}, {841.89, 595.28}}},
      Input{.id = kInputB,
            .stored_path = "inputs/cd02.svg",
            .filename = "b é.svg",
            .hash_hex = "cd02",
            .kind = InputKind::Svg,
            .pages = 1,
            .svg_embed = SvgEmbedMode::Rasterize300Dpi,
            .page_range = "1",
            .repeat_when_exhausted = true,
            .color_convert = false},
  };
  // The part of the name after the colon is the name of the counter defined below, and cell_index
  // 1 is the index of the plain cell. The separator U+202F checks a character outside ASCII.
  field_binding::Overlay overlay{
      .name = "counter:serial",
      .cell_index = 1,
      .rect_pt = {5, 5, 100, 20},
      .font = {.family = "Roboto", .size_pt = 9.5, .weight = 700, .italic = true, .color_cmyk = {0, 100, 50.5, 0}},
      .rotation_deg = 180,
      .align = {HorizontalAlign::Right, VerticalAlign::Bottom},
      .formatter = Formatter{formatter::Number{2, U'\u202f'}},
      .rotate_with_cell = true};
  // A copy, so it must be taken once overlay is complete; only the name, the cell index and the
  // formatter differ.
  field_binding::Overlay dated = overlay;
  dated.name = "date";
  dated.cell_index = std::nullopt;
  dated.formatter = Formatter{formatter::Date{"%d.%m.%Y", "%Y"}};
  // Steps of 2 from -5 run -5, -3, -1 and reach 13 as the tenth value, so both blacklisted numbers
  // lie on the counter's path. The tab delimiter has to be escaped in the text.
  job.vdp = VdpConfig{
      .source = vdp_source::Csv{"data/list.csv", U'\t', true},
      .fields = {field_binding::InPdfMarker{"marker"}, overlay, dated},
      .counters = {Counter{.name = "serial",
                           .start = -5,
                           .step = 2,
                           .leading_zeros = 6,
                           .prefix = "N",
                           .suffix = "",
                           .blacklist = {13, -1},
                           .cut_stack_aware = true}},
      .barcodes = {BarcodeField{.name = "qr",
                                .symbology = BarcodeSymbology::DataMatrix,
                                .data_source_field = "url",
                                .cell_index = std::nullopt,
                                .rect_pt = {0, 0, 72, 72},
                                .quiet_zone_pt = 4,
                                .error_correction = "M",
                                .rotation_deg = {270}}},
      .placeholder_syntax = placeholder_syntax::Custom{"[[", "]]", std::nullopt},
  };
  // The largest 32-bit unsigned value, which a signed 32-bit reader could not hold.
  job.target_sheets = 4294967295u;
  job.printer_profile = kProfile;
  job.color = {.mode = ColorMode::PerInput,
               .output_profile = OutputProfile::Gracol2013Unc,
               .intent = RenderingIntent::Saturation,
               .bpc = true,
               .tac_limit_pct = 300,
               .convert_spots = true,
               .flavour = PdfFlavour::PdfX1a};
  return job;
}

// The manifest of a save of the rich job, as the save command builds it.
inline Manifest rich_manifest() {
  Manifest m;
  m.schema_version = 1;
  m.app_version = "0.5.6";
  m.id = "01JCZ3WQ3N6G4F8T9R2M5K7B1A";
  // Seven fractional digits are 123'456'700 nanoseconds, so a reader that stops at microseconds
  // loses the last one. A literal that does not parse throws here instead of giving a wrong time.
  m.created_at = core::UtcTime::parse("2025-03-01T08:15:30.1234567Z").value();
  m.modified_at = core::UtcTime::parse("2025-03-02T09:00:00Z").value();
  const core::Job job = rich_job();
  m.update_from_job(job);
  // Taken from the same job object as the update above, so the entries keep the order of
  // job.inputs.
  for (const auto& input : job.inputs) m.inputs.push_back(input_entry_from_input(input));
  // Covers an entry without a page size; it relies on the job having at least two inputs.
  m.inputs[1].page_size_pt = std::nullopt;
  m.page_assignments = {
      PageAssignment{.sheet = 0, .side = core::Side::Back, .cell = 3, .input_id = "x", .page = 1, .manual = true}};
  m.preferences = {.unit = "pt", .snap_to_grid = false, .grid_mm = 2.5};
  return m;
}

}  // namespace folv::project::testing
