// Image decoding of clipboard and imported bytes under the decode limits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/clipboard/image_codec.h"
#include "fuzz/gui_application.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sv::fuzz::start_offscreen_gui();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Small limits keep each run short; the checks are the same.
  const sv::core::image::ImageDecodeLimits limits{.max_side = 2048, .max_pixels = 1u << 20};
  const auto image = sv::core::clipboard::decode_image(bytes, limits);
  if (image) (void)sv::core::clipboard::encode_png(*image);
  return 0;
}
