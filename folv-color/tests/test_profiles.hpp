// ICC profiles built with Little CMS for the tests, as file bytes.
#pragma once

#include <string>
#include <string_view>

namespace folv::color::testing {

std::string srgb_bytes();
std::string gray_bytes();
std::string lab_bytes();
// A CMYK output profile with its own tables for the perceptual, colorimetric and saturation
// intents, a black point above zero and a paper white that is not D50, so every intent and
// black-point compensation give their own results.
std::string cmyk_bytes();
// `profile` with the data colour space signature of its header replaced ("HSV ").
std::string with_color_space(std::string profile, std::string_view signature);

}  // namespace folv::color::testing
