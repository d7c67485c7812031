#pragma once

// Reading "settings.json" tolerantly: a damaged or partly wrong file never
// costs more than the bad value.
//
// - A file that reads strictly is used as it is (after the custom-rule step).
// - Otherwise each value of the file is laid over the default record's JSON
//   form, and kept only if the whole record still reads strictly; a refused
//   value keeps its default and is reported by its fallback key, the dotted
//   place of the value in the file ("appearance.theme",
//   "shortcuts.pauseAppIds[1]", "clipboard.history.rules[0].keep.unit").
//   Lists are rebuilt element by element; keys the default record lacks are
//   dropped silently.
// - Only a file that cannot be read, is not JSON, is not a JSON object, or
//   whose merged result still does not read falls back to the defaults as a
//   whole. A file is read only when it is a regular file of at most
//   fs::kMaxStateFileBytes (a FIFO, a device or a larger file counts as
//   unreadable, and is left where it is).
//
// Three collections have steps of their own: "clipboard.customRules" is
// sifted rule by rule on every read, "clipboard.history.rules" is sifted and
// damaged rules are repaired field by field (a repaired rule is switched off,
// so that a rule the user never saw working deletes nothing), and
// "shortcuts.panel" is taken whole or not at all (an entry that is null
// counts as no entry).
//
// The reader never writes the file and applies no validation besides the
// custom-rule check. The defaults are always settings_default(), never the
// locale's first-run defaults.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/settings.h"

namespace sv::core::settings {

struct LoadedSettings {
  Settings settings;
  // The fallback keys of the values that were dropped and kept their
  // defaults, in the order they were found.
  std::vector<std::string> fallback_keys;
  // The whole file was replaced by the defaults; fallback_keys is then empty.
  bool all_defaults = false;
  friend bool operator==(const LoadedSettings&, const LoadedSettings&) = default;
};

// Nothing when no file exists at the path; otherwise the record to use. It
// never fails: every problem ends in a result and, on the merge path, one
// warning per fallback key. A file whose metadata cannot be read for any
// other reason (permission, I/O error) is unreadable, not missing, so that
// nobody takes it for a first run and writes defaults over it.
[[nodiscard]] std::optional<LoadedSettings> settings_load_file(const std::filesystem::path& path);

// The same tolerant reading for a JSON value held in memory (a settings
// image with a patch merged in): a value that reads strictly is taken as it
// is, an object is merged value by value over the defaults, and anything
// else is an error. Nothing is read from or written to disk.
[[nodiscard]] Result<Settings> settings_from_value_lenient(const json::Document& value);

// The same, with the report: the fallback keys of the values that kept
// their defaults, and whether nothing could be read at all.
[[nodiscard]] Result<LoadedSettings> settings_from_value_reported(json::Document value);

// Whether a load report covers the history section: the whole file fell back,
// or a fallback key is "clipboard" or "clipboard.history" or begins with
// "clipboard.history." (exact, case-sensitive).
[[nodiscard]] bool fallback_covers_history(const std::vector<std::string>& fallback_keys,
                                           bool all_defaults);

}  // namespace sv::core::settings
