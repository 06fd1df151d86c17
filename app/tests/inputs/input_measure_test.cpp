/*
 * Checks how PDFs, images and SVGs are measured when they are added, and what the user reads when
 * one is refused. The tests generate small files in a TempDir, pass them to inspect_pdf,
 * inspect_image, inspect_stored_input or read_page_boxes, and compare sizes, bleed, page lists or
 * error texts. The inspect functions take the user's name for a file apart from the stored path,
 * so the failure cases can check that messages use the first and hide the second.
 * inspect_stored_input is tested as the step that turns a measurement into a complete input
 * record. Expected sizes are those of the page as displayed, after rotation, user unit or image
 * orientation.
 */
#include "folvane/inputs/input_measure.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cstdio>

#include "inputs/inputs_fixtures.hpp"

namespace folvane {
namespace {
using folv::core::Input;
using folv::core::InputKind;
using input_fixtures::pdf_with_pages;
using input_fixtures::TempDir;
using ::testing::HasSubstr;

// `page` holds the entries added to the page dictionary. `w` and `h` are the expected size as
// displayed, and an empty `bleed` means that bleed_detected must be false.
struct BoxCase {
  std::string name;
  std::string page;
  double w, h;
  std::optional<folv::core::Bleed> bleed;
};

// The trim box gives the size: 603 - 9 = 594 by 783 - 9 = 774, with 9 points of bleed on each
// side, and a user unit of 2 doubles all of these. A quarter turn swaps the sides and carries the
// bleed along: under /Rotate 90 the 603 x 792 trim becomes 792 x 603 and the left edge becomes the
// top, while under 270 the top edge becomes the left. A bleed box reaching 20 points past the
// media box is cut to it, so the bleed stays 9 and not 29.
TEST(InspectPdf, PlacedSizeAndBleedOfTheFirstPage) {
  const std::string trimmed = "/MediaBox [0 0 612 792] /TrimBox [9 9 603 783] /BleedBox [0 0 612 792]";
  const std::vector<BoxCase> cases = {
      {"letter", input_fixtures::letter_page, 612, 792, std::nullopt},
      {"trim inside bleed", trimmed, 594, 774, folv::core::Bleed{9, 9, 9, 9}},
      {"user unit", trimmed + " /UserUnit 2", 1188, 1548, folv::core::Bleed{18, 18, 18, 18}},
      {"rotated, bleed on the unrotated left edge",
       "/MediaBox [0 0 612 792] /TrimBox [9 0 612 792] /BleedBox [0 0 612 792] /Rotate 90", 792, 603,
       folv::core::Bleed{9, 0, 0, 0}},
      {"rotated 270, bleed on the unrotated top edge",
       "/MediaBox [0 0 612 792] /TrimBox [0 0 612 780] /BleedBox [0 0 612 792] /Rotate 270", 780, 612,
       folv::core::Bleed{0, 0, 0, 12}},
      {"bleed box beyond the media box", "/MediaBox [0 0 612 792] /TrimBox [9 9 603 783] /BleedBox [-20 -20 632 812]",
       594, 774, folv::core::Bleed{9, 9, 9, 9}},
  };
  TempDir dir;
  // The cases share one path, each overwriting the file of the case before, so a result can't come
  // from the file name.
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.path() / "in.pdf";
    input_fixtures::write_bytes(path, pdf_with_pages({c.page}));
    const auto inspection = inspect_pdf("user.pdf", path);
    ASSERT_TRUE(inspection) << inspection.error().message();
    EXPECT_EQ(inspection->pages, 1u);
    // Exact comparison of doubles holds here because the boxes, units and turns of the table give
    // whole numbers.
    EXPECT_EQ(inspection->first_page_size.w, c.w);
    EXPECT_EQ(inspection->first_page_size.h, c.h);
    EXPECT_EQ(inspection->bleed_detected, c.bleed.has_value());
    // Where no bleed is expected, the four sides are left unchecked: bleed_detected alone tells a
    // reader whether they mean anything.
    if (c.bleed) {
      EXPECT_EQ(inspection->bleed.top, c.bleed->top);
      EXPECT_EQ(inspection->bleed.right, c.bleed->right);
      EXPECT_EQ(inspection->bleed.bottom, c.bleed->bottom);
      EXPECT_EQ(inspection->bleed.left, c.bleed->left);
    }
  }
}

// Page sizes are kept per page and each with its own rotation. A half turn leaves 300 x 400 as it
// is, and the negative quarter turn swaps it to 400 x 300, just as 270 would.
TEST(InspectPdf, EveryPageIsMeasured) {
  TempDir dir;
  const auto path = dir.path() / "in.pdf";
  input_fixtures::write_bytes(path, pdf_with_pages({"/MediaBox [0 0 100 200]", "/MediaBox [0 0 300 400] /Rotate 180",
                                                    "/MediaBox [0 0 300 400] /Rotate -90"}));
  const auto inspection = inspect_pdf("user.pdf", path);
  ASSERT_TRUE(inspection) << inspection.error().message();
  // This has to stop the test on a wrong count, since at() throws for an index past the end. The
  // list counts from 0, so at(1) is page 2.
  ASSERT_EQ(inspection->page_sizes.size(), 3u);
  EXPECT_EQ(inspection->page_sizes.at(1).w, 300);
  EXPECT_EQ(inspection->page_sizes.at(2).w, 400);
  EXPECT_EQ(inspection->page_sizes.at(2).h, 300);
}

// A page the file lacks is named, wherever it lies in the tree: the export numbers the
// pages after it as they are, so the input is never counted short of them.
TEST(InspectPdf, APageThatCannotBeReadIsNamed) {
  // The same dictionary is written three times and becomes objects 3, 4 and 5. Object 6 is the
  // bare integer 42, and no object 9 exists, so a reference to it dangles.
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>";
  // /Count stays 4 whichever kids are passed, which matches the four references of each case. The
  // tree is therefore consistent in number, and the unreadable entry is the sole reason for a
  // refusal.
  const auto file = [&](std::string_view kids) {
    return input_fixtures::pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                                             fmt::format("<< /Type /Pages /Kids [{}] /Count 4 >>", kids), page, page,
                                             page, "42"});
  };
  // The number in the message is the position among the kids and not the object number: with the
  // kids 3, 9, 4, 5 the missing object 9 is page 2.
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"page 2 missing", file("3 0 R 9 0 R 4 0 R 5 0 R"), "page 2 of user.pdf cannot be read: object (9, 0) is missing"},
      {"the last page missing", file("3 0 R 4 0 R 5 0 R 9 0 R"),
       "page 4 of user.pdf cannot be read: object (9, 0) is missing"},
      {"page 3 no dictionary", file("3 0 R 4 0 R 6 0 R 5 0 R"),
       "page 3 of user.pdf cannot be read: object (6, 0) is a Integer, not a Dictionary"},
  };
  TempDir dir;
  const auto path = dir.path() / "in.pdf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    input_fixtures::write_bytes(path, c.bytes);
    const auto inspection = inspect_pdf("user.pdf", path);
    ASSERT_FALSE(inspection);
    EXPECT_EQ(inspection.error().message(), c.message);
  }
}

