/*
 * Checks how a plan's pages become embedded forms, and how converted pages are cached between
 * exports. Most tests build a plan with cell and sheet and pass it to embed, which runs
 * PageForms::check and gathers the forms it hands over, or returns its one error. Colour
 * conversion is replaced by FakeConversion, whose counters show how much work was done, and
 * CancelSink counts how often the check asks about cancelling. The fixture's cache outlives the
 * single embed calls, so a second call in one test can find pages of the first. The last tests use
 * ConvertedPageCache and the size estimates alone.
 */
#include "folvane/export/embed_stage.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export/pipeline_fixtures.hpp"
#include "folv/pdf/spool.hpp"
#include "folv/sheet/pages/input_xobject.hpp"
#include "folvane/files/path_text.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

namespace core = folv::core;
namespace pdf = folv::pdf;
namespace plan = folv::plan;
namespace fs = std::filesystem;
using ::testing::ElementsAre;

// In the fixture's job kMain has a readable file and kGone a path where no file exists, while
// kStranger is not in the job at all. One test below gives the last two other roles.
const core::InputId kMain{0, 1};
const core::InputId kGone{0, 2};
const core::InputId kStranger{0, 9};

// A cell showing `page` of `input`; page 0 stands for a blank cell.
plan::PlacedCell cell(const core::InputId& input, std::uint32_t page) {
  plan::PlacedCell placed;
  if (page != 0) placed.source = plan::PageRef{input, page};
  return placed;
}

// The index is the number that error messages give for the sheet; the tests use 0 for a cover.
// Without a back the sheet has no cells there.
plan::PlannedSheet sheet(std::uint32_t index, std::vector<plan::PlacedCell> front,
                         std::vector<plan::PlacedCell> back = {}) {
  return plan::PlannedSheet{.index = index, .front = std::move(front), .back = std::move(back)};
}

// Answers is_cancelled from a callback and counts the calls.
class CancelSink final : public ProgressSink {
 public:
  // Calls are numbered from 1. Without a callback the sink does not cancel.
  explicit CancelSink(std::function<bool(int call)> cancel_at = {}) : cancel_at_(std::move(cancel_at)) {}
  bool is_cancelled() const override {
    const int call = ++calls;
    return cancel_at_ && cancel_at_(call);
  }
  void progress(float, std::uint32_t, std::uint32_t) override {}
  void sheet_ready(std::uint32_t, core::Side) override {}
  // Mutable because is_cancelled is const and still has to count.
  mutable int calls = 0;

 private:
  std::function<bool(int)> cancel_at_;
};

// Stands in for colour conversion: marks every page it converts, or fails the pages
// it is told to fail, and counts what it was asked to do.
// The error of `kind` with `text`, as the converters make them.
std::string content_of(const folv::sheet::XObjectBlob& blob) { return std::string(folv::sheet::content_bytes(blob)); }

// Mapper leaves the switch for the return after it, so the function returns an error whatever the
// kind.
ConvertError convert_error(ConvertError::Kind kind, std::string text) {
  switch (kind) {
    case ConvertError::Kind::Malformed: return ConvertError::malformed(std::move(text));
    case ConvertError::Kind::Unsupported: return ConvertError::unsupported(std::move(text));
    case ConvertError::Kind::Mapper: break;
  }
  return ConvertError::mapper(std::move(text));
}

// The counters live here and not in the converter, because the stage makes and owns its
// converters. These and the factory refer back to this object, which must outlive them.
struct FakeConversion {
  struct Converter final : PageConverter {
    explicit Converter(FakeConversion& owner) : owner(owner) {}
    std::expected<void, ConvertError> convert_blob(folv::sheet::XObjectBlob& blob) override {
      // Counted before the outcome is known, so refused pages are in the count too.
      ++owner.converted;
      // Failures are looked up by page number alone, whichever input the page belongs to.
      if (auto failure = owner.failures.find(blob.page); failure != owner.failures.end()) {
        return std::unexpected(convert_error(failure->second, fmt::format("page {} refused", blob.page)));
      }
      // The content is a shared constant string, so a new one is put in its place. The added line
      // is a comment in PDF syntax, and tests look for it at the end.
      blob.content = std::make_shared<const std::string>(content_of(blob) + "\n% converted");
      return {};
    }
    FakeConversion& owner;
  };

