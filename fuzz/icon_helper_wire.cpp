// The icon helper's wire: the helper reads requests from any bytes until the
// input ends or a request is refused, and a request read and encoded again
// reads as itself; any response header is refused or names a length within
// the limit.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "core/fs/fd.h"
#include "os/x11/icon_helper_wire.h"

namespace x11 = sv::os::x11;

namespace {

// A descriptor that reads `bytes` and then ends.
sv::core::fs::UniqueFd input_of(std::string_view bytes) {
  sv::core::fs::UniqueFd fd(::memfd_create("icon-helper-input", 0));
  if (!fd || !sv::core::fs::write_all(fd.get(), bytes) || ::lseek(fd.get(), 0, SEEK_SET) != 0) {
    std::abort();
  }
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() >= x11::kIconResponseHeaderLength) {
    if (const auto header =
            x11::parse_icon_response_header(bytes.substr(0, x11::kIconResponseHeaderLength))) {
      if (header->length > x11::kIconHelperLargestLength || (!header->has_icon && header->length))
        std::abort();
    }
  }

  const auto input = input_of(bytes);
  for (;;) {
    const x11::IconRequestRead read = x11::read_icon_request(input.get());
    const auto* request = std::get_if<x11::IconRequest>(&read);
    if (request == nullptr) break;
    const auto encoded = x11::encode_icon_request(request->path, request->size);
    if (!encoded) std::abort();
    const auto again = x11::read_icon_request(input_of(*encoded).get());
    if (std::get_if<x11::IconRequest>(&again) == nullptr ||
        !(std::get<x11::IconRequest>(again) == *request)) {
      std::abort();
    }
  }
  return 0;
}
