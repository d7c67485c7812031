// The CF_HTML reader: any block gives a fragment or an error, and the block
// written for a fragment reads back as that fragment.
#include "core/clipboard/cf_html.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text/utf8.h"

namespace clipboard = sv::core::clipboard;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view block(reinterpret_cast<const char*>(data), size);
  (void)clipboard::read_cf_html_fragment(block);
  if (sv::core::text::is_valid_utf8(block)) {
    const auto back = clipboard::read_cf_html_fragment(clipboard::write_cf_html(block));
    if (!back || *back != block) std::abort();
  }
  return 0;
}
