#pragma once

// Opening a link with the shell's default handler.

#include <string_view>

#include "core/error.h"

namespace sv::os::win {

// Starts rundll32.exe from the system folder with "url.dll,FileProtocolHandler"
// and the target as its arguments, without waiting for it.
[[nodiscard]] Result<void> open_url_with_shell(std::string_view target);

// Opens a link from an item's text when link_for_opening accepts it; a
// refusal is logged with its reason (never the text).
[[nodiscard]] Result<void> open_link(std::string_view text);

}  // namespace sv::os::win