// Page 2's entry names the offset of page 3: the file is measured again through the
// parser's rebuilt table, every page once.
TEST(InspectPdf, AFileApartFromItsTableIsMeasuredThroughOneReading) {
  std::string bytes = pdf_with_pages({"/MediaBox [0 0 100 100]", "/MediaBox [0 0 200 200]", "/MediaBox [0 0 300 300]"});
  // Finds where the entry of an object begins in the cross-reference table. The entry of object 0
  // is a free one, so the first match of " 00000 n" belongs to object 1, and the ten offset digits
  // stand before it. Entries are 20 bytes long, which puts object 4 at 60 bytes past object 1.
  const auto entry_of = [&](int number) {
    return bytes.find(" 00000 n", bytes.find("xref\n0 ")) - 10 + std::size_t(number - 1) * 20;
  };
  // Page 2 is object 4 and page 3 is object 5, as the pages follow the catalog and the page tree
  // node. Ten digits replace ten digits, so nothing else in the file moves and the table itself is
  // still found where the file says. Taken at its word, the table would give the widths 100, 300,
  // 300.
  bytes.replace(entry_of(4), 10, bytes.substr(entry_of(5), 10));
  TempDir dir;
  const auto path = dir.path() / "in.pdf";
  input_fixtures::write_bytes(path, bytes);
  const auto inspection = inspect_pdf("user.pdf", path);
  ASSERT_TRUE(inspection) << inspection.error().message();
  ASSERT_EQ(inspection->pages, 3u);
  EXPECT_EQ(inspection->page_sizes.at(0).w, 100);
  EXPECT_EQ(inspection->page_sizes.at(1).w, 200);
  EXPECT_EQ(inspection->page_sizes.at(2).w, 300);
}

