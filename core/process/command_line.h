#pragma once

// Command lines as Windows passes them: a child gets one line of text, which
// its C runtime splits into arguments again, so every argument is quoted for
// that split. Plain text rules, usable on every platform.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sv::core::process {

// One argument quoted so that the Microsoft C runtime (and
// CommandLineToArgvW) splits it back into exactly this text.
[[nodiscard]] std::string quote_windows_argument(std::string_view text);

// One argument of the setup program's command line: enclosed in double
// quotes when it is empty or holds a tab, a blank or a "/"; every double
// quote gets a backslash before it and a run of backslashes right before a
// double quote is doubled, enclosed or not; an enclosed argument's trailing
// backslashes are doubled before the closing quote.
[[nodiscard]] std::string quote_installer_argument(std::string_view text);

// The program (as UTF-8 text) and its arguments, each quoted by
// quote_windows_argument, joined by blanks.
[[nodiscard]] std::string windows_command_line(std::string_view program,
                                               const std::vector<std::string>& arguments);

}  // namespace sv::core::process
