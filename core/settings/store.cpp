/*
 * Keeps the settings record in memory and in its file, and changes both together. Opening reads
 * the file or falls back to defaults for the locale; later changes go through SettingsStore::save,
 * which writes the file before the caller replaces the record in memory. The save state remembers
 * what could not be read, so that an unusable file is copied aside before the first overwrite and
 * an unreadable history section is not replaced by defaults unnoticed. Where locks nest, the
 * settings lock comes first, then the path lock or the save-state mutex.
 */
#include "core/settings/store.h"

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/fs/atomic_file.h"
#include "core/fs/file_copy.h"
#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"
#include "core/json/dotted_path.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/settings/lenient.h"
#include "core/settings/validate.h"
#include "core/text/utf8.h"
#include "core/time/rfc3339.h"

namespace sv::core::settings {

namespace {

using json::Document;

Error os_error(std::string what, const std::error_code& cause) {
  return Error(cause.message()).context(std::move(what));
}

// The config directory, created with its parents, joined with the file name.
Result<std::filesystem::path> settings_path_in(const std::filesystem::path& config_dir) {
  std::error_code error;
  // The error code is tested, not the return value, which is also false when the directory already
  // exists.
  std::filesystem::create_directories(config_dir, error);
  if (error)
    return fail(os_error("failed to create dir at " + core::fs::path_utf8(config_dir), error));
  return config_dir / kSettingsFileName;
}

Result<void> write_settings_text(const std::filesystem::path& path, std::string_view text) {
  auto written = fs::write_file_atomically(path, text);
  if (written) return {};
  const fs::AtomicWriteError& error = written.error();
  std::string what;
  // Until the promotion the trouble lies with the temporary file, so the first two stages name its
  // path and the last one names the target.
  switch (error.stage) {
    case fs::AtomicWriteStage::Create:
      what = "failed to create tmp settings at " + core::fs::path_utf8(error.tmp_path);
      break;
    case fs::AtomicWriteStage::Write:
      what = "failed to write tmp settings at " + core::fs::path_utf8(error.tmp_path);
      break;
    case fs::AtomicWriteStage::Promote:
      what = "failed to promote tmp settings to " + core::fs::path_utf8(path);
      break;
  }
  return fail(os_error(std::move(what), error.cause));
}

// "YYYYmmdd-HHMMSS" of the current UTC time.
std::string backup_time_stamp() {
  using namespace std::chrono;
  // Cutting to whole seconds keeps fractions out of the fields. A time 3725 seconds after midnight
  // ends in "010205".
  const auto now = floor<seconds>(time::now_utc());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time_of_day{now - day};
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time_of_day.hours().count(), time_of_day.minutes().count(),
                     time_of_day.seconds().count());
}

// Copies the unusable file at `path` aside. Nothing to do when no file is
// there; a file that cannot even be examined is never written over.
Result<void> back_up_unusable_file(const std::filesystem::path& path) {
  const auto backup =
      path.parent_path() / fmt::format("{}.corrupt-{}", kSettingsFileName, backup_time_stamp());
  const auto failure = [&](const std::error_code& cause) {
    return fail(
        os_error("failed to back up unreadable settings to " + core::fs::path_utf8(backup), cause));
  };
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // The type is tested before the error, because a missing file may come with an error code set as
  // well.
  if (status.type() == std::filesystem::file_type::not_found) return {};
  if (error) return failure(error);
  error = core::fs::copy_file_replacing(path, backup);
  if (error) return failure(error);
  log::warn(log::target::kSettingsStore,
            "unreadable settings file backed up to {} before overwriting",
            core::fs::path_utf8(backup));
  return {};
}

// "clipboard"."history" as the file at `path` holds it; null when the file
// cannot be read, is not JSON or lacks the member.
Document history_section_in_file(const std::filesystem::path& path) {
  // The read is capped at kMaxStateFileBytes, and each failure on the way to the member ends in
  // the same null.
  const auto text = fs::read_guarded_file(path, fs::kMaxStateFileBytes);
  if (!text || !text::is_valid_utf8(*text)) return nullptr;
  const auto file = json::parse_document(*text);
  if (!file || !file->is_object()) return nullptr;
  const auto clipboard = file->find("clipboard");
  if (clipboard == file->end() || !clipboard->is_object()) return nullptr;
  const auto history = clipboard->find("history");
  return history == clipboard->end() ? Document(nullptr) : *history;
}

// What a read of the file at `path` gives the store, and whether it was
// missing (the caller then writes the first-run defaults).
struct StartingPoint {
  Settings settings;
  std::vector<std::string> fallback_keys;
  bool all_defaults = false;
  bool missing = false;
};

StartingPoint read_starting_point(const std::filesystem::path& path,
                                  const std::optional<std::string>& locale) {
  auto loaded = settings_load_file(path);
  // A missing file has nothing to protect: no fallback keys and all_defaults false, so neither a
  // backup nor the history protection applies.
  if (!loaded) return {settings_default_for_locale(locale), {}, false, true};
  return {std::move(loaded->settings), std::move(loaded->fallback_keys), loaded->all_defaults,
          false};
}

}  // namespace

