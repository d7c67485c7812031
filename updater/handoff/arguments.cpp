/*
 * Filters a copy of the given arguments for the restart, and renders such a list as one parameter
 * text for the setup program.
 */
#include "updater/handoff/arguments.h"

#include <algorithm>

#include "core/text/utf8.h"
#include "os/autostart.h"
#include "os/command_line.h"

namespace sv::updater {

std::vector<std::string> restart_arguments(std::span<const std::string> arguments, bool silent) {
  std::vector<std::string> out = os::without_crash_marks(arguments);
  std::erase_if(out, [](const std::string& argument) {
    return argument == os::kAdminRestartedArgument || os::names_backup_file(argument);
  });
  // Looks at the list after filtering: a mark already there keeps its place, and a missing one
  // goes to the end, so it never appears twice through this step.
  if (silent && std::find(out.begin(), out.end(), os::kAutoLaunchArgument) == out.end()) {
    out.emplace_back(os::kAutoLaunchArgument);
  }
  return out;
}

std::string installer_arguments(std::span<const std::string> restart_arguments, bool silent) {
  std::string out = silent ? "/S" : "/P";
  out += " /R /UPDATE /ARGS";
  for (const std::string& argument : restart_arguments) {
    out += ' ';
    // The setup program gets text: what is no UTF-8 shows as U+FFFD.
    out += os::quote_installer_argument(core::text::utf8_with_replacements(argument));
  }
  return out;
}

}  // namespace sv::updater
