/*
 * Builds pages from PDF text, converts their colours to CMYK and checks the rewritten content,
 * dictionary and objects. page_of makes the page, a Converter supplies the mapper, the caches and
 * the object numbers, and object_in looks up a result. Where two pages go through one Converter
 * the order matters, because what the first page leaves behind decides whether the second shares
 * an object or is refused. The FormXObject tests bypass convert_blob and work on a Walk and its
 * context instead.
 */
#include "converter/convert_blob.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "folv/pdf/flate.hpp"
#include "content/form_xobject.hpp"
#include "image_fakes.hpp"
#include "walk_fixture.hpp"

namespace folv::color {
namespace {

using testing::dict_of;
using testing::stream_text;

// A converter over the inverting mapper, with object numbers of its own.
struct Converter {
  Converter()
      : converter(std::make_shared<ConversionCaches>(), std::make_unique<testing::InvertingMapper>(), numbers) {}
  // The cast holds because the constructor installs an InvertingMapper. Tests use it to fill
  // `kept`, the kinds of colour space that are to stay in the page, and must do so before
  // converting.
  testing::InvertingMapper& mapper() { return static_cast<testing::InvertingMapper&>(*converter.mapper); }
  // Declared ahead of `converter` because members are built in declaration order: the numbers must
  // exist when the converter's constructor receives them, and they are destroyed after it.
  ObjectNumbers numbers;
  ColorConverter converter;
};

// A page of `objects` (object i + 2) with the dictionary `dict` and `content`.
PageForm page_of(const std::vector<std::string>& objects, const std::string& dict, std::string content) {
  const pdf::Document document = testing::document_of(objects);
  PageForm page{std::move(content), dict_of(dict), "in.pdf", {}, {}};
  // Every object of the document is copied in, reachable or not, so that a test can see which ones
  // the conversion drops.
  for (const auto& [id, object] : document.objects()) page.objects.emplace_back(id, object);
  return page;
}

// Matches on the object number and ignores the generation. The pointer refers into page.objects,
// so it is good only until that vector changes, and it is null when the object was dropped or
// never there.
const pdf::Object* object_in(const PageForm& page, std::uint32_t number) {
  for (const auto& [id, object] : page.objects) {
    if (id.number == number) return &object;
  }
  return nullptr;
}

TEST(ConvertBlob, ConvertsThePageAndKeepsOnlyWhatItStillReaches) {
  Converter c;
  // With Separation kept, /Spot must survive in the content and resources while /CS0 is converted
  // away.
  c.mapper().kept.insert(PdfColorSpace::Kind::Separation);
  PageForm page = page_of(
      {
          "<< /ColorSpace << /CS0 /DeviceRGB /Spot [/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] "
          "/C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>] >> /XObject << /Im0 4 0 R >> /ProcSet [/PDF] >>",
          "(unreachable)",
          stream_text("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB",
                      "\xff\x01\x01"),
      },
      "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources 2 0 R /Group << /S /Transparency /CS /DeviceRGB "
      ">> >>",
      "/CS0 cs 1 0 0 sc /Spot cs 1 sc /Im0 Do 0 g");
  auto converted = convert_blob(c.converter, page);
  ASSERT_TRUE(converted) << converted.error().message();
  // Selecting a space also sets its initial colour, so `/CS0 cs` turns into a colour of its own:
  // RGB black 0 0 0 inverts to 1 1 1 0. Then red 1 0 0 gives 0 1 1 0, and `0 g` gives pure black
  // ink, 0 0 0 1. The kept /Spot operators pass through unchanged.
  EXPECT_EQ(page.content, "1 1 1 0 k 0 1 1 0 k /Spot cs 1 sc /Im0 Do 0 0 0 1 k");
  // /Length must follow the rewritten content, whose size differs from that of the input.
  EXPECT_EQ(page.dict.get("Length")->as_integer(), static_cast<std::int64_t>(page.content.size()));
  const pdf::Dictionary& resources = *page.dict.get("Resources")->as_dictionary();
  // The converted space is gone, the kept spot stays, and other keys keep their place.
  EXPECT_EQ(resources.get("ColorSpace")->as_dictionary()->size(), 1u);
  EXPECT_TRUE(resources.get("ColorSpace")->as_dictionary()->contains("Spot"));
  EXPECT_EQ(pdf::to_pdf_syntax(*resources.get("ProcSet")), "[/PDF]");
  EXPECT_EQ(page.dict.get("Group")->as_dictionary()->get("CS")->as_name(), "DeviceCMYK");
  // Only the converted image is left: the resources are held directly now, and nothing reaches
  // the catalogue or object 3.
  ASSERT_EQ(page.objects.size(), 1u);
  EXPECT_EQ(page.objects[0].first, (pdf::ObjectId{4, 0}));
  EXPECT_EQ(page.objects[0].second.as_stream()->dict.get("ColorSpace")->as_name(), "DeviceCMYK");
}

// A tint transform over the stitched chain: each object is parsed once, on the first page as
// on the next.
TEST(ConvertBlob, ATintTransformSharingItsSubfunctionsIsReadOnce) {
  std::vector<std::string> objects = {"<< /ColorSpace << /Spot 3 0 R >> >>", "[/Separation /Gold /DeviceGray 4 0 R]"};
  // The two strings above are objects 2 and 3, so the chain starts at object 4, the one the
  // Separation names as its tint transform.
  for (std::string& function : testing::stitched_chain(4)) objects.push_back(std::move(function));
  Converter c;
  // Both pages use the same Converter, so the second one meets whatever the first left in the
  // caches and must still give the same content.
  for (int page_number = 1; page_number <= 2; ++page_number) {
    PageForm page =
        page_of(objects, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources 2 0 R >>", "/Spot cs 1 sc");
    auto converted = convert_blob(c.converter, page);
    ASSERT_TRUE(converted) << converted.error().message();
    // There are two colours because `cs` sets the initial tint, which is 1 for a Separation, and
    // `1 sc` then sets that same tint again.
    EXPECT_EQ(page.content, "0 0 0 0 k 0 0 0 0 k") << page_number;
  }
}

TEST(ConvertBlob, AFailureLeavesThePageAsItWas) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"<< /ColorSpace << /CS0 /DeviceRGB >> /Properties << /MC0 9 0 R >> >>"},
       "malformed: reference to missing object 9 0"},
      {{"<< /ColorSpace << /DefaultRGB /DeviceRGB >> >>"},
       "unsupported: page /Resources: /DefaultRGB device colour substitution"},
      {{"<< /XObject << /Im0 null >> >>"}, "malformed: page /Resources: /XObject /Im0 is a Null, expected a reference"},
      {{"[/Not /A /Dictionary]"}, "malformed: page /Resources is a Array, expected a dictionary"},
  };
  for (const auto& [objects, message] : cases) {
    Converter c;
    PageForm page = page_of(objects, "<< /Subtype /Form /Resources 2 0 R >>", "1 0 0 rg");
    // convert_blob edits the page in place, so a copy is needed to show that a failure changed
    // neither the content, nor the dictionary, nor the objects.
    const PageForm before = page;
    auto converted = convert_blob(c.converter, page);
    ASSERT_FALSE(converted) << message;
    EXPECT_EQ(converted.error().message(), message);
    EXPECT_EQ(page.content, before.content);
    EXPECT_EQ(page.dict, before.dict);
    EXPECT_EQ(page.objects, before.objects);
  }
}

