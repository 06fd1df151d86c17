/*
 * Checks the conversion between a job's input and the entry a manifest keeps for it. The round
 * trip starts from the rich job's inputs, while the other tests build small entries by hand to
 * reach the file kinds, the page size fallback and the id errors. The stored path is worked out
 * again from hash and kind.
 */
#include "folv/project/input_entry.hpp"

#include <gtest/gtest.h>

#include "rich_project.hpp"

namespace folv::project {
namespace {

// Leaves page_size_pt unset, which the fallback size check relies on; the hash and filename given
// here reappear in the expected paths and messages.
InputEntry entry(core::InputKind kind, std::string id = testing::kInputA.to_string()) {
  return InputEntry{.id = std::move(id), .hash = "abc123", .filename = "photo.pdf", .kind = kind, .pages = 3};
}

TEST(InputEntry, FromAJobInputAndBack) {
  for (const core::Input& input : testing::rich_job().inputs) {
    const InputEntry e = input_entry_from_input(input);
    EXPECT_EQ(e.rasterize, input.svg_embed == core::SvgEmbedMode::Rasterize300Dpi);
    auto back = input_from_entry(e);
    ASSERT_TRUE(back) << back.error().message();
    core::Input expected = input;
    // Tells only Svg from the rest, so a rich job input of another kind, such as Png, would need
    // its own extension here.
    expected.stored_path = "inputs/" + input.hash_hex + (input.kind == core::InputKind::Svg ? ".svg" : ".pdf");
    expected.page_size_detected = true;  // the entry always carries the size it was saved with
    EXPECT_EQ(core::to_json_text(*back), core::to_json_text(expected));
  }
}

TEST(InputEntry, StoredPathAndPageSize) {
  const std::pair<core::InputKind, std::string_view> kinds[] = {{core::InputKind::Pdf, "inputs/abc123.pdf"},
                                                                {core::InputKind::Png, "inputs/abc123.png"},
                                                                {core::InputKind::Jpg, "inputs/abc123.jpg"},
                                                                {core::InputKind::Svg, "inputs/abc123.svg"},
                                                                {core::InputKind::Tiff, "inputs/abc123.tiff"}};
  for (const auto& [kind, path] : kinds) EXPECT_EQ(input_from_entry(entry(kind))->stored_path, path);

  const auto unmeasured = input_from_entry(entry(core::InputKind::Pdf)).value();
  EXPECT_EQ(unmeasured.page_size_pt.w, 595.28);
  EXPECT_EQ(unmeasured.page_size_pt.h, 841.89);
  EXPECT_FALSE(unmeasured.page_size_detected);
  InputEntry letter = entry(core::InputKind::Pdf);
  letter.page_size_pt = core::Size{612, 792};
  const auto measured = input_from_entry(letter).value();
  EXPECT_EQ(measured.page_size_pt.w, 612);
  EXPECT_TRUE(measured.page_size_detected);
  // Lower-case letters in an id read as the same ULID.
  EXPECT_EQ(input_from_entry(entry(core::InputKind::Pdf, "01h8xgjwbwbaq4z4g0aaaaaaaa"))->id, testing::kInputA);
}

TEST(InputEntry, AnIdThatIsNoUlidIsCorrupt) {
  EXPECT_EQ(input_from_entry(entry(core::InputKind::Pdf, "")).error().message(),
            "corrupt project file: input 'photo.pdf' has an invalid id '': invalid length");
  // This id has the full 26 characters, so it passes the length check and fails on the final U,
  // which the ULID alphabet leaves out.
  EXPECT_EQ(
      input_from_entry(entry(core::InputKind::Pdf, "01H8XGJWBWBAQ4Z4G0AAAAAAAU")).error().message(),
      "corrupt project file: input 'photo.pdf' has an invalid id '01H8XGJWBWBAQ4Z4G0AAAAAAAU': invalid character");
}

}  // namespace
}  // namespace folv::project
