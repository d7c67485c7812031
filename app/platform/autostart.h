#pragma once

// The desktop glue of start at log-on and of running as administrator: the
// registration of this program, switching start at log-on on and off with
// its log lines, the early relaunch as administrator before any window
// exists, and keeping the elevated task in step with "general.runAsAdmin".

#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/settings/settings.h"
#include "os/autostart.h"

namespace sv::app::platform {

// The entry of the running executable for `identifier`; fails when the
// executable's path cannot be told.
[[nodiscard]] Result<os::AutostartEntry> autostart_registration(std::string_view identifier,
                                                                bool portable);
// Whether a portable data directory stands beside the executable.
[[nodiscard]] bool is_portable_mode();
[[nodiscard]] std::string admin_task_name(std::string_view identifier);

// Switches start at log-on and logs "autostart on (Skelvoran)" or "autostart
// could not be turned on: ..."; no error escapes.
void set_autostart(os::AutostartService& service, const os::AutostartEntry& entry, bool on);

// Whether start at log-on is registered for this executable; none when the
// registration cannot be told or read (it is logged).
[[nodiscard]] std::optional<bool> autostart_is_enabled(os::AutostartService& service,
                                                       std::string_view identifier);

// "general.runAsAdmin" of a settings.json text, read before the core
// exists: false for any text that is not JSON, has a member twice or a
// value of the wrong type.
[[nodiscard]] bool read_early_settings(std::string_view text);

struct EarlyRelaunchInput {
  std::string identifier;
  std::span<const std::string> arguments;  // the program path first
  bool self_test = false;
  bool portable = false;
  // settings.json, when the paths could be resolved.
  std::optional<std::filesystem::path> settings_file;
  std::optional<std::filesystem::path> executable;
};
// The relaunch as administrator that the settings ask for, before the
// single instance is taken. True when an elevated instance was started and
// this process has nothing left to do.
[[nodiscard]] bool early_admin_relaunch(os::ElevationService& elevation,
                                        const EarlyRelaunchInput& input);

// The elevated task follows "general.runAsAdmin": made while the process
// is elevated and not portable, removed when switched off. Logs its
// outcome.
void sync_admin_task(os::ElevationService& elevation, std::string_view identifier,
                     bool run_as_admin);

// The platform start's step: the registration follows the setting, or the
// setting follows the system where the user has not chosen yet (or in
// portable mode). `follow_system` stores a new "general.autoStart".
void start_at_logon(os::AutostartService& service, std::string_view identifier,
                    const core::settings::Settings& settings,
                    const std::function<void(bool)>& follow_system);

}  // namespace sv::app::platform
