// The program's own state files, which a crash, a full disk or another
// program may have left in any shape: the first byte picks the reader, the
// rest is the file. Every reader gives a value or its error; what it reads
// writes back to text that reads as the same value, and the values that
// decide something (the crash window, a window's geometry) are computed
// without overflow.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/health/crash_log.h"
#include "app/platform/autostart.h"
#include "core/extensions/registry.h"
#include "core/log/log.h"
#include "core/paths/storage_records.h"
#include "core/settings/settings.h"
#include "core/window_state/records.h"
#include "os/autostart.h"
#include "fuzz/scratch.h"

namespace fs = std::filesystem;
namespace health = sv::app::health;
namespace window_state = sv::core::window_state;

namespace {

fs::path folder;

// "last-crash.json" and "running.json".
void crash_files(std::string_view text) {
  const fs::path crash_file = folder / "last-crash.json";
  sv::fuzz::write_file(crash_file, text);
  const health::CrashLog log = health::crash_log_read(crash_file);
  health::crash_log_write(crash_file, log);
  if (health::crash_log_read(crash_file) != log) std::abort();
  const auto now = *sv::core::time::parse_rfc3339("2026-03-01T12:00:00Z");
  for (const auto& record : health::crash_records_in_window(log.crashes, now)) {
    if (record.at <= now - health::kCrashWindow) std::abort();
  }
  for (const auto& record : log.crashes) (void)health::utc_display(record.at);

  const fs::path running_file = folder / "running.json";
  sv::fuzz::write_file(running_file, text);
  if (const auto running = health::running_marker_read(running_file)) {
    health::running_marker_write(running_file, *running);
    if (health::running_marker_read(running_file) != running) std::abort();
  }
}

// ".skelvoran-storage.json" and "storage.json".
void storage_records(std::string_view text) {
  namespace paths = sv::core::paths;
  if (const auto identity = paths::de_storage_identity(text)) {
    (void)paths::identity_fits(*identity, true);
  }
  const fs::path manifest_file = folder / "storage.json";
  sv::fuzz::write_file(manifest_file, text);
  const auto manifest = paths::read_storage_manifest(manifest_file);
  if (!manifest || !paths::write_storage_manifest(manifest_file, *manifest)) return;
  const auto again = paths::read_storage_manifest(manifest_file);
  if (!again || !(*again == *manifest)) std::abort();
}

// "window-geometry.json" and the 1.x "window-state.json".
void window_files(std::string_view text) {
  if (const auto geometries = window_state::read_geometry_file(text)) {
    for (const auto& [key, geometry] : *geometries) {
      (void)window_state::window_geometry_validate(geometry);
    }
    const auto again =
        window_state::read_geometry_file(window_state::geometry_file_text(*geometries));
    if (!again || !(*again == *geometries)) std::abort();
  }
  if (const auto legacy = window_state::read_legacy_file(text)) {
    static constexpr std::array<window_state::MonitorArea, 2> kMonitors{{
        {1.0, 0, 0, 1920, 1080},
        {2.5, -3840, -200, 3840, 2160},
    }};
    for (const auto& [key, state] : *legacy) {
      const auto converted = window_state::convert_legacy_state(state, kMonitors);
      if (converted && !window_state::window_geometry_validate(*converted)) std::abort();
    }
  }
}

// "installed.json" of the extensions folder.
void installed_extensions(std::string_view text) {
  namespace ext = sv::core::extensions;
  sv::fuzz::write_file(folder / ext::kInstalledFileName, text);
  const ext::InstalledMap installed = ext::load_installed_extensions(folder);
  sv::fuzz::write_file(folder / ext::kInstalledFileName, ext::installed_extensions_text(installed));
  if (ext::load_installed_extensions(folder) != installed) std::abort();
}

// "general.runAsAdmin" read before the core starts agrees with the settings
// record wherever that reads strictly.
void early_settings(std::string_view text) {
  const bool early = sv::app::platform::read_early_settings(text);
  if (const auto settings = sv::core::settings::settings_from_text(text)) {
    if (early != settings->general.run_as_admin) std::abort();
  }
}

// The autostart entry, which the user or the desktop's settings may edit.
void autostart_entry(std::string_view text) {
  const bool enabled = sv::os::xdg_autostart_entry_enabled(text);
  if (!enabled && text.find("Hidden") == std::string_view::npos &&
      text.find("X-GNOME-Autostart-enabled") == std::string_view::npos) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sv::core::log::set_max_level(sv::core::log::Level::Error);
  folder = sv::fuzz::scratch_folder("state-files");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      crash_files(text);
      break;
    case 1:
      storage_records(text);
      break;
    case 2:
      window_files(text);
      break;
    case 3:
      installed_extensions(text);
      break;
    case 4:
      early_settings(text);
      break;
    default:
      autostart_entry(text);
      break;
  }
  return 0;
}
