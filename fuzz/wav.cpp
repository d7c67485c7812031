// The copy sound's WAV check and scaling: any bytes give a layout inside the
// file or an error, and scaling keeps the file's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "os/copy_sound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto layout = sv::os::validate_wav(bytes);
  if (!layout) return 0;
  if (layout->data_begin > layout->data_end || layout->data_end > size) std::abort();
  if (sv::os::scale_wav(bytes, *layout, 37).size() != size) std::abort();
  return 0;
}