// Reserving the full length first avoids repeated growth: the page tree cases below ask for
// 1,000,001 copies of six bytes, about 6 MB.
std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Both names have five characters, so the byte offsets recorded in the file still hold and the
// missing key is the one defect. The search runs from the end because the trailer comes last. The
// text must contain /Root, since replace throws when the position is not found.
std::string without_root(std::string bytes) { return bytes.replace(bytes.rfind("/Root"), 5, "/Info"); }

TEST(InspectPdf, FailuresNameTheUsersFile) {
  TempDir dir;
  // The stored name shares no text with the user's path, so finding it in a message proves that
  // the stored path leaked.
  const auto stored = dir.path() / "0123abcd.pdf";
  const std::string user = "/home/me/Brochure.pdf";
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  };
  // The messages are beginnings: where one ends in a colon, the parser's own reason follows and is
  // left open. The page box case has three sound pages before the faulty one, which shows that
  // later pages are measured too and numbered from 1. The two oversized trees list a single page
  // object 1,000,001 times, one more than the bound, so the files stay small for their page count.
  const std::vector<Case> cases = {
      {"empty file", "", "Cannot parse PDF " + user + ": "},
      {"broken first page",
       input_fixtures::pdf_from_objects(
           {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [7 0 R] /Count 1 >>"}),
       "page 1 of " + user + " cannot be read: object (7, 0) is missing"},
      {"no pages", input_fixtures::pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] >>"}),
       "PDF has no pages: " + user},
      {"trailer without /Root", without_root(input_fixtures::pdf_from_objects({"<< /Producer (x) >>"})),
       "Cannot parse PDF " + user + ": the trailer has no /Root: the file names no document catalog"},
      {"page box failure on page 4",
       pdf_with_pages({input_fixtures::letter_page, input_fixtures::letter_page, input_fixtures::letter_page,
                       "/MediaBox [0 0 612]"}),
       "pdf: page 4 of " + user + ": pdf: invalid /MediaBox: pdf: rect array must have 4 numbers, has 3"},
      // One page listed once more than the bound allows: refused from the page tree alone.
      {"page tree beyond the bound",
       input_fixtures::pdf_from_objects(
           {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [" + repeated("3 0 R ", 1'000'001) + "] >>",
            "<< /Type /Page /Parent 2 0 R " + std::string(input_fixtures::letter_page) + " >>"}),
       "planner: input '" + user + "' has more than 1000000 pages; at most 1000000 pages of one input can be planned"},
      // The pages are measured as they are numbered, and a page that fails does not end the
      // count: the tree beyond the bound is still what is refused.
      {"page tree beyond the bound, its page unmeasurable",
       input_fixtures::pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                                         "<< /Type /Pages /Kids [" + repeated("3 0 R ", 1'000'001) + "] >>",
                                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612] >>"}),
       "planner: input '" + user + "' has more than 1000000 pages; at most 1000000 pages of one input can be planned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    input_fixtures::write_bytes(stored, c.bytes);
    const auto inspection = inspect_pdf(user, stored);
    ASSERT_FALSE(inspection);
    EXPECT_THAT(inspection.error().message(), ::testing::StartsWith(c.message));
    EXPECT_THAT(inspection.error().message(), ::testing::Not(HasSubstr(stored.filename().string())));
  }
}

