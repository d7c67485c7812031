#pragma once

// What the running instance does with the command line of a later launch.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "os/single_instance.h"

namespace sv::app::platform {

inline constexpr std::string_view kInstanceTarget = "Skelvoran::platform::instance";

// The arguments of a later launch after its program path, for the log: a
// bracketed, comma-separated list of quoted texts, ["--quit", "a b"]; a
// quote or backslash inside is escaped with a backslash.
[[nodiscard]] std::string handed_over_arguments(const os::ForwardedCommand& forwarded);

// The first argument naming a backup file, made absolute against `base_dir`
// when it is relative and a base is given.
[[nodiscard]] std::optional<std::filesystem::path> backup_file_argument(
    std::span<const std::string> arguments, const std::filesystem::path& base_dir);

// The backup file a start of the program names (`arguments` begin with
// the program path), made absolute against `base_dir`; none for a start at
// log-on ("--auto-launch"), which only starts the program.
[[nodiscard]] std::optional<std::filesystem::path> launch_backup_file(
    std::span<const std::string> arguments, const std::filesystem::path& base_dir);

namespace instance_command {
// "--quit": end the running instance in order.
struct Quit {
  friend bool operator==(const Quit&, const Quit&) = default;
};
// A backup file to import.
struct ImportBackup {
  std::filesystem::path path;
  friend bool operator==(const ImportBackup&, const ImportBackup&) = default;
};
// "--auto-launch": a start at log-on while the system already runs; nothing to do.
struct AutoLaunch {
  friend bool operator==(const AutoLaunch&, const AutoLaunch&) = default;
};
// Any other launch brings up the preferences window.
struct OpenPreferences {
  friend bool operator==(const OpenPreferences&, const OpenPreferences&) = default;
};
}  // namespace instance_command

using InstanceCommand =
    std::variant<instance_command::Quit, instance_command::ImportBackup,
                 instance_command::AutoLaunch, instance_command::OpenPreferences>;

// The command of a forwarded launch, in this precedence: quit, backup import,
// log-on start, preferences. The launch's program path is not an argument.
[[nodiscard]] InstanceCommand instance_command_of(const os::ForwardedCommand& forwarded);

}  // namespace sv::app::platform
