/*
 * Translates between the core's interface and the Windows functions of the win namespace. Paths
 * become UTF-8 text where those functions take text, and application references become AppInfo on
 * the way out. The class keeps only the shell icon function and the copy sound, which is made on
 * first use.
 */
#include "os/win/host_services.h"

#include <system_error>

#include "core/fs/path_text.h"
#include "os/apps.h"
#include "os/win/apps.h"
#include "os/win/clipboard_backend.h"
#include "os/win/open_link.h"
#include "os/win/sound.h"

namespace sv::os::win {
namespace fs = std::filesystem;

std::optional<core::root::AppInfo> WinHostServices::foreground_app() {
  // The qualifier matters: without it the name would find this member instead of the free
  // function.
  return app_info(win::foreground_app());
}

std::optional<core::root::AppInfo> WinHostServices::source_app_for_path(
    const std::optional<fs::path>& path) {
  if (!path) return foreground_app();
  return app_info(win::source_app_for_path(core::fs::path_utf8(*path)));
}

std::optional<fs::path> WinHostServices::clipboard_owner_path() {
  std::optional<std::string> owner = win::clipboard_owner_path();
  if (!owner) return std::nullopt;
  return core::fs::path_from_utf8(*owner);
}

bool WinHostServices::is_process_running(std::string_view executable_name) {
  return win::is_process_running(executable_name);
}

std::vector<core::root::AppInfo> WinHostServices::running_apps() {
  std::vector<core::root::AppInfo> apps;
  for (AppRef& app : win::running_apps()) apps.push_back(app_info(std::move(app)));
  return apps;
}

Result<core::root::AppInfo> WinHostServices::app_for_executable(std::string_view path) {
  SV_TRY(AppRef app, win::app_for_executable(path));
  return app_info(std::move(app));
}

std::optional<core::root::AppInfo> WinHostServices::app_for_id(std::string_view id) {
  const fs::path path = core::fs::path_from_utf8(id);
  std::error_code error;
  // A relative id is refused, as its meaning would hang on the current folder; with the error
  // argument a failed lookup counts as unknown instead of throwing.
  if (!path.is_absolute() || !fs::is_regular_file(path, error)) return std::nullopt;
  return app_info(app_for_path(path));
}

std::optional<std::string> WinHostServices::app_icon_png(const fs::path& path) {
  return win::app_icon_png(path, shell_icon_);
}

Result<void> WinHostServices::open_with_platform(std::string_view target) {
  if (target.empty()) return fail("nothing to open");
  const fs::path path = core::fs::path_from_utf8(target);
  // C:\notes.txt is absolute and opens as a file; C:notes.txt, with no root after the drive, is
  // not and goes to the protocol handler.
  if (path.is_absolute()) return open_file_with_shell(path);
  return open_url_with_shell(target);
}

void WinHostServices::play_copy_sound(core::settings::CopySoundTone tone, std::uint8_t volume) {
  // Concurrent first calls wait until one has made the sound, so sound_ is set before its use
  // below.
  std::call_once(sound_once_, [this] {
    sound_ = std::make_unique<CopySound>(std::make_shared<WinSoundOutput>());
  });
  // The cast keeps the number, so both enumerations have to give each tone the same value.
  sound_->play(static_cast<CopyTone>(tone), volume);
}

Result<std::unique_ptr<core::clipboard::ClipboardBackend>> WinClipboardProvider::open() {
  SV_TRY(auto backend, WinClipboardBackend::create());
  return std::unique_ptr<core::clipboard::ClipboardBackend>(std::move(backend));
}

}  // namespace sv::os::win