// The file is locked with a user password, so it can't be opened without one, unlike a file that
// carries an owner password alone. The test needs the qpdf program on the path and fails at the
// command's status when it is absent.
TEST(InspectPdf, EncryptedFileIsRefused) {
  TempDir dir;
  const auto plain = dir.path() / "plain.pdf";
  const auto locked = dir.path() / "locked.pdf";
  input_fixtures::write_bytes(plain, pdf_with_pages({input_fixtures::letter_page}));
  // The paths are quoted because std::system passes the line to a shell, which would split a
  // folder name at a space.
  const std::string command = "qpdf --encrypt user owner 256 -- '" + plain.string() + "' '" + locked.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto inspection = inspect_pdf("Secret.pdf", locked);
  ASSERT_FALSE(inspection);
  EXPECT_EQ(inspection.error().message(),
            "Secret.pdf: PDF is encrypted and needs a password; remove the protection and import it again");
}

// A TIFF of one strip of `bits`-bit samples, grey or, with 4 samples, CMYK.
void write_tiff(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                std::uint16_t orientation = ORIENTATION_TOPLEFT, std::uint16_t bits = 8, std::uint16_t samples = 1) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  // The orientation is a tag alone: the samples are stored as `width` by `height` whatever its
  // value, and it is up to the reader to swap the sides.
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples == 4 ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_MINISBLACK);
  // Declaring all rows as one strip is what lets the single write of strip 0 below hold the whole
  // picture. The layout tags have to be set before that write, because the library works out the
  // strip size from them.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
  std::vector<unsigned char> pixels(std::size_t{width} * height * samples * bits / 8 + 1, 200);
  TIFFWriteEncodedStrip(tiff, 0, pixels.data(), static_cast<tmsize_t>(TIFFStripSize(tiff)));
  TIFFClose(tiff);
}

// A little-endian TIFF of 5 × 4 grey pixels in one strip of 20 bytes at `strip_offset`.
std::string tiff_with_strip_at(std::uint32_t strip_offset) {
  // The length is given because the text contains zero bytes, and a plain C string would end at
  // the first. The last four bytes say that the directory starts at offset 8, right behind this
  // header.
  std::string bytes("II*\0\x08\0\0\0", 8);
  // Appends the low byte first, as the II byte order asks: put(258, 2) writes 02 01.
  const auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  const std::uint16_t kShort = 3, kLong = 4;
  // The entries stand in ascending order of tag, as the format requires. `strip_offset` goes in
  // unchecked, so a caller can point the strip outside the file while the header stays readable.
  const std::tuple<std::uint16_t, std::uint16_t, std::uint32_t> entries[] = {
      {256, kShort, 5}, {257, kShort, 4}, {258, kShort, 8},           {259, kShort, 1}, {262, kShort, 1},
      {273, kLong, strip_offset}, {277, kShort, 1}, {278, kShort, 4}, {279, kLong, 20}};
  put(std::size(entries), 2);
  // An entry takes 12 bytes: tag, type, a count of 1 and the value. A short value can be written
  // as four bytes too, because in this byte order its two bytes come first and the rest is
  // padding.
  for (const auto& [tag, type, value] : entries) {
    put(tag, 2);
    put(type, 2);
    put(1, 4);
    put(value, 4);
  }
  // A next-directory offset of zero ends the chain, so the file holds one image.
  put(0, 4);
  // The pixels always land right behind the directory, at 8 + 2 + 9 * 12 + 4 = 122, whatever
  // offset was declared. The file is well made when `strip_offset` is 122.
  return bytes + std::string(20, '\x80');
}

