#pragma once

// The platform seam of the core: what the core asks of the desktop it runs
// on. The X11 and Windows layers implement it and the core host installs
// their object into the core root once, right after the root is built; until
// then the root answers with NoDesktopHostServices, a desktop that offers
// nothing. Tests use MemoryHostServices. Every operation may block; the core
// calls the slow ones on the runtime's blocking pool.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/item_kinds.h"
#include "core/error.h"
#include "core/settings/clipboard_options.h"

namespace sv::core::root {

// An application as the desktop reports it. The id is the text form of the
// executable's path; the name its file stem (the whole path without one).
struct AppInfo {
  std::string id;
  std::string name;
  std::optional<std::filesystem::path> path;
  db::Platform platform = db::Platform::Linux;
  friend bool operator==(const AppInfo&, const AppInfo&) = default;
};

class HostServices {
 public:
  virtual ~HostServices() = default;

  // The application of the foreground window's process.
  [[nodiscard]] virtual std::optional<AppInfo> foreground_app() = 0;
  // The application of the executable at `path`, else the foreground one.
  [[nodiscard]] virtual std::optional<AppInfo> source_app_for_path(
      const std::optional<std::filesystem::path>& path) = 0;
  // The executable of the process that owns the clipboard.
  [[nodiscard]] virtual std::optional<std::filesystem::path> clipboard_owner_path() = 0;
  // Whether a process of that executable name runs.
  [[nodiscard]] virtual bool is_process_running(std::string_view executable_name) = 0;
  // The applications that show a window.
  [[nodiscard]] virtual std::vector<AppInfo> running_apps() = 0;
  // The application of an executable the user picked, or the reason why it
  // is not one.
  [[nodiscard]] virtual Result<AppInfo> app_for_executable(std::string_view path) = 0;
  // The application a stored id names, when the desktop still knows it.
  [[nodiscard]] virtual std::optional<AppInfo> app_for_id(std::string_view id) = 0;
  // The PNG of an application's or a file's icon.
  [[nodiscard]] virtual std::optional<std::string> app_icon_png(
      const std::filesystem::path& path) = 0;
  // Hands a link, an e-mail address or a file to the platform's opener as
  // one argument, never through a shell.
  [[nodiscard]] virtual Result<void> open_with_platform(std::string_view target) = 0;
  // Plays the copy sound; callers limit the volume to at most 100.
  virtual void play_copy_sound(settings::CopySoundTone tone, std::uint8_t volume) = 0;
};

// The desktop of a root that has none installed yet: it knows no
// application, no owner and no icon, and refuses lookups and opening.
class NoDesktopHostServices final : public HostServices {
 public:
  [[nodiscard]] std::optional<AppInfo> foreground_app() override { return std::nullopt; }
  [[nodiscard]] std::optional<AppInfo> source_app_for_path(
      const std::optional<std::filesystem::path>& /*path*/) override {
    return std::nullopt;
  }
  [[nodiscard]] std::optional<std::filesystem::path> clipboard_owner_path() override {
    return std::nullopt;
  }
  [[nodiscard]] bool is_process_running(std::string_view /*executable_name*/) override {
    return false;
  }
  [[nodiscard]] std::vector<AppInfo> running_apps() override { return {}; }
  [[nodiscard]] Result<AppInfo> app_for_executable(std::string_view /*path*/) override {
    return fail("app lookup is not available on this platform");
  }
  [[nodiscard]] std::optional<AppInfo> app_for_id(std::string_view /*id*/) override {
    return std::nullopt;
  }
  [[nodiscard]] std::optional<std::string> app_icon_png(
      const std::filesystem::path& /*path*/) override {
    return std::nullopt;
  }
  [[nodiscard]] Result<void> open_with_platform(std::string_view /*target*/) override {
    return fail("opening links and files is not available on this platform");
  }
  void play_copy_sound(settings::CopySoundTone /*tone*/, std::uint8_t /*volume*/) override {}
};

}  // namespace sv::core::root
