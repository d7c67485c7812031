#pragma once

// The settings store: the one place where the core keeps the user's Settings.
//
// It reads "settings.json" once when the core starts, keeps the record in
// memory and hands every reader a full copy. Every change goes one way:
// build the new record, check it where the operation says so, write the file
// atomically, and only then replace the record in memory. A change reaches
// both the file and the memory or neither.
//
// Two safeguards protect what the user wrote when the program cannot read it:
// - A file that could not be used at all is copied aside as
//   "settings.json.corrupt-YYYYmmdd-HHMMSS" (UTC) before it is first
//   overwritten; a file that cannot even be examined is never overwritten.
// - While the history section of the file fell back to its defaults, every
//   write keeps the history section that stands in the file, until a change
//   that covers "clipboard.history" has been written; the history clean-up
//   stays paused meanwhile (history_cleanup_paused).
//
// Locks, always taken in this order: the settings lock (changes hold it for
// writing for their whole course, file writing included, so they are
// serialised), the path lock, the save-state mutex.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json/node.h"
#include "core/paths/app_paths.h"
#include "core/runtime/shared_mutex.h"
#include "core/settings/settings.h"

namespace sv::core::settings {

inline constexpr std::string_view kSettingsFileName = "settings.json";

class SettingsStore;

// Opens the store on the config directory of the data directory ("config",
// created with its parents: "failed to create dir at {dir}"). A missing file
// is replaced by the first-run defaults for the locale; if they cannot be
// written, the store runs on them in memory and the next successful write
// creates the file.
[[nodiscard]] Result<std::unique_ptr<SettingsStore>> settings_store_open(
    const paths::AppPaths& paths, std::optional<std::string> locale);
// The same on a given config directory.
[[nodiscard]] Result<std::unique_ptr<SettingsStore>> settings_store_open_at(
    const std::filesystem::path& config_dir, std::optional<std::string> locale);

// A full copy of the current record, which the caller may change freely.
[[nodiscard]] Settings settings_snapshot(const SettingsStore& store);

// Writes and stores a whole record without validating it (the reset and the
// backup restore, which validates first). Returns the record as stored.
[[nodiscard]] Result<Settings> settings_update(SettingsStore& store, const Settings& settings);

// Merges a JSON object into the current record by JSON Merge Patch (a null
// resets a key or a whole section to its default, a list replaces the list),
// reads the result strictly ("invalid settings patch: ..."), validates it,
// writes the file and stores the record. Anything other than an object fails
// with "settings patch must be a JSON object". On any failure the record and
// the file stay as they were.
[[nodiscard]] Result<Settings> settings_apply_patch(SettingsStore& store,
                                                    const json::Document& patch);

// Re-points the store after the data directory moved: reads (or creates with
// the locale's defaults) the settings file under the new config directory
// and takes it over unvalidated. Nothing is copied or written at the old
// place. On failure the store is unchanged.
[[nodiscard]] Result<void> settings_relocate(SettingsStore& store, const paths::AppPaths& paths);
// The same on a given config directory.
[[nodiscard]] Result<void> settings_relocate_to(SettingsStore& store,
                                                const std::filesystem::path& config_dir);

// The settings file's path.
[[nodiscard]] std::filesystem::path settings_file_path(const SettingsStore& store);

// The locale the store was opened with; the reset builds its defaults from it.
[[nodiscard]] const std::optional<std::string>& settings_store_locale(const SettingsStore& store);

// Whether the history clean-up must wait: the history settings of the file in
// use fell back on load and no change covering them has been written since.
[[nodiscard]] bool history_cleanup_paused(const SettingsStore& store);

// The interface language of a locale: "zh-CN" for a name beginning with "zh"
// (ASCII case ignored), else "en-US"; without a locale the default "zh-CN".
[[nodiscard]] InterfaceLanguage interface_language_for_locale(
    const std::optional<std::string>& locale);

// settings_default() with the interface language of the locale; a given
// locale is logged.
[[nodiscard]] Settings settings_default_for_locale(const std::optional<std::string>& locale);

// The locale name of the process environment: the first non-empty one of
// LC_ALL, LC_MESSAGES and LANG, or nothing.
[[nodiscard]] std::optional<std::string> system_locale_name();
// The same with a given lookup of environment variables.
[[nodiscard]] std::optional<std::string> system_locale_name(
    const std::function<std::optional<std::string>(const char* name)>& lookup);

// Writes a record as the settings file's text through a temporary sibling
// ("failed to create tmp settings at {tmp}", "failed to write tmp settings
// at {tmp}", "failed to promote tmp settings to {path}"); no lock, no backup,
// nothing preserved.
[[nodiscard]] Result<void> settings_write_file(const std::filesystem::path& path,
                                               const Settings& settings);

// JSON Merge Patch (RFC 7396): a patch that is not an object replaces the
// target; otherwise the target becomes an object if it is not one, a null
// member removes the key and any other member is merged into the key's value
// (lists replace lists).
void json_merge_patch(json::Document& target, const json::Document& patch);

class SettingsStore {
 public:
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

 private:
  struct SaveState {
    std::vector<std::string> fallback_keys;  // of the file in use, as loaded
    bool all_defaults = false;               // the file in use could not be used at all
    bool history_written = false;            // a write covering the history section succeeded since
    bool backup_pending = false;             // the unusable file has not been copied aside yet
  };

  SettingsStore(std::optional<std::string> locale, std::filesystem::path path, Settings settings,
                SaveState save_state);

  Result<void> save(const std::filesystem::path& path, const Settings& settings,
                    const json::Document* patch);

  friend Result<std::unique_ptr<SettingsStore>> settings_store_open_at(const std::filesystem::path&,
                                                                       std::optional<std::string>);
  friend Settings settings_snapshot(const SettingsStore&);
  friend Result<Settings> settings_update(SettingsStore&, const Settings&);
  friend Result<Settings> settings_apply_patch(SettingsStore&, const json::Document&);
  friend Result<void> settings_relocate_to(SettingsStore&, const std::filesystem::path&);
  friend std::filesystem::path settings_file_path(const SettingsStore&);
  friend const std::optional<std::string>& settings_store_locale(const SettingsStore&);
  friend bool history_cleanup_paused(const SettingsStore&);

  const std::optional<std::string> locale_;
  mutable runtime::SharedMutex path_lock_;
  std::filesystem::path path_;
  mutable runtime::SharedMutex settings_lock_;
  Settings settings_;
  mutable std::mutex save_state_mutex_;
  SaveState save_state_;
};

}  // namespace sv::core::settings
