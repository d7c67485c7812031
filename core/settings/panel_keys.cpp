/*
 * Works out which key strokes trigger each panel action and who already holds a proposed stroke.
 * Resolution runs through panel_action_strokes, which uses a map entry only if
 * panel_keystroke_allowed accepts it and otherwise falls back to panel_default_strokes, so a
 * refused entry acts like a missing one. find_shortcut_owner applies that same resolution to the
 * panel actions before it turns to the global shortcuts. The functions keep no state between
 * calls; results depend only on the arguments.
 */
#include "core/settings/panel_keys.h"

#include <algorithm>
#include <charconv>

#include "core/settings/key_chord.h"
#include "core/settings/shortcut_text.h"

namespace sv::core::settings {

namespace {

using A = PanelShortcutAction;

// panel_actions() casts the indices 0 to 23 to the enum, so a name table of another size stops the
// build here instead of leaving an action out of the loops.
static_assert(json::EnumNames<A>::json.size() == panel_actions().size());

// Both are complete pasteNth entries and so have no trailing dash; paste_nth_keys adds it.
constexpr std::string_view kMainModifier = "secondary";
constexpr std::string_view kMainShiftModifier = "secondary-shift";

bool is_single_key_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view(",./;'[]-=`\\").find(c) != std::string_view::npos;
}

// "f1" to "f24", the number written without leading zeros.
bool is_function_key(std::string_view key) {
  // At most two digits remain after the "f", so the number cannot overflow. Refusing a leading
  // zero rules out both "f0" and "f05".
  if (key.size() < 2 || key.size() > 3 || key[0] != 'f' || key[1] == '0') return false;
  unsigned number = 0;
  // from_chars stops at the first non-digit without an error, so "f1x" would read as 1 if the end
  // were not checked too.
  const auto [end, error] = std::from_chars(key.data() + 1, key.data() + key.size(), number);
  return error == std::errc() && end == key.data() + key.size() && number >= 1 && number <= 24;
}

// Leaves the text untouched when the prefix is absent, so a caller may ignore the result for an
// optional prefix.
bool strip_prefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

}  // namespace

bool panel_action_is_fixed(PanelShortcutAction action) {
  switch (action) {
    case A::Navigate:
    case A::SwitchCategory:
    case A::SwitchCustomGroup:
    case A::PreviewSelected:
    case A::ViewImage:
    case A::ClosePreviewFilterWindow:
      return true;
    // An action not listed above counts as configurable.
    default:
      return false;
  }
}

std::vector<std::string> panel_default_strokes(PanelShortcutAction action) {
  switch (action) {
    case A::PasteSelected:
      return {"enter"};
    case A::PasteSelectedPlain:
      return {"secondary-enter"};
    case A::PasteNth:
      return paste_nth_keys(kMainModifier);
    case A::CopySelected:
      return {"secondary-c"};
    case A::FavoriteSelected:
      return {"secondary-d"};
    case A::PinSelected:
      return {"secondary-t"};
    case A::NoteSelected:
      return {"secondary-m"};
    case A::EditContent:
      return {"secondary-e"};
    case A::SplitSelected:
      return {"secondary-s"};
    case A::OpenSelected:
      return {"secondary-o"};
    case A::DeleteSelected:
      return {"delete", "secondary-backspace", "secondary-delete"};
    case A::SelectAll:
      return {"secondary-a"};
    case A::Navigate:
      return {"up", "down"};
    case A::SwitchCategory:
      return {"left", "right"};
    case A::SwitchCustomGroup:
      return {"tab", "shift-tab"};
    case A::FocusSearch:
      return {"secondary-f"};
    case A::ToggleRange:
      return {"secondary-q"};
    case A::CreateGroup:
      return {"secondary-n"};
    case A::PreviewSelected:
      return {"space"};
    case A::ViewImage:
      return {"shift-space"};
    case A::PinWindow:
      return {"secondary-p"};
    case A::ShowShortcuts:
      return {"secondary-k"};
    case A::OpenPreference:
      return {"secondary-,"};
    case A::ClosePreviewFilterWindow:
      return {"escape"};
  }
  return {};
}

