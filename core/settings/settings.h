#pragma once

// The Settings record: every user setting in one value, stored as the JSON
// document "settings.json".
//
// Every record of the model is described once (core/json/record.h), and that
// description gives its strict reader, its writer and its diagnostic
// rendering: json::read_text<T>, json::read_document<T>,
// json::write_document(v), json::write_text(v) and json::render(v) work for
// each section and nested record alike (a Capture order, a retention rule
// list or a QuickPaste as a patch value, for instance). The default
// constructor of every record is its default; the section defaults and
// settings_default are built from them.
//
// Strict reading: keys match exactly; unknown keys are skipped; absent
// members take their defaults; a key given twice, a value of the wrong kind,
// a name outside an enumeration or an integer outside its width fails the
// whole read, and nothing partial is returned. Writing: every member in
// declaration order, "shortcuts"."panel" left out while empty, empty
// optionals as null, two spaces of indentation per level in the text form.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json/record.h"
#include "core/settings/clipboard.h"
#include "core/settings/general.h"
#include "core/settings/service_sections.h"
#include "core/settings/shortcuts.h"

namespace sv::core::settings {

struct Settings {
  General general;
  Appearance appearance;
  Shortcuts shortcuts;
  Clipboard clipboard;
  SyncSettings sync;
  ExtensionSettings extensions;
  Onboarding onboarding;
  Update update;
  friend bool operator==(const Settings&, const Settings&) = default;
};

// The default record; its language is "zh-CN" whatever the system's locale.
[[nodiscard]] Settings settings_default();

// Strict reading from a parsed document (no positions in error texts) and
// from JSON text (" at line L column C" after the error text).
[[nodiscard]] Result<Settings> settings_from_value(const json::Document& document);
[[nodiscard]] Result<Settings> settings_from_text(std::string_view text);

// The JSON document form, and the file's text (no byte-order mark, no line
// break after the final brace). Writing cannot fail.
[[nodiscard]] json::Document settings_to_value(const Settings& settings);
[[nodiscard]] std::string settings_to_text(const Settings& settings);

// The member number (0 to 7) of a top-level key, nothing for any other key.
[[nodiscard]] std::optional<std::size_t> settings_field_id(std::string_view key);

}  // namespace sv::core::settings

namespace sv::core::json {

template <>
struct Record<settings::Settings> {
  using R = settings::Settings;
  static constexpr std::string_view name = "Settings";
  static constexpr auto fields = std::tuple{
      field("general", "general", &R::general),
      field("appearance", "appearance", &R::appearance),
      field("shortcuts", "shortcuts", &R::shortcuts),
      field("clipboard", "clipboard", &R::clipboard),
      field("sync", "sync", &R::sync),
      field("extensions", "extensions", &R::extensions),
      field("onboarding", "onboarding", &R::onboarding),
      field("update", "update", &R::update),
  };
};

}  // namespace sv::core::json
