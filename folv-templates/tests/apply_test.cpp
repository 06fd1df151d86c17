#include <gtest/gtest.h>

#include "folv/templates/apply.hpp"
#include "folv/templates/builtins.hpp"
#include "member_pairs_cover.hpp"
#include "template_fixtures.hpp"

namespace folv::templates {
namespace {

using namespace core;

// A job with identity, inputs, a data source and a layout of its own.
Job sample_job() {
  Job job;
  job.id = *Ulid::parse("01HZX3V8Q5M2N4P6R8S0T2V4X0");
  job.name = "Job";
  job.inputs.push_back(Input{.id = *Ulid::parse("01HZX3V8Q5M2N4P6R8S0T2V4X1"), .filename = "a.pdf", .pages = 4});
  job.printer_profile = *Ulid::parse("01HZX3V8Q5M2N4P6R8S0T2V4X2");
  job.vdp = VdpConfig{.source = vdp_source::Json{"data.json"}};
  job.imposition.kind = imposition::GangRun{{{job.inputs[0].id, 2}}};
  job.master_front.cells = {CellDef{.index = 0, .rect_pt = {1, 2, 3, 4}}};
  job.master_back = job.master_front;
  job.duplex = Duplex::LongEdge;
  job.target_sheets = 3;
  job.half_form = HalfForm::WorkTurn;
  return job;
}

TemplateMeta meta_named(std::string name) {
  TemplateMeta meta;
  meta.id = Uuid::v4();
  meta.name = std::move(name);
  return meta;
}

// The job's text without the fields a template does not carry.
std::string layout_of(Job job) {
  job.id = {};
  job.name.clear();
  job.inputs.clear();
  job.vdp.reset();
  job.printer_profile.reset();
  return to_json_text(job);
}

// A field added to the job or the template is layout, copied both ways, or left out here on purpose.
TEST(Apply, EveryFieldIsLayoutOrLeftOutOnPurpose) {
  using Keys = std::set<std::string>;
  EXPECT_EQ(core::testing::fields_outside<Job>(kLayoutSettings),
            (Keys{"back_is_derived", "id", "inputs", "name", "printer_profile", "vdp"}));
  EXPECT_EQ(core::testing::fields_outside<Template>(kLayoutSettings), (Keys{"back_is_derived", "meta", "vdp_skeleton"}));
}

TEST(Apply, TheLayoutComesFromTheTemplateAndTheJobKeepsItsOwnThings) {
  const Job before = sample_job();
  Job job = before;
  const Template tpl = builtin_templates()[2];
  apply_template_to_job(tpl, job);
  EXPECT_EQ(job.id, before.id);
  EXPECT_EQ(job.name, before.name);
  EXPECT_EQ(to_json_text(job.inputs), to_json_text(before.inputs));
  EXPECT_EQ(job.printer_profile, before.printer_profile);
  EXPECT_EQ(to_json_text(job.vdp), to_json_text(before.vdp));  // a skeleton never replaces settings
  EXPECT_EQ(job.sheet.id, tpl.sheet.id);
  EXPECT_EQ(layout_of(job), layout_of([&] {
              Job expected;
              apply_template_to_job(tpl, expected);
              return expected;
            }()));
  EXPECT_FALSE(job.target_sheets);
  EXPECT_EQ(job.half_form, HalfForm::None);
}

TEST(Apply, DataMergeOutlineAndDerivedBack) {
  Template tpl = testing::rich_template();  // custom syntax outline, no back master, back not derived
  ASSERT_FALSE(tpl.master_back);
  Job job = sample_job();
  job.vdp.reset();
  apply_template_to_job(tpl, job);
  ASSERT_TRUE(job.vdp);
  EXPECT_EQ(to_json_text(*job.vdp),
            R"({"source":null,"fields":[],"counters":[],"barcodes":[],)"
            R"("placeholder_syntax":{"type":"custom","left":"[[","right":"]]","capture_regex":null}})");
  EXPECT_FALSE(job.master_back);
  EXPECT_TRUE(job.back_is_derived);

  // A back master of its own keeps the template's flag.
  tpl.master_back = tpl.master_front;
  tpl.vdp_skeleton.reset();
  job = sample_job();
  job.vdp.reset();
  apply_template_to_job(tpl, job);
  EXPECT_FALSE(job.back_is_derived);
  EXPECT_FALSE(job.vdp);
}

TEST(Apply, SavingAndApplyingBackLeavesTheLayoutAsItWas) {
  const Job job = sample_job();
  const Template tpl = template_from_job(meta_named("Saved"), job);
  EXPECT_EQ(tpl.meta.name, "Saved");
  EXPECT_FALSE(tpl.vdp_skeleton);
  // Input references are carried as they stand.
  EXPECT_EQ(std::get<imposition::GangRun>(tpl.imposition.kind).lanes[0].input, job.inputs[0].id);

  Job other = job;
  apply_template_to_job(tpl, other);
  EXPECT_EQ(to_json_text(other), to_json_text(job));

  // Without a back master the back becomes derived; nothing else changes.
  Job single = job;
  single.master_back.reset();
  Job applied = single;
  apply_template_to_job(template_from_job(meta_named("S"), single), applied);
  single.back_is_derived = true;
  EXPECT_EQ(to_json_text(applied), to_json_text(single));
}

}  // namespace
}  // namespace folv::templates