TEST(ConvertBlob, ARasterPageConvertsItsExtraImages) {
  Converter c;
  // The dictionary holds only a null under /Im0, and the image itself is found by that name in
  // extra_xobjects. The failure test above shows the same null being refused on a page without
  // extra XObjects.
  PageForm page{"/Im0 Do", dict_of("<< /Resources << /XObject << /Im0 null >> >> >>"), "photo.png", {}, {}};
  const auto image = [](std::string_view space, std::string data) {
    return pdf::Object(pdf::Stream::make(pdf::Dictionary{{"Subtype", pdf::Object::name("Image")},
                                                         {"Width", pdf::Object::integer(1)},
                                                         {"Height", pdf::Object::integer(1)},
                                                         {"BitsPerComponent", pdf::Object::integer(8)},
                                                         {"ColorSpace", pdf::Object::name(space)}},
                                         std::move(data)));
  };
  page.extra_xobjects = {{"Im0", image("DeviceRGB", "\x10\x20\x30")}, {"Im1", image("DeviceCMYK", "abcd")}};
  ASSERT_TRUE(convert_blob(c.converter, page));
  EXPECT_EQ(page.extra_xobjects[0].second.as_stream()->dict.get("ColorSpace")->as_name(), "DeviceCMYK");
  // An image already in DeviceCMYK comes through identical, data included.
  EXPECT_EQ(page.extra_xobjects[1].second, image("DeviceCMYK", "abcd"));

  // This starts from a page that has extra XObjects, so adding a single imported object is enough
  // to give it both sorts.
  PageForm both = page;
  both.objects.emplace_back(pdf::ObjectId{2, 0}, pdf::Object::integer(1));
  EXPECT_EQ(convert_blob(c.converter, both).error().message(),
            "unsupported: a blob with both imported objects and extra XObjects");
}