TEST(InspectImage, DimensionsFromTheHeader) {
  TempDir dir;
  input_fixtures::write_png(dir.path() / "a.png", 640, 480);
  input_fixtures::write_jpeg(dir.path() / "a.jpg", 3, 2);
  write_tiff(dir.path() / "a.tif", 5, 4);
  // Orientations 5 to 8 show the stored rows as columns.
  write_tiff(dir.path() / "mirrored.tif", 5, 4, ORIENTATION_BOTLEFT);
  write_tiff(dir.path() / "portrait.tif", 5, 4, ORIENTATION_RIGHTTOP);
  write_tiff(dir.path() / "portrait8.tif", 5, 4, ORIENTATION_LEFTBOT);
  // Samples of 12 bits and CMYK of 16, which the export's decoder reads as stored.
  write_tiff(dir.path() / "12bit.tif", 5, 4, ORIENTATION_TOPLEFT, 12);
  write_tiff(dir.path() / "cmyk16.tif", 5, 4, ORIENTATION_TOPLEFT, 16, 4);
  // Sizes are the pixel counts, unscaled by any resolution. The 5 x 4 files keep their sides for
  // the bottom-left orientation and become 4 x 5 for the two that turn rows into columns; sample
  // depth and channel count have no effect.
  const std::vector<std::tuple<std::string, InputKind, double, double>> cases = {
      {"a.png", InputKind::Png, 640, 480},         {"a.jpg", InputKind::Jpg, 3, 2},
      {"a.tif", InputKind::Tiff, 5, 4},            {"mirrored.tif", InputKind::Tiff, 5, 4},
      {"portrait.tif", InputKind::Tiff, 4, 5},     {"portrait8.tif", InputKind::Tiff, 4, 5},
      {"12bit.tif", InputKind::Tiff, 5, 4},        {"cmyk16.tif", InputKind::Tiff, 5, 4}};
  for (const auto& [name, kind, w, h] : cases) {
    SCOPED_TRACE(name);
    const auto size = inspect_image("user", dir.path() / name, kind);
    ASSERT_TRUE(size) << size.error().message();
    EXPECT_EQ(size->w, w);
    EXPECT_EQ(size->h, h);
  }
}

