/*
 * Pins the wording of the conversion, function and colour errors, which other tests and callers
 * see as plain strings. Most tests here walk a table that pairs an error with its full message;
 * the first one also checks how contexts stack up around an error.
 */
#include <gtest/gtest.h>

#include "profiles/color_error.hpp"
#include "converter/convert_error_texts.hpp"
#include "folv/color/convert_error.hpp"
#include "functions/function_error.hpp"

namespace folv::color {
namespace {

TEST(ConvertError, ContextsNestOutermostFirstAndKeepTheKind) {
  ConvertError inner = ConvertError::unsupported("x");
  // Each context goes in front of the text so far, so the innermost is added first: "x" becomes
  // "object 12 0: x" and then gains the /XObject part.
  ConvertError wrapped = with_context(with_context(inner, "object 12 0"), std::string("/XObject /Fm0"));
  EXPECT_EQ(wrapped.kind(), ConvertError::Kind::Unsupported);
  // text() leaves out the prefix for the kind, which message() puts in front of the contexts, as
  // the next check shows.
  EXPECT_EQ(wrapped.text(), "/XObject /Fm0: object 12 0: x");
  EXPECT_EQ(with_context(ConvertError::malformed("bad"), "page /Resources").message(),
            "malformed: page /Resources: bad");
  EXPECT_EQ(ConvertError::mapper("m").message(), "colour mapper: m");
}

TEST(ConvertError, FixedTextsAndStreamFailures) {
  const std::pair<ConvertError, std::string> cases[] = {
      {missing_bits_per_component_error(), "malformed: image has no /BitsPerComponent"},
      {shading_without_function_error(), "malformed: shading without /Function"},
      {malformed_error("odd"), "malformed: odd"},
      {stream_decode_failure(pdf::StreamDecodeError::unsupported("JBIG2Decode")), "malformed: JBIG2Decode"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

TEST(FunctionError, Texts) {
  // The limits are passed in by whoever raises the error, so the texts show the given numbers.
  const std::pair<FunctionError, std::string> cases[] = {
      {function_malformed_error("x"), "malformed function: x"},
      {calculator_without_range_error(), "malformed function: calculator function is missing /Range"},
      {FunctionError::unsupported("FunctionType 1"), "unsupported function: FunctionType 1"},
      {FunctionError::evaluation("stack underflow"), "function evaluation failed: stack underflow"},
      {FunctionError::stack_overflow(100), "calculator stack overflow (limit 100)"},
      {FunctionError::step_limit(100000), "calculator step limit of 100000 exceeded"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

TEST(ColorError, Texts) {
  // ComponentCount takes the expected number first and the actual one second. The float 2.0F
  // prints as 2, without a decimal part.
  const std::pair<ColorError, std::string> cases[] = {
      {ColorError::ComponentCount{4, 3}, "expected 4 colour components, got 3"},
      {ColorError::ComponentOutOfRange{1, 2.0F}, "colour component 1 = 2 is outside 0..=1"},
      {ColorError::UnsupportedColorSpace{TransformRole::Output, ProfileColorSpace::Other},
       "output colour space Other is not supported"},
      {from_core_error(core::CoreError::message_error("lcms2: failed")), "lcms2: lcms2: failed"},
      {ColorError::ReadProfile{"/x/GenericCMYK.icc", "No such file or directory"},
       "cannot read ICC profile /x/GenericCMYK.icc: No such file or directory"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

}  // namespace
}  // namespace folv::color