// Two pages of one file that paint the form 5 0 R, which has no /Resources, under CS0.
std::vector<std::string> shared_form_file(const std::string& second_space) {
  // The strings become objects 2 to 5: the resources of the first page, those of the second, a
  // shading and the form. A test picks its page by pointing /Resources at 2 0 R or 3 0 R, and only
  // the meaning of CS0 differs between the two.
  return {
      "<< /ColorSpace << /CS0 /DeviceGray >> /XObject << /Fm0 5 0 R >> >>",
      "<< /ColorSpace << /CS0 " + second_space + " >> /XObject << /Fm0 5 0 R >> >>",
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 "
      "0 0] /C1 [0 0 1] /N 1 >> >>",
      stream_text("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "/CS0 cs 0 0 1 1 re f"),
  };
}

TEST(ConvertBlob, AFormWithoutResourcesMustConvertAlikeOnEveryPage) {
  // The form takes CS0 from the page that paints it. Gray black becomes 0 0 0 1 under both
  // DeviceGray and this CalGray, so one converted form serves both pages. Under DeviceRGB black
  // becomes 1 1 1 0, and a single object 5 cannot hold both results.
  for (const std::string space : {"[/CalGray << /WhitePoint [0.9505 1 1.089] >>]", "/DeviceRGB"}) {
    Converter c;
    const auto objects = shared_form_file(space);
    PageForm first = page_of(objects, "<< /Resources 2 0 R >>", "/Fm0 Do");
    PageForm second = page_of(objects, "<< /Resources 3 0 R >>", "/Fm0 Do");
    // The first page has to be converted first: it settles what object 5 becomes, and the second
    // page is then held to that.
    ASSERT_TRUE(convert_blob(c.converter, first));
    auto converted = convert_blob(c.converter, second);
    if (space == "/DeviceRGB") {
      ASSERT_FALSE(converted);
      EXPECT_EQ(converted.error().message(),
                "unsupported: page /Resources: /XObject /Fm0: object 5 0 has no /Resources and is painted under "
                "different colour spaces");
    } else {
      ASSERT_TRUE(converted) << converted.error().message();
      // The converted form is stored compressed, so it is inflated before the comparison.
      EXPECT_EQ(testing::inflate(object_in(second, 5)->as_stream()->bytes()), "0 0 0 1 k 0 0 1 1 re f");
    }
  }
}

TEST(ConvertBlob, ObjectsCreatedForOnePageReachTheNext) {
  Converter c;
  const auto objects = shared_form_file("/DeviceGray");
  const std::string dict = "<< /Resources << /Shading << /Sh0 4 0 R >> >> >>";
  PageForm first = page_of(objects, dict, "/Sh0 sh");
  PageForm second = page_of(objects, dict, "/Sh0 sh");
  ASSERT_TRUE(convert_blob(c.converter, first));
  // The shading was already converted for the first page, yet the second page must also list the
  // function made for it, or its shading would refer to an object the page does not carry.
  ASSERT_TRUE(convert_blob(c.converter, second));
  ASSERT_EQ(second.objects.size(), 2u);
  EXPECT_EQ(second.objects, first.objects);
  // Created objects are numbered from 1 << 30, which is 1073741824, well clear of the file's own 2
  // to 5.
  EXPECT_EQ(second.objects[1].first, (pdf::ObjectId{1u << 30, 0}));
  EXPECT_EQ(pdf::to_pdf_syntax(*second.objects[1].second.as_stream()->dict.get("Size")), "[1024]");
}

TEST(ConvertBlob, AGraphicsStateWhoseSoftMaskTakesThePageSpacesIsConvertedOnEveryPage) {
  // As with the plain form above, but the form without /Resources is now reached through the soft
  // mask of a graphics state. Both pages share object 4, so the second page must look through it
  // to the mask group again; otherwise the DeviceRGB case would pass unnoticed.
  for (const std::string space : {"[/CalGray << /WhitePoint [0.9505 1 1.089] >>]", "/DeviceRGB"}) {
    Converter c;
    const std::vector<std::string> objects = {
        "<< /ColorSpace << /CS0 /DeviceGray >> /ExtGState << /GS0 4 0 R >> >>",
        "<< /ColorSpace << /CS0 " + space + " >> /ExtGState << /GS0 4 0 R >> >>",
        "<< /Type /ExtGState /SMask << /S /Luminosity /G 5 0 R /BC [0] >> >>",
        stream_text("/Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency /CS /DeviceGray >>",
                    "/CS0 cs 0 0 1 1 re f"),
    };
    PageForm first = page_of(objects, "<< /Resources 2 0 R >>", "/GS0 gs");
    PageForm second = page_of(objects, "<< /Resources 3 0 R >>", "/GS0 gs");
    ASSERT_TRUE(convert_blob(c.converter, first));
    // The backdrop colour follows its group from DeviceGray to CMYK, so the one component 0,
    // black, becomes four.
    EXPECT_EQ(pdf::to_pdf_syntax(*object_in(first, 4)->as_dictionary()->get("SMask")->as_dictionary()->get("BC")),
              "[0 0 0 1]");
    auto converted = convert_blob(c.converter, second);
    EXPECT_EQ(converted.has_value(), space != "/DeviceRGB");
    if (!converted) {
      EXPECT_EQ(converted.error().message(),
                "unsupported: page /Resources: /ExtGState /GS0: object 4 0: /SMask: soft mask /G: object 5 0 has no "
                "/Resources and is painted under different colour spaces");
    }
  }
}

TEST(ConvertBlob, AScopeWithAnUncolouredGlyphKeepsItsColourSpaces) {
  Converter c;
  PageForm page = page_of(
      {
          stream_text("/Subtype /Form /BBox [0 0 1 1] /Resources << /ColorSpace << /CS1 /DeviceRGB >> >>",
                      "/CS1 cs 1 0 0 sc"),
          "<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] /CharProcs << /a 4 0 R >> >>",
          stream_text("", "1000 0 0 0 750 750 d1 0 0 750 750 re f"),
      },
      "<< /Resources << /ColorSpace << /CS0 /DeviceRGB >> /XObject << /Fm0 2 0 R >> /Font << /F0 3 0 R >> >> >>",
      "/Fm0 Do /CS0 cs 1 0 0 sc BT /F0 12 Tf (a) Tj ET");
  auto converted = convert_blob(c.converter, page);
  ASSERT_TRUE(converted) << converted.error().message();
  EXPECT_EQ(page.content, "/Fm0 Do 1 1 1 0 k 0 1 1 0 k BT /F0 12 Tf (a) Tj ET");
  // The rewritten content no longer names CS0, so the entry would normally be dropped, as in the
  // first test. The d1 glyph, which takes its colour from the text that shows it, makes the page
  // keep its spaces.
  EXPECT_TRUE(page.dict.get("Resources")->as_dictionary()->contains("ColorSpace"));
  // The form's own scope was closed before the glyph was met: its space is dropped.
  EXPECT_FALSE(object_in(page, 2)->as_stream()->dict.get("Resources")->as_dictionary()->contains("ColorSpace"));
  // The glyph is kept as it was.
  EXPECT_EQ(object_in(page, 4)->as_stream()->bytes(), "1000 0 0 0 750 750 d1 0 0 750 750 re f");
}

// Forms 2 … count + 1, each painting the next.
std::vector<std::string> form_chain(int count) {
  std::vector<std::string> objects;
  for (int i = 0; i < count; ++i) {
    // Form i is object i + 2, so the one it paints is i + 3. The last form gets no resources and
    // no content, which ends the chain: with a count of 33 it is object 34.
    const std::string resources = i + 1 < count ? fmt::format("/Resources << /XObject << /Fm {} 0 R >> >>", i + 3) : "";
    objects.push_back(stream_text("/Subtype /Form /BBox [0 0 1 1] " + resources, i + 1 < count ? "/Fm Do" : ""));
  }
  return objects;
}

TEST(FormXObject, NestingSelfPaintingAndSubtypes) {
  {
    testing::Walk walk(form_chain(32));
    EXPECT_TRUE(convert_xobject_by_id(walk.context, {2, 0}, {}));
    // One replacement for each form shows that the walk reached the innermost one.
    EXPECT_EQ(walk.converted.replacements.size(), 32u);
  }
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {form_chain(33), "/XObject /Fm: form XObject nesting deeper than 32 at object 34 0"},
      {{stream_text("/Subtype /Form /Resources << /XObject << /Me 2 0 R >> >>", "")},
       "object 2 0: /XObject /Me: form XObject nesting: object 2 0 contains itself"},
      {{stream_text("/Subtype /PS", "")}, "object 2 0 is an XObject of subtype Some(\"PS\")"},
      {{stream_text("", "")}, "object 2 0 is an XObject of subtype None"},
      {{"<< /Subtype /Form >>"}, "object 2 0 is not a stream XObject"},
      {{stream_text("/Subtype /Form /Resources 7", "")}, "object 2 0: /Resources is a Integer, expected a dictionary"},
      {{stream_text("/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8", "")},
       "object 2 0: image has no /ColorSpace"},
  };
  for (const auto& [objects, message] : cases) {
    testing::Walk walk(objects);
    auto converted = convert_xobject_by_id(walk.context, {2, 0}, {});
    ASSERT_FALSE(converted) << message;
    // Only the end of the text is compared, since an error from deep in a chain carries the path
    // of every form around it in front.
    EXPECT_TRUE(converted.error().text().ends_with(message)) << converted.error().text();
    // A failed walk must also take its objects off the visiting list, or a later walk could
    // mistake them for forms that contain themselves.
    EXPECT_TRUE(walk.context.visiting.empty());
  }
}

