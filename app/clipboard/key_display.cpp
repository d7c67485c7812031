/*
 * Turns stored key strokes into text for the user and maps digit keys to rows. Strokes are written
 * with dashes, as in "secondary-shift-k"; `key_hint_parts` rewrites the prefixes into tokens
 * joined by plus signs, and `key_hint_text` splits these and translates each through
 * `panel_key_display`. `shortcut_display_text` takes its own path and returns separate parts with
 * its own key names.
 */
#include "app/clipboard/key_display.h"

#include <array>
#include <utility>

#include "app/clipboard/text_case.h"
#include "core/settings/panel_keys.h"
#include "core/text/utf8.h"

namespace sv::app::clipboard {
namespace {

constexpr std::string_view kSecondary = "secondary-";
constexpr std::string_view kShift = "shift-";

bool all_digits(std::string_view text) {
  // Without this an empty text would pass the loop and count as digits.
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Changes `text` only when the prefix matches, so callers can try one prefix after another on the
// same view.
bool strip_prefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Shows the first stroke bound to the action, or nothing when it has none. Without `keep_main`,
// "secondary-k" is shown as "K" instead of "Ctrl + K".
std::optional<std::string> hint(const core::settings::Shortcuts& shortcuts,
                                core::settings::PanelShortcutAction action, bool keep_main) {
  const auto strokes = core::settings::panel_action_strokes(shortcuts.panel, action);
  if (strokes.empty()) return std::nullopt;
  std::string_view stroke = strokes.front();
  if (!keep_main) strip_prefix(stroke, kSecondary);
  return key_hint_parts(stroke);
}

}  // namespace

std::string panel_key_display(std::string_view raw) {
  const std::string_view token = core::text::trim_unicode_whitespace(raw);
  // The comparison is case-sensitive, which is why several keys are listed in both spellings.
  // "Cmd" and "Command" deliberately differ here: the first is shown as Ctrl, the second as Win.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 38> kNames{{
      {"Alt", "Alt"},
      {"Option", "Alt"},
      {"Cmd", "Ctrl"},
      {"CmdOrCtrl", "Ctrl"},
      {"CommandOrControl", "Ctrl"},
      {"Mod", "Ctrl"},
      {"Command", "Win"},
      {"Meta", "Win"},
      {"Super", "Win"},
      {"Control", "Ctrl"},
      {"Ctrl", "Ctrl"},
      {"Shift", "Shift"},
      {"Enter", "Enter"},
      {"Return", "Enter"},
      {"enter", "Enter"},
      {"Esc", "Esc"},
      {"Escape", "Esc"},
      {"escape", "Esc"},
      {"Delete", "Del"},
      {"delete", "Del"},
      {"Space", "Space"},
      {"space", "Space"},
      {"Tab", "Tab"},
      {"tab", "Tab"},
      {"Backspace", "\u232B"},
      {"backspace", "\u232B"},
      {"ArrowDown", "\u2193"},
      {"Down", "\u2193"},
      {"down", "\u2193"},
      {"ArrowLeft", "\u2190"},
      {"Left", "\u2190"},
      {"left", "\u2190"},
      {"ArrowRight", "\u2192"},
      {"Right", "\u2192"},
      {"right", "\u2192"},
      {"ArrowUp", "\u2191"},
      {"Up", "\u2191"},
      {"up", "\u2191"},
  }};
  for (const auto& [name, shown] : kNames) {
    if (token == name) return std::string(shown);
  }
  // Covers function keys, so "f12" becomes "F12"; names that merely begin with f fall through
  // unchanged.
  if ((token.starts_with('f') || token.starts_with('F')) && all_digits(token.substr(1))) {
    return unicode_upper(token);
  }
  // Counts code points, not bytes, so a single non-ASCII letter is also put in upper case.
  if (core::text::count_scalars(token) == 1) return unicode_upper(token);
  return std::string(token);
}

std::string key_hint_text(std::string_view tokens) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = tokens.find('+', start);
    if (start > 0) out += " + ";
    // For the last piece `plus` is npos, and the oversized length makes `substr` take the rest.
    // "CmdOrCtrl+Shift+k" comes out as "Ctrl + Shift + K".
    out += panel_key_display(tokens.substr(start, plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return out;
}

std::string key_hint_parts(std::string_view stroke) {
  std::string joined;
  if (strip_prefix(stroke, kSecondary)) joined += "CmdOrCtrl+";
  if (strip_prefix(stroke, kShift)) joined += "Shift+";
  joined += stroke;
  return key_hint_text(joined);
}

std::optional<std::string> shortcut_hint_for_action(const core::settings::Shortcuts& shortcuts,
                                                    core::settings::PanelShortcutAction action) {
  return hint(shortcuts, action, false);
}

std::optional<std::string> shortcut_hint_full(const core::settings::Shortcuts& shortcuts,
                                              core::settings::PanelShortcutAction action) {
  return hint(shortcuts, action, true);
}

std::vector<std::string> shortcut_display_text(std::string_view stroke) {
  std::vector<std::string> parts;
  // Takes the prefixes in whatever order they come until none is left: "secondary-shift-up" gives
  // "CmdOrCtrl", "Shift" and the up arrow. The modifiers stay as tokens and are not translated to
  // "Ctrl".
  while (true) {
    if (strip_prefix(stroke, kSecondary)) {
      parts.emplace_back("CmdOrCtrl");
    } else if (strip_prefix(stroke, kShift)) {
      parts.emplace_back("Shift");
    } else {
      break;
    }
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kKeys{{
      {"up", "\u2191"},
      {"down", "\u2193"},
      {"left", "\u2190"},
      {"right", "\u2192"},
      {"enter", "Enter"},
      {"escape", "Escape"},
      {"space", "Space"},
      {"tab", "Tab"},
      {"delete", "Delete"},
      {"backspace", "Backspace"},
  }};
  // A key missing from the table is passed on exactly as written, without a change of case.
  std::string key(stroke);
  for (const auto& [name, shown] : kKeys) {
    if (stroke == name) key = shown;
  }
  parts.push_back(std::move(key));
  return parts;
}

std::optional<std::uint64_t> quick_paste_row(std::uint64_t base_row, char key) {
  constexpr std::string_view kSlots = "1234567890";
  const std::size_t slot = kSlots.find(key);
  if (slot == std::string_view::npos) return std::nullopt;
  // The position in `kSlots` is the distance from the base row, so '1' is the base row itself and
  // '0' the tenth row, base plus 9.
  return base_row + slot;
}

}  // namespace sv::app::clipboard
