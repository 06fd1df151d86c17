// The records of manifest.json and job.json read back, in object and array form.
#include <gtest/gtest.h>

#include "array_form.hpp"
#include "folv/project/manifest.hpp"
#include "member_pairs_cover.hpp"
#include "rich_project.hpp"

namespace folv::project {
namespace {

using core::Json;

// Reduces a read to one string, "ok" or the reader's message, so that tables can compare results
// of different record types.
template <class T>
std::string read(const Json& value) {
  auto r = core::read_json<T>(value);
  return r ? "ok" : r.error().text;
}

// The text must be valid JSON, since value() does not turn a parse failure into a result string;
// only errors of the record reader can be tested this way.
template <class T>
std::string read_text(std::string_view text) {
  return read<T>(core::parse_json(text).value());
}

Json manifest_value() { return core::to_json_value(testing::rich_manifest()); }

// Object-form cases of the manifest: a change to the rich manifest and what reading gives.
TEST(ManifestReader, ObjectForm) {
  // The change is a plain function pointer, so the lambdas in the table cannot capture anything.
  struct Case {
    std::string_view name;
    void (*change)(Json&);
    std::string_view result;
  };
  // Each change starts from a complete manifest, so the result comes from that change alone. Whole
  // numbers outside 0 to 4294967295 are an invalid value, but 3.0 is an invalid type although it
  // is whole. A profile id of 25 or 27 bytes fails on length; at 26 characters of five bits each
  // there are 130 bits, so a leading 8 no longer fits in 128. The manifest's own id is plain text
  // here, and schema_version 7 passes because the version limit belongs to parse_manifest.
  const Case cases[] = {
      {"job-only keys ignored",
       [](Json& m) {
         m["cover"] = 1;
         m["half_form"] = "x";
       },
       "ok"},
      {"optional keys absent",
       [](Json& m) {
         for (auto k : {"target_sheets", "printer_profile", "duplex", "master_back", "vdp"}) m.erase(k);
       },
       "ok"},
      {"optional keys null",
       [](Json& m) {
         for (auto k : {"target_sheets", "printer_profile", "duplex", "master_back", "vdp"}) m[k] = nullptr;
       },
       "ok"},
      {"no preferences", [](Json& m) { m.erase("preferences"); }, "missing field `preferences`"},
      {"no sheet, no preferences",
       [](Json& m) {
         // With two keys gone, the one declared first is reported, whatever the order of removal.
         m.erase("preferences");
         m.erase("sheet");
       },
       "missing field `sheet`"},
      {"bad value before missing key",
       [](Json& m) {
         // A bad value that is present wins over a missing key, even though the bad key is set
         // after the other is erased.
         m.erase("preferences");
         m["bleed"] = "x";
       },
       "invalid type: string \"x\", expected struct BleedConfig"},
      {"back_is_derived 1", [](Json& m) { m["back_is_derived"] = 1; }, "invalid type: integer `1`, expected a boolean"},
      {"name null", [](Json& m) { m["name"] = nullptr; }, "invalid type: null, expected a string"},
      {"sheet null", [](Json& m) { m["sheet"] = nullptr; }, "invalid type: null, expected struct SheetDef"},
      {"id no ULID", [](Json& m) { m["id"] = "not an id"; }, "ok"},
      {"schema_version 7", [](Json& m) { m["schema_version"] = 7; }, "ok"},
      {"created_at number", [](Json& m) { m["created_at"] = 5; },
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
      {"modified_at unreadable", [](Json& m) { m["modified_at"] = "2024-02-30T00:00:00Z"; }, "input is out of range"},
      {"target_sheets max", [](Json& m) { m["target_sheets"] = 4294967295u; }, "ok"},
      {"target_sheets 2^32", [](Json& m) { m["target_sheets"] = 4294967296u; },
       "invalid value: integer `4294967296`, expected u32"},
      {"target_sheets -1", [](Json& m) { m["target_sheets"] = -1; }, "invalid value: integer `-1`, expected u32"},
      {"target_sheets 2.5", [](Json& m) { m["target_sheets"] = 2.5; },
       "invalid type: floating point `2.5`, expected u32"},
      {"target_sheets 3.0", [](Json& m) { m["target_sheets"] = 3.0; },
       "invalid type: floating point `3.0`, expected u32"},
      {"printer_profile lower case", [](Json& m) { m["printer_profile"] = "01arz3ndektsv4rrffq69g5fav"; }, "ok"},
      {"printer_profile 25 bytes", [](Json& m) { m["printer_profile"] = "01ARZ3NDEKTSV4RRFFQ69G5FA"; },
       "invalid length"},
      {"printer_profile 27 bytes", [](Json& m) { m["printer_profile"] = "01ARZ3NDEKTSV4RRFFQ69G5FAVV"; },
       "invalid length"},
      {"printer_profile U", [](Json& m) { m["printer_profile"] = "01ARZ3NDEKTSV4RRFFQ69G5FAU"; }, "invalid character"},
      {"printer_profile hyphen", [](Json& m) { m["printer_profile"] = "01ARZ3NDEKTSV4RRFFQ69G5FA-"; },
       "invalid character"},
      {"printer_profile beyond 128 bits", [](Json& m) { m["printer_profile"] = "8ZZZZZZZZZZZZZZZZZZZZZZZZZ"; },
       "invalid character"},
      {"printer_profile number", [](Json& m) { m["printer_profile"] = 12; },
       "invalid type: integer `12`, expected a string"},
  };
  for (const auto& c : cases) {
    // A fresh manifest for each case keeps one change from leaking into the next.
    Json m = manifest_value();
    c.change(m);
    EXPECT_EQ(read<Manifest>(m), c.result) << c.name;
  }
  // With nothing present, the first declared field is the one named as missing.
  EXPECT_EQ(read_text<Manifest>("{}"), "missing field `schema_version`");
  for (std::string_view text : {"\"m\"", "3", "true", "null"}) {
    // The description of the value found comes from the reader's own helper, so this loop pins the
    // wording around it and the expected struct name.
    const auto found = core::read_error::found(core::parse_json(text).value());
    EXPECT_EQ(read_text<Manifest>(text), "invalid type: " + found + ", expected struct Manifest") << text;
  }
  Json lower = manifest_value();
  // The largest ULID: 7 gives three set bits and each of the 25 z's gives five, 3 + 125 = 128. It
  // must equal the constant although it is written in lower case.
  lower["printer_profile"] = "7zzzzzzzzzzzzzzzzzzzzzzzzz";
  EXPECT_EQ(core::read_json<Manifest>(lower)->printer_profile, testing::kProfile);
}

// The array form: positions without a default must stand, defaulted ones may be left off
// the end, surplus elements are refused.
TEST(ManifestReader, ArrayForm) {
  // Turns a record into its array form, keeps the first `keep` elements and, on request, adds a
  // surplus 0. The min() stops the erase from starting beyond the end when `keep` exceeds the
  // size.
  auto elements = [](const auto& record, std::size_t keep, bool extra = false) {
    auto array = nlohmann::ordered_json::parse(testing::array_form_text(core::to_json_text(record)));
    array.erase(array.begin() + static_cast<std::ptrdiff_t>(std::min(keep, array.size())), array.end());
    if (extra) array.push_back(0);
    return core::parse_json(array.dump()).value();
  };
  const Manifest manifest = testing::rich_manifest();
  const core::Job job = testing::rich_job();
  const InputEntry entry = manifest.inputs[0];

  // For a short array the number in the message is the first absent position that has no default,
  // not always the array's length: the job cut to 11 elements reports 15, because positions 11 to
  // 14 are filled by defaults. The manifest cut to 11 stops at once at `duplex`, although that key
  // may be absent in object form. For a long array the number is the full count, 26 + 1 = 27.
  const std::pair<std::string, std::string_view> cases[] = {
      {read<Manifest>(elements(manifest, 25)), "ok"},
      {read<Manifest>(elements(manifest, 26, true)), "invalid length 27, expected fewer elements in array"},
      {read<Manifest>(elements(manifest, 21)), "invalid length 21, expected struct Manifest with 26 elements"},
      {read<Manifest>(elements(manifest, 11)), "invalid length 11, expected struct Manifest with 26 elements"},
      {read<core::Job>(elements(job, 24)), "ok"},
      {read<core::Job>(elements(job, 11)), "invalid length 15, expected struct Job with 25 elements"},
      {read<core::Job>(elements(job, 23)), "invalid length 23, expected struct Job with 25 elements"},
      {read<core::Job>(elements(job, 25, true)), "invalid length 26, expected fewer elements in array"},
      {read<InputEntry>(elements(entry, 7)), "invalid length 7, expected struct InputEntry with 13 elements"},
      {read<InputEntry>(elements(entry, 13, true)), "invalid length 14, expected fewer elements in array"},
      {read_text<PageAssignment>("[0,\"Back\",2,\"t\",5]"),
       "invalid length 5, expected struct PageAssignment with 6 elements"},
      {read_text<PageAssignment>("[0,\"Back\",2,\"t\",5,false,1]"),
       "invalid length 7, expected fewer elements in array"},
      {read_text<Preferences>("[\"mm\",true]"), "invalid length 2, expected struct Preferences with 3 elements"},
  };
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);

  // An entry of its first eight elements takes the defaults of the other five.
  const auto short_entry = core::read_json<InputEntry>(elements(entry, 8)).value();
  EXPECT_EQ(short_entry.svg_embed, std::nullopt);
  EXPECT_EQ(short_entry.page_size_pt.has_value(), false);
  EXPECT_TRUE(short_entry.page_sizes_pt.empty());
  EXPECT_FALSE(short_entry.repeat_when_exhausted);
  // Unlike the flag above, this default is true, so an entry cut short keeps colour conversion on.
  EXPECT_TRUE(short_entry.color_convert);

  // All six positions are given, since `manual` has no default in array form; the text written
  // back shows which position feeds which key.
  const auto pinned = core::read_json<PageAssignment>(core::parse_json("[0,\"Back\",2,\"t\",5,false]").value()).value();
  EXPECT_EQ(core::to_json_text(pinned), R"({"sheet":0,"side":"Back","cell":2,"input_id":"t","page":5,"manual":false})");
}

// Taking a job in replaces the job's settings and nothing of the manifest's own.
TEST(Manifest, UpdateFromJob) {
  Manifest manifest = testing::rich_manifest();
  core::Job job = testing::rich_job();
  job.name = "Other";
  // Emptying the optional settings shows that an absent value in the job clears the manifest's
  // value instead of leaving the old one.
  job.master_back.reset();
  job.vdp.reset();
  job.duplex.reset();
  // The job has no inputs left, yet the manifest must still hold its own two afterwards.
  job.inputs.clear();
  manifest.update_from_job(job);
  EXPECT_EQ(manifest.name, "Other");
  EXPECT_FALSE(manifest.master_back || manifest.vdp || manifest.duplex);
  EXPECT_EQ(core::to_json_text(manifest.master_front), core::to_json_text(job.master_front));
  // The id is the manifest's own; the job's id is among the fields that are not shared.
  EXPECT_EQ(manifest.id, "01JCZ3WQ3N6G4F8T9R2M5K7B1A");
  EXPECT_EQ(manifest.inputs.size(), 2u);
  EXPECT_EQ(manifest.page_assignments.size(), 1u);
  EXPECT_EQ(manifest.preferences.unit, "pt");
}

// A field added to the job is copied to and from the manifest, or left out here on purpose.
TEST(Manifest, EveryJobFieldIsSharedOrLeftOutOnPurpose) {
  // A new job field fails this test until it is either added to kJobSettings or listed here. The
  // set compares names regardless of declaration order.
  EXPECT_EQ(core::testing::fields_outside<core::Job>(kJobSettings),
            (std::set<std::string>{"binding_axis", "cover", "gripper_anchor", "half_form", "id", "inputs",
                                   "reading_direction"}));
}

}  // namespace
}  // namespace folv::project
