/*
 * Turns accelerator texts and key strokes into key-cap labels, and decides which status line a
 * shortcut row shows. Both label paths end in shortcut_display_label, which splits at "+" and maps
 * name by name, while comparisons go through shortcut_tokens and leave the display names aside.
 * The status path starts in shortcut_status_message, which looks for a conflicting owner first and
 * turns to the registration report when there is none. No state is kept here: settings, report and
 * recording key are passed in, and wording and list separators follow the current interface
 * language.
 */
#include "app/preferences/view/shortcuts/texts.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/clipboard/model/text_case.h"
#include "app/i18n/i18n.h"
#include "core/settings/shortcut_text.h"
#include "core/text/utf8.h"

namespace sv::app::preferences::view::shortcuts {
namespace {

using core::settings::QuickPasteModifiers;

// The names between "+", trimmed, without the empty ones.
std::vector<std::string_view> accelerator_names(std::string_view text) {
  // The views point into `text`, so the caller keeps that text alive while it uses them.
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    // Without a further "+", `plus` is npos and substr cuts the oversized count at the end of the
    // text. "Alt++C" gives "Alt", an empty name that is dropped, and "C".
    const std::string_view name =
        core::text::trim_unicode_whitespace(text.substr(start, plus - start));
    if (!name.empty()) names.push_back(name);
    if (plus == std::string_view::npos) return names;
    start = plus + 1;
  }
}

// The separator goes in once something has been written, so an empty list gives an empty text.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// Decides punctuation too: a language other than EnUS gets the full-width separators.
bool english() { return i18n::current_language() == core::InterfaceLanguage::EnUS; }

// Whether the report flags the hotkey of a global shortcut key as failed.
bool registration_failed(std::string_view key, const HotkeyReport& report) {
  if (!report) return false;
  if (key == kOpenClipboardKey) return report->panel_failed;
  if (key == kOpenPreferenceKey) return report->preference_failed;
  if (key == kPastePlainKey) return report->plain_paste_failed;
  // The quick-paste keys end here as well; their failures are listed by chord and looked up in
  // shortcut_status_message.
  return false;
}

}  // namespace

// Tries the table, then the "Key" and "Digit" prefixes, then a single character, and returns any
// other name unchanged. The table match is exact in case, so "Ctrl" is found there while "ctrl"
// falls through and stays "ctrl".
std::string preference_key_display(std::string_view name) {
  // panel_keystroke_label builds its texts from names in this table, such as "CmdOrCtrl", "Up" and
  // "Delete"; removing one of them changes the labels of the clipboard window's keys too.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kNames{{
      {"Alt", "Alt"},           {"Option", "Alt"},
      {"Command", "Win"},       {"Meta", "Win"},
      {"Super", "Win"},         {"Cmd", "Ctrl"},
      {"CmdOrCtrl", "Ctrl"},    {"CommandOrControl", "Ctrl"},
      {"Mod", "Ctrl"},          {"Control", "Ctrl"},
      {"Ctrl", "Ctrl"},         {"Shift", "Shift"},
      {"Delete", "Del"},        {"Esc", "Esc"},
      {"Escape", "Esc"},        {"Enter", "Enter"},
      {"Return", "Enter"},      {"Space", "Space"},
      {"Tab", "Tab"},           {"Backspace", "\u232B"},
      {"ArrowUp", "\u2191"},    {"Up", "\u2191"},
      {"ArrowDown", "\u2193"},  {"Down", "\u2193"},
      {"ArrowLeft", "\u2190"},  {"Left", "\u2190"},
      {"ArrowRight", "\u2192"}, {"Right", "\u2192"},
  }};
  for (const auto& [key, shown] : kNames) {
    if (name == key) return std::string(shown);
  }
  for (const std::string_view prefix : {std::string_view("Key"), std::string_view("Digit")}) {
    // Counts characters, not bytes. "Digit7" leaves "7", while "KeyAB" leaves two characters and
    // is shown whole.
    if (name.starts_with(prefix) && core::text::count_scalars(name.substr(prefix.size())) == 1) {
      return std::string(name.substr(prefix.size()));
    }
  }
  if (core::text::count_scalars(name) == 1) return clipboard::unicode_upper(name);
  return std::string(name);
}