SettingsStore::SettingsStore(std::optional<std::string> locale, std::filesystem::path path,
                             Settings settings, SaveState save_state)
    : locale_(std::move(locale)),
      path_(std::move(path)),
      settings_(std::move(settings)),
      save_state_(std::move(save_state)) {}

// The callers hold the settings lock exclusively and replace the record in memory only after
// success, so a failed save leaves the old record in force.
Result<void> SettingsStore::save(const std::filesystem::path& path, const Settings& settings,
                                 const Document* patch) {
  std::lock_guard lock(save_state_mutex_);
  // A whole record (no patch) always covers the history section.
  const bool covers_history = json::json_has_dotted_path(patch, "clipboard.history");

  // The flag is cleared only after the copy succeeded. A failed backup therefore stops the save,
  // and the next save tries again.
  if (save_state_.backup_pending) {
    SV_TRY(back_up_unusable_file(path));
    save_state_.backup_pending = false;
  }

  Document value = settings_to_value(settings);
  // A null put here reads back as a history section that fell back, so the
  // protection lasts across restarts until the user's change is written.
  if (fallback_covers_history(save_state_.fallback_keys, save_state_.all_defaults) &&
      !save_state_.history_written && !covers_history) {
    // The section is taken from the file on disk, not from the record, whose history values are
    // mere defaults. The backup above copied the file without moving it, so it can still be read
    // here.
    value["clipboard"]["history"] = history_section_in_file(path);
  }

  SV_TRY(write_settings_text(path, json::pretty_text(value)));
  // Set only once the text is on disk; after a failed write the protection stays on.
  if (covers_history) save_state_.history_written = true;
  return {};
}

Result<std::unique_ptr<SettingsStore>> settings_store_open(const paths::AppPaths& paths,
                                                           std::optional<std::string> locale) {
  SV_TRY(auto config_dir, paths::config_dir_path(paths));
  return settings_store_open_at(config_dir, std::move(locale));
}

Result<std::unique_ptr<SettingsStore>> settings_store_open_at(
    const std::filesystem::path& config_dir, std::optional<std::string> locale) {
  SV_TRY(auto path, settings_path_in(config_dir));
  StartingPoint start = read_starting_point(path, locale);
  if (start.missing) {
    // A failed first write is only logged: the store still opens with the defaults in memory, and
    // the next change writes the file.
    if (auto written = settings_write_file(path, start.settings); !written) {
      log::warn(log::target::kSettingsStore, "persist first-run settings failed: {}",
                written.error().full());
    }
  }
  // Logged before the path is moved into the store below.
  log::info(log::target::kSettingsStore, "settings store ready at {}", core::fs::path_utf8(path));
  const bool all_defaults = start.all_defaults;
  // all_defaults goes in twice, as the flag itself and as the start value of backup_pending: only
  // a file that gave nothing usable needs a copy.
  return std::unique_ptr<SettingsStore>(
      new SettingsStore(std::move(locale), std::move(path), std::move(start.settings),
                        {std::move(start.fallback_keys), all_defaults, false, all_defaults}));
}

// The copy is made while the shared lock is held, so the caller gets one consistent record and
// later changes do not reach it.
Settings settings_snapshot(const SettingsStore& store) {
  std::shared_lock lock(store.settings_lock_);
  return store.settings_;
}

Result<Settings> settings_update(SettingsStore& store, const Settings& settings) {
  std::unique_lock lock(store.settings_lock_);
  // The null patch marks a whole record, so this save also writes the history section and ends its
  // protection.
  SV_TRY(store.save(settings_file_path(store), settings, nullptr));
  store.settings_ = settings;
  return settings;
}

Result<Settings> settings_apply_patch(SettingsStore& store, const Document& patch) {
  if (!patch.is_object()) return fail("settings patch must be a JSON object");
  // Held from reading the current record to replacing it; otherwise two patches at once could both
  // start from the old record and one would be lost.
  std::unique_lock lock(store.settings_lock_);
  Document value = settings_to_value(store.settings_);
  json_merge_patch(value, patch);
  // The merged value is converted and validated as a whole before anything is written, so a
  // refused patch changes neither file nor memory.
  auto settings = settings_from_value(value);
  if (!settings) return fail("invalid settings patch: " + settings.error().full());
  SV_TRY(settings_validate(*settings));
  // The patch goes along so that save can tell whether the user touched "clipboard.history". A
  // patch for "shortcuts" alone leaves that section protected.
  SV_TRY(store.save(settings_file_path(store), *settings, &patch));
  store.settings_ = *settings;
  return settings;
}

