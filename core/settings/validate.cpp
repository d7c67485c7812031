/*
 * Checks a settings record rule by rule and stops at the first refusal, so the order of the calls
 * at the end decides which message a caller sees. The helpers each take one part of the record and
 * return success or an English message; the custom-rule check returns a code, which is turned into
 * text in the record's own interface language. The panel is checked in two steps, each entry by
 * itself and then the strokes in force across the actions. Nothing is kept between calls.
 */
#include "core/settings/validate.h"

#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/settings/key_chord.h"
#include "core/settings/panel_keys.h"
#include "core/settings/shortcut_text.h"
#include "core/text/utf8.h"

namespace sv::core::settings {

namespace {

bool is_blank(std::string_view text) { return text::trim_unicode_whitespace(text).empty(); }

// "preserve", "all", or "group:" followed by an id that is not blank.
Result<void> check_group_on_open(std::string_view selection) {
  constexpr std::string_view kGroupPrefix = "group:";
  if (selection == "preserve" || selection == "all") return {};
  // The prefix is matched by case and the id is tested only for blankness: "group: 7" passes,
  // "group:" and "Group:7" fail.
  if (selection.starts_with(kGroupPrefix) && !is_blank(selection.substr(kGroupPrefix.size()))) {
    return {};
  }
  return fail("open group selection is invalid");
}

Result<void> check_cleanup_rules(const std::vector<RetentionRule>& rules) {
  if (rules.size() > kMaxCleanupRules) {
    return fail(fmt::format("at most {} cleanup rules are allowed", kMaxCleanupRules));
  }
  // The views point into the rules' own strings, which must outlive the set.
  std::set<std::string_view> ids;
  for (const RetentionRule& rule : rules) {
    // Only the blank test trims; the set holds ids as written, so "a" and " a" are two different
    // ids.
    if (is_blank(rule.id) || !ids.insert(rule.id).second) {
      return fail("cleanup rule ids must be unique and non-empty");
    }
  }
  return {};
}

Result<void> check_lan_sync(const LanSync& lan) {
  // There is no lower bound, so an empty device name passes.
  if (text::count_scalars(lan.device_name) > kMaxDeviceNameChars) {
    return fail(fmt::format("device name must be at most {} characters", kMaxDeviceNameChars));
  }
  if (lan.max_image_mb < kMinSyncImageMb || lan.max_image_mb > kMaxSyncImageMb) {
    return fail(fmt::format("image size limit must be between {} and {} MB", kMinSyncImageMb,
                            kMaxSyncImageMb));
  }
  return {};
}

// Entries are visited in ascending key order; keys that name no action are
// ignored.
Result<void> check_panel_entries(const std::map<std::string, std::string>& panel) {
  for (const auto& [key, text] : panel) {
    const auto action = json::enum_from_name<PanelShortcutAction>(key);
    if (!action) continue;
    // A fixed action is refused before its text is looked at, so even an empty text fails.
    if (panel_action_is_fixed(*action)) {
      return fail(fmt::format("panel action {} has fixed keys", key));
    }
    if (!panel_keystroke_allowed(*action, text)) {
      return fail(fmt::format("invalid panel keystroke for {}", key));
    }
  }
  return {};
}

// Every stroke in force is a valid stroke, hence a chord.
Result<void> check_panel_strokes_unique(const std::map<std::string, std::string>& panel) {
  std::set<KeyChord> chords;
  for (const PanelShortcutAction action : panel_actions()) {
    for (const std::string& stroke : panel_action_strokes(panel, action)) {
      const auto chord = parse_keystroke(stroke);
      // Parsed chords are compared rather than texts. A stroke can also clash with the default of
      // an action that has no entry.
      if (!chord || !chords.insert(*chord).second) return fail("panel shortcuts must be unique");
    }
  }
  return {};
}

Result<void> check_global_shortcuts_unique(const Shortcuts& shortcuts) {
  std::set<std::string> keys;
  for (const std::string* accelerator :
       {&shortcuts.open_clipboard, &shortcuts.open_preference, &shortcuts.paste_plain}) {
    std::string key = shortcut_comparison_key(*accelerator);
    // An empty key is skipped, so several hotkeys may be left unset together; the move happens
    // only after that test.
    if (!key.empty() && !keys.insert(std::move(key)).second) {
      return fail("global shortcuts must be unique");
    }
  }
  return {};
}

}  // namespace

std::optional<CustomRuleError> check_custom_rules(std::span<const CustomRule> rules) {
  if (rules.size() > kMaxCustomRules) return CustomRuleError::TooMany;
  std::set<std::string_view> ids;
  for (const CustomRule& rule : rules) {
    if (is_blank(rule.id) || !ids.insert(rule.id).second) return CustomRuleError::Identity;
    if (is_blank(rule.name)) return CustomRuleError::Name;
    // Compiling comes last, once id and name have passed; the compiled pattern is dropped and only
    // its error is used.
    if (auto compiled = compile_custom_rule(rule.pattern); !compiled) return compiled.error();
  }
  return std::nullopt;
}

Result<void> settings_validate(const Settings& settings) {
  const Clipboard& clipboard = settings.clipboard;
  SV_TRY(check_group_on_open(clipboard.window.select_group_on_open));
  SV_TRY(check_cleanup_rules(clipboard.history.rules));
  if (const auto refusal = check_custom_rules(clipboard.custom_rules())) {
    return fail(std::string(settings_error_text(*refusal, settings.appearance.language)));
  }
  SV_TRY(check_lan_sync(settings.sync.lan));
  SV_TRY(check_panel_entries(settings.shortcuts.panel));
  SV_TRY(check_panel_strokes_unique(settings.shortcuts.panel));
  return check_global_shortcuts_unique(settings.shortcuts);
}

}  // namespace sv::core::settings
