#pragma once

// Command-line arguments for processes started through Windows, which hands
// a child one command line that the child's C runtime splits again.

#include <string>
#include <string_view>

namespace sv::os {

// One argument quoted so that the Microsoft C runtime (and
// CommandLineToArgvW) splits it back into exactly this text.
[[nodiscard]] std::string quote_windows_argument(std::string_view text);

}  // namespace sv::os