bool is_valid_panel_keystroke(std::string_view stroke) {
  // "shift-secondary-x" therefore does not count as having the main modifier.
  const bool main_modifier = strip_prefix(stroke, "secondary-");
  // The result is dropped because shift alone does not permit a character key: "secondary-shift-c"
  // comes down to "c" with main_modifier set, while "shift-a" leaves "a" without it and is
  // refused.
  strip_prefix(stroke, "shift-");
  const std::string_view key = stroke;
  if (key == "enter" || key == "delete" || key == "backspace" || is_function_key(key)) {
    return true;
  }
  // The size test comes before key[0], since "secondary-" leaves an empty key.
  return main_modifier && key.size() == 1 && is_single_key_character(key[0]);
}

bool panel_keystroke_allowed(PanelShortcutAction action, std::string_view text) {
  // Must come first: both checks below would refuse the empty text that unbinds an action.
  if (text.empty()) return true;
  if (action == A::PasteNth) return text == kMainModifier || text == kMainShiftModifier;
  return is_valid_panel_keystroke(text);
}

std::vector<std::string> paste_nth_keys(std::string_view prefix) {
  std::vector<std::string> keys;
  if (prefix.empty()) return keys;
  // The string_view stops before the literal's terminating null, which a loop over the bare
  // literal would also visit.
  for (const char digit : std::string_view("1234567890")) {
    keys.push_back(std::string(prefix) + '-' + digit);
  }
  return keys;
}

std::vector<std::string> panel_action_strokes(const std::map<std::string, std::string>& panel,
                                              PanelShortcutAction action) {
  if (panel_action_is_fixed(action)) return panel_default_strokes(action);
  const auto entry = panel.find(std::string(panel_shortcut_action_key(action)));
  if (entry == panel.end() || !panel_keystroke_allowed(action, entry->second)) {
    return panel_default_strokes(action);
  }
  if (action == A::PasteNth) return paste_nth_keys(entry->second);
  // Without this an unbound action would return a list holding one empty stroke.
  if (entry->second.empty()) return {};
  return {entry->second};
}

std::optional<ShortcutOwner> find_shortcut_owner(const Shortcuts& shortcuts,
                                                 std::optional<PanelShortcutAction> assigning,
                                                 std::string_view candidate) {
  // Strokes are compared as chords; a candidate that is no chord is used by
  // nothing, since every stroke in force is one.
  std::vector<KeyChord> candidates;
  const auto add_candidate = [&](std::string_view stroke) {
    if (const auto chord = parse_keystroke(stroke)) candidates.push_back(*chord);
  };
  // An empty optional equals no action, so with nothing being assigned the candidate is taken as a
  // single stroke and the loop below skips no action.
  if (assigning == A::PasteNth) {
    for (const std::string& stroke : paste_nth_keys(candidate)) add_candidate(stroke);
  } else if (!candidate.empty()) {
    add_candidate(candidate);
  }
  const auto is_candidate = [&](std::string_view stroke) {
    const auto chord = parse_keystroke(stroke);
    return chord && std::find(candidates.begin(), candidates.end(), *chord) != candidates.end();
  };

  for (const PanelShortcutAction action : panel_actions()) {
    if (action == assigning) continue;
    // Uses the strokes in force, so a default that an entry has replaced no longer blocks a
    // candidate.
    const auto strokes = panel_action_strokes(shortcuts.panel, action);
    if (std::any_of(strokes.begin(), strokes.end(), is_candidate)) return action;
  }
  for (const GlobalShortcutEntry& entry : global_shortcut_entries(shortcuts)) {
    // Accelerators use another spelling, such as "Ctrl+Shift+V", and must become
    // "secondary-shift-v" before they can match.
    const auto stroke = parse_shortcut_text(entry.accelerator);
    if (stroke && is_candidate(*stroke)) return entry.name;
  }
  return std::nullopt;
}

}  // namespace sv::core::settings
