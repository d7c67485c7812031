// The icon helper's wire: the helper reads requests from any bytes until the
// input ends or a request is refused, and a request read and encoded again
// reads as itself; any response is refused or carries a PNG within the
// limit, no icon carrying no bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <variant>

#include "os/icon_helper_wire.h"

namespace os = sv::os;

namespace {

// A pipe that gives `bytes` in reads of at most 3 bytes, then ends.
os::ReadSome reader_of(std::string_view& bytes) {
  return [&bytes](char* out, std::size_t size) -> sv::Result<std::size_t> {
    const std::size_t n = std::min({size, bytes.size(), std::size_t{3}});
    std::memcpy(out, bytes.data(), n);
    bytes.remove_prefix(n);
    return n;
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string_view response = bytes;
  if (const auto png = os::read_icon_response(reader_of(response))) {
    if (*png && (*png)->size() > os::kIconHelperLargestLength) std::abort();
  }

  std::string_view input = bytes;
  const os::ReadSome read = reader_of(input);
  for (;;) {
    const os::IconRequestRead item = os::read_icon_request(read);
    const auto* request = std::get_if<os::IconRequest>(&item);
    if (request == nullptr) break;
    const auto encoded = os::encode_icon_request(request->path, request->size);
    if (!encoded) std::abort();
    std::string_view again_bytes = *encoded;
    const os::IconRequestRead again = os::read_icon_request(reader_of(again_bytes));
    if (std::get_if<os::IconRequest>(&again) == nullptr ||
        !(std::get<os::IconRequest>(again) == *request) || !again_bytes.empty()) {
      std::abort();
    }
  }
  return 0;
}
