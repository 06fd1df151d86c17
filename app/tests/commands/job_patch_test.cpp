#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/command_harness.hpp"
#include "export/numbered_pages.hpp"
#include "folv/core/job.hpp"
#include "folvane/commands/job_patch.hpp"
#include "folvane/commands/json_merge_patch.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

using folv::core::Json;
using testing::CommandHarness;

Json parse(std::string_view text) { return *folv::core::parse_json(text); }

// The places of the job's JSON form holding a tagged value whose variants are objects of
// different members, found by walking the record declarations. Arrays are values a patch
// replaces anyway, so the walk does not enter them.
template <class T>
struct Unwrapped {
  using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> : Unwrapped<T> {};

template <class T>
constexpr bool kSequence = false;
template <class T>
constexpr bool kSequence<std::vector<T>> = true;
template <class T, std::size_t N>
constexpr bool kSequence<std::array<T, N>> = true;

template <class T, class M>
M member_type(const folv::core::rec::Field<T, M>&);

template <class E>
constexpr bool variants_are_objects() {
  using folv::core::Enum;
  using folv::core::EnumShape;
  if constexpr (Enum<E>::shape == EnumShape::Plain) {
    return false;
  } else if constexpr (Enum<E>::shape == EnumShape::Internal) {
    return true;
  } else {
    return folv::core::rec::apply(
        [](const auto&... alt) { return ((alt.kind != folv::core::rec::AltKind::Unit) || ...); },
        Enum<E>::variants);
  }
}

template <class T>
void collect_tagged_places(const std::string& path, std::set<std::string>& out) {
  using V = typename Unwrapped<T>::type;
  if constexpr (kSequence<V>) {
    return;
  } else if constexpr (requires { folv::core::Enum<V>::shape; }) {
    if (variants_are_objects<V>()) out.insert(path);
  } else if constexpr (requires { folv::core::Record<V>::fields; }) {
    folv::core::rec::apply(
        [&](const auto&... field) {
          (collect_tagged_places<decltype(member_type(field))>(
               path.empty() ? std::string(field.key) : fmt::format("{}.{}", path, field.key), out),
           ...);
        },
        folv::core::Record<V>::fields);
  }
}

TEST(JsonMergePatch, EveryTaggedPlaceOutsideAnArrayIsReplacedWhole) {
  std::set<std::string> tagged;
  collect_tagged_places<folv::core::Job>("", tagged);
  const auto listed = replaced_whole_paths();
  EXPECT_THAT(std::set<std::string>(listed.begin(), listed.end()), ::testing::ContainerEq(tagged));
}

TEST(JsonMergePatch, MergesObjectsAndReplacesWholeAtTheTaggedPlaces) {
  struct Case {
    const char* target;
    const char* patch;
    const char* merged;
  };
  const Case cases[] = {
      // A null member removes its key; other members merge key by key.
      {R"({"a":{"b":1,"c":2}})", R"({"a":{"b":null,"d":3}})", R"({"a":{"c":2,"d":3}})"},
      // A new object arrives without its null members.
      {R"({})", R"({"a":{"b":null,"c":1}})", R"({"a":{"c":1}})"},
      // Arrays are values: replaced, never merged by element.
      {R"({"inputs":[1,2],"x":{"fields":[{"a":1}]}})", R"({"inputs":[3],"x":{"fields":[{"b":2}]}})",
       R"({"inputs":[3],"x":{"fields":[{"b":2}]}})"},
      // The tagged places drop the earlier variant's members and keep the patch's nulls.
      {R"({"imposition":{"kind":{"type":"n_up","cols":2,"rows":1},"overflow":"Ask"}})",
       R"({"imposition":{"kind":{"type":"booklet","extra":null}}})",
       R"({"imposition":{"kind":{"type":"booklet","extra":null},"overflow":"Ask"}})"},
      {R"({"binding":{"SectionSewing":{"a":1}}})", R"({"binding":{"PerfectBound":{"b":2}}})",
       R"({"binding":{"PerfectBound":{"b":2}}})"},
      {R"({"master_front":{"marks":{"slug":{"color":{"Spot":{"id":"X"}},"edge":"Top","offset_pt":1}}}})",
       R"({"master_front":{"marks":{"slug":{"color":"CmykBlack","offset_pt":2}}}})",
       R"({"master_front":{"marks":{"slug":{"color":"CmykBlack","edge":"Top","offset_pt":2}}}})"},
      {R"({"master_back":{"marks":{"cut":{"corner_marks":{"color":{"Spot":{"id":"X"}}}}}}})",
       R"({"master_back":{"marks":{"cut":{"corner_marks":{"color":{"Registration":{"k":null}}}}}}})",
       R"({"master_back":{"marks":{"cut":{"corner_marks":{"color":{"Registration":{"k":null}}}}}}})"},
      {R"({"vdp":{"source":{"type":"csv","delimiter":","},"fields":[]}})",
       R"({"vdp":{"source":{"type":"json","stored_path":"p"}}})",
       R"({"vdp":{"source":{"type":"json","stored_path":"p"},"fields":[]}})"},
      // Paths are exact: the same key deeper down merges.
      {R"({"x":{"binding":{"a":1}}})", R"({"x":{"binding":{"b":2}}})", R"({"x":{"binding":{"a":1,"b":2}}})"},
      // A patch that is no object replaces the target.
      {R"({"a":1})", R"([1,2])", R"([1,2])"},
      {R"({"a":1})", R"("text")", R"("text")"},
  };
  for (const auto& c : cases) {
    Json target = parse(c.target);
    json_merge_patch(target, parse(c.patch), "");
    EXPECT_EQ(target, parse(c.merged)) << c.target << " + " << c.patch;
  }
}

class JobSet : public ::testing::Test {
 protected:
  CommandResult patch(std::string_view merge_patch) {
    return harness.call("job_set", {{"id", id}, {"patch", {{"merge_patch_json", merge_patch}}}});
  }
  Json stored() { return harness.ok("job_get", {{"id", id}}); }