TEST(InspectImage, UnreadableImagesNameTheUsersFile) {
  TempDir dir;
  input_fixtures::write_png_header(dir.path() / "zero.png", 0, 0);
  input_fixtures::write_bytes(dir.path() / "junk", "not an image at all");
  // Files whose headers read but whose pixels the export's decoder cannot: refused now, with
  // its reason, rather than by every export.
  const std::string png = input_fixtures::png_bytes(4, 4);
  // The 20 bytes cut are the 12 of IEND, the 4 of the IDAT chunk's CRC and the last 4 of its
  // compressed data, so the picture data itself ends early.
  input_fixtures::write_bytes(dir.path() / "cut.png", png.substr(0, png.size() - 20));
  // The IDAT chunk's CRC, before the 12 bytes of IEND, zeroed.
  input_fixtures::write_bytes(dir.path() / "crc.png",
                              png.substr(0, png.size() - 16) + std::string(4, '\0') + png.substr(png.size() - 12));
  // The sum is the length of header, entry count, nine entries and next-directory offset, which is
  // where the pixels begin.
  const std::string strip = tiff_with_strip_at(8 + 2 + 9 * 12 + 4);
  input_fixtures::write_bytes(dir.path() / "strip.tif", strip);
  // The same with its strip past the end of the file.
  input_fixtures::write_bytes(dir.path() / "far.tif", tiff_with_strip_at(1u << 30));
  constexpr std::string_view kUndecodable = "Cannot read image Logo.png: the image does not decode: ";
  // The junk file is tried under three kinds because each has its own decoder. Its expected text
  // stops at the common beginning, as the reason after it comes from the decoder.
  const std::vector<std::tuple<std::string, InputKind, std::string>> cases = {
      {"zero.png", InputKind::Png, "Cannot read image Logo.png: image has zero dimension (0x0)"},
      {"junk", InputKind::Png, "Cannot read image Logo.png: "},
      {"junk", InputKind::Jpg, "Cannot read image Logo.png: "},
      {"junk", InputKind::Tiff, "Cannot read image Logo.png: "},
      {"cut.png", InputKind::Png, std::string(kUndecodable)},
      {"crc.png", InputKind::Png, std::string(kUndecodable)},
      {"far.tif", InputKind::Tiff, std::string(kUndecodable)},
  };
  // The well-made file of the last case is accepted.
  ASSERT_TRUE(inspect_image("Logo.png", dir.path() / "strip.tif", InputKind::Tiff));
  for (const auto& [name, kind, message] : cases) {
    SCOPED_TRACE(name + " as " + std::to_string(static_cast<int>(kind)));
    const auto size = inspect_image("Logo.png", dir.path() / name, kind);
    ASSERT_FALSE(size);
    EXPECT_THAT(size.error().message(), ::testing::StartsWith(message));
    // A message longer than the common beginning proves that some reason follows it, which the
    // prefix check alone would not show for the junk file.
    EXPECT_GT(size.error().message().size(), std::string("Cannot read image Logo.png: ").size());
    EXPECT_THAT(size.error().message(), ::testing::Not(HasSubstr(name)));  // the cached copy is never named
  }
}

// Follows a whole record for a PDF whose pages differ, one whose pages agree, and an image. The
// display name is the last part of the user's path with its spaces and capitals kept, and the hash
// is passed through as given.
TEST(InspectStoredInput, BuildsTheNewInputRecord) {
  TempDir dir;
  const auto stored = dir.path() / "abc.pdf";
  input_fixtures::write_bytes(
      stored, pdf_with_pages({"/MediaBox [0 0 612 792] /TrimBox [9 9 603 783]", "/MediaBox [0 0 100 50]"}));
  const auto input = inspect_stored_input({"/home/me/Menu Card.PDF", stored, "abc", InputKind::Pdf});
  ASSERT_TRUE(input) << input.error().message();
  EXPECT_EQ(input->stored_path, stored.string());
  EXPECT_EQ(input->filename, "Menu Card.PDF");
  EXPECT_EQ(input->hash_hex, "abc");
  EXPECT_EQ(input->pages, 2u);
  // The first page's size comes from its trim box, 603 - 9 = 594, while page 2 has no trim box and
  // takes its media box of 100 x 50.
  EXPECT_EQ(input->page_size_pt.w, 594);
  EXPECT_TRUE(input->page_size_detected);
  ASSERT_EQ(input->page_sizes_pt.size(), 2u);
  EXPECT_EQ(input->page_sizes_pt.at(1).h, 50);
  EXPECT_FALSE(input->bleed_override);  // the trim box has no bleed box around it
  EXPECT_FALSE(input->svg_embed);
  EXPECT_TRUE(input->page_range.empty());
  EXPECT_TRUE(input->color_convert);
  EXPECT_FALSE(input->repeat_when_exhausted);

  // Pages of one size list none: the first page's size is every page's.
  const auto uniform_path = dir.path() / "uni.pdf";
  input_fixtures::write_bytes(uniform_path, pdf_with_pages({"/MediaBox [0 0 100 50]", "/MediaBox [0 0 100 50]"}));
  const auto uniform = inspect_stored_input({"Flyer.pdf", uniform_path, "uni", InputKind::Pdf});
  ASSERT_TRUE(uniform) << uniform.error().message();
  EXPECT_EQ(uniform->pages, 2u);
  EXPECT_EQ(uniform->page_size_pt.w, 100);
  EXPECT_EQ(uniform->page_size_pt.h, 50);
  EXPECT_TRUE(uniform->page_sizes_pt.empty());

  input_fixtures::write_png(dir.path() / "def.png", 30, 20);
  const auto image = inspect_stored_input({"Logo.png", dir.path() / "def.png", "def", InputKind::Png});
  ASSERT_TRUE(image) << image.error().message();
  EXPECT_EQ(image->pages, 1u);
  EXPECT_EQ(image->page_size_pt.w, 30);
  // An image lists its one size, whereas the uniform PDF above lists none. Code that reads
  // page_sizes_pt has to cope with both forms.
  ASSERT_EQ(image->page_sizes_pt.size(), 1u);
  EXPECT_NE(image->id, input->id);
}

