/*
 * Turns key strokes and key names into the texts shown for them, and key presses into accelerator
 * texts. For a hint, the action's first stroke has its prefixes rewritten as "+"-joined tokens,
 * which are then split again and named one by one through the table in panel_key_display. Chip
 * parts and accelerator texts do not take that path: each has its own table, so one key can read
 * differently, as "escape" does with "Esc" in a hint and "Escape" in a chip. The functions share
 * no mutable state and need no call order.
 */
#include "app/clipboard/model/key_display.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/clipboard/model/text_case.h"
#include "core/settings/panel_keys.h"
#include "core/text/utf8.h"

namespace sv::app::clipboard {
namespace {

constexpr std::string_view kSecondary = "secondary-";
constexpr std::string_view kShift = "shift-";

// Empty text counts as not a number, which keeps a bare "f" from being taken for a function key.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// On a match the caller's view itself moves past the prefix; otherwise it stays as it was, so
// calls can be chained on one view.
bool strip_prefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// 1 to 24 for the names "f1" to "f24"; none for any other text.
std::optional<int> function_key_number(std::string_view name) {
  // The length limit leaves one or two digits after the "f", and a leading zero is refused, so
  // "f0" and "f05" give none. Only a lower-case "f" matches, so callers lower the name first.
  if (name.size() < 2 || name.size() > 3 || name.front() != 'f' || name[1] == '0' ||
      !all_digits(name.substr(1))) {
    return std::nullopt;
  }
  // At most two digits arrive here, so the conversion can neither throw nor overflow. "f25" gets
  // this far and is refused by the upper limit.
  const int number = std::stoi(std::string(name.substr(1)));
  if (number > 24) return std::nullopt;
  return number;
}

// Shared by both public hint functions, which differ only in `keep_main`. An action without
// strokes gives none rather than an empty text.
std::optional<std::string> hint(const core::settings::Shortcuts& shortcuts,
                                core::settings::PanelShortcutAction action, bool keep_main) {
  const auto strokes = core::settings::panel_action_strokes(shortcuts.panel, action);
  if (strokes.empty()) return std::nullopt;
  std::string_view stroke = strokes.front();
  // The result is ignored on purpose: a stroke that does not begin with the main modifier is shown
  // whole.
  if (!keep_main) strip_prefix(stroke, kSecondary);
  return key_hint_parts(stroke);
}

}  // namespace

// The steps run from exact to general: the name table, then function keys, then single characters,
// then the trimmed token as it stands.
std::string panel_key_display(std::string_view raw) {
  const std::string_view token = core::text::trim_unicode_whitespace(raw);
  // Matching is case-sensitive, so each accepted spelling needs its own row; "SHIFT" has none and
  // comes back unchanged. Note that "Cmd" reads as Ctrl but "Command" as Win.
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
  // Any run of digits passes here, without the limit of 24 that accelerators have. A bare "f"
  // fails the digit test and becomes "F" in the next step.
  if ((token.starts_with('f') || token.starts_with('F')) && all_digits(token.substr(1))) {
    return unicode_upper(token);
  }
  // Counts characters, not bytes, so "ä", two bytes in UTF-8, still becomes "Ä".
  if (core::text::count_scalars(token) == 1) return unicode_upper(token);
  return std::string(token);
}

std::string key_hint_text(std::string_view tokens) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = tokens.find('+', start);
    // `start` is zero only for the first token, so the separator goes between tokens and never in
    // front.
    if (start > 0) out += " + ";
    // For the last token `plus` is npos and the length is huge; substr cuts it to what is left.
    out += panel_key_display(tokens.substr(start, plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return out;
}

// "secondary-shift-k" becomes "CmdOrCtrl+Shift+k" and then "Ctrl + Shift + K". The prefixes are
// tried once in this order, so in "shift-secondary-k" the second one stays part of the key.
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

// Unlike key_hint_parts, this loops until neither prefix matches, so modifiers may come in either
// order. The key is always added last, so the result has at least one part, even for an empty
// stroke.
std::vector<std::string> shortcut_display_text(std::string_view stroke) {
  std::vector<std::string> parts;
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
  // Starts as the stroke's own text, so a name without a row, such as "k" or "Up", is kept as
  // written.
  std::string key(stroke);
  for (const auto& [name, shown] : kKeys) {
    if (stroke == name) key = shown;
  }
  parts.push_back(std::move(key));
  return parts;
}

KeyPress key_press_of(const core::settings::KeyChord& chord) {
  return {chord.modifiers, std::string(core::settings::key_stroke_name(chord.key))};
}

// First settles the key's name, leaving early with none if it has no name here, then puts the
// modifiers in front in their fixed order.
std::optional<std::string> accelerator_display_text(const KeyPress& press) {
  namespace modifier = core::settings::modifier;
  // Typed with Shift on the US layout: the symbol and its base key.
  static constexpr std::array<std::pair<char, char>, 21> kShifted{{
      {'~', '`'}, {'!', '1'},  {'@', '2'}, {'#', '3'},  {'$', '4'}, {'%', '5'}, {'^', '6'},
      {'&', '7'}, {'*', '8'},  {'(', '9'}, {')', '0'},  {'_', '-'}, {'+', '='}, {'{', '['},
      {'}', ']'}, {'|', '\\'}, {':', ';'}, {'"', '\''}, {'<', ','}, {'>', '.'}, {'?', '/'},
  }};
  // Keep the array size equal to the number of rows: spare rows would have empty names, and an
  // empty key would then match one of them.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kNamed{{
      {"backspace", "Backspace"},
      {"delete", "Delete"},
      {"del", "Delete"},
      {"enter", "Enter"},
      {"return", "Enter"},
      {"escape", "Esc"},
      {"esc", "Esc"},
      {"home", "Home"},
      {"end", "End"},
      {"insert", "Insert"},
      {"pageup", "PageUp"},
      {"page_up", "PageUp"},
      {"pagedown", "PageDown"},
      {"page_down", "PageDown"},
      {"up", "ArrowUp"},
      {"down", "ArrowDown"},
      {"left", "ArrowLeft"},
      {"right", "ArrowRight"},
      {"space", "Space"},
      {"tab", "Tab"},
  }};
  constexpr std::string_view kPlainSymbols = "`-=[]\\;',./";

