#include "folv/core/job.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "folv/core/migrate.hpp"
#include "folv/core/non_finite.hpp"
#include "folv/core/page_range.hpp"
#include "read_cases.hpp"

namespace folv::core {
namespace {

const Ulid kJobId = *Ulid::parse("01ARZ3NDEKTSV4RRFFQ69G5FAV");
const Ulid kSheetId = *Ulid::parse("01BX5ZZKBKACTAV9WEVGEMMVRZ");
const Ulid kInputA = *Ulid::parse("01H8XGJWBWBAQ4Z4G0AAAAAAAA");
const Ulid kInputB = *Ulid::parse("01H8XGJWBWBAQ4Z4G0BBBBBBBB");
const Ulid kProfile = *Ulid::parse("7ZZZZZZZZZZZZZZZZZZZZZZZZZ");

// Every variant of an enumeration, those with data holding their defaults.
template <class E>
std::vector<E> every_variant() {
  std::vector<E> out;
  if constexpr (std::is_enum_v<E>) {
    for (const auto& v : Enum<E>::variants) out.push_back(v.value);
  } else {
    detail::each_alt<E>([&](const auto& alt, std::size_t) {
      out.emplace_back(std::in_place_type<typename std::remove_cvref_t<decltype(alt)>::type>);
      return true;
    });
  }
  return out;
}

MarkConfig rich_marks() {
  MarkStyle style{.length_pt = 18,
                  .weight_pt = 0.25,
                  .offset_pt = 8.503937007874017,
                  .color = mark_color::Registration{},
                  .style = MarkLineStyle::LCorner};
  return MarkConfig{
      .cut = {.corner_marks = style,
              .full_sheet_lines = std::nullopt,
              .inner_cell_mode = InnerCellMode::Auto,
              .manual_marks = {ManualMark{.id = "m1",
                                          .x_pt = 10,
                                          .y_pt = 20.5,
                                          .length_pt = 5,
                                          .offset_pt = 1,
                                          .weight_pt = 0.5,
                                          .color = mark_color::CmykBlack{}}}},
      .registration = RegistrationConfig{.size_pt = 12, .count = 4, .color = mark_color::Spot{kProfile}},
      .color_bars = {ColorBarConfig{
          .preset_id = ColorBarPreset::DefaultCmyk, .edge = SheetEdge::Top, .offset_pt = 4, .both_sides = true}},
      .fold = FoldMarkConfig{.style = style, .additional_positions_pt = {100.25, 1e-6}},
      .slug = SlugConfig{.fields = every_variant<SlugField>(),
                         .edge = SheetEdge::Bottom,
                         .offset_pt = 6,
                         .font_size_pt = 7,
                         .color = mark_color::CmykBlack{},
                         .multi_line = false},
  };
}

// A job that uses every record of the model with values in every number layout.
Job rich_job() {
  Job job;
  job.id = kJobId;
  job.name = "Brochure \"A\" \\ 2024\t\u00e9\u200b";
  job.sheet = SheetDef{.id = kSheetId,
                       .library = SheetLibrary::IsoA,
                       .name = "A3",
                       .width_pt = 841.8897637795277,
                       .height_pt = 1190.5511811023623,
                       .printable_margins_pt = {1, 2, 3, 4},
                       .notes = "front"};
  job.orientation = Orientation::Landscape;
  job.margins = {36, 36.5, -0.0, 1e16};
  job.gutter = {0.00001, 12};
  job.bleed = {.mode = BleedMode::Symmetric,
               .manual = {9, 9, 9, 9},
               .retain_trim_size = false,
               .auto_bleed = AutoBleed::MirrorEdge};
  job.duplex = Duplex::LongEdge;
  job.binding = binding::PerfectBound{16};
  job.cover = {.source = CoverSource::Separate,
               .separate_input = kInputB,
               .separate_output_pdf = true,
               .manual_spine_mm = 4.5,
               .cover_thickness_mm = 0.3};
  job.creep = {.method = CreepMethod::Move, .paper_thickness_mm = 0.1, .manual_total_override_mm = 1.5};
  job.binding_axis = BindingAxis::Vertical;
  job.reading_direction = ReadingDirection::Rtl;
  job.gripper_anchor = GripperAnchor::PaperCentre;
  job.half_form = HalfForm::WorkTumble;
  job.imposition = {.kind = imposition::GangRun{{{kInputA, 12}, {kInputB, 0}}},
                    .overflow = OverflowPolicy::CyclePages,
                    .page_range = "1-4, 7-"};
  CellDef pinned{.index = 0,
                 .rect_pt = {10, 20, 297.5, 420},
                 .rotation_deg = -1,
                 .mirror_h = true,
                 .mirror_v = false,
                 .source = CellSource{kInputA, 2},
                 .is_manual_override = true,
                 .hidden = true,
                 .rect_override_pt = Rect{1, 2, 3, 4},
                 .fit_mode = FitMode::Fill,
                 .content_scale_pct = 97.5};
  CellDef plain{.index = 1, .rect_pt = {307.5, 20, 297.5, 420}, .rotation_deg = 90};
  job.master_front = {.cells = {pinned, plain}, .marks = rich_marks()};
  job.master_back = Master{.cells = {plain}, .marks = MarkConfig{}};
  job.back_is_derived = true;
  job.inputs = {
      Input{.id = kInputA,
            .stored_path = "/cache/a.pdf",
            .filename = "a.pdf",
            .hash_hex = "ab01",
            .kind = InputKind::Pdf,
            .pages = 8,
            .bleed_override = Bleed{3, 3, 3, 3},
            .page_range = "all",
            .page_size_pt = {595.28, 841.89},
            .page_size_detected = true,
            .page_sizes_pt = {{595.28, 841.89}, {841.89, 595.28}}},
      Input{.id = kInputB,
            .stored_path = "/cache/b.svg",
            .filename = "b.svg",
            .hash_hex = "cd02",
            .kind = InputKind::Svg,
            .pages = 1,
            .svg_embed = SvgEmbedMode::Rasterize300Dpi,
            .repeat_when_exhausted = true,
            .color_convert = false},
  };
  field_binding::Overlay overlay{
      .name = "counter:serial",
      .cell_index = 1,
      .rect_pt = {5, 5, 100, 20},
      .font = {.family = "Roboto", .size_pt = 9.5, .weight = 700, .italic = true, .color_cmyk = {0, 100, 50.5, 0}},
      .rotation_deg = 180,
      .align = {HorizontalAlign::Center, VerticalAlign::Middle},
      .formatter = Formatter{formatter::Number{2, U'\u202f'}},
      .rotate_with_cell = true};
  job.vdp = VdpConfig{
      .source = vdp_source::Csv{"/data/list.csv", U';', true},
      .fields = {field_binding::InPdfMarker{"marker"}, overlay},
      .counters = {Counter{
          .name = "serial", .start = -5, .step = 2, .leading_zeros = 6, .prefix = "N", .blacklist = {13, -1}}},
      .barcodes = {BarcodeField{.name = "qr",
                                .symbology = BarcodeSymbology::Qr,
                                .data_source_field = "url",
                                .rect_pt = {0, 0, 72, 72},
                                .quiet_zone_pt = 4,
                                .error_correction = "M"}},
      .placeholder_syntax = placeholder_syntax::Custom{"[[", "]]", "\\w+"},
  };
  job.target_sheets = 3;
  job.printer_profile = kProfile;
  job.color = {.mode = ColorMode::PerInput,
               .output_profile = OutputProfile::GenericCmyk,
               .intent = RenderingIntent::Perceptual,
               .bpc = true,
               .tac_limit_pct = 300,
               .convert_spots = true,
               .flavour = PdfFlavour::PdfX4};
  return job;
}

// The rich job once per variant of each enumeration it holds, at one place each.
std::vector<Job> jobs_with_every_variant() {
  const Job base = rich_job();
  std::vector<Job> jobs{base};
  auto vary = [&]<class E>(std::vector<E> variants, auto set) {
    for (const E& e : variants) {
      Job job = base;
      set(job, e);
      jobs.push_back(std::move(job));
    }
  };
  auto overlay = [](Job& j) -> field_binding::Overlay& { return std::get<field_binding::Overlay>(j.vdp->fields[1]); };
  auto marks = [](Job& j) -> MarkConfig& { return j.master_front.marks; };

  vary(every_variant<SheetLibrary>(), [](Job& j, SheetLibrary e) { j.sheet.library = e; });
  vary(every_variant<Orientation>(), [](Job& j, Orientation e) { j.orientation = e; });
  vary(every_variant<BleedMode>(), [](Job& j, BleedMode e) { j.bleed.mode = e; });
  vary(every_variant<AutoBleed>(), [](Job& j, AutoBleed e) { j.bleed.auto_bleed = e; });
  vary(std::vector<std::optional<Duplex>>{std::nullopt, Duplex::LongEdge, Duplex::ShortEdge},
       [](Job& j, std::optional<Duplex> e) { j.duplex = e; });
  vary(every_variant<Binding>(), [](Job& j, const Binding& e) { j.binding = e; });
  vary(every_variant<CoverSource>(), [](Job& j, CoverSource e) { j.cover.source = e; });
  vary(every_variant<CreepMethod>(), [](Job& j, CreepMethod e) { j.creep.method = e; });
  vary(every_variant<BindingAxis>(), [](Job& j, BindingAxis e) { j.binding_axis = e; });
  vary(every_variant<ReadingDirection>(), [](Job& j, ReadingDirection e) { j.reading_direction = e; });
  vary(every_variant<GripperAnchor>(), [](Job& j, GripperAnchor e) { j.gripper_anchor = e; });
  vary(every_variant<HalfForm>(), [](Job& j, HalfForm e) { j.half_form = e; });
  vary(every_variant<ImpositionKind>(), [](Job& j, const ImpositionKind& e) { j.imposition.kind = e; });
  vary(every_variant<OverflowPolicy>(), [](Job& j, OverflowPolicy e) { j.imposition.overflow = e; });
  vary(every_variant<FitMode>(), [](Job& j, FitMode e) { j.master_front.cells[0].fit_mode = e; });
  vary(every_variant<InputKind>(), [](Job& j, InputKind e) { j.inputs[0].kind = e; });
  vary(every_variant<SvgEmbedMode>(), [](Job& j, SvgEmbedMode e) { j.inputs[0].svg_embed = e; });
  vary(every_variant<ColorMode>(), [](Job& j, ColorMode e) { j.color.mode = e; });
  vary(every_variant<OutputProfile>(), [](Job& j, OutputProfile e) { j.color.output_profile = e; });
  vary(every_variant<RenderingIntent>(), [](Job& j, RenderingIntent e) { j.color.intent = e; });
  vary(every_variant<PdfFlavour>(), [](Job& j, PdfFlavour e) { j.color.flavour = e; });
  vary(every_variant<MarkLineStyle>(), [&](Job& j, MarkLineStyle e) { marks(j).cut.corner_marks->style = e; });
  vary(every_variant<MarkColor>(), [&](Job& j, const MarkColor& e) { marks(j).cut.corner_marks->color = e; });
  vary(every_variant<InnerCellMode>(), [&](Job& j, InnerCellMode e) { marks(j).cut.inner_cell_mode = e; });
  vary(every_variant<ManualMarkOrientation>(),
       [&](Job& j, ManualMarkOrientation e) { marks(j).cut.manual_marks[0].orientation = e; });
  vary(every_variant<SheetEdge>(), [&](Job& j, SheetEdge e) { marks(j).color_bars[0].edge = e; });
  vary(std::vector{ColorBarPreset::DefaultCmyk, ColorBarPreset::SolidSwatches, ColorBarPreset::GrayCalibration},
       [&](Job& j, ColorBarPreset e) { marks(j).color_bars[0].preset_id = e; });
  vary(every_variant<VdpSource>(), [](Job& j, const VdpSource& e) { j.vdp->source = e; });
  vary(every_variant<PlaceholderSyntax>(), [](Job& j, const PlaceholderSyntax& e) { j.vdp->placeholder_syntax = e; });
  vary(every_variant<PlaceholderPreset>(),
       [](Job& j, PlaceholderPreset e) { j.vdp->placeholder_syntax = placeholder_syntax::Preset{e}; });
  vary(every_variant<FieldBinding>(), [](Job& j, const FieldBinding& e) { j.vdp->fields[0] = e; });
  vary(every_variant<FormatterVariant>(),
       [&](Job& j, const FormatterVariant& e) { overlay(j).formatter = Formatter{e}; });
  vary(every_variant<HorizontalAlign>(), [&](Job& j, HorizontalAlign e) { overlay(j).align.horizontal = e; });
  vary(every_variant<VerticalAlign>(), [&](Job& j, VerticalAlign e) { overlay(j).align.vertical = e; });
  vary(every_variant<BarcodeSymbology>(), [](Job& j, BarcodeSymbology e) { j.vdp->barcodes[0].symbology = e; });
  return jobs;
}

TEST(Job, EveryVariantRoundTripsToTheSameBytes) {
  for (const Job& job : jobs_with_every_variant()) {
    const std::string text = to_json_text(job);
    const Json tree = parse_json(text).value();
    EXPECT_EQ(to_json_value(job), tree) << text;
    auto read = read_json<Job>(tree);
    ASSERT_TRUE(read) << read.error().text << "\n" << text;
    EXPECT_EQ(to_json_text(*read), text);
  }
}

// The smallest job: every record present with its required keys only.
Job small_job() {
  Job job;
  job.id = kJobId;
  job.name = "j";
  job.sheet = {.id = kSheetId, .library = SheetLibrary::Custom, .name = "s", .width_pt = 100, .height_pt = 200};
  job.bleed.mode = BleedMode::PerSide;
  job.binding = binding::None{};
  job.cover.source = CoverSource::None;
  job.creep.paper_thickness_mm = 0.1;
  job.imposition.kind = imposition::Booklet{};
  return job;
}

TEST(Job, TextOfTheSmallestJob) {
  EXPECT_EQ(
      to_json_text(small_job()),
      R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","name":"j","sheet":{"id":"01BX5ZZKBKACTAV9WEVGEMMVRZ","library":"Custom",)"
      R"("name":"s","width_pt":100.0,"height_pt":200.0,"printable_margins_pt":{"top":0.0,"right":0.0,"bottom":0.0,)"
      R"("left":0.0},"notes":null},"orientation":"Auto","margins":{"top":0.0,"right":0.0,"bottom":0.0,"left":0.0},)"
      R"("gutter":{"h":0.0,"v":0.0},"bleed":{"mode":"PerSide","manual":{"top":0.0,"right":0.0,"bottom":0.0,)"
      R"("left":0.0},"retain_trim_size":true,"auto_bleed":"None"},"duplex":null,"binding":"None","cover":{"source":)"
      R"("None","separate_input":null,"separate_output_pdf":false,"manual_spine_mm":null,"cover_thickness_mm":0.2},)"
      R"("creep":{"method":"None","paper_thickness_mm":0.1,"manual_total_override_mm":null},"binding_axis":"Auto",)"
      R"("reading_direction":"Ltr","gripper_anchor":"GripperSide","half_form":"None","imposition":{"kind":{"type":)"
      R"("booklet"},"overflow":"Ask","page_range":""},"master_front":{"cells":[],"marks":)" +
          to_json_text(MarkConfig{}) +
          R"(},"master_back":null,"back_is_derived":false,"inputs":[],"vdp":null,"target_sheets":null,)"
          R"("printer_profile":null,"color":{"mode":"Convert","output_profile":"coated-fogra39","intent":)"
          R"("Relative","bpc":false,"tac_limit_pct":null,"convert_spots":false,"flavour":"Pdf17"},)"
          R"("duplex_picked":false})");
}

struct Edit {
  std::vector<std::string_view> remove;  // keys taken out of the job's tree
  std::string_view set;                  // an object whose members replace the tree's
  std::string_view result;               // "error: …", or the written job must contain it
};

// Applies edits to the value tree of the rich job and reads it back.
void check_edits(const std::vector<Edit>& edits) {
  for (const auto& e : edits) {
    Json tree = to_json_value(rich_job());
    for (auto key : e.remove) tree.erase(std::string(key));
    const Json set = parse_json(e.set).value();
    for (const auto& [key, value] : set.items()) tree[key] = value;
    auto read = read_json<Job>(tree);
    std::string got = read ? to_json_text(*read) : "error: " + read.error().text;
    if (e.result.starts_with("error: ")) EXPECT_EQ(got, e.result) << e.set;
    else EXPECT_NE(got.find(e.result), std::string::npos) << e.set << "\n" << got;
  }
}

TEST(Job, ObjectFormPresenceAndErrors) {
  check_edits({
      {{"binding_axis", "reading_direction", "gripper_anchor", "half_form"},
       "{}",
       R"("binding_axis":"Auto","reading_direction":"Ltr","gripper_anchor":"GripperSide","half_form":"None")"},
      {{}, R"({"binding_axis":null})", "error: invalid type: null, expected string or map"},
      {{}, R"({"half_form":null})", "error: invalid type: null, expected string or map"},
      {{"duplex", "master_back", "vdp", "target_sheets", "printer_profile"}, "{}", R"("duplex":null,"binding":)"},
      {{"duplex", "master_back", "vdp", "target_sheets", "printer_profile"},
       "{}",
       R"("master_back":null,"back_is_derived":true,"inputs":)"},
      {{"duplex", "master_back", "vdp", "target_sheets", "printer_profile"},
       "{}",
       R"("vdp":null,"target_sheets":null,"printer_profile":null,"color":)"},
      {{}, R"({"duplex":null,"vdp":null,"master_back":null})", R"("vdp":null,"target_sheets":3,)"},
      {{"name", "sheet"}, "{}", "error: missing field `name`"},
      {{"color"}, "{}", "error: missing field `color`"},
      {{"back_is_derived", "inputs"}, "{}", "error: missing field `back_is_derived`"},
      {{}, R"({"color":{"mode":1},"sheet":7})", "error: invalid type: integer `1`, expected string or map"},
      {{}, R"({"target_sheets":2.0})", "error: invalid type: floating point `2.0`, expected u32"},
      {{}, R"({"target_sheets":0})", R"("target_sheets":0,)"},
      {{}, R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FA"})", "error: invalid length"},
      {{}, R"({"printer_profile":"01ARZ3NDEKTSV4RRFFQ69G5FAL"})", "error: invalid character"},
      {{}, R"({"vdp":[]})", "error: invalid length 0, expected struct VdpConfig with 5 elements"},
      {{}, R"({"vdp":true})", "error: invalid type: boolean `true`, expected struct VdpConfig"},
      {{}, R"({"master_front":{"cells":[{"index":0}],"marks":{}}})", "error: missing field `rect_pt`"},
      // Keys the job does not know are passed over and not written again.
      {{}, R"({"from_a_newer_front_end":{"x":[1]}})", R"("id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","name":)"},
  });
  Json tree = to_json_value(rich_job());
  tree["zz_unknown"] = 1;
  EXPECT_EQ(to_json_text(read_json<Job>(tree).value()), to_json_text(rich_job()));
}

TEST(Job, ArrayForm) {
  const Json tree = to_json_value(rich_job());
  Json array = Json::array();
  detail::each_field<Job>([&](const auto& field, std::size_t) {
    array.push_back(tree.at(std::string(field.key)));
    return true;
  });
  EXPECT_EQ(to_json_text(read_json<Job>(array).value()), to_json_text(rich_job()));

  // Written before the turn's picker was recorded, the array reads as the operator's turn.
  Json picked = array;
  picked.back() = true;
  Json before_picker = picked;
  before_picker.erase(before_picker.size() - 1);
  EXPECT_TRUE(read_json<Job>(picked)->duplex_picked);
  EXPECT_FALSE(read_json<Job>(before_picker)->duplex_picked);

  Json short_array = before_picker;
  short_array.erase(short_array.size() - 1);
  EXPECT_EQ(read_json<Job>(short_array).error().text, "invalid length 23, expected struct Job with 25 elements");
  Json long_array = array;
  long_array.push_back(nullptr);
  EXPECT_EQ(read_json<Job>(long_array).error().text, "invalid length 26, expected fewer elements in array");
}

TEST(Job, MergePatchEditsReadTheirConsequences) {
  struct Case {
    std::string_view patch;
    std::string_view result;  // as in Edit
  };
  const Case cases[] = {
      {R"({"duplex":null,"printer_profile":null})", R"("duplex":null,"binding":)"},
      {R"({"binding_axis":null,"half_form":null})", R"("binding_axis":"Auto","reading_direction":"Rtl",)"},
      {R"({"color":{"tac_limit_pct":null}})", R"("tac_limit_pct":null,)"},
      {R"({"bleed":{"retain_trim_size":null}})", R"("retain_trim_size":true,)"},
      {R"({"imposition":{"kind":{"type":"n_up","cols":2,"rows":1,"lanes":null}}})",
       R"("kind":{"type":"n_up","cols":2,"rows":1,"sheet_order":[]})"},
      {R"({"color":{"bpc":null}})", "error: missing field `bpc`"},
      {R"({"name":null})", "error: missing field `name`"},
  };
  for (const auto& c : cases) {
    Json tree = to_json_value(rich_job());
    tree.merge_patch(parse_json(c.patch).value());
    auto read = read_json<Job>(tree);
    std::string got = read ? to_json_text(*read) : "error: " + read.error().text;
    if (c.result.starts_with("error: ")) EXPECT_EQ(got, c.result) << c.patch;
    else EXPECT_NE(got.find(c.result), std::string::npos) << c.patch << "\n" << got;
  }
}

TEST(Job, Patch) {
  testing::check_reads<JobPatch>({
      {R"({"merge_patch_json":"{\"name\":\"x\"}"})", R"({"merge_patch_json":"{\"name\":\"x\"}"})"},
      {R"(["{}"])", R"({"merge_patch_json":"{}"})"},
      {"[]", "error: invalid length 0, expected struct JobPatch with 1 element"},
      {R"(["{}",1])", "error: invalid length 2, expected fewer elements in array"},
      {"{}", "error: missing field `merge_patch_json`"},
      {R"({"merge_patch_json":{"name":"x"}})", "error: invalid type: map, expected a string"},
  });
}

TEST(Job, StoredJobOfTheOlderFormReadsAfterBothMigrations) {
  Json stored = to_json_value(rich_job());
  stored["color"]["output_profile"] = "01arz3ndektsv4rrffq69g5fav";
  stored["inputs"][1]["page_range"] = " all ";
  EXPECT_EQ(read_json<Job>(stored).error().text,
            "unknown variant `01arz3ndektsv4rrffq69g5fav`, expected one of `coated-fogra27`, `coated-fogra39`, "
            "`gracol-2006`, `gracol-2013`, `gracol-2013-unc`, `generic-cmyk`, `srgb`, `adobe-rgb`, `generic-rgb`");

  EXPECT_TRUE(migrate_output_profile_id(stored));
  EXPECT_TRUE(migrate_page_range_all(stored));
  Job expected = rich_job();
  expected.color.output_profile = OutputProfile::CoatedFogra39;
  expected.inputs[0].page_range = "";  // "all" in the rich job already
  expected.inputs[1].page_range = "";
  EXPECT_EQ(to_json_text(read_json<Job>(stored).value()), to_json_text(expected));
}

TEST(Job, NonFiniteNumbersAreFoundWhereTheReaderWantsOne) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(find_non_finite(rich_job()), std::nullopt);

