// The icon helper's wire: the helper reads requests from any bytes until the
// input ends or a request is refused, and a request read and encoded again
// reads as itself; any response is refused or carries a PNG within the
// limit, no icon carrying no bytes. The helper's request loop serves the
// same bytes: it answers every request it read, in order, with responses
// that read back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "os/icon_helper_serve.h"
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

// The request loop over `bytes`: its responses, one for each request read
// and, after a refused request, one with no icon, all read back.
void serve(std::string_view bytes, std::size_t requests) {
  std::string_view input = bytes;
  std::string output;
  const auto ended = os::serve_icon_requests({
      .read = reader_of(input),
      .write = [&output](std::string_view response) -> sv::Result<void> {
        output += response;
        return {};
      },
      // An icon for a request of an even size, none for the others.
      .icon_png = [](const os::IconRequest& request) -> std::optional<std::string> {
        if (request.size % 2 != 0) return std::nullopt;
        return std::string("\x89PNG\r\n\x1a\n") + std::string(request.size % 64, 'p');
      },
      .name_thread = [](std::string_view) {},
      .idle = std::chrono::seconds(5),
  });
  std::string_view responses = output;
  std::size_t answered = 0;
  while (!responses.empty()) {
    if (!os::read_icon_response(reader_of(responses))) std::abort();
    ++answered;
  }
  if (answered != requests + (ended ? 1 : 0)) std::abort();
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
  std::size_t requests = 0;
  for (;;) {
    const os::IconRequestRead item = os::read_icon_request(read);
    const auto* request = std::get_if<os::IconRequest>(&item);
    if (request == nullptr) break;
    ++requests;
    const auto encoded = os::encode_icon_request(request->path, request->size);
    if (!encoded) std::abort();
    std::string_view again_bytes = *encoded;
    const os::IconRequestRead again = os::read_icon_request(reader_of(again_bytes));
    if (std::get_if<os::IconRequest>(&again) == nullptr ||
        !(std::get<os::IconRequest>(again) == *request) || !again_bytes.empty()) {
      std::abort();
    }
  }
  serve(bytes, requests);
  return 0;
}