  ConverterFactory factory() {
    return [this](const ColorSettings&,
                  std::shared_ptr<folv::pdf::DecodeBudget>) -> std::expected<std::unique_ptr<PageConverter>, ConvertError> {
      // Counted before the refusal, so a test can see that a converter was asked for even when
      // none was given.
      ++made;
      if (refuse) return std::unexpected(ConvertError::mapper("no such profile"));
      return std::make_unique<Converter>(*this);
    };
  }

  int made = 0;
  int converted = 0;
  bool refuse = false;
  std::map<std::uint64_t, ConvertError::Kind> failures;
};

// The file has four pages. The second input is a copy of the first with another id, path and name,
// so both share the remaining settings, the colour flag among them.
struct EmbedStage : ::testing::Test {
  EmbedStage() {
    input = testing::write_input_pdf(dir.path() / "in.pdf", 4);
    job = testing::nup_job(input, 4, 2, 1);
    core::Input gone = job.inputs.front();
    gone.id = kGone;
    gone.stored_path = (dir.path() / "gone.pdf").string();
    gone.filename = "gone.pdf";
    job.inputs.push_back(gone);
  }

  // The message the loader gives for a page of a file.
  std::string load_error(const fs::path& path, std::uint32_t page) {
    // Asking the loader itself, with a source cache of its own, keeps the loader's wording out of
    // the expected messages.
    pdf::SourceCache documents;
    folv::sheet::FormSources sources(documents);
    auto blob = folv::sheet::load_input_xobject(sources, path, core::InputKind::Pdf, std::nullopt, page);
    EXPECT_FALSE(blob.has_value());
    return blob ? std::string() : blob.error().message();
  }

  std::expected<folv::sheet::EmbeddedInputs, PipelineError> embed(const plan::Plan& plan, const ProgressSink& sink) {
    return embed_all(job, plan, sink);
  }

  // Every form that the check of `plan` made.
  std::expected<folv::sheet::EmbeddedInputs, PipelineError> embed_all(const core::Job& of, const plan::Plan& plan,
                                                                      const ProgressSink& sink) {
    // PageForms is made anew for each call, so what one call leaves to the next lies in the cache
    // and the conversion counters. When the check fails, the forms gathered so far are dropped
    // with this map.
    folv::sheet::EmbeddedInputs made;
    PageForms forms(of, dir.path(), options);
    auto checked = forms.check(plan, sink, [&](const folv::sheet::EmbeddedKey& key, folv::sheet::XObjectBlob blob) {
      made.emplace(key, std::move(blob));
    });
    if (!checked) return std::unexpected(checked.error());
    return made;
  }

  // The order of the members matters: options takes the address of cache and a factory bound to
  // conversion, so both are declared before it and destroyed after it.
  testing::TempDir dir;
  fs::path input;
  core::Job job;
  ConvertedPageCache cache;
  FakeConversion conversion;
  EmbedOptions options{.cache = &cache, .make_converter = conversion.factory()};
};

