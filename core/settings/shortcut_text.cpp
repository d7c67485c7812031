/*
 * Turns accelerator texts such as "Ctrl+Shift+V" into two comparable forms and lists the global
 * hotkeys of a settings record. Both forms start from the same split at "+": parse_shortcut_text
 * then reads the last piece as the key and the others as modifiers, while shortcut_comparison_key
 * treats the pieces alike and sorts them. So the first merges spellings like "mod" and "control",
 * and the second keeps them apart. The functions share no state.
 */
#include "core/settings/shortcut_text.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/text/utf8.h"

namespace sv::core::settings {

namespace {

// Every piece between "+" signs, empty ones included, trimmed and lowered.
std::vector<std::string> accelerator_pieces(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    // For the last piece plus is npos, and substr cuts the oversized count at the end of the text.
    // "Ctrl+" gives "ctrl" and an empty piece, and an empty text gives one empty piece, so the
    // result holds at least one.
    const std::string_view piece = text.substr(start, plus - start);
    pieces.push_back(text::ascii_lower(text::trim_unicode_whitespace(piece)));
    if (plus == std::string_view::npos) return pieces;
    start = plus + 1;
  }
}

constexpr std::array<std::string_view, 7> kMainModifierWords{
    "commandorcontrol", "commandorctrl", "cmdorctrl", "cmdorcontrol", "mod", "control", "ctrl"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kKeyNames{{
    {"return", "enter"},
    {"esc", "escape"},
    {"arrowup", "up"},
    {"arrowdown", "down"},
    {"arrowleft", "left"},
    {"arrowright", "right"},
    {"comma", ","},
    {"period", "."},
    {"slash", "/"},
    {"semicolon", ";"},
    {"quote", "'"},
    {"bracketleft", "["},
    {"bracketright", "]"},
    {"minus", "-"},
    {"equal", "="},
    {"backquote", "`"},
}};

std::string canonical_key(std::string piece) {
  if (piece == "backslash") return "\\";
  for (const auto& [name, key] : kKeyNames) {
    if (piece == name) return std::string(key);
  }
  // "keya" -> "a", "digit1" -> "1"; only a single byte is unwrapped.
  for (const std::string_view prefix : {std::string_view("key"), std::string_view("digit")}) {
    // The exact size leaves "keyab" and a bare "key" as they are.
    if (piece.size() == prefix.size() + 1 && piece.starts_with(prefix)) {
      return piece.substr(prefix.size());
    }
  }
  return piece;
}

}  // namespace

std::optional<std::string> parse_shortcut_text(std::string_view text) {
  std::vector<std::string> pieces = accelerator_pieces(text);
  // back() is valid because the split gives at least one piece. Once the key is popped, just the
  // modifiers are left for the loop.
  std::string key = canonical_key(std::move(pieces.back()));
  pieces.pop_back();

  bool main_modifier = false;
  bool shift = false;
  for (const std::string& modifier : pieces) {
    bool* flag = nullptr;
    if (modifier == "shift") {
      flag = &shift;
    } else if (std::find(kMainModifierWords.begin(), kMainModifierWords.end(), modifier) !=
               kMainModifierWords.end()) {
      flag = &main_modifier;
    }
    // An unknown word (Alt among them) or a modifier given twice.
    if (flag == nullptr || *flag) return std::nullopt;
    *flag = true;
  }
  // Refuses "Ctrl+"; "Ctrl++" has already failed in the loop, where its empty middle piece is no
  // modifier.
  if (key.empty()) return std::nullopt;

  // The fixed order gives "Shift+Ctrl+V" and "Ctrl+Shift+V" the same text.
  std::string stroke;
  if (main_modifier) stroke += "secondary-";
  if (shift) stroke += "shift-";
  return stroke + key;
}

void settings_quick_paste_entry(std::vector<GlobalShortcutEntry>& entries,
                                const Shortcuts& shortcuts, char digit) {
  std::string accelerator(quick_paste_modifiers_label(shortcuts.quick_paste.modifiers));
  accelerator += '+';
  accelerator += digit;
  entries.push_back({"quickPaste", std::move(accelerator)});
}

std::vector<GlobalShortcutEntry> global_shortcut_entries(const Shortcuts& shortcuts) {
  // An unset shortcut is listed too, with an empty accelerator, so these three keep their
  // positions.
  std::vector<GlobalShortcutEntry> entries{
      {"openClipboard", shortcuts.open_clipboard},
      {"openPreference", shortcuts.open_preference},
      {"pastePlain", shortcuts.paste_plain},
  };
  if (shortcuts.quick_paste.enabled) {
    for (char digit = '0'; digit <= '9'; ++digit) {
      settings_quick_paste_entry(entries, shortcuts, digit);
    }
  }
  return entries;
}

std::string shortcut_comparison_key(std::string_view accelerator) {
  std::vector<std::string> pieces = accelerator_pieces(accelerator);
  std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
  std::sort(pieces.begin(), pieces.end());
  std::string key;
  for (const std::string& piece : pieces) {
    // With the empty pieces gone, an empty key can only mean the first piece.
    if (!key.empty()) key += '+';
    key += piece;
  }
  return key;
}

}  // namespace sv::core::settings
