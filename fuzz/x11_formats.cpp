// The conversions of what other programs put on the X11 clipboard: a
// text/uri-list gives local paths that are valid UTF-8 and absolute, and
// those paths written as a list again read back as themselves; text/html in
// any encoding becomes valid UTF-8.
#include "os/x11/clipboard_formats.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/utf8.h"

namespace x11 = sv::os::x11;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const auto paths = x11::paths_from_uri_list(bytes);
  for (const auto& path : paths) {
    if (!path.starts_with('/') || path.find('\0') != std::string::npos ||
        !sv::core::text::is_valid_utf8(path)) {
      std::abort();
    }
  }
  if (x11::paths_from_uri_list(x11::uri_list_from_paths(paths)) != paths) std::abort();

  if (!sv::core::text::is_valid_utf8(x11::html_as_utf8(std::string(bytes)))) std::abort();
  return 0;
}
