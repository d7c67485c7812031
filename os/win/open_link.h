#pragma once

// Opening a link, or a file, with the shell's default handler.

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace sv::os::win {

// Starts rundll32.exe from the system folder with "url.dll,FileProtocolHandler"
// and the target as its arguments, without waiting for it.
[[nodiscard]] Result<void> open_url_with_shell(std::string_view target);

// Opens a link from an item's text when link_for_opening accepts it; a
// refusal is logged with its reason (never the text).
[[nodiscard]] Result<void> open_link(std::string_view text);

// Opens a file with the application the shell associates with it (the
// "open" verb), without waiting for it; a path that is not absolute is
// refused. The error is the shell's.
[[nodiscard]] Result<void> open_file_with_shell(const std::filesystem::path& file);

}  // namespace sv::os::win
