#pragma once

// Which texts the program hands to the desktop's opener as a link. Item text
// comes from the clipboard and from sync peers, so only web and e-mail links
// are opened: a "file:" URL or a path could name a program or a launcher
// (a ".desktop" or ".lnk" file) that the opener would run.

#include <string>
#include <string_view>

#include "core/error.h"

namespace sv::os {

// The link to open for an item's text (white space around it trimmed): an
// "http:" or "https:" URL with a host, "www." text as https, or a "mailto:"
// link whose address is percent-encoded as the core builds it. Anything
// else, and any link holding white space, control characters or quotes, is
// refused with the reason.
[[nodiscard]] Result<std::string> link_for_opening(std::string_view text);

}  // namespace sv::os