TEST_F(EmbedStage, EachDistinctPageOnceKeyedByStoredPath) {
  plan::Plan plan;
  for (std::uint32_t i = 1; i <= 10; ++i) {
    // Ten sheets place pages 2 and 3 again and again beside a blank cell, and the cover adds page
    // 1: 53 cells with a blank on each sheet, but three distinct pages.
    plan.sheets.push_back(sheet(i, {cell(kMain, 2), cell(kMain, 0), cell(kMain, 2)}, {cell(kMain, 3), cell(kMain, 2)}));
  }
  plan::CoverPlan cover;
  cover.sheet = sheet(0, {cell(kMain, 1)}, {cell(kMain, 2)});
  plan.cover = cover;

  CancelSink sink;
  auto embedded = embed(plan, sink);
  ASSERT_TRUE(embedded.has_value()) << embedded.error().message();
  std::vector<folv::sheet::EmbeddedKey> keys;
  for (const auto& [key, blob] : *embedded) keys.push_back(key);
  // The keys carry no variant, as nothing is converted.
  EXPECT_THAT(keys, ElementsAre(folv::sheet::EmbeddedKey{input, 1}, folv::sheet::EmbeddedKey{input, 2},
                                folv::sheet::EmbeddedKey{input, 3}));
  EXPECT_EQ(embedded->at({input, 2}).page, 2u);
  // One cancellation check per distinct page, however often it is placed.
  EXPECT_EQ(sink.calls, 3);
  // Passing colours through must not even ask for a converter.
  EXPECT_EQ(conversion.made, 0);
}

