/*
 * Interprets the command line of a launch, either this process's own or one forwarded from a later
 * launch. launch_backup_file and instance_command_of both drop the program path and share
 * backup_file_argument for the search, but they rank a log-on start differently.
 * handed_over_arguments drops the path too and only renders text.
 */
#include "app/platform/instance_commands.h"

#include <algorithm>

#include "os/command_line.h"

namespace sv::app::platform {

std::string handed_over_arguments(const os::ForwardedCommand& forwarded) {
  std::string text = "[";
  // The offset is zero for an empty list, because subspan(1) on an empty span is undefined.
  const auto arguments =
      std::span(forwarded.arguments).subspan(forwarded.arguments.empty() ? 0 : 1);
  for (const std::string& argument : arguments) {
    // A text longer than the opening bracket means an argument was already written.
    if (text.size() > 1) text += ", ";
    text += '"';
    for (const char c : argument) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
  }
  return text + "]";
}

std::optional<std::filesystem::path> backup_file_argument(std::span<const std::string> arguments,
                                                          const std::filesystem::path& base_dir) {
  for (const auto& argument : arguments) {
    if (!os::names_backup_file(argument)) continue;
    const std::filesystem::path path(argument);
    // With the base "/w", "x.skelvoranbak" becomes "/w/x.skelvoranbak"; with an empty base it
    // stays relative.
    if (!path.is_absolute() && !base_dir.empty()) return base_dir / path;
    return path;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> launch_backup_file(std::span<const std::string> arguments,
                                                        const std::filesystem::path& base_dir) {
  const auto given = arguments.subspan(arguments.empty() ? 0 : 1);
  // Here the log-on flag wins over a backup file, whereas in instance_command_of the backup file
  // wins.
  if (std::find(given.begin(), given.end(), "--auto-launch") != given.end()) return std::nullopt;
  return backup_file_argument(given, base_dir);
}

InstanceCommand instance_command_of(const os::ForwardedCommand& forwarded) {
  const auto arguments =
      std::span(forwarded.arguments).subspan(forwarded.arguments.empty() ? 0 : 1);
  const auto has = [&](std::string_view flag) {
    return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
  };
  if (has("--quit")) return instance_command::Quit{};
  if (auto backup = backup_file_argument(arguments, forwarded.working_directory)) {
    return instance_command::ImportBackup{std::move(*backup)};
  }
  if (has("--auto-launch")) return instance_command::AutoLaunch{};
  return instance_command::OpenPreferences{};
}

}  // namespace sv::app::platform
