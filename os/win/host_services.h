#pragma once

// The core's host services on Windows: the application queries of apps.h in
// the core's terms, icons of icons.h, links and files handed to the shell,
// the copy sound through PlaySoundW, and the clipboard provider over the
// Win32 clipboard backend.

#include <memory>
#include <mutex>

#include "core/clipboard/write.h"
#include "core/root/host_services.h"
#include "os/copy_sound.h"
#include "os/win/icons.h"

namespace sv::os::win {

class WinHostServices final : public core::root::HostServices {
 public:
  // `shell_icon` makes the shell's icons (the icon helper's client in the
  // program, this process in tests).
  explicit WinHostServices(ShellIconPng shell_icon = shell_icon_png_in_process)
      : shell_icon_(std::move(shell_icon)) {}

  [[nodiscard]] std::optional<core::root::AppInfo> foreground_app() override;
  [[nodiscard]] std::optional<core::root::AppInfo> source_app_for_path(
      const std::optional<std::filesystem::path>& path) override;
  [[nodiscard]] std::optional<std::filesystem::path> clipboard_owner_path() override;
  [[nodiscard]] bool is_process_running(std::string_view executable_name) override;
  [[nodiscard]] std::vector<core::root::AppInfo> running_apps() override;
  [[nodiscard]] Result<core::root::AppInfo> app_for_executable(std::string_view path) override;
  // An id is an executable's path: known while the file is there.
  [[nodiscard]] std::optional<core::root::AppInfo> app_for_id(std::string_view id) override;
  [[nodiscard]] std::optional<std::string> app_icon_png(const std::filesystem::path& path) override;
  // An absolute path opens with its associated application, anything else
  // goes to the shell's protocol handler.
  [[nodiscard]] Result<void> open_with_platform(std::string_view target) override;
  void play_copy_sound(core::settings::CopySoundTone tone, std::uint8_t volume) override;

 private:
  ShellIconPng shell_icon_;
  std::once_flag sound_once_;
  std::unique_ptr<CopySound> sound_;
};

// Each backend of the core's writes opens the system clipboard on its own.
class WinClipboardProvider final : public core::clipboard::ClipboardBackendProvider {
 public:
  [[nodiscard]] Result<std::unique_ptr<core::clipboard::ClipboardBackend>> open() override;
};

}  // namespace sv::os::win