TEST_F(EmbedStage, PageFailuresAreCollectedInWalkOrderAndNamedByTheirFirstUse) {
  const fs::path gone = dir.path() / "gone.pdf";
  // The expected text of one failed page: the user's file name, the place of its first use, and
  // the loader's message with the file named as the user knows it.
  const auto missing = [&](std::uint32_t page, std::string_view where) {
    return fmt::format("gone.pdf page {} ({}): {}", page, where, naming_user_file(load_error(gone, page), gone, "gone.pdf"));
  };
  const std::string stranger = kStranger.to_string();
  struct Case {
    std::string name;
    plan::Plan plan;
    std::string message;
  };
  plan::Plan many;
  // Read cover first, front before back, this gives pages 6, 7 and 8 from the cover, then 5 from
  // the back of sheet 1 and the stranger's page 2 from the back of sheet 2. Later uses add
  // nothing, and page 1 of the good file does not fail.
  many.sheets = {
      sheet(1, {cell(kMain, 1), cell(kGone, 7)}, {cell(kGone, 5), cell(kGone, 7)}),
      sheet(2, {cell(kGone, 5), cell(kGone, 0), cell(kGone, 7)}, {cell(kStranger, 2), cell(kGone, 5)}),
      sheet(3, {cell(kGone, 0)}, {cell(kGone, 6), cell(kStranger, 2)}),
  };
  plan::CoverPlan cover;
  cover.sheet = sheet(0, {cell(kGone, 6), cell(kGone, 7)}, {cell(kGone, 8)});
  many.cover = cover;
  plan::Plan one;
  // Page 4 of the missing file on 30 cells, first on the back of sheet 3.
  for (std::uint32_t i = 1; i <= 10; ++i) {
    // Sheets 1 and 2 are blank on both sides and sheet 3 on its front; the back of sheet 3 and
    // seven full sheets give 2 + 28 = 30 cells.
    const plan::PlacedCell shown = cell(kGone, i < 3 ? 0 : 4);
    one.sheets.push_back(sheet(i, std::vector(2, i == 3 ? cell(kGone, 0) : shown), std::vector(2, shown)));
  }
  // Twelve failing pages: the first ten are named.
  plan::Plan twelve;
  std::string named;
  for (std::uint32_t i = 1; i <= 12; ++i) {
    // One failing page a sheet: pages 1 to 10 are spelled out, and 11 and 12 become "and 2 more".
    twelve.sheets.push_back(sheet(i, {cell(kGone, i)}));
    if (i <= 10) named += (i > 1 ? "; " : "") + missing(i, fmt::format("sheet {} front", i));
  }
  // More pages than are made ahead of the check, one of them not the job's among the first.
  plan::Plan longer;
  std::string named_first;
  for (std::uint32_t i = 1; i <= 45; ++i) {
    longer.sheets.push_back(sheet(i, i == 2 ? std::vector{cell(kGone, i), cell(kStranger, 9)} : std::vector{cell(kGone, i)}));
  }
  // Nine pages and the stranger's page make the ten that are named. The stranger comes third,
  // after page 2 on the same side. Of 45 + 1 = 46 failures, 36 remain to be counted.
  for (std::uint32_t i = 1; i <= 9; ++i) {
    named_first += (i > 1 ? "; " : "") + missing(i, fmt::format("sheet {} front", i));
    if (i == 2) named_first += fmt::format("; input {} is not part of the job (page 9, sheet 2 front)", stranger);
  }
  const std::vector<Case> cases = {
      {"more than are named", twelve, "12 source pages could not be embedded: " + named + "; and 2 more"},
      {"more than are made ahead", longer, "46 source pages could not be embedded: " + named_first + "; and 36 more"},
      // The cover sheet first, as it is written.
      {"several", many,
       fmt::format("5 source pages could not be embedded: {}; {}; {}; {}; input {} is not part of the job (page 2, "
                   "sheet 2 back)",
                   missing(6, "sheet 0 front"), missing(7, "sheet 0 front"), missing(8, "sheet 0 back"),
                   missing(5, "sheet 1 back"), stranger)},
      {"one page on many cells", one, "1 source page could not be embedded: " + missing(4, "sheet 3 back")},
      {"input not in the job", plan::Plan{.sheets = {sheet(1, {cell(kStranger, 3), cell(kStranger, 3)})}},
       fmt::format("1 source page could not be embedded: input {} is not part of the job (page 3, sheet 1 front)",
                   stranger)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto embedded = embed(c.plan, CancelSink());
    ASSERT_FALSE(embedded.has_value());
    // Both the code and the whole message are compared, so order, separators and the singular "1
    // source page" are fixed as well.
    EXPECT_EQ(embedded.error(), PipelineError(PipelineCode::EmbedFailed, c.message));
  }
}

TEST_F(EmbedStage, CancellingStopsBeforeTheNextPageAndDropsCollectedFailures) {
  // Converted pages show how far the walk went; the first page fails.
  job.color.mode = core::ColorMode::Convert;
  plan::Plan plan;
  plan.sheets = {sheet(1, {cell(kGone, 1), cell(kMain, 1)}, {cell(kMain, 2)})};
  // The walk asks before each of its three pages. Cancelled at call 2, the missing page has failed
  // and nothing is converted; at call 3, page 1 of the good file has been converted.
  for (const auto& [cancel_at, converted] : {std::pair{1, 0}, std::pair{2, 0}, std::pair{3, 1}}) {
    SCOPED_TRACE(cancel_at);
    // An empty cache and a count of 0 let each run be judged alone; a cached page would not be
    // converted again.
    cache.clear();
    conversion.converted = 0;
    CancelSink sink([&](int call) { return call == cancel_at; });
    auto embedded = embed(plan, sink);
    ASSERT_FALSE(embedded.has_value());
    // The missing page's failure was already collected in the second and third runs, yet
    // cancelling is what is reported.
    EXPECT_EQ(embedded.error(), PipelineError::cancelled());
    // The sink says yes at that one call and no afterwards, so an equal count shows that the stage
    // stopped at the first yes.
    EXPECT_EQ(sink.calls, cancel_at);
    EXPECT_EQ(conversion.converted, converted);
  }
}

TEST_F(EmbedStage, WhetherAConverterIsMade) {
  struct Case {
    std::string name;
    core::ColorMode mode;
    bool flag_input;
    bool keep_inputs;
    int made;
  };
  // The input's flag counts in PerInput mode alone: PassThrough ignores a set flag, and Convert
  // needs none. With no inputs there is nothing to convert, so Convert asks for no converter
  // either.
  const std::vector<Case> cases = {
      {"pass through", core::ColorMode::PassThrough, true, true, 0},
      {"per input, none flagged", core::ColorMode::PerInput, false, true, 0},
      {"per input, one flagged", core::ColorMode::PerInput, true, true, 1},
      {"convert", core::ColorMode::Convert, false, true, 1},
      {"convert without inputs", core::ColorMode::Convert, false, false, 0},
  };
  plan::Plan plan;
  plan.sheets = {sheet(1, {cell(kMain, 1)})};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    conversion.made = 0;
    // With every request refused, the result also tells whether a converter was asked for:
    // embedding succeeds exactly when none was.
    conversion.refuse = true;
    job.color.mode = c.mode;
    // The job is reused by the next case, so the flags are cleared before one is set.
    for (core::Input& in : job.inputs) in.color_convert = false;
    job.inputs.front().color_convert = c.flag_input;
    core::Job changed = job;
    if (!c.keep_inputs) changed.inputs.clear();
    // A job without inputs gets an empty plan, as a page in it would fail for not being part of
    // the job.
    auto embedded = embed_all(changed, c.keep_inputs ? plan : plan::Plan{}, CancelSink());
    EXPECT_EQ(conversion.made, c.made);
    EXPECT_EQ(embedded.has_value(), c.made == 0);
  }
}