TEST(ConvertBlob, KeptSpotColoursOverRgbTakeACmykAlternateThroughTheMapper) {
  Converter c;
  c.mapper().kept.insert(PdfColorSpace::Kind::Separation);
  c.mapper().kept.insert(PdfColorSpace::Kind::DeviceN);
  // The alternate is DeviceRGB, so keeping the space still means replacing the alternate and its
  // tint transform. /Duo is over CMYK already and must come out with its function untouched.
  const std::string gold = "[/Separation /Gold /DeviceRGB 4 0 R]";
  // The same space held directly and as object 3, which an image uses; a DeviceN over CMYK.
  const std::vector<std::string> objects = {
      "<< /ColorSpace << /Spot " + gold +
          " /Duo [/DeviceN [/A] /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 1 0] /N 1 >>] >> "
          "/XObject << /Im0 5 0 R >> >>",
      gold,
      "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 1 0] /N 1 >>",
      stream_text("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace 3 0 R", "\xff"),
  };
  const std::string dict = "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources 2 0 R >>";
  PageForm page = page_of(objects, dict, "/Spot cs 1 scn /Im0 Do");
  auto first = convert_blob(c.converter, page);
  ASSERT_TRUE(first) << first.error().message();
  // The direct space and object 3 must both name this one created function, not a copy each.
  const pdf::ObjectId made{ObjectNumbers::kFirst, 0};
  const std::string cmyk_gold = fmt::format("[/Separation /Gold /DeviceCMYK {} 0 R]", made.number);
  const pdf::Dictionary& spaces = *page.dict.get("Resources")->as_dictionary()->get("ColorSpace")->as_dictionary();
  EXPECT_EQ(pdf::to_pdf_syntax(*spaces.get("Spot")), cmyk_gold);
  EXPECT_EQ(pdf::to_pdf_syntax(*spaces.get("Duo")),
            "[/DeviceN [/A] /DeviceCMYK <</C0 [0 0 0 0] /C1 [0 0 1 0] /Domain [0 1] /FunctionType 2 /N 1>>]");
  ASSERT_NE(object_in(page, 3), nullptr);
  EXPECT_EQ(pdf::to_pdf_syntax(*object_in(page, 3)), cmyk_gold);
  // 1024 tints from white to yellow, through the mapper: none to full yellow ink.
  const pdf::Object* function = object_in(page, made.number);
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(pdf::to_pdf_syntax(*function->as_stream()->dict.get("Size")), "[1024]");
  const std::string samples = testing::inflate(function->as_stream()->bytes());
  // Each tint takes 8 bytes, four inks of 2 bytes, which makes 8192 bytes in all.
  ASSERT_EQ(samples.size(), 1024u * 4 * 2);
  EXPECT_EQ(samples.substr(0, 8), std::string(8, '\0'));
  // The last tint is 1 1 0 in RGB and inverts to 0 0 1 0, so just the third pair of bytes is full.
  EXPECT_EQ(samples.substr(samples.size() - 8), std::string("\0\0\0\0\xff\xff\0\0", 8));

  // Another page of the file shares the function.
  PageForm again = page_of(objects, dict, "/Spot cs 0.5 scn");
  ASSERT_TRUE(convert_blob(c.converter, again)) << "second page";
  EXPECT_EQ(pdf::to_pdf_syntax(
                *again.dict.get("Resources")->as_dictionary()->get("ColorSpace")->as_dictionary()->get("Spot")),
            cmyk_gold);

  // A DeviceN of 17 colorants over RGB is more than a sampled function holds.
  std::string names;
  std::string domain;
  std::string pops;
  for (int i = 0; i < 17; ++i) {
    names += fmt::format("/C{} ", i);
    domain += "0 1 ";
    pops += "pop ";
  }
  // The calculator function drops its 17 inputs and pushes three zeros, so it is a valid function
  // and the number of inputs is what gets refused. The content is empty: being listed in the
  // resources is enough for a space to be converted.
  PageForm wide =
      page_of({"<< /ColorSpace << /Many [/DeviceN [" + names + "] /DeviceRGB 3 0 R] >> >>",
               stream_text("/FunctionType 4 /Domain [" + domain + "] /Range [0 1 0 1 0 1]", "{ " + pops + "0 0 0 }")},
              dict, "");
  // A fresh Converter keeps the caches, numbers and kept kinds of the pages above out of this
  // case.
  Converter other;
  other.mapper().kept.insert(PdfColorSpace::Kind::DeviceN);
  EXPECT_EQ(convert_blob(other.converter, wide).error().message(),
            "unsupported: tint transform of [/DeviceN [/C0 /C1 /C2 /C3 /C4 /C5 /C6 /C7 /C8 /C9 /C10 /C11 /C12 /C13 "
            "/C14 /C15 /C16] /DeviceRGB 3 0 R]: a function of 17 inputs is too large to resample");
}