std::vector<std::string> shortcut_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  // The comparison key brings the lower case and the order; the split below does neither. The
  // tokens are copied into strings because the views point into this local.
  const std::string key = core::settings::shortcut_comparison_key(text);
  for (const std::string_view token : accelerator_names(key)) tokens.emplace_back(token);
  return tokens;
}

bool shortcut_equals(std::string_view text, std::string_view other) {
  const std::vector<std::string> tokens = shortcut_tokens(text);
  // Two texts without names would have equal, empty token lists, hence the test on the first.
  // "c+ALT" and "Alt+C" both become "alt", "c" and match.
  return !tokens.empty() && tokens == shortcut_tokens(other);
}

// Keeps the names in the order written, unlike shortcut_tokens.
std::string shortcut_display_label(std::string_view accelerator) {
  std::vector<std::string> parts;
  for (const std::string_view name : accelerator_names(accelerator)) {
    parts.push_back(preference_key_display(name));
  }
  return joined(parts, "+");
}

// Peels the modifier prefixes off in the order written, builds an accelerator from them and has
// that displayed. "secondary-shift-c" becomes "CmdOrCtrl+Shift+C" and then "Ctrl+Shift+C".
std::string panel_keystroke_label(std::string_view stroke) {
  std::vector<std::string> parts;
  while (true) {
    if (stroke.starts_with("secondary-")) {
      stroke.remove_prefix(std::string_view("secondary-").size());
      parts.emplace_back("CmdOrCtrl");
    } else if (stroke.starts_with("shift-")) {
      stroke.remove_prefix(std::string_view("shift-").size());
      parts.emplace_back("Shift");
    } else {
      break;
    }
  }
  // These are names for preference_key_display, not the final caps: "delete" becomes "Delete" here
  // and "Del" there.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kKeys{{
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"enter", "Enter"},
      {"escape", "Esc"},
      {"space", "Space"},
      {"tab", "Tab"},
      {"delete", "Delete"},
      {"backspace", "Backspace"},
  }};
  const auto* named = std::find_if(kKeys.begin(), kKeys.end(),
                                   [&](const auto& pair) { return pair.first == stroke; });
  // A key outside the table is upper-cased, so "f5" shows as "F5".
  parts.push_back(named != kKeys.end() ? std::string(named->second)
                                       : clipboard::unicode_upper(stroke));
  return shortcut_display_label(joined(parts, "+"));
}

std::string paste_nth_label(std::string_view prefix) {
  return panel_keystroke_label(std::string(prefix) + "-1") + "\u20260";
}

std::string quick_paste_slot_shortcut(QuickPasteModifiers modifiers, int slot) {
  // Slot 0 gives (0 + 1) % 10 = 1 and slot 9 gives 10 % 10 = 0, the order of the digit keys.
  return std::string(core::settings::quick_paste_modifiers_label(modifiers)) + "+" +
         static_cast<char>('0' + (slot + 1) % 10);
}

std::optional<std::string_view> global_shortcut_key(std::string_view key) {
  for (const std::string_view global : kGlobalShortcutKeys) {
    // Returns the constant rather than the argument, so the result outlives the caller's text.
    if (key == global) return global;
  }
  return std::nullopt;
}

// The view points into `shortcuts` and lasts no longer than those settings do.
std::string_view global_shortcut_value(const Shortcuts& shortcuts, std::string_view key) {
  if (key == kOpenClipboardKey) return shortcuts.open_clipboard;
  if (key == kOpenPreferenceKey) return shortcuts.open_preference;
  if (key == kPastePlainKey) return shortcuts.paste_plain;
  return {};
}

