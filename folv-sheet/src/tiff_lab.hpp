// CIELab TIFFs read through Little CMS: the library's RGBA reader converts Lab with a fixed
// display table that leaves the D50 white cream.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <tiffio.h>

namespace folv::sheet {

// Whether the photometric interpretation is one read_lab_raster reads (CIELab, ICC Lab).
bool is_lab_photometric(std::uint16_t photometric);

// The picture as stored, in the RGBA reader's layout (TIFFGetR and the others read a pixel,
// rows top first), each Lab D50 pixel converted to sRGB with a relative colorimetric intent,
// so that white stays white; alpha as stored. 8 or 16 bits a sample, pixels interleaved, in
// strips or tiles. The error names what is not read.
std::expected<std::vector<std::uint32_t>, std::string> read_lab_raster(TIFF* tiff, std::uint32_t width,
                                                                       std::uint32_t height);

}  // namespace folv::sheet