TEST_F(EmbedStage, AConverterThatCannotBeMadeEndsTheStageAndEmptiesTheCache) {
  // An entry from earlier, so that the emptying of the cache can be seen.
  cache.insert(ConvertedPageKey{.stored_path = input, .page = 1}, folv::sheet::XObjectBlob{}, 10);
  job.color.mode = core::ColorMode::Convert;
  conversion.refuse = true;
  CancelSink sink;
  auto embedded = embed(plan::Plan{.sheets = {sheet(1, {cell(kMain, 1)})}}, sink);
  ASSERT_FALSE(embedded.has_value());
  EXPECT_EQ(embedded.error(), PipelineError(PipelineCode::OutputIntentError,
                                            "Output colour profile failed: colour mapper: no such profile"));
  EXPECT_EQ(cache.size(), 0u);
  // The converter is made before the first page is asked for, so the walk has not begun.
  EXPECT_EQ(sink.calls, 0);
}

TEST_F(EmbedStage, ColourFailuresFollowPageFailuresAndGiveTheFirstCode) {
  job.color.mode = core::ColorMode::Convert;
  const std::string stranger = kStranger.to_string();
  // Pages 1 and 2 fail in different ways and page 3 between them converts, so the message leaves
  // it out. The code follows page 1, the first failure in the walk, not the mapper failure after
  // it.
  conversion.failures = {{1, ConvertError::Kind::Malformed}, {2, ConvertError::Kind::Mapper}};
  auto embedded =
      embed(plan::Plan{.sheets = {sheet(1, {cell(kMain, 1), cell(kMain, 3)}, {cell(kMain, 2)})}}, CancelSink());
  ASSERT_FALSE(embedded.has_value());
  EXPECT_EQ(embedded.error(),
            PipelineError(PipelineCode::ColorConvertMalformed,
                          "2 source pages could not be colour converted: in.pdf page 1 (sheet 1 front): malformed: "
                          "page 1 refused; in.pdf page 2 (sheet 1 back): colour mapper: page 2 refused"));

  // One page failure turns them all into embedding failures, page failures first.
  embedded = embed(plan::Plan{.sheets = {sheet(1, {cell(kMain, 1)}), sheet(2, {cell(kStranger, 5)})}}, CancelSink());
  ASSERT_FALSE(embedded.has_value());
  EXPECT_EQ(embedded.error(),
            PipelineError(PipelineCode::EmbedFailed,
                          fmt::format("2 source pages could not be embedded: input {} is not part of the job (page 5, "
                                      "sheet 2 front); in.pdf page 1 (sheet 1 front): malformed: page 1 refused",
                                      stranger)));
}