// A tint transform of nearly the calculator's step limit, a few hundred bytes compressed,
// resampled at 65536 points would run for minutes: the file's evaluation budget refuses it
// after a few thousand.
TEST(ConvertBlob, ResamplingAnExpensiveTintTransformIsBoundedByTheFilesBudget) {
  std::string program = "{";
  // Counting each operator or number as a step, 49996 pairs make 99992, and the four pops and
  // three zeros below bring the total to 99999. The budget of 268435456 steps therefore covers
  // about 2684 evaluations of the 65536 wanted.
  for (int i = 0; i < 49996; ++i) program += " dup pop";
  program += " pop pop pop pop 0 0 0 }";
  const std::string compressed = pdf::flate_encode(program).value();
  const std::string space = "[/DeviceN [/A /B /C /D] /DeviceRGB 3 0 R]";
  PageForm page = page_of({"<< /ColorSpace << /Quad " + space + " >> >>",
                           stream_text("/FunctionType 4 /Domain [0 1 0 1 0 1 0 1] /Range [0 1 0 1 0 1] "
                                       "/Filter /FlateDecode",
                                       compressed)},
                          "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources 2 0 R >>", "");
  EXPECT_LT(compressed.size(), 1000u);
  Converter c;
  c.mapper().kept.insert(PdfColorSpace::Kind::DeviceN);
  EXPECT_EQ(convert_blob(c.converter, page).error().message(),
            "malformed: tint transform of " + space +
                ": malformed function: the document's functions take more than the limit of 268435456 steps to "
                "evaluate");
}

