/*
 * Handles two separate registrations: the start at log-on and the elevated task. Before the core
 * exists, early_admin_relaunch takes the run-as-admin flag straight from the settings file's text;
 * later, sync_admin_task and start_at_logon are handed the settings by their callers. Names come
 * from the identifier through shared helpers, so that each step reaches the same entry or task.
 * Service errors end here as log lines, and the start goes on.
 */
#include "app/platform/autostart.h"

#include "core/fs/guarded_read.h"
#include "core/json/node.h"
#include "core/json/record.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/paths/app_identifier.h"
#include "core/paths/app_paths.h"
#include "os/process.h"

namespace sv::app::platform {

// The part of settings.json that the start reads before the core exists.
struct EarlyGeneral {
  bool run_as_admin = false;
};
struct Early {
  EarlyGeneral general;
};

}  // namespace sv::app::platform

namespace sv::core::json {

// The specializations stand in the namespace of the primary template and ahead of
// read_record<Early>, which needs them. This one comes first because Early has a field of this
// type.
template <>
struct Record<app::platform::EarlyGeneral> {
  using R = app::platform::EarlyGeneral;
  static constexpr std::string_view name = "EarlyGeneral";
  // The first string is the member's spelling in the JSON text.
  static constexpr auto fields = std::tuple{field("runAsAdmin", "run_as_admin", &R::run_as_admin)};
};

template <>
struct Record<app::platform::Early> {
  using R = app::platform::Early;
  static constexpr std::string_view name = "Early";
  static constexpr auto fields = std::tuple{field("general", "general", &R::general)};
};

}  // namespace sv::core::json