TEST_F(EmbedStage, ConvertedPagesAreReusedUntilTheFileChangesOrAConversionFails) {
  job.color.mode = core::ColorMode::Convert;
  const plan::Plan plan{.sheets = {sheet(1, {cell(kMain, 1), cell(kMain, 2)}, {cell(kMain, 1)})}};
  auto first = embed(plan, CancelSink());
  ASSERT_TRUE(first.has_value()) << first.error().message();
  // Page 1 is placed twice and converted once.
  EXPECT_EQ(conversion.converted, 2);
  EXPECT_EQ(cache.size(), 2u);
  // The variant is the part of the key that stands for the colour settings. It is worked out from
  // the same settings and directory as in embed, or the lookups below would find nothing.
  const std::string variant = conversion_variant(color_settings(job.color, dir.path()));
  EXPECT_TRUE(content_of(first->at({input, 1, variant})).ends_with("% converted"));
  EXPECT_EQ(first->at({input, 1, variant}).variant, variant);

  // The second export takes both pages from the cache, converted.
  auto second = embed(plan, CancelSink());
  ASSERT_TRUE(second.has_value());
  // The count stays at 2: nothing was converted the second time.
  EXPECT_EQ(conversion.converted, 2);
  EXPECT_EQ(content_of(second->at({input, 2, variant})), content_of(first->at({input, 2, variant})));

  // Other colour settings are other keys.
  job.color.bpc = !job.color.bpc;
  ASSERT_TRUE(embed(plan, CancelSink()).has_value());
  EXPECT_EQ(conversion.converted, 4);
  EXPECT_EQ(cache.size(), 4u);

  // A file rewritten in place misses.
  testing::write_input_pdf(input, 5);
  // Path and colour settings are as before and the file alone has changed, so the cache must
  // notice the file's own state.
  ASSERT_TRUE(embed(plan, CancelSink()).has_value());
  EXPECT_EQ(conversion.converted, 6);

  // A failed conversion empties the cache, so every page is converted again.
  conversion.failures = {{3, ConvertError::Kind::Unsupported}};
  // Pages 1 and 2 can come from the cache, but page 3 is refused, and that costs the cached pages
  // too.
  const plan::Plan failing{.sheets = {sheet(1, {cell(kMain, 1), cell(kMain, 2), cell(kMain, 3)})}};
  ASSERT_FALSE(embed(failing, CancelSink()).has_value());
  EXPECT_EQ(cache.size(), 0u);
  conversion.failures.clear();
  // Read after the failed run, because the refused attempt was counted as well.
  const int before = conversion.converted;
  ASSERT_TRUE(embed(plan, CancelSink()).has_value());
  EXPECT_EQ(conversion.converted, before + 2);
}

TEST_F(EmbedStage, OneFileConvertedForOneInputAndNotForAnotherGivesBothVersions) {
  job.color.mode = core::ColorMode::PerInput;
  // The second input becomes a copy of the first, so both read the same file, and just its id and
  // colour flag differ. The third, added below, keeps the first one's flag. Here kGone and
  // kStranger are plain ids of usable inputs.
  job.inputs[1] = job.inputs[0];
  job.inputs[1].id = kGone;
  job.inputs[1].color_convert = false;
  core::Input third = job.inputs[0];
  third.id = kStranger;
  job.inputs.push_back(third);
  auto embedded =
      embed(plan::Plan{.sheets = {sheet(1, {cell(kMain, 1), cell(kGone, 1), cell(kStranger, 1)})}}, CancelSink());
  ASSERT_TRUE(embedded.has_value()) << embedded.error().message();
  const std::string variant = conversion_variant(color_settings(job.color, dir.path()));
  std::vector<folv::sheet::EmbeddedKey> keys;
  for (const auto& [key, blob] : *embedded) keys.push_back(key);
  // Three inputs show one page, but two keys come out: one without a variant for the unconverted
  // input and one shared by the two converted ones. The empty variant sorts first.
  EXPECT_THAT(keys, ElementsAre(folv::sheet::EmbeddedKey{input, 1}, folv::sheet::EmbeddedKey{input, 1, variant}));
  EXPECT_FALSE(content_of(embedded->at({input, 1})).ends_with("% converted"));
  EXPECT_TRUE(content_of(embedded->at({input, 1, variant})).ends_with("% converted"));
  // The two converted inputs share the one conversion of their page.
  EXPECT_EQ(conversion.converted, 1);
  // input_variant gives the variant used in the key for an input, empty when it is not converted.
  EXPECT_EQ(input_variant(job, job.inputs[0]), variant);
  EXPECT_EQ(input_variant(job, job.inputs[1]), "");
}

