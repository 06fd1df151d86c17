/* Writes the Generic RGB output profile from its published primaries, white point and gamma. */
#include <lcms2.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTPUT.icc\n", argv[0]);
    return 2;
  }
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.630, 0.340, 1.0}, {0.295, 0.605, 1.0}, {0.155, 0.077, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(NULL, 1.8);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = gamma ? cmsCreateRGBProfile(&white, &primaries, curves) : NULL;
  int ok = profile != NULL;
  if (ok) {
    cmsMLU* description = cmsMLUalloc(NULL, 1);
    ok = description && cmsMLUsetASCII(description, "en", "US", "Generic RGB Profile") &&
         cmsWriteTag(profile, cmsSigProfileDescriptionTag, description) && cmsSaveProfileToFile(profile, argv[1]);
    if (description) cmsMLUfree(description);
    cmsCloseProfile(profile);
  }
  if (gamma) cmsFreeToneCurve(gamma);
  if (!ok) fprintf(stderr, "cannot write %s\n", argv[1]);
  return ok ? 0 : 1;
}