  Job job = rich_job();
  job.master_front.cells[1].content_scale_pct = nan;  // optional: reads back as none
  job.creep.manual_total_override_mm = nan;
  EXPECT_EQ(find_non_finite(job), std::nullopt);
  job.master_front.cells[1].rotation_deg = nan;
  EXPECT_EQ(find_non_finite(job), "master_front.cells[1].rotation_deg");
  std::get<field_binding::Overlay>(job.vdp->fields[1]).font.color_cmyk[2] = nan;
  EXPECT_EQ(find_non_finite(job), "master_front.cells[1].rotation_deg");
  job.master_front.cells[1].rotation_deg = 0;
  EXPECT_EQ(find_non_finite(job), "vdp.fields[1].font.color_cmyk[2]");
  // What is found is exactly what fails to read back.
  EXPECT_EQ(read_json<Job>(to_json_value(job)).error().text, "invalid type: null, expected f64");
}

// What a reader quotes of its input is cut to an excerpt: a kind tag, a text where a
// number belongs, a page range's item and the input's name of any length give texts of a
// few hundred bytes, never the input whole.
TEST(Job, ErrorsQuoteAnExcerptOfWhatTheyRead) {
  const std::string long_text(10000, 'x');
  const auto read_with = [](const auto& edit) {
    Json tree = to_json_value(rich_job());
    edit(tree);
    return read_json<Job>(tree).error().text;
  };
  const std::string texts[] = {
      read_with([&](Json& tree) { tree["imposition"]["kind"]["type"] = long_text; }),
      read_with([&](Json& tree) { tree["target_sheets"] = long_text; }),
      CoreError::input(long_text, parse_page_range("1," + std::string(10000, '9') + "x").error()).message(),
  };
  const std::string excerpt = std::string(200, 'x') + "\u2026 (9800 more bytes)";
  EXPECT_TRUE(texts[0].starts_with("unknown variant `" + excerpt + "`, expected one of `n_up`")) << texts[0];
  EXPECT_TRUE(texts[1].starts_with("invalid type: string \"" + std::string(199, 'x') + "\u2026 (9802 more bytes), "))
      << texts[1];
  EXPECT_EQ(texts[2],
            "input '" + excerpt + "': invalid page range item '" + std::string(200, '9') + "\u2026 (9801 more bytes)'");
  for (const std::string& text : texts) EXPECT_LT(text.size(), 1000u) << text.substr(0, 300);
}

}  // namespace
}  // namespace folv::core