TEST(FormXObject, ClosingAScopeDropsTheSpacesTheContentNoLongerNames) {
  testing::Walk walk({});
  walk.mapper.kept.insert(PdfColorSpace::Kind::Separation);
  pdf::Dictionary resources;
  // No scope has been pushed yet, so closing one must give an error.
  EXPECT_EQ(close_resource_scope(walk.context, resources).error().message(),
            "malformed: resource scope closed without being opened");
  const PdfColorSpace rgb{PdfColorSpace::DeviceRGB{}};
  const PdfColorSpace pattern{PdfColorSpace::Pattern{}};
  ResourceScope scope;
  // A and B are plain spaces and P is a pattern. Only B is in kept_names, so A is dropped, while P
  // stays without being listed there.
  scope.named_spaces = {{"A", "A", rgb}, {"B", "B", rgb}, {"P", "P", pattern}};
  scope.color_spaces = dict_of("<< /A /DeviceRGB /B /DeviceRGB /P /Pattern >>");
  scope.kept_names = {"B"};
  walk.context.scopes.push_back(scope);
  // The walk has no objects, so 9 0 R leads nowhere. The close succeeds because it writes the
  // filtered scope.color_spaces over this entry as a direct dictionary.
  resources = dict_of("<< /ColorSpace 9 0 R >>");
  ASSERT_TRUE(close_resource_scope(walk.context, resources));
  EXPECT_EQ(pdf::to_pdf_syntax(*resources.get("ColorSpace")), "<</B /DeviceRGB /P /Pattern>>");

  // With its last space gone the whole /ColorSpace key must go too, rather than stay as an empty
  // dictionary. `resources` still holds the entry written by the close above, so there is
  // something to remove.
  scope.named_spaces = {{"A", "A", rgb}};
  scope.color_spaces = dict_of("<< /A /DeviceRGB >>");
  scope.kept_names.clear();
  walk.context.scopes.push_back(scope);
  ASSERT_TRUE(close_resource_scope(walk.context, resources));
  EXPECT_FALSE(resources.contains("ColorSpace"));
}

}  // namespace
}  // namespace folv::color
