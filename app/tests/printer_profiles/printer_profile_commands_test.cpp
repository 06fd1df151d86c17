/*
 * Runs the printer profile commands through a command harness and compares their JSON replies,
 * their error texts and the file they write. The fixture gives a test its own temporary folder;
 * list() shows what the commands answer and file_text() what is on disk. A store stays in memory
 * once loaded, so fresh_state() swaps in a new state object and the next call has to read the file
 * again. Where whole texts are compared, key order, number format and spacing are pinned too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "commands/command_harness.hpp"
#include "fixtures.hpp"
#include "folv/core/json.hpp"
#include "folvane/files/file_bytes.hpp"
#include "folvane/printer_profiles/printer_profile_commands.hpp"
#include "folvane/printer_profiles/printer_profile_resolution.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using folv::core::Json;

// Two 26-character ids that differ in the last character alone, so a comparison of less than the
// whole id would mix them up.
constexpr std::string_view kA = "01HZX3K5V7Q8R9S0T1V2W3X4Y5";
constexpr std::string_view kB = "01HZX3K5V7Q8R9S0T1V2W3X4Y6";

// The error text of a result; empty on success.
std::string error_of(const CommandResult& r) { return r ? std::string() : r.error(); }

// The parse result is dereferenced unchecked, so the text must be valid JSON.
Json json(std::string_view text) { return *folv::core::parse_json(text); }

// The arguments of one save call. Nothing is escaped, so id and name must hold no quotes or
// backslashes. There is no notes key; a saved profile then shows empty notes.
std::string profile(std::string_view id, double x, double y, std::string_view name = "Press") {
  return fmt::format(R"({{"profile":{{"id":"{}","name":"{}","duplex_shift_x_pt":{},"duplex_shift_y_pt":{}}}}})", id,
                     name, x, y);
}

class PrinterProfileCommands : public ::testing::Test {
 protected:
  PrinterProfileCommands() { fresh_state(); }

  // A state as a new run of the program has it: nothing loaded yet.
  void fresh_state() { harness.use_printer_profiles(std::make_shared<PrinterProfilesState>(dir.path() / "app")); }
  // Must name the same folder that fresh_state() hands to the state, or the tests would look at a
  // file the commands do not use.
  fs::path file() const { return dir.path() / "app" / "printer_profiles.json"; }
  // Writes past the state, so a store already loaded does not notice. The folder is made here
  // because no command may have run yet. The temporary stream closes at the end of its statement,
  // which puts the bytes on disk before the next call.
  void write_file(std::string_view text) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
  // The fallback text is not JSON, so a missing file cannot pass for a stored one.
  std::string file_text() const { return read_file_bytes(file()).value_or("<none>"); }
  std::string list() { return harness.call("printer_profile_list").value_or("<error>"); }

  // Declared before the harness, so it is built first and removed last, after the harness that
  // works in it.
  folv::pdf::testing::TempDir dir;
  testing::CommandHarness harness;
};

TEST_F(PrinterProfileCommands, ListOfNoFileIsEmptyAndWritesNothing) {
  EXPECT_EQ(list(), R"({"profiles":[],"default_id":null})");
  // Listing makes the folder but not the file; a missing file counts as an empty store.
  EXPECT_TRUE(fs::is_directory(file().parent_path()));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(PrinterProfileCommands, SaveAppendsOrReplacesInPlaceAndWritesThePrettyFile) {
  // The reply is the profile as stored: the shift 2 comes back as 2.0, and the notes left out of
  // the arguments are filled in.
  EXPECT_EQ(
      harness.call("printer_profile_save", json(profile(kA, 2, -1))).value_or(""),
      fmt::format(R"({{"id":"{}","name":"Press","duplex_shift_x_pt":2.0,"duplex_shift_y_pt":-1.0,"notes":""}})", kA));
  ASSERT_TRUE(harness.call("printer_profile_save", json(profile(kB, 0.25, 0))));
  // kA is saved again once kB stands behind it. The expected text has "Edited" first, so an update
  // that removed the entry and appended it would fail here.
  ASSERT_TRUE(harness.call("printer_profile_save", json(profile(kA, 3, 0, "Edited"))));
  ASSERT_TRUE(harness.call("printer_profile_set_default", json(fmt::format(R"({{"id":"{}"}})", kB))));
  const std::string expected = fmt::format(
      R"({{"profiles":[{{"id":"{}","name":"Edited","duplex_shift_x_pt":3.0,"duplex_shift_y_pt":0.0,"notes":""}},)"
      R"({{"id":"{}","name":"Press","duplex_shift_x_pt":0.25,"duplex_shift_y_pt":0.0,"notes":""}}],"default_id":"{}"}})",
      kA, kB, kB);
  EXPECT_EQ(list(), expected);
  // The file holds the same JSON as the reply, only indented, so one expected text serves both.
  EXPECT_EQ(file_text(), folv::core::indent_json(expected));
  // Spells out two spaces per level by hand, since the line above takes its layout from
  // indent_json itself.
  EXPECT_TRUE(file_text().starts_with("{\n  \"profiles\": [\n    {\n      \"id\": "));

  fresh_state();  // read back from the file by a new run
  EXPECT_EQ(list(), expected);
}

TEST_F(PrinterProfileCommands, SaveLimitsInOrderFiniteRangeLength) {
  struct Case {
    std::string args;
    std::string error;  // empty: saved
  };
  const std::string name201(201, 'n');
  // "é" takes two bytes in UTF-8, so 100 of them fill 200 bytes. One more makes 202 bytes but only
  // 101 characters, and its refusal shows that the limit counts bytes.
  const std::string two_byte_100 = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "é";
    return s;
  }();
  // Both limits are inclusive: 1000 and -1000 pass, and so does a name of 200 bytes. The row with
  // shift 5000 and a 201-byte name breaks two rules and gets the shift error, so the range is
  // checked before the length.
  const std::vector<Case> cases = {
      {profile(kA, 1000, -1000), ""},
      {profile(kA, 1000.5, 0), "duplex shift values are clamped to ±1000 pt (~352 mm)"},
      {profile(kA, 0, -1000.5), "duplex shift values are clamped to ±1000 pt (~352 mm)"},
      {profile(kA, 5000, 0, name201), "duplex shift values are clamped to ±1000 pt (~352 mm)"},
      {profile(kA, 0, 0, std::string(200, 'n')), ""},
      {profile(kA, 0, 0, two_byte_100), ""},
      {profile(kA, 0, 0, two_byte_100 + "é"), "profile name / notes exceeds the allowed length"},
      {profile(kA, 0, 0, name201), "profile name / notes exceeds the allowed length"},
      {profile(kA, 0, 0, "   "), ""},
  };
  for (const Case& c : cases) {
    // Taken anew for each case, because a case that is saved replaces kA and changes the list. A
    // refused one must leave it as it was.
    const std::string before = list();
    auto r = harness.call("printer_profile_save", json(c.args));
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.args << ": " << r.error();
    } else {
      EXPECT_EQ(error_of(r), c.error) << c.args;
      EXPECT_EQ(list(), before) << c.args;
    }
  }
  // Non-finite shifts cannot come through JSON; the body refuses them all the same.
  folv::core::PrinterProfile p;
  // Infinity is also out of range and the name is also too long, so the expected text shows that
  // the finite check comes before both others.
  p.duplex_shift_x_pt = std::numeric_limits<double>::infinity();
  p.name = name201;
  // The body is called directly here, without the harness, on a state with a folder of its own.
  PrinterProfilesState state(dir.path() / "other");
  EXPECT_EQ(error_of(printer_profile_save(state, p)), "duplex shift values must be finite numbers");
}

TEST_F(PrinterProfileCommands, ArgumentErrorsStopBeforeTheBody) {
  EXPECT_EQ(
      harness.error("printer_profile_save"),
      "invalid args `profile` for command `printer_profile_save`: command printer_profile_save missing required key profile");
  // The id has the right length but ends in I, a letter the ULID alphabet leaves out, so the error
  // is about the character.
  EXPECT_EQ(harness.error("printer_profile_delete", json(R"({"id":"01HZX3K5V7Q8R9S0T1V2W3X4YI"})")),
            "invalid args `id` for command `printer_profile_delete`: invalid character");
  // A delete that reached its body would have written an empty store, so the missing file shows
  // that it did not run.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(PrinterProfileCommands, DeleteClearsTheDefaultAndSetDefaultRefusesUnknownIds) {
  ASSERT_TRUE(harness.call("printer_profile_save", json(profile(kA, 1, 1))));
  ASSERT_TRUE(harness.call("printer_profile_set_default", json(fmt::format(R"({{"id":"{}"}})", kA))));
  // kB was never saved. The refusal is an error of the command body, not of the argument, since
  // the id itself is well formed.
  EXPECT_EQ(harness.error("printer_profile_set_default", json(fmt::format(R"({{"id":"{}"}})", kB))),
            fmt::format("printer profile {} does not exist in the printer profile store", kB));
  EXPECT_EQ(harness.call("printer_profile_delete", json(fmt::format(R"({{"id":"{}"}})", kA))).value_or(""), "null");
  // Nobody cleared the default by hand; deleting the profile it named did.
  EXPECT_EQ(list(), R"({"profiles":[],"default_id":null})");

  ASSERT_TRUE(harness.call("printer_profile_save", json(profile(kA, 1, 1))));
  ASSERT_TRUE(harness.call("printer_profile_set_default", json(fmt::format(R"({{"id":"{}"}})", kA))));
  ASSERT_TRUE(harness.call("printer_profile_set_default"));  // a missing id clears it
  EXPECT_TRUE(list().ends_with(R"("default_id":null})"));
}

TEST_F(PrinterProfileCommands, DeleteOnNoFileWritesTheEmptyStore) {
  // The id is in no store, yet the call succeeds, and unlike a list call it writes the file.
  ASSERT_TRUE(harness.call("printer_profile_delete", json(fmt::format(R"({{"id":"{}"}})", kA))));
  EXPECT_EQ(file_text(), "{\n  \"profiles\": [],\n  \"default_id\": null\n}");
}

TEST_F(PrinterProfileCommands, CorruptFilesFailEveryCommandAndStayUntouched) {
  // Among these are a byte order mark before the JSON, a byte that is not UTF-8, a missing or
  // repeated "profiles" key, and text after the closing brace. A top-level array must have exactly
  // two elements: the rows with one and three are refused, while [[],null] is accepted in the next
  // test.
  const std::vector<std::string> corrupt = {
      "",
      "  \n",
      "\xEF\xBB\xBF{\"profiles\":[],\"default_id\":null}",
      "{\"profiles\":[{\"id\":\"01HZX3K5V7Q8R9S0T1V2W3X4Y5\",\"name\":\"\xff\",\"duplex_shift_x_pt\":0,\"duplex_shift_y_pt\":0}]}",
      R"({"default_id":null})",
      R"({"profiles":[],"profiles":[]})",
      R"([[]])",
      R"([[],null,null])",
      R"({"profiles":[]} x)",
      "null",
  };
  for (const std::string& text : corrupt) {
    write_file(text);
    // Without a new state, a store that had once loaded would be served from memory and the text
    // just written would go unread.
    fresh_state();
    for (const char* command : {"printer_profile_list", "printer_profile_delete"}) {
      auto r = harness.call(command, json(fmt::format(R"({{"id":"{}"}})", kA)));
      ASSERT_FALSE(r.has_value()) << text;
      EXPECT_TRUE(r.error().starts_with("printer_profiles.json is corrupt: ")) << r.error();
      EXPECT_TRUE(r.error().ends_with(fmt::format(" ({})", file().string()))) << r.error();
    }
    // The delete must not replace a file it could not read, or the user's profiles would be lost.
    EXPECT_EQ(file_text(), text);
  }
  // A repaired file is read by the next call, without a new run.
  write_file(R"({"profiles":[]})");
  // The state is still the one whose last load failed, so a failure is not remembered.
  EXPECT_EQ(list(), R"({"profiles":[],"default_id":null})");
}

TEST_F(PrinterProfileCommands, AcceptedFileFormsAndUnknownKeysDroppedOnSave) {
  for (const char* text : {R"({"profiles":[]})", R"([[],null])", R"({"extra":{"a":[1]},"profiles":[]})"}) {
    write_file(text);
    fresh_state();
    EXPECT_EQ(list(), R"({"profiles":[],"default_id":null})") << text;
  }
  // The state was loaded from the last text, the one with "extra". Deleting an id it does not hold
  // still rewrites the file, and the unknown key is gone.
  ASSERT_TRUE(harness.call("printer_profile_delete", json(fmt::format(R"({{"id":"{}"}})", kA))));
  EXPECT_EQ(file_text(), "{\n  \"profiles\": [],\n  \"default_id\": null\n}");
}

TEST_F(PrinterProfileCommands, DefaultNamingNoProfileIsKeptAndRefusedWhereItIsUsed) {
  // The only profile is kB while the default names kA, a mismatch that set_default itself would
  // refuse.
  write_file(fmt::format(R"({{"profiles":[{{"id":"{}","name":"P","duplex_shift_x_pt":1,"duplex_shift_y_pt":2}}],)"
                         R"("default_id":"{}"}})",
                         kB, kA));
  // Shared with the harness, so the commands and the direct calls to resolve_printer_profile below
  // see one store.
  auto state = std::make_shared<PrinterProfilesState>(dir.path() / "app");
  harness.use_printer_profiles(state);
  EXPECT_NE(list().find(fmt::format(R"("default_id":"{}")", kA)), std::string::npos);
  // With no id given, the default is looked up, and only here does its missing profile become an
  // error.
  const auto unpinned = resolve_printer_profile(std::nullopt, *state);
  ASSERT_FALSE(unpinned);
  EXPECT_EQ(unpinned.error(),
            fmt::format("default printer profile {} does not exist in the printer profile store", kA));
  // An id given by the caller wins, so the broken default does not matter.
  const auto pinned = resolve_printer_profile(*folv::core::Ulid::parse(kB), *state);
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->y, 2.0);
  // A save writes the default back as it was read.
  ASSERT_TRUE(harness.call("printer_profile_save", json(profile(kB, 1, 3))));
  EXPECT_NE(file_text().find(fmt::format(R"("default_id": "{}")", kA)), std::string::npos);
}

TEST_F(PrinterProfileCommands, LoadedStoreIsServedFromMemory) {
  ASSERT_TRUE(harness.call("printer_profile_save", json(profile(kA, 1, 1))));
  // With the file gone, only the store in memory can still answer with kA.
  fs::remove(file());
  EXPECT_TRUE(list().find(kA) != std::string::npos);
}

TEST_F(PrinterProfileCommands, ConcurrentSavesOfOneNewIdLeaveOneEntry) {
  std::vector<std::thread> threads;
  // Each thread saves kA with its own shift. Which one ends up stored is open, so only the number
  // of entries is checked: a lookup and append that were not one step could leave several.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { (void)harness.call("printer_profile_save", json(profile(kA, i, 0))); });
  for (auto& t : threads) t.join();
  auto reply = json(list());
  EXPECT_EQ(reply["profiles"].size(), 1u) << list();
}

TEST_F(PrinterProfileCommands, FailedWriteKeepsStoreAndFile) {
  ASSERT_TRUE(harness.call("printer_profile_save", json(profile(kA, 1, 1))));
  const std::string before = file_text();
  // Takes the write permission from the folder, not the file, so that no new file can be created
  // in it.
  fs::permissions(file().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto r = harness.call("printer_profile_save", json(profile(kB, 2, 2)));
  // Restored before anything is checked, so that neither the skip nor a failure leaves a folder
  // that cannot be cleaned up.
  fs::permissions(file().parent_path(), fs::perms::owner_all);
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  EXPECT_TRUE(error_of(r).starts_with("write failed: ")) << error_of(r);
  // The new profile must not show in memory either, or the list would promise something the next
  // run does not find.
  EXPECT_EQ(list().find(kB), std::string::npos);
  EXPECT_EQ(file_text(), before);
}

}  // namespace
}  // namespace folvane
