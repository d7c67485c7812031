#pragma once

// CF_HTML, the Windows clipboard's "HTML Format": a header of "Key:value"
// lines carrying byte offsets into the block, followed by the HTML.

#include <string>
#include <string_view>

#include "core/error.h"

namespace sv::core::clipboard {

// The fragment of a CF_HTML block: the bytes between StartFragment and
// EndFragment, or between StartHTML and EndHTML when the block names no
// fragment. Offsets that are missing, malformed or outside the block fail
// with "invalid CF_HTML offsets".
[[nodiscard]] Result<std::string> read_cf_html_fragment(std::string_view block);

// The CF_HTML block that offers `html` as its fragment. A fragment that is
// not a whole document is wrapped in html and body elements with the
// fragment comments around it.
[[nodiscard]] std::string write_cf_html(std::string_view html);

}  // namespace sv::core::clipboard
