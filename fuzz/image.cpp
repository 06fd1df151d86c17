// Image inspection: the first byte picks the file type, the rest is the file.
#include <array>

#include "driver.hpp"
#include "folv/sheet/images/image_decode.hpp"
#include "folv/sheet/images/image_form.hpp"

void folv::fuzz::fuzz_one(std::string_view input) {
  if (input.empty()) return;
  static constexpr std::array<std::string_view, 4> kExtensions = {".png", ".jpg", ".tif", ".webp"};
  const auto path = scratch_file(input.substr(1), kExtensions[static_cast<unsigned char>(input[0]) % 4]);
  if (auto image = sheet::decode_image(path); !image) return;
  (void)sheet::image_to_xobject(path);
}