TEST(InspectStoredInput, SvgIsOnePageOfItsSizeInPoints) {
  TempDir dir;
  input_fixtures::write_bytes(dir.path() / "abc.svg",
                              R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"/>)");
  const auto svg = inspect_stored_input({"Drawing.svg", dir.path() / "abc.svg", "abc", InputKind::Svg});
  ASSERT_TRUE(svg) << svg.error().message();
  EXPECT_EQ(svg->pages, 1u);
  // SVG lengths without a unit are CSS pixels, 96 to the inch, and a point is 1/72 inch: 200 * 72
  // / 96 = 150 and 100 * 72 / 96 = 75.
  EXPECT_EQ(svg->page_size_pt.w, 150);
  EXPECT_EQ(svg->page_size_pt.h, 75);
  EXPECT_EQ(svg->svg_embed, folv::core::SvgEmbedMode::VectorPreserve);

  // A spread the vector road cannot draw puts the drawing on the raster road, unless it is
  // too large for that road.
  const auto spread_svg = [&](int side) {
    return fmt::format(R"~(<svg xmlns="http://www.w3.org/2000/svg" width="{0}" height="{0}">)~"
                       R"~(<linearGradient id="g" x2="0.2" spreadMethod="reflect"><stop stop-color="red"/>)~"
                       R"~(<stop offset="1" stop-color="blue"/></linearGradient>)~"
                       R"~(<rect width="{0}" height="{0}" fill="url(#g)"/></svg>)~",
                       side);
  };
  // A side of 40 pixels is 125 pixels at 300 dpi, small enough for the raster road.
  input_fixtures::write_bytes(dir.path() / "reflect.svg", spread_svg(40));
  const auto reflect = inspect_stored_input({"Reflect.svg", dir.path() / "reflect.svg", "abc", InputKind::Svg});
  ASSERT_TRUE(reflect) << reflect.error().message();
  EXPECT_EQ(reflect->svg_embed, folv::core::SvgEmbedMode::Rasterize300Dpi);
  // Text scaled by 0.5 across and 1 down is a second reason for the raster road, with no gradient
  // involved.
  input_fixtures::write_bytes(dir.path() / "stretched.svg", R"~(<svg xmlns="http://www.w3.org/2000/svg" width="90" )~"
                              R"~(height="30"><text transform="scale(0.5 1)" y="20">Narrow</text></svg>)~");
  const auto stretched = inspect_stored_input({"Narrow.svg", dir.path() / "stretched.svg", "abc", InputKind::Svg});
  ASSERT_TRUE(stretched) << stretched.error().message();
  EXPECT_EQ(stretched->svg_embed, folv::core::SvgEmbedMode::Rasterize300Dpi);
  // The same drawing at 6000 pixels a side would be 18750 pixels square at 300 dpi. Neither road
  // can take it, so the input is refused and the message names the feature that ruled out the
  // vector road.
  input_fixtures::write_bytes(dir.path() / "huge.svg", spread_svg(6000));
  const auto huge = inspect_stored_input({"Huge.svg", dir.path() / "huge.svg", "abc", InputKind::Svg});
  ASSERT_FALSE(huge);
  EXPECT_THAT(huge.error().message(), HasSubstr("spreadMethod=\"reflect\", which only the 300 dpi raster"));

  const auto missing = inspect_stored_input({"Drawing.svg", "/nonexistent/abc.svg", "abc", InputKind::Svg});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IngestError::Kind::Svg);
  // The copy being inspected is never named: the user knows only the file they added.
  EXPECT_THAT(missing.error().message(),
              ::testing::StartsWith("Cannot import SVG Drawing.svg: cannot read SVG Drawing.svg: "));

  // A drawing the renderer refuses is refused here, not by the first export that places it.
  input_fixtures::write_bytes(dir.path() / "flat.svg",
                              R"~(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">)~"
                              R"~(<clipPath id="c" transform="scale(0)"><rect width="9" height="9"/></clipPath>)~"
                              R"~(<rect width="20" height="10" clip-path="url(#c)"/></svg>)~");
  // The markup is well formed and has a valid size; what fails is drawing it, since a clip scaled
  // to zero can't be mapped back. Measuring alone would have let it through.
  const auto flat = inspect_stored_input({"Flat.svg", dir.path() / "flat.svg", "abc", InputKind::Svg});
  ASSERT_FALSE(flat);
  EXPECT_THAT(flat.error().message(),
              ::testing::StartsWith("Cannot import SVG Flat.svg: SVG Flat.svg: the drawing cannot be drawn, so no "
                                    "export could print it: "));
}

// Pages count from 1 here. The number 0 is refused before the file is opened, which the path that
// doesn't exist proves, while a number past the end takes reading the document. These messages
// name the path passed in, as this function is given no user's name.
TEST(ReadPageBoxes, PageNumbersOutsideTheDocument) {
  TempDir dir;
  const auto stored = dir.path() / "two.pdf";
  input_fixtures::write_bytes(stored, pdf_with_pages({input_fixtures::letter_page, input_fixtures::letter_page}));
  EXPECT_EQ(read_page_boxes("/nonexistent/x.pdf", 0).error().message(),
            "Page 0 is out of range (pages are 1-based): /nonexistent/x.pdf");
  EXPECT_EQ(read_page_boxes(stored, 9).error().message(), "pdf: page 9 not found in " + stored.string());
  const auto boxes = read_page_boxes(stored, 2);
  ASSERT_TRUE(boxes) << boxes.error().message();
  EXPECT_EQ(boxes->visible.x1, 612);
}

// A stored copy replaced by a FIFO: every kind's reader refuses it at once instead of
// waiting for a writer that never comes.
TEST(InspectStoredInput, AFifoInPlaceOfTheStoredCopyIsRefusedWithoutWaiting) {
  // Opening a FIFO for reading normally blocks until something opens it for writing. A reader that
  // lost its check would therefore hang this test instead of failing it.
  TempDir dir;
  const auto fifo = dir.path() / "abc";
  // The owner may read and write the FIFO, so a refusal can't be put down to permissions.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const InputKind kind : {InputKind::Pdf, InputKind::Png, InputKind::Jpg, InputKind::Tiff, InputKind::Svg}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const auto input = inspect_stored_input({"Art", fifo, "abc", kind});
    ASSERT_FALSE(input);
    EXPECT_THAT(input.error().message(), HasSubstr("not a regular file"));
  }
  // read_page_boxes opens the stored copy by itself, without inspect_stored_input, so it needs the
  // same check.
  EXPECT_THAT(read_page_boxes(fifo, 1).error().message(), HasSubstr("not a regular file"));
}

}  // namespace
}  // namespace folvane