std::optional<std::string> shortcut_conflict_owner(std::string_view key, std::string_view text,
                                                   const Shortcuts& shortcuts) {
  const bool quick_paste = key == kQuickPasteKey || key == kQuickPasteModifiersKey;
  if (core::text::trim_unicode_whitespace(text).empty() ||
      (!global_shortcut_key(key) && !quick_paste)) {
    return std::nullopt;
  }
  // With several matches the first in kGlobalShortcutKeys is named. A cleared shortcut matches
  // nothing, because a text with names never equals one without.
  for (const std::string_view global : kGlobalShortcutKeys) {
    if (global != key && shortcut_equals(text, global_shortcut_value(shortcuts, global))) {
      return std::string(global);
    }
  }
  // A slot is checked against the global shortcuts but not against quick paste's own slots.
  if (quick_paste) return std::nullopt;
  const auto& settings = shortcuts.quick_paste;
  for (const auto& [chord, slot] :
       os::quick_paste_hotkey_specs(settings.enabled, settings.modifiers)) {
    if (shortcut_equals(text, quick_paste_slot_shortcut(settings.modifiers, slot))) {
      // The owner is the quick-paste setting as a whole, whichever slot matched.
      return std::string(kQuickPasteKey);
    }
  }
  return std::nullopt;
}

std::string shortcut_conflict_message(std::string_view owner_key) {
  const std::string name =
      i18n::i18n_text("preferences:schema.settings." + std::string(owner_key) + ".title");
  const std::vector<i18n::TranslationArg> args{{"name", name}};
  return i18n::i18n_text_args("preferences:controls.shortcutConflict", args);
}

std::optional<std::string> shortcut_in_use_message(std::string_view key, std::string_view value,
                                                   const Shortcuts& shortcuts, bool recording,
                                                   const HotkeyReport& report) {
  if (recording || core::text::trim_unicode_whitespace(value).empty()) return std::nullopt;
  // A conflict hides a failed registration: with both present, the row names the other shortcut.
  if (const auto owner = shortcut_conflict_owner(key, value, shortcuts)) {
    return shortcut_conflict_message(*owner);
  }
  if (registration_failed(key, report))
    return i18n::i18n_text("preferences:controls.shortcutInUse");
  return std::nullopt;
}

std::optional<std::string> shortcut_status_message(std::string_view key, const Shortcuts& shortcuts,
                                                   const std::optional<std::string>& recording_key,
                                                   const HotkeyReport& report) {
  if (global_shortcut_key(key)) {
    return shortcut_in_use_message(key, global_shortcut_value(shortcuts, key), shortcuts,
                                   recording_key && *recording_key == key, report);
  }
  // The quick-paste switch has no status of its own; the row of its modifiers carries the lines
  // for all slots.
  if (key != kQuickPasteModifiersKey) return std::nullopt;
  std::vector<std::string> messages;
  std::vector<std::string> in_use;
  const auto& settings = shortcuts.quick_paste;
  for (const auto& [chord, slot] :
       os::quick_paste_hotkey_specs(settings.enabled, settings.modifiers)) {
    // The comparison needs the settings' own names: "Control+Shift+1" can match a stored shortcut,
    // whereas its label "Ctrl+Shift+1" would not equal it.
    const std::string text = quick_paste_slot_shortcut(settings.modifiers, slot);
    const std::string label = shortcut_display_label(text);
    // A slot lands in one list at most, so one that both conflicts and failed is told as a
    // conflict.
    if (const auto owner = shortcut_conflict_owner(key, text, shortcuts)) {
      messages.push_back(label + " \u2014 " + shortcut_conflict_message(*owner));
    } else if (report &&
               std::find(report->quick_paste_failed.begin(), report->quick_paste_failed.end(),
                         chord) != report->quick_paste_failed.end()) {
      in_use.push_back(label);
    }
  }
  // Added after the loop, so the shared line follows the conflicts. With Alt+3 taken and Alt+1
  // failed, the Alt+3 conflict comes first although Alt+1 is the earlier slot.
  if (!in_use.empty()) {
    const std::vector<i18n::TranslationArg> args{
        {"keys", joined(in_use, english() ? ", " : "\u3001")}};
    messages.push_back(i18n::i18n_text_args("preferences:controls.quickPasteInUse", args));
  }
  if (messages.empty()) return std::nullopt;
  return joined(messages, english() ? "; " : "\uFF1B");
}

}  // namespace sv::app::preferences::view::shortcuts