  // Lowering first lets "PageUp" and "pageup" share one row and "X" count as "x".
  const std::string name = core::text::ascii_lower(press.key);
  std::string key;
  bool shifted = false;
  bool function_key = false;
  // This is a length in bytes. A character such as "€" takes several, so it falls through to the
  // named keys and gives none.
  if (name.size() == 1) {
    const char c = name.front();
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
        kPlainSymbols.find(c) != std::string_view::npos) {
      key.assign(1, c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    } else {
      const auto* found = std::find_if(kShifted.begin(), kShifted.end(),
                                       [c](const auto& pair) { return pair.first == c; });
      if (found == kShifted.end()) return std::nullopt;
      // Stores the base key and remembers the Shift apart from the modifier bits: Control with "!"
      // gives "1" plus Shift, thus "Control+Shift+1".
      key.assign(1, found->second);
      shifted = true;
    }
  } else if (const auto number = function_key_number(name)) {
    key = "F" + std::to_string(*number);
    function_key = true;
  } else {
    const auto* found = std::find_if(kNamed.begin(), kNamed.end(),
                                     [&](const auto& pair) { return pair.first == name; });
    if (found == kNamed.end()) return std::nullopt;
    key = found->second;
  }

  std::string text;
  // Each modifier brings its own "+", so the key can follow directly, and an empty `text` means
  // that no modifier was added.
  const auto add = [&text](std::string_view part) {
    text += part;
    text += '+';
  };
  if ((press.modifiers & modifier::kSuper) != 0) add("Super");
  if ((press.modifiers & modifier::kControl) != 0) add("Control");
  if ((press.modifiers & modifier::kAlt) != 0) add("Alt");
  // One test covers both sources of Shift, so "!" with Shift held still names it once.
  if ((press.modifiers & modifier::kShift) != 0 || shifted) add("Shift");
  // A plain key is typing, not an accelerator.
  if (text.empty() && !function_key) return std::nullopt;
  return text + key;
}

// Uses the short hint, without the main modifier. None can mean either that hints are off or that
// the action has no key.
std::optional<std::string> action_key_hint(bool key_hints_on,
                                           const core::settings::Shortcuts& shortcuts,
                                           core::settings::PanelShortcutAction action) {
  if (!key_hints_on) return std::nullopt;
  return shortcut_hint_for_action(shortcuts, action);
}

// The slot is the key's position in `kSlots`, which puts "0" last: with base row 20, "1" gives 20
// and "0" gives 29. The row is not compared with the length of the list, so that check is left to
// the caller.
std::optional<std::uint64_t> quick_paste_row(std::uint64_t base_row, char key) {
  constexpr std::string_view kSlots = "1234567890";
  const std::size_t slot = kSlots.find(key);
  if (slot == std::string_view::npos) return std::nullopt;
  return base_row + slot;
}

}  // namespace sv::app::clipboard
