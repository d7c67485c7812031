// Image decoding of clipboard and imported bytes under the decode limits,
// and the QR decoding of the PNG that capture stores for a copied image. A
// PNG's chunk CRCs are made right first (fuzz/png_chunks.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/clipboard/image_codec.h"
#include "core/clipboard/qr.h"
#include "fuzz/gui_application.h"
#include "fuzz/png_chunks.h"
#include "fuzz/scratch.h"

namespace {

std::filesystem::path stored;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sv::fuzz::start_offscreen_gui();
  stored = sv::fuzz::scratch_folder("image") / "stored.png";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes =
      sv::fuzz::with_png_checksums(std::string_view(reinterpret_cast<const char*>(data), size));
  // Small limits keep each run short; the checks are the same.
  const sv::core::image::ImageDecodeLimits limits{.max_side = 2048, .max_pixels = 1u << 20};
  const auto image = sv::core::clipboard::decode_image(bytes, limits);
  if (!image) return 0;
  const auto png = sv::core::clipboard::encode_png(*image);
  if (!png) return 0;
  sv::fuzz::write_file(stored, *png);
  // What capture stored decodes again.
  if (!sv::core::clipboard::decode_qr_codes_task(stored)) std::abort();
  return 0;
}
