// TIFF pixels read as stored, for the layouts the library's RGBA reader does not read or
// reads wrongly: CIELab (its fixed display table leaves the D50 white cream), samples of 12
// or 32 bits, signed or floating-point samples, and CMYK of 16 bits.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <tiffio.h>

namespace folv::sheet {

// Whether the file's layout is one read_stored_raster reads in place of the RGBA reader.
bool reads_as_stored(TIFF* tiff);

// The picture as stored, in the RGBA reader's layout (TIFFGetR and the others read a pixel,
// rows top first), alpha as stored: grey, RGB, CMYK (the inks over white, as the RGBA reader
// takes them) or Lab D50 (converted to sRGB through Little CMS with a relative colorimetric
// intent, so that white stays white), of 8, 12, 16 or 32 bits a sample (32-bit floats from 0
// to 1, signed integers from 0 to their largest), pixels interleaved, in strips or tiles. The
// error names what is not read: a sample format, a NaN sample.
std::expected<std::vector<std::uint32_t>, std::string> read_stored_raster(TIFF* tiff, std::uint32_t width,
                                                                          std::uint32_t height);

}  // namespace folv::sheet