  CommandHarness harness;
  std::string id = harness.new_job();
};

TEST_F(JobSet, ChangesOnlyWhatThePatchNamesAndRepliesTheWholeJob) {
  Json expected = stored();
  expected["name"] = "Flyer";
  auto reply = patch(R"({"name":"Flyer"})");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(parse(*reply), expected);
  EXPECT_EQ(stored(), expected);

  // The next edit sees the previous one.
  ASSERT_TRUE(patch(R"({"imposition":{"overflow":"Error"}})"));
  expected["imposition"]["overflow"] = "Error";
  EXPECT_EQ(stored(), expected);

  // An empty patch stores the job unchanged.
  EXPECT_EQ(parse(*patch("{}")), expected);
}

TEST_F(JobSet, ReplacesTheImpositionKindWhole) {
  ASSERT_TRUE(patch(R"({"imposition":{"kind":{"type":"booklet"}}})"));
  const Json job = stored();
  EXPECT_EQ(job["imposition"]["kind"], parse(R"({"type":"booklet"})"));
  EXPECT_EQ(job["imposition"]["page_range"], "all");
}

// Made a booklet or signatures, a one-sided job is printed on both sides, turned about the
// fold of the sheet its plan lays out; a patch that sets the sides, or a job that folded
// already, keeps the sides it has.
TEST_F(JobSet, APatchThatMakesAOneSidedJobFoldItsSheetsTurnsThemAboutTheFold) {
  testing::TempDir dir;
  const auto a5 = testing::write_numbered_pdf(dir.path() / "a5.pdf", 16, 148 * testing::kMm, 210 * testing::kMm,
                                              3 * testing::kMm);
  ASSERT_TRUE(harness.call("input_add", {{"id", id}, {"path", a5.string()}}));
  const auto sides = [&] { return stored().value("duplex", Json()); };
  // The A3 sheet lies landscape, where the spreads keep their bleed: it turns on its short
  // edge.
  ASSERT_TRUE(patch(R"({"imposition":{"kind":{"type":"booklet"}}})"));
  EXPECT_EQ(sides(), "ShortEdge");

  ASSERT_TRUE(patch(R"({"duplex":null})"));
  ASSERT_TRUE(patch(R"({"binding":"SaddleStitch"})"));
  EXPECT_EQ(sides(), Json());

  ASSERT_TRUE(patch(R"({"imposition":{"kind":{"type":"n_up","cols":2,"rows":1}},"binding":"None"})"));
  ASSERT_TRUE(patch(R"({"binding":{"SectionSewing":{"signature_pages":16}},"duplex":null})"));
  EXPECT_EQ(sides(), Json());
  ASSERT_TRUE(patch(R"({"binding":"None"})"));
  // Held portrait, the sheet turns on its long edge.
  ASSERT_TRUE(patch(R"({"binding":{"PerfectBound":{"signature_pages":16}},"orientation":"Portrait"})"));
  EXPECT_EQ(sides(), "LongEdge");
}

// The turn picked for a booklet follows the orientation fixed after it as before it, in the
// same step; sides the operator sets stay through a later orientation, and a patch that
// names who picked them (as Undo's does) keeps that.
TEST_F(JobSet, APickedTurnFollowsTheOrientationWhicheverComesFirstAndTheOperatorsStays) {
  testing::TempDir dir;
  const auto a5 = testing::write_numbered_pdf(dir.path() / "a5.pdf", 16, 148 * testing::kMm, 210 * testing::kMm,
                                              3 * testing::kMm);
  ASSERT_TRUE(harness.call("input_add", {{"id", id}, {"path", a5.string()}}));
  const auto sides = [&] {
    const Json job = stored();
    return std::pair{job.value("duplex", Json()), job["duplex_picked"]};
  };
  const std::string booklet = R"({"imposition":{"kind":{"type":"booklet"}}})";
  const std::string portrait = R"({"orientation":"Portrait"})";
  ASSERT_TRUE(patch(booklet));
  EXPECT_EQ(sides(), std::pair(Json("ShortEdge"), Json(true)));
  ASSERT_TRUE(patch(portrait));
  EXPECT_EQ(sides(), std::pair(Json("LongEdge"), Json(true)));
  ASSERT_TRUE(patch(R"({"orientation":"Auto","duplex":"ShortEdge","duplex_picked":true})"));
  EXPECT_EQ(sides(), std::pair(Json("ShortEdge"), Json(true)));

  ASSERT_TRUE(patch(R"({"imposition":{"kind":{"type":"n_up","cols":2,"rows":1}},"duplex":null})"));
  ASSERT_TRUE(patch(portrait));
  ASSERT_TRUE(patch(booklet));
  EXPECT_EQ(sides(), std::pair(Json("LongEdge"), Json(true)));

  // Set by the operator, the turn stays; the plan then warns of the backs.
  ASSERT_TRUE(patch(R"({"duplex":"ShortEdge"})"));
  ASSERT_TRUE(patch(R"({"orientation":"Landscape"})"));
  ASSERT_TRUE(patch(portrait));
  EXPECT_EQ(sides(), std::pair(Json("ShortEdge"), Json(false)));
  const Json plan = harness.ok("plan_compute", {{"id", id}});
  EXPECT_NE(plan.dump().find("BacksUpsideDown"), std::string::npos) << plan.dump();
}

// Patched member by member, the job comes out as patching its whole JSON form and reading
// that again makes it, error texts included.
TEST_F(JobSet, PatchesAsTheWholeJsonFormWould) {
  const char* patches[] = {
      R"({"binding_axis":"Vertical","reading_direction":"Rtl","target_sheets":5,"margins":{"top":7}})",
      R"({"binding_axis":null,"target_sheets":null,"reading_direction":null})",
      R"({"margins":{"left":3,"top":null}})",
      R"({"no_such_member":{"a":1},"nor_this":null,"name":"Renamed"})",
      R"({"vdp":null,"master_back":null,"inputs":[]})",
      R"({"margins":{"top":"high"}})",
      R"({"sheet":null})",
      R"({"imposition":{"overflow":"Sideways"}})",
  };
  for (const char* text : patches) {
    Json expected = stored();
    json_merge_patch(expected, parse(text), "");
    const auto reference = folv::core::read_json<folv::core::Job>(expected);
    const auto reply = patch(text);
    ASSERT_EQ(reply.has_value(), reference.has_value()) << text;
    if (reference) {
      EXPECT_EQ(parse(*reply), folv::core::to_json_value(*reference)) << text;
      EXPECT_EQ(stored(), parse(*reply)) << text;
    } else {
      EXPECT_EQ(reply.error(), "Cannot deserialise patched job: " + reference.error().message()) << text;
    }
  }
}

TEST_F(JobSet, FailuresLeaveTheStoreUnchanged) {
  const Json before = stored();
  struct Case {
    std::string patch;
    std::string error;
  };
  const std::string other = folv::core::Ulid::generate().to_string();
  const Case cases[] = {
      {"", "Invalid patch JSON: EOF while parsing a value at line 1 column 0"},
      {"{} x", "Invalid patch JSON: "},
      {"[1]", "Cannot deserialise patched job: "},
      {R"({"margins":{"top":1,"top":2}})", "Invalid patch JSON: duplicate field `top` at line 1 column 25"},
      {R"({"name":null})", "Cannot deserialise patched job: missing field `name`"},
      {R"({"id":")" + other + R"("})", "A patch cannot change the id of job " + id + " (to " + other + ")"},
  };
  for (const auto& c : cases) {
    const auto reply = patch(c.patch);
    ASSERT_FALSE(reply) << c.patch;
    EXPECT_TRUE(reply.error().starts_with(c.error)) << reply.error();
  }
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(harness.error("job_get", {{"id", other}}), "Job not found: " + other);
  EXPECT_EQ(harness.error("job_set", {{"id", other}, {"patch", {{"merge_patch_json", "{}"}}}}),
            "Job not found: " + other);
}

TEST(JobStore, EditStartsAgainWhenAnotherChangeCameFirst) {
  JobStore store;
  folv::core::Job job;
  job.id = folv::core::Ulid::generate();
  store.put(job);
  int attempts = 0;
  auto edited =
      store.edit(job.id, std::string("missing"), [&](folv::core::Job& copy) -> std::expected<void, std::string> {
        if (++attempts == 1) {
          // Another command appends an input while this edit works on its copy.
          store.modify(job.id, [](folv::core::Job& stored) { stored.inputs.emplace_back(); });
        }
        copy.name = "edited";
        return {};
      });
  ASSERT_TRUE(edited);
  EXPECT_EQ(attempts, 2);
  const auto stored = *store.get(job.id);
  EXPECT_EQ(stored.name, "edited");
  EXPECT_EQ(stored.inputs.size(), 1u);
}

}  // namespace
}  // namespace folvane
