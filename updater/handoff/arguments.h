#pragma once

// The command lines of an update hand-off: the arguments the program is
// started again with, and the setup program's parameters.

#include <span>
#include <string>
#include <vector>

namespace sv::updater {

// The running process's arguments (without the program name) for the next
// start: without "--skelvoran-admin-restarted", without the marks of a crash
// relaunch ("--relaunched-after-crash" with its count, "--crash-degraded"),
// so that the new start is neither degraded nor counted as a relaunch, and
// without backup files, so that a backup the first start imported is not
// imported again; a silent hand-off adds "--auto-launch" unless it is there.
// The order is kept.
[[nodiscard]] std::vector<std::string> restart_arguments(std::span<const std::string> arguments,
                                                         bool silent);

// The setup program's parameters: "/S" when silent, else "/P", then "/R",
// "/UPDATE", "/ARGS" and every restart argument as text (bytes that are no
// UTF-8 replaced) quoted for it (os::quote_installer_argument), joined by
// single blanks.
[[nodiscard]] std::string installer_arguments(std::span<const std::string> restart_arguments,
                                              bool silent);

}  // namespace sv::updater