Result<void> settings_relocate(SettingsStore& store, const paths::AppPaths& paths) {
  SV_TRY(auto config_dir, paths::config_dir_path(paths));
  return settings_relocate_to(store, config_dir);
}

Result<void> settings_relocate_to(SettingsStore& store, const std::filesystem::path& config_dir) {
  SV_TRY(auto path, settings_path_in(config_dir));
  StartingPoint start = read_starting_point(path, store.locale_);
  if (start.missing) {
    // Unlike on opening, a failed write ends the call here. No member of the store has changed
    // yet, so it goes on with its old path and record.
    SV_TRY(settings_write_file(path, start.settings));
  }
  // Holding the settings lock across the switch keeps a concurrent change from
  // writing the old record to the new file in between.
  std::unique_lock settings_lock(store.settings_lock_);
  {
    std::unique_lock path_lock(store.path_lock_);
    store.path_ = std::move(path);
  }
  store.settings_ = std::move(start.settings);
  std::lock_guard save_lock(store.save_state_mutex_);
  // The old save state described the old file, so it is replaced as a whole; a pending backup must
  // not carry over to the new path.
  store.save_state_ = {std::move(start.fallback_keys), start.all_defaults, false,
                       start.all_defaults};
  return {};
}

// The path has its own lock because settings_update and settings_apply_patch call this while
// holding the settings lock, which they could not take a second time.
std::filesystem::path settings_file_path(const SettingsStore& store) {
  std::shared_lock lock(store.path_lock_);
  return store.path_;
}

// Returned by reference and without a lock, as only the constructor sets the locale here; the
// reference is valid as long as the store.
const std::optional<std::string>& settings_store_locale(const SettingsStore& store) {
  return store.locale_;
}

// True while the history settings in memory are fallback values and no save has covered them. It
// ends with a patch that touches the section, a full update or a move to a file whose history
// could be read.
bool history_cleanup_paused(const SettingsStore& store) {
  std::lock_guard lock(store.save_state_mutex_);
  const auto& state = store.save_state_;
  return fallback_covers_history(state.fallback_keys, state.all_defaults) && !state.history_written;
}

InterfaceLanguage interface_language_for_locale(const std::optional<std::string>& locale) {
  if (!locale) return settings_default().appearance.language;
  // Only the start of the name counts, in either case: "zh_TW.UTF-8" and "ZH" give ZhCN, while
  // "C", "de_DE" and an empty name give EnUS.
  return text::ascii_lower(*locale).starts_with("zh") ? InterfaceLanguage::ZhCN
                                                      : InterfaceLanguage::EnUS;
}

Settings settings_default_for_locale(const std::optional<std::string>& locale) {
  Settings settings = settings_default();
  if (!locale) return settings;
  settings.appearance.language = interface_language_for_locale(locale);
  log::info(log::target::kSettingsStore, "default settings language from locale {}: {}", *locale,
            json::render(settings.appearance.language));
  return settings;
}

std::optional<std::string> system_locale_name(
    const std::function<std::optional<std::string>(const char* name)>& lookup) {
  // The first variable that is set and not empty wins. With LC_ALL empty and LANG "de_DE.UTF-8"
  // the result is "de_DE.UTF-8".
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = lookup(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

std::optional<std::string> system_locale_name() {
  return system_locale_name([](const char* name) -> std::optional<std::string> {
    // The text is copied at once, since the buffer belongs to the environment and a null pointer
    // cannot become a string.
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
}

// Touches no save state and takes no lock; it serves for the first file at a path that the store
// does not use yet.
Result<void> settings_write_file(const std::filesystem::path& path, const Settings& settings) {
  return write_settings_text(path, settings_to_text(settings));
}

// Objects are merged member by member, anything else replaces the target whole, arrays included.
// Target {"a":1,"b":{"c":2}} with patch {"a":null,"b":{"d":3}} becomes {"b":{"c":2,"d":3}}.
void json_merge_patch(Document& target, const Document& patch) {
  if (!patch.is_object()) {
    target = patch;
    return;
  }
  if (!target.is_object()) target = Document::object();
  for (auto member = patch.begin(); member != patch.end(); ++member) {
    if (member.value().is_null()) {
      target.erase(member.key());
    } else {
      // Indexing creates a missing member as null, which the nested call turns into an object or
      // overwrites. Going through the call even for a new member keeps nulls inside the patch from
      // being stored.
      json_merge_patch(target[member.key()], member.value());
    }
  }
}

}  // namespace sv::core::settings
