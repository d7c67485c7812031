// The link check of item texts: whatever it accepts is one web or e-mail
// link without white space, control characters or quotes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "os/open_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto link = sv::os::link_for_opening(text);
  if (!link) return 0;
  for (const char c : *link) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '"') std::abort();
  }
  const std::string_view accepted(*link);
  auto starts = [&](std::string_view prefix) {
    if (accepted.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      if ((accepted[i] | 0x20) != prefix[i] && accepted[i] != prefix[i]) return false;
    }
    return true;
  };
  if (!starts("http://") && !starts("https://") && !starts("mailto:")) std::abort();
  return 0;
}
