/*
 * Answers questions about the desktop from values stored beforehand through the setters, and
 * appends the requests that reach it to lists a test can read back. One mutex guards all of this
 * state, so a test may change an answer while core threads are asking. Readers get copies, which
 * stay valid after the lock is released. The map of executables is shared by the lookups by path,
 * by id and by source path, so one set_executable call feeds all three.
 */
#include "core/root/memory_host_services.h"

#include <algorithm>

#include "core/text/utf8.h"

namespace sv::core::root {

void MemoryHostServices::set_foreground_app(std::optional<AppInfo> app) {
  std::lock_guard lock(mutex_);
  foreground_ = std::move(app);
}

void MemoryHostServices::set_running_apps(std::vector<AppInfo> apps) {
  std::lock_guard lock(mutex_);
  running_apps_ = std::move(apps);
}

void MemoryHostServices::set_executable(std::string path, AppInfo app) {
  std::lock_guard lock(mutex_);
  // The key is the exact text of the path, case included, and setting the same path twice replaces
  // the application.
  executables_.insert_or_assign(std::move(path), std::move(app));
}

void MemoryHostServices::set_icon(std::filesystem::path path, std::string png) {
  std::lock_guard lock(mutex_);
  icons_.insert_or_assign(std::move(path), std::move(png));
}

void MemoryHostServices::set_running_processes(std::vector<std::string> executable_names) {
  std::lock_guard lock(mutex_);
  processes_ = std::move(executable_names);
}

std::vector<MemoryHostServices::CopySound> MemoryHostServices::copy_sounds() const {
  std::lock_guard lock(mutex_);
  return copy_sounds_;
}

std::vector<std::string> MemoryHostServices::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::optional<AppInfo> MemoryHostServices::foreground_app() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

std::optional<AppInfo> MemoryHostServices::source_app_for_path(
    const std::optional<std::filesystem::path>& path) {
  // The lock must end with this block: foreground_app() below takes the same mutex, which is not
  // recursive, so calling it with the lock held would deadlock.
  if (path) {
    std::lock_guard lock(mutex_);
    if (const auto known = executables_.find(path->string()); known != executables_.end()) {
      return known->second;
    }
  }
  return foreground_app();
}

std::optional<std::filesystem::path> MemoryHostServices::clipboard_owner_path() {
  return std::nullopt;
}

bool MemoryHostServices::is_process_running(std::string_view executable_name) {
  // Both sides are lowered and compared whole: "WeType.EXE" matches a stored "wetype.exe", while
  // "wetype" does not.
  const std::string wanted = text::ascii_lower(executable_name);
  std::lock_guard lock(mutex_);
  return std::any_of(processes_.begin(), processes_.end(),
                     [&](const std::string& name) { return text::ascii_lower(name) == wanted; });
}

std::vector<AppInfo> MemoryHostServices::running_apps() {
  std::lock_guard lock(mutex_);
  return running_apps_;
}

Result<AppInfo> MemoryHostServices::app_for_executable(std::string_view path) {
  std::lock_guard lock(mutex_);
  const auto known = executables_.find(std::string(path));
  if (known == executables_.end()) return fail("app path does not exist");
  return known->second;
}

std::optional<AppInfo> MemoryHostServices::app_for_id(std::string_view id) {
  std::lock_guard lock(mutex_);
  const auto known = executables_.find(std::string(id));
  if (known == executables_.end()) return std::nullopt;
  // The id is changed on a copy. An entry stored under "/a" with the id "x" answers "/a" here,
  // while app_for_executable("/a") still answers "x".
  AppInfo app = known->second;
  app.id = std::string(id);
  return app;
}

std::optional<std::string> MemoryHostServices::app_icon_png(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  const auto icon = icons_.find(path);
  if (icon == icons_.end()) return std::nullopt;
  return icon->second;
}

Result<void> MemoryHostServices::open_with_platform(std::string_view target) {
  std::lock_guard lock(mutex_);
  opened_.emplace_back(target);
  return {};
}

void MemoryHostServices::play_copy_sound(settings::CopySoundTone tone, std::uint8_t volume) {
  std::lock_guard lock(mutex_);
  copy_sounds_.push_back({tone, volume});
}

}  // namespace sv::core::root
