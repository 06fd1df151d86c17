// What one conversion learns about the colour spaces it parses: the space registry (embedded
// profiles, CIE parameter sets, tint transforms) and the spot colour names met. It only grows.
#pragma once

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "functions/evaluation_budget.hpp"
#include "folv/pdf/object.hpp"
#include "functions/function.hpp"
#include "profiles/profile_color_space.hpp"

namespace folv::color {

struct IccEntry {
  std::string bytes;     // the decoded profile
  std::size_t channels;  // the /N it was first met with
};

struct CalGrayParams {
  std::array<double, 3> white_point;
  double gamma;
};

struct CalRgbParams {
  std::array<double, 3> white_point;
  std::array<double, 3> gamma;
  std::array<double, 9> matrix;  // in /Matrix order
};

struct LabParams {
  std::array<double, 4> range;  // a min, a max, b min, b max; min < max
  std::array<double, 3> white_point;
};

struct ConversionCaches {
  // The colorant names of the current top-level colour-space parse.
  std::vector<std::string> pending_colorants;
  // The space registry, by keys the parsed colour spaces hold. An entry goes in only under an
  // absent key and is never changed.
  std::unordered_map<std::string, IccEntry> icc_profiles;  // by SHA-256 of the bytes, in hexadecimal
  // Profiles whose class contradicted the /N they came with: their class, by the same digest.
  std::unordered_map<std::string, ProfileColorSpace> icc_classes;
  std::unordered_map<std::string, CalGrayParams> calgray_params;
  std::unordered_map<std::string, CalRgbParams> calrgb_params;
  std::unordered_map<std::string, LabParams> lab_params;
  std::unordered_map<std::string, SharedFunction> tint_functions;  // by "tint:{n}"
  std::unordered_map<std::string, std::string> tint_keys;          // function digest → tint key
  // The colorants of every Separation and DeviceN space parsed, but "All" and "None".
  std::set<std::string> spot_names;
  // ICC streams whose profile contradicts their /N, painted in their /Alternate: each is warned
  // about once.
  std::set<pdf::ObjectId> icc_alternates;
  // The evaluation budget of the source file being converted, which the tint transforms the
  // mapper evaluates spend; the page conversion sets it for each page.
  EvaluationBudget* evaluation = nullptr;
};

}  // namespace folv::color
