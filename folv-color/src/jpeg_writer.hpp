// A JPEG encoder fed rows in order, whose output is taken as it grows: converted photographs
// are stored as DCT again rather than as Flate, which would hold them many times larger.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace folv::color {

// The quality converted photographs are encoded at (libjpeg's scale, 1 to 100). CMYK, with
// magenta and yellow at half resolution, at the mean error and the size of Ghostscript's CMYK
// rewrite of the same photographs (bench/export_convert); grey and RGB, which that comparison
// does not cover, keep the higher quality they had.
constexpr int converted_jpeg_quality(int components) { return components == 4 ? 55 : 90; }

class JpegWriter {
 public:
  // A baseline JPEG of `width` × `height` pixels of 1 (grey), 3 (RGB, as YCbCr with its
  // colour at half resolution) or 4 (CMYK, stored as the inks' values with an Adobe marker
  // that says they are not transformed, cyan and black at full resolution, magenta and
  // yellow, where the eye sees less detail, at half) components.
  static std::expected<JpegWriter, std::string> create(std::uint32_t width, std::uint32_t height, int components,
                                                       int quality);
  JpegWriter(JpegWriter&&) noexcept;
  JpegWriter& operator=(JpegWriter&&) noexcept;
  ~JpegWriter();

  // Whole rows of samples, the next in the picture.
  std::expected<void, std::string> write(std::string_view rows);
  // The encoded bytes made so far and not taken.
  std::size_t pending() const;
  // Hands over those bytes; the encoding goes on.
  std::string take();
  // Ends the picture, which must have had all its rows, and hands over the rest.
  std::expected<std::string, std::string> finish() &&;

  struct State;  // the compressor and its output, defined in the source

 private:
  explicit JpegWriter(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace folv::color
