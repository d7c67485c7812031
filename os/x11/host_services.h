#pragma once

// The core's host services on an X11 desktop: the answers of host.h and the
// icons of file_icon.h in the core's terms, links and files handed to
// xdg-open, and the clipboard provider over the process's clipboard service.

#include <memory>
#include <mutex>
#include <string>

#include "core/clipboard/write.h"
#include "core/root/host_services.h"
#include "os/copy_sound.h"
#include "os/x11/clipboard_service.h"
#include "os/x11/connection.h"

namespace sv::os::x11 {

class X11HostServices final : public core::root::HostServices {
 public:
  // `display` empty means $DISPLAY. The connection is opened on first use
  // and opened again after it broke.
  explicit X11HostServices(std::string display = {});

  [[nodiscard]] std::optional<core::root::AppInfo> foreground_app() override;
  [[nodiscard]] std::optional<core::root::AppInfo> source_app_for_path(
      const std::optional<std::filesystem::path>& path) override;
  [[nodiscard]] std::optional<std::filesystem::path> clipboard_owner_path() override;
  [[nodiscard]] bool is_process_running(std::string_view executable_name) override;
  [[nodiscard]] std::vector<core::root::AppInfo> running_apps() override;
  [[nodiscard]] Result<core::root::AppInfo> app_for_executable(std::string_view path) override;
  [[nodiscard]] std::optional<core::root::AppInfo> app_for_id(std::string_view id) override;
  [[nodiscard]] std::optional<std::string> app_icon_png(const std::filesystem::path& path) override;
  // Starts xdg-open with the target as its one argument and does not wait
  // for it. A target that begins with "-" is refused, since xdg-open would
  // take it for an option.
  [[nodiscard]] Result<void> open_with_platform(std::string_view target) override;
  // Plays through PulseAudio on the sound thread, started at the first
  // sound.
  void play_copy_sound(core::settings::CopySoundTone tone, std::uint8_t volume) override;

 private:
  // Runs `query` on the display connection, or answers `fallback` when the
  // display cannot be reached.
  template <class T, class Query>
  T with_connection(T fallback, Query query);

  std::string display_;
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
  std::once_flag sound_once_;
  std::unique_ptr<CopySound> sound_;
};

// The core's clipboard writes on X11: every backend writes through the
// process's one clipboard service, which then owns CLIPBOARD.
class X11ClipboardProvider final : public core::clipboard::ClipboardBackendProvider {
 public:
  explicit X11ClipboardProvider(std::shared_ptr<ClipboardService> service)
      : service_(std::move(service)) {}
  [[nodiscard]] Result<std::unique_ptr<core::clipboard::ClipboardBackend>> open() override {
    return service_->open_backend();
  }

 private:
  std::shared_ptr<ClipboardService> service_;
};

// Opens a link from an item's text with xdg-open, when link_for_opening
// accepts it; a refusal is logged with its reason (never the text).
[[nodiscard]] Result<void> open_link(std::string_view text);

// The executable `name` in one of the folders of $PATH.
[[nodiscard]] std::optional<std::filesystem::path> find_in_path(std::string_view name);

}  // namespace sv::os::x11
