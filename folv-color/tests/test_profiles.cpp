/*
 * Builds ICC profiles in memory with Little CMS and returns them as file bytes. The builders
 * create a profile handle and end in saved(), which serialises and closes it. The CMYK profile
 * comes from two simple press models, ink to Lab and back, which sampler callbacks evaluate at the
 * nodes of lookup tables, one pair of tables per intent. with_color_space() instead patches bytes
 * that are already finished.
 */
#include "test_profiles.hpp"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace folv::color::testing {
namespace {

// Takes over the handle: it is closed here, so the caller must not use it again. The first save,
// with a null buffer, only reports the size; the second fills a string of that size.
std::string saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// Each intent's tables differ: 0 perceptual, 1 colorimetric, 2 saturation.
struct Variant {
  double lightness_scale;
  double chroma_scale;
};
constexpr Variant kVariants[3] = {{0.9, 0.8}, {1.0, 1.0}, {1.0, 1.3}};

// A rough press: inks darken and tint the paper, full black is L 8.
cmsCIELab cmyk_to_lab(const double cmyk[4], const Variant& v) {
  // No ink gives light = 1, so L is 95 with a lightness scale of 1.0 and 86.3 with 0.9. The factor
  // (1 - k) draws a and b to zero as black grows.
  const double c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
  const double light = (1 - 0.7 * c) * (1 - 0.8 * m) * (1 - 0.2 * y) * (1 - 0.92 * k);
  cmsCIELab lab;
  lab.L = 8 + 87 * light * v.lightness_scale;
  lab.a = v.chroma_scale * (-40 * c + 60 * m - 5 * y) * (1 - k);
  lab.b = v.chroma_scale * (-45 * c - 10 * m + 70 * y) * (1 - k);
  return lab;
}

// A rough inverse: grey component replaced by black.
void lab_to_cmyk(const cmsCIELab& lab, const Variant& v, double out[4]) {
  const double light = std::clamp((lab.L - 8) / (87 * v.lightness_scale), 0.0, 1.0);
  const double a = lab.a / v.chroma_scale;
  const double b = lab.b / v.chroma_scale;
  double c = std::clamp(1 - light - a / 120 - b / 140, 0.0, 1.0);
  double m = std::clamp(1 - light + a / 90, 0.0, 1.0);
  double y = std::clamp(1 - light + b / 80, 0.0, 1.0);
  // k is at most 0.9, so the divisors below stay above 0.1. With both scales at 1, a neutral L of
  // 51.5 gives light 0.5, c = m = y = 0.5, k = 0.45 and about 0.09 for each other ink.
  const double k = std::min({c, m, y}) * 0.9;
  out[0] = (c - k) / (1 - k + 1e-9);
  out[1] = (m - k) / (1 - k + 1e-9);
  out[2] = (y - k) / (1 - k + 1e-9);
  out[3] = k;
}

int sample_a_to_b(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const double cmyk[4] = {in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0};
  const cmsCIELab lab = cmyk_to_lab(cmyk, *static_cast<const Variant*>(cargo));
  cmsFloat2LabEncoded(out, &lab);
  // A zero would make Little CMS stop sampling.
  return 1;
}

int sample_b_to_a(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  cmsCIELab lab;
  cmsLabEncoded2Float(&lab, in);
  double cmyk[4];
  lab_to_cmyk(lab, *static_cast<const Variant*>(cargo), cmyk);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<cmsUInt16Number>(std::lround(std::clamp(cmyk[i], 0.0, 1.0) * 65535));
  return 1;
}

cmsPipeline* clut(int inputs, int outputs, int grid, cmsSAMPLER16 sampler, const Variant& variant) {
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, inputs, outputs);
  cmsStage* stage = cmsStageAllocCLut16bit(nullptr, grid, inputs, outputs, nullptr);
  cmsStageSampleCLut16bit(stage, sampler, const_cast<Variant*>(&variant), 0);
  // The stored form wants curves on both sides of the table.
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, inputs, nullptr));
  // An inserted stage belongs to the pipeline, so freeing the pipeline frees its stages too.
  cmsPipelineInsertStage(pipeline, cmsAT_END, stage);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, outputs, nullptr));
  return pipeline;
}

}  // namespace

std::string srgb_bytes() { return saved(cmsCreate_sRGBProfile()); }

std::string gray_bytes() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return saved(profile);
}

std::string lab_bytes() { return saved(cmsCreateLab4Profile(nullptr)); }

namespace {
std::string build_cmyk_bytes() {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  const cmsCIEXYZ paper{0.90, 0.93, 0.72};
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, &paper);
  const cmsTagSignature a_to_b[3] = {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag};
  const cmsTagSignature b_to_a[3] = {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag};
  for (int intent = 0; intent < 3; ++intent) {
    cmsPipeline* forward = clut(4, 3, 9, sample_a_to_b, kVariants[intent]);
    cmsPipeline* backward = clut(3, 4, 17, sample_b_to_a, kVariants[intent]);
    cmsWriteTag(profile, a_to_b[intent], forward);
    cmsWriteTag(profile, b_to_a[intent], backward);
    // cmsWriteTag keeps a copy of its own, so both pipelines can go before the profile is saved.
    cmsPipelineFree(forward);
    cmsPipelineFree(backward);
  }
  return saved(profile);
}
}  // namespace

// Built once: the header carries its creation time, and equal calls must give equal bytes.
std::string cmyk_bytes() {
  static const std::string bytes = build_cmyk_bytes();
  return bytes;
}

std::string with_color_space(std::string profile, std::string_view signature) {
  if (profile.size() < 20 || signature.size() != 4) throw std::invalid_argument("not a profile header");
  // Bytes 16 to 19 of an ICC header hold the data colour space. A signature of exactly four bytes
  // keeps the file length, and so the tag offsets, unchanged.
  profile.replace(16, 4, signature);
  return profile;
}

}  // namespace folv::color::testing
