#pragma once

// A desktop held in memory, for tests and self-tests: the answers are set by
// hand and the requests that reach the desktop are recorded.

#include <map>
#include <mutex>
#include <utility>

#include "core/root/host_services.h"

namespace sv::core::root {

class MemoryHostServices final : public HostServices {
 public:
  struct CopySound {
    settings::CopySoundTone tone = settings::CopySoundTone::Classic;
    std::uint8_t volume = 0;
    friend bool operator==(const CopySound&, const CopySound&) = default;
  };

  void set_foreground_app(std::optional<AppInfo> app);
  void set_running_apps(std::vector<AppInfo> apps);
  void set_executable(std::string path, AppInfo app);
  void set_icon(std::filesystem::path path, std::string png);
  // The executable file names of the processes that run.
  void set_running_processes(std::vector<std::string> executable_names);

  [[nodiscard]] std::vector<CopySound> copy_sounds() const;
  [[nodiscard]] std::vector<std::string> opened() const;

  [[nodiscard]] std::optional<AppInfo> foreground_app() override;
  // The application of a known executable (set_executable), else the
  // foreground one.
  [[nodiscard]] std::optional<AppInfo> source_app_for_path(
      const std::optional<std::filesystem::path>& path) override;
  // No owner is known.
  [[nodiscard]] std::optional<std::filesystem::path> clipboard_owner_path() override;
  // One of the running processes (set_running_processes) has that name,
  // compared ASCII case-insensitively.
  [[nodiscard]] bool is_process_running(std::string_view executable_name) override;
  [[nodiscard]] std::vector<AppInfo> running_apps() override;
  // A known executable, else "app path does not exist".
  [[nodiscard]] Result<AppInfo> app_for_executable(std::string_view path) override;
  // The known executable at the path the id names, its id kept as given.
  [[nodiscard]] std::optional<AppInfo> app_for_id(std::string_view id) override;
  [[nodiscard]] std::optional<std::string> app_icon_png(const std::filesystem::path& path) override;
  // Records the target.
  [[nodiscard]] Result<void> open_with_platform(std::string_view target) override;
  // Records the request.
  void play_copy_sound(settings::CopySoundTone tone, std::uint8_t volume) override;

 private:
  mutable std::mutex mutex_;
  std::optional<AppInfo> foreground_;
  std::vector<AppInfo> running_apps_;
  std::map<std::string, AppInfo> executables_;
  std::map<std::filesystem::path, std::string> icons_;
  std::vector<std::string> processes_;
  std::vector<CopySound> copy_sounds_;
  std::vector<std::string> opened_;
};

}  // namespace sv::core::root