TEST_F(EmbedStage, AnUnreadableFileIsAPageFailureWhenConverting) {
  job.color.mode = core::ColorMode::Convert;
  auto embedded = embed(plan::Plan{.sheets = {sheet(1, {cell(kGone, 2)})}}, CancelSink());
  ASSERT_FALSE(embedded.has_value());
  // The text is written out here, unlike above, because the failure comes from reading the file's
  // state and not from the loader. It counts as an embedding failure, not a colour one.
  EXPECT_EQ(embedded.error(), PipelineError(PipelineCode::EmbedFailed,
                                            "1 source page could not be embedded: gone.pdf page 2 (sheet 1 "
                                            "front): cannot stat gone.pdf: No such file or directory"));
  EXPECT_EQ(conversion.converted, 0);
}

// The keys differ in their page alone, and the cache tests open no file at this path.
ConvertedPageKey key(std::uint32_t page) { return ConvertedPageKey{.stored_path = "/in/a.pdf", .page = page}; }

// The page number is a mark by which a lookup shows which blob it returned.
folv::sheet::XObjectBlob blob(std::uint64_t page) {
  folv::sheet::XObjectBlob made;
  made.page = page;
  return made;
}

// Looking a page up makes it the newest. Pages 1 and 2 fill 800 of 1000 bytes, and a third of 400
// would make 1200, so one must go: page 2, since page 1 was looked up after it.
TEST(ConvertedPageCacheTest, EvictsTheLeastRecentlyUsedAndKeepsNoOversizedBlob) {
  ConvertedPageCache cache(1000);
  cache.insert(key(1), blob(1), 400);
  cache.insert(key(2), blob(2), 400);
  ASSERT_TRUE(cache.lookup(key(1)).has_value());  // now newer than page 2
  EXPECT_FALSE(cache.lookup(key(9)).has_value());
  cache.insert(key(3), blob(3), 400);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.total_bytes(), 800u);
  EXPECT_FALSE(cache.lookup(key(2)).has_value());
  EXPECT_EQ(cache.lookup(key(1))->page, 1u);
  EXPECT_EQ(cache.lookup(key(3))->page, 3u);

  // The same key replaces its entry and its size.
  cache.insert(key(3), blob(33), 100);
  // 800 - 400 + 100 = 500: the old size is taken off before the new one is added.
  EXPECT_EQ(cache.total_bytes(), 500u);
  EXPECT_EQ(cache.lookup(key(3))->page, 33u);

  // Too large to keep: nothing is added and nothing evicted; the capacity itself fits.
  cache.insert(key(4), blob(4), 1001);
  // 1001 is above the capacity of 1000, so evicting everything would not make room, and the two
  // pages present are left alone.
  EXPECT_FALSE(cache.lookup(key(4)).has_value());
  EXPECT_EQ(cache.total_bytes(), 500u);
  cache.insert(key(5), blob(5), 1000);
  // 1000 bytes fit when all the rest is gone, so both older pages were evicted.
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.total_bytes(), 1000u);

  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.total_bytes(), 0u);
}

TEST(ConvertedPageCacheTest, SpooledBytesHaveABudgetOfTheirOwn) {
  ConvertedPageCache cache(1000, 5000);
  cache.insert(key(1), blob(1), 100, 3000);
  cache.insert(key(2), blob(2), 100, 3000);
  // In memory the two pages take 200 of 1000 bytes, but 3000 + 3000 spooled bytes exceed 5000, so
  // the older page goes.
  EXPECT_FALSE(cache.lookup(key(1)).has_value());
  EXPECT_EQ(cache.spooled_bytes(), 3000u);
  cache.insert(key(3), blob(3), 100, 5001);
  // One byte above the spool budget is refused like an oversized blob in memory, and page 2 stays
  // with its 100 bytes.
  EXPECT_FALSE(cache.lookup(key(3)).has_value());
  EXPECT_EQ(cache.total_bytes(), 100u);
  cache.clear();
  EXPECT_EQ(cache.spooled_bytes(), 0u);
}