namespace sv::app::platform {
Result<os::AutostartEntry> autostart_registration(std::string_view identifier, bool portable) {
  SV_TRY(std::filesystem::path executable, os::current_executable_path());
  // Taken as a string of its own, so the command does not depend on the path that is moved into
  // the entry below.
  const std::string path = executable.string();
  return os::AutostartEntry{
      .name = os::autostart_name(identifier, core::paths::kDefaultAppIdentifier, portable),
      .command = os::autostart_command(path),
      .executable = std::move(executable)};
}

bool is_portable_mode() { return core::paths::portable_data_dir_from_exe().has_value(); }

// Binds the default identifier in one place: a task created under one name could not be run or
// removed under another.
std::string admin_task_name(std::string_view identifier) {
  return os::admin_task_name(identifier, core::paths::kDefaultAppIdentifier);
}

void set_autostart(os::AutostartService& service, const os::AutostartEntry& entry, bool on) {
  const std::string_view state = on ? "on" : "off";
  const Result<void> done = on ? service.enable(entry) : service.disable(entry);
  if (done) {
    core::log::info(core::log::target::kPlatformAutostart, "autostart {} ({})", state, entry.name);
  } else {
    core::log::error(core::log::target::kPlatformAutostart, "autostart could not be turned {}: {}",
                     state, done.error().full());
  }
}

std::optional<bool> autostart_is_enabled(os::AutostartService& service,
                                         std::string_view identifier) {
  const auto entry = autostart_registration(identifier, is_portable_mode());
  if (!entry) {
    core::log::error(core::log::target::kPlatformAutostart, "autostart is unavailable: {}",
                     entry.error().full());
    return std::nullopt;
  }
  const auto enabled = service.is_enabled(*entry);
  if (!enabled) {
    core::log::error(core::log::target::kPlatformAutostart, "autostart state could not be read: {}",
                     enabled.error().full());
    return std::nullopt;
  }
  return *enabled;
}

// A text that fails to parse and a record that fails to read both count as the setting being off,
// so a damaged file leads to an ordinary start. {"general": {"runAsAdmin": true}} gives true.
bool read_early_settings(std::string_view text) {
  auto node = core::json::parse_text(text);
  if (!node) return false;
  const auto early = core::json::read_record<Early>(*node);
  return early && early->general.run_as_admin;
}

bool early_admin_relaunch(os::ElevationService& elevation, const EarlyRelaunchInput& input) {
  // Without elevation on this desktop the setting has no meaning.
  if (!elevation.available() || input.self_test || input.portable || !input.settings_file) {
    return false;
  }
  // The size limit bounds what is read this early; a file that cannot be read counts as the
  // setting being off.
  const auto text = core::fs::read_guarded_file(*input.settings_file, core::fs::kMaxStateFileBytes);
  if (!text || !read_early_settings(*text)) return false;
  if (!input.executable) return false;
  const std::string task = admin_task_name(input.identifier);
  // An elevated process has reached its goal: it renews the task with its own executable path and
  // goes on starting. A failure here costs only the warning.
  if (elevation.process_is_elevated()) {
    if (auto created = elevation.create_admin_task(task, *input.executable); !created) {
      core::log::warn(core::log::target::kPlatformAutostart,
                      "admin task {} not synced at startup: {}", task, created.error().full());
    }
    return false;
  }
  // Drops the program path, so {"app", "--quit"} passes on {"--quit"}. The empty case is kept
  // apart because subspan(1) of an empty span is undefined.
  const auto arguments = input.arguments.empty() ? input.arguments : input.arguments.subspan(1);
  for (const std::string& argument : arguments) {
    // Already restarted once and still not elevated: another try could repeat without end, so this
    // process carries on as it is.
    if (argument == os::kAdminRestartedArgument) return false;
  }
  if (elevation.run_admin_task(task, *input.executable, arguments)) {
    core::log::info(core::log::target::kPlatformAutostart, "relaunched as administrator");
    return true;
  }
  // The setting stays on here, unlike in admin_restart, so the next start tries again.
  core::log::warn(core::log::target::kPlatformAutostart,
                  "the administrator relaunch was cancelled or failed; running unelevated");
  return false;
}

void sync_admin_task(os::ElevationService& elevation, std::string_view identifier,
                     bool run_as_admin) {
  // Without elevation the task is left as it stands, whichever value was passed.
  if (is_portable_mode() || !elevation.process_is_elevated()) return;
  const std::string task = admin_task_name(identifier);
  Result<void> synced;
  if (run_as_admin) {
    // An unknown executable path skips the creation and passes its error on, so both failures
    // reach the same warning. Removal needs no path.
    synced = os::current_executable_path().and_then([&](const std::filesystem::path& executable) {
      return elevation.create_admin_task(task, executable);
    });
  } else {
    synced = elevation.remove_admin_task(task);
  }
  if (!synced) {
    core::log::warn(core::log::target::kPlatformAutostart, "admin task {} not synced: {}", task,
                    synced.error().full());
  } else {
    core::log::info(core::log::target::kPlatformAutostart, "admin task {} {}", task,
                    run_as_admin ? "created" : "removed");
  }
}

void start_at_logon(os::AutostartService& service, std::string_view identifier,
                    const core::settings::Settings& settings,
                    const std::function<void(bool)>& follow_system) {
  // Read once, so that the entry's name and the choice below rest on the same answer.
  const bool portable = is_portable_mode();
  const auto entry = autostart_registration(identifier, portable);
  if (!entry) {
    core::log::error(core::log::target::kPlatformAutostart, "autostart is unavailable: {}",
                     entry.error().full());
    return;
  }
  const bool wanted = settings.general.auto_start;
  // The user's choice holds once it is one: set, or left off after the
  // onboarding. Before that, and in portable mode, the system's state wins.
  if (!portable && (wanted || settings.onboarding.completed)) {
    // Not portable, onboarding completed and wanted false lands here too, and disables the entry.
    set_autostart(service, *entry, wanted);
    return;
  }
  // A state that cannot be read ends the step before follow_system, so a guess never replaces the
  // stored setting.
  const auto enabled = service.is_enabled(*entry);
  if (!enabled) {
    core::log::error(core::log::target::kPlatformAutostart, "autostart state could not be read: {}",
                     enabled.error().full());
    return;
  }
  // Written anew, so that the entry names this executable.
  if (*enabled) set_autostart(service, *entry, true);
  // Called only on a difference, which spares a needless write. In portable mode with wanted true
  // and no entry, nothing is registered and follow_system(false) runs; with wanted false and an
  // entry present, the entry is renewed and follow_system(true) runs.
  if (*enabled != wanted && follow_system) follow_system(*enabled);
}

}  // namespace sv::app::platform