TEST(ConvertedPageCacheTest, KeepsFewSpoolsOpen) {
  std::vector<std::shared_ptr<pdf::Spool>> spools;
  // The test holds the spools itself, so they outlive the cache's entries; what is counted below
  // is how many the cached pages reach.
  for (int n = 0; n < 3; ++n) spools.push_back(pdf::Spool::create(std::filesystem::temp_directory_path()).value());
  // A page whose image lies in spool `n`.
  auto spooled_page = [&](std::uint64_t page, std::size_t n) {
    folv::sheet::XObjectBlob made = blob(page);
    // The spooled range is empty, so the budget of 5000 bytes plays no part and the limit of two
    // spools alone evicts.
    made.objects.emplace_back(pdf::ObjectId{1, 0}, std::make_shared<const pdf::Object>(pdf::Stream::make_spooled(
                                                       pdf::Dictionary{}, pdf::SpooledBytes{spools[n], 0, 0})));
    return made;
  };
  ConvertedPageCache cache(1000, 5000, 2);
  cache.insert(key(1), spooled_page(1, 0), 10);
  cache.insert(key(2), spooled_page(2, 1), 10);
  cache.insert(key(3), spooled_page(3, 0), 10);
  // Three pages but two spools, as pages 1 and 3 share the first.
  EXPECT_EQ(cache.spools(), 2u);
  // A third spool: the oldest pages go until one of the others is no longer reached.
  cache.insert(key(4), spooled_page(4, 2), 10);
  EXPECT_EQ(cache.spools(), 2u);
  // Dropping page 1 frees nothing, since page 3 still reaches its spool. Dropping page 2 frees the
  // second spool, which leaves two, so page 3 may stay.
  EXPECT_FALSE(cache.lookup(key(1)).has_value());
  EXPECT_FALSE(cache.lookup(key(2)).has_value());
  EXPECT_TRUE(cache.lookup(key(3)).has_value());
  EXPECT_TRUE(cache.lookup(key(4)).has_value());
  cache.clear();
  EXPECT_EQ(cache.spools(), 0u);
}

TEST(ConvertedPageCacheTest, EstimatedSizeGrowsWithObjectsStreamsImagesAndContent) {
  folv::sheet::XObjectBlob made;
  made.content = std::make_shared<const std::string>(10, 'c');
  EXPECT_EQ(estimated_blob_size(made), 10u);
  made.objects.emplace_back(pdf::ObjectId{1, 0}, std::make_shared<const pdf::Object>(pdf::Object::integer(3)));
  made.objects.emplace_back(pdf::ObjectId{2, 0}, std::make_shared<const pdf::Object>(
                                                     pdf::Stream::make(pdf::Dictionary{}, std::string(50, 's'))));
  made.extra_xobjects.emplace_back("Im1", pdf::Stream::make(pdf::Dictionary{}, std::string(7, 'i')));
  // An object costs a fixed 256 bytes besides its stream's data, while an extra image counts by
  // its data alone: 10 + 512 + 50 + 7 = 579.
  EXPECT_EQ(estimated_blob_size(made), 10u + 256 + 256 + 50 + 7);
  EXPECT_EQ(spooled_blob_size(made), 0u);
  // Bytes in a spool count apart from those in memory.
  made.objects.emplace_back(pdf::ObjectId{3, 0}, std::make_shared<const pdf::Object>(pdf::Stream::make_spooled(
                                                     pdf::Dictionary{}, pdf::SpooledBytes{nullptr, 0, 4000})));
  // The third object adds its fixed 256 here and its 4000 bytes below. Its spool is null, so both
  // sizes have to come from the recorded length without reading the spool.
  EXPECT_EQ(estimated_blob_size(made), 10u + 3 * 256 + 50 + 7);
  EXPECT_EQ(spooled_blob_size(made), 4000u);
}

}  // namespace
}  // namespace folvane
