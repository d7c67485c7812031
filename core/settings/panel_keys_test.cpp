/*
 * Tests the panel key rules from the built-in strokes through validation and resolution to the
 * search for an existing owner. Each test builds its own inputs, so none depends on another or on
 * the order of running. The larger ones loop over a table and print the stroke or the row's label
 * on failure, which tells the rows apart.
 */
#include "core/settings/panel_keys.h"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sv::core::settings {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using A = PanelShortcutAction;
using Panel = std::map<std::string, std::string>;

TEST(PanelKeys, DefaultStrokesAreDistinctAndValidWhereConfigurable) {
  std::set<std::string> seen;
  for (const A action : panel_actions()) {
    for (const std::string& stroke : panel_default_strokes(action)) {
      // One set spans all actions, so insert reports a stroke shared by two actions as well as one
      // repeated within an action.
      EXPECT_TRUE(seen.insert(stroke).second) << stroke;
      // Fixed actions use strokes such as "up", "tab" and "space" that the validator refuses, so
      // only configurable ones are checked against it.
      if (!panel_action_is_fixed(action)) {
        EXPECT_TRUE(is_valid_panel_keystroke(stroke)) << stroke;
      }
    }
  }
  EXPECT_THAT(panel_default_strokes(A::DeleteSelected),
              ElementsAre("delete", "secondary-backspace", "secondary-delete"));
  EXPECT_THAT(panel_default_strokes(A::OpenPreference), ElementsAre("secondary-,"));
  // The first and last strokes pin the digit order, with 0 after 9.
  EXPECT_THAT(panel_default_strokes(A::PasteNth).front(), "secondary-1");
  EXPECT_THAT(panel_default_strokes(A::PasteNth).back(), "secondary-0");
}

TEST(PanelKeys, FixedActions) {
  std::vector<A> fixed;
  for (const A action : panel_actions()) {
    if (panel_action_is_fixed(action)) fixed.push_back(action);
  }
  // ElementsAre also compares order, so this fixes the relative enum order of the six actions as
  // well as which ones they are.
  EXPECT_THAT(fixed, ElementsAre(A::Navigate, A::SwitchCategory, A::SwitchCustomGroup,
                                 A::PreviewSelected, A::ViewImage, A::ClosePreviewFilterWindow));
}

TEST(PanelKeys, ValidKeystrokes) {
  // Many rows sit just either side of a rule: "secondary-f24" passes and "f25" fails,
  // "secondary-c" passes and "secondary-C" fails. "secondary-" covers a key that is empty once the
  // modifier is stripped, and "f+5" a sign that the number parser does not accept.
  const std::pair<std::string_view, bool> cases[] = {
      {"enter", true},
      {"shift-enter", true},
      {"secondary-delete", true},
      {"secondary-shift-backspace", true},
      {"f5", true},
      {"shift-f12", true},
      {"secondary-f24", true},
      {"f0", false},
      {"f05", false},
      {"f25", false},
      {"f+5", false},
      {"f", false},
      {"secondary-c", true},
      {"secondary-shift-c", true},
      {"secondary-,", true},
      {"secondary-\\", true},
      {"secondary-`", true},
      {"secondary-9", true},
      {"secondary-C", false},
      {"shift-a", false},
      {"a", false},
      {"shift-secondary-a", false},  // wrong order: no main modifier
      {"space", false},
      {"tab", false},
      {"escape", false},
      {"up", false},
      {"secondary-space", false},
      {"secondary-ab", false},
      {"secondary-", false},
      {"", false},
  };
  for (const auto& [stroke, valid] : cases) {
    EXPECT_EQ(is_valid_panel_keystroke(stroke), valid) << stroke;
  }
}

TEST(PanelKeys, EntriesAllowedPerAction) {
  EXPECT_TRUE(panel_keystroke_allowed(A::CopySelected, ""));
  EXPECT_TRUE(panel_keystroke_allowed(A::CopySelected, "secondary-shift-c"));
  // Nothing is stripped from the accelerator spelling and it matches no named key, so it is
  // refused.
  EXPECT_FALSE(panel_keystroke_allowed(A::CopySelected, "Control+C"));
  EXPECT_TRUE(panel_keystroke_allowed(A::PasteNth, "secondary"));
  EXPECT_TRUE(panel_keystroke_allowed(A::PasteNth, "secondary-shift"));
  EXPECT_TRUE(panel_keystroke_allowed(A::PasteNth, ""));
  EXPECT_FALSE(panel_keystroke_allowed(A::PasteNth, "shift-"));
  // A valid stroke for other actions, yet refused here because a pasteNth entry must equal one of
  // the two prefixes exactly.
  EXPECT_FALSE(panel_keystroke_allowed(A::PasteNth, "secondary-x"));
}

TEST(PanelKeys, StrokesInForce) {
  struct Case {
    const char* what;
    Panel panel;
    A action;
    std::vector<std::string> expected;
  };
  // The rows separate two outcomes that are easy to confuse: an empty entry yields no strokes,
  // while a malformed one brings the defaults back. The deleteSelected row shows that one accepted
  // entry displaces all three built-in strokes, not just the first.
  const Case cases[] = {
      {"no entry", {}, A::CopySelected, {"secondary-c"}},
      {"empty entry unbinds", {{"copySelected", ""}}, A::CopySelected, {}},
      {"good entry",
       {{"copySelected", "secondary-shift-c"}},
       A::CopySelected,
       {"secondary-shift-c"}},
      {"accelerator form ignored",
       {{"copySelected", "Control+C"}},
       A::CopySelected,
       {"secondary-c"}},
      {"upper case ignored", {{"copySelected", "secondary-C"}}, A::CopySelected, {"secondary-c"}},
      {"no main modifier ignored", {{"copySelected", "shift-a"}}, A::CopySelected, {"secondary-c"}},
      {"entry replaces all defaults",
       {{"deleteSelected", "shift-delete"}},
       A::DeleteSelected,
       {"shift-delete"}},
      {"fixed action keeps its keys", {{"navigate", "secondary-x"}}, A::Navigate, {"up", "down"}},
      {"pasteNth empty", {{"pasteNth", ""}}, A::PasteNth, {}},
      {"pasteNth bad entry",
       {{"pasteNth", "secondary-x"}},
       A::PasteNth,
       paste_nth_keys("secondary")},
      {"other actions' entries do not matter",
       {{"copySelected", "secondary-x"}},
       A::SelectAll,
       {"secondary-a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(panel_action_strokes(c.panel, c.action), c.expected) << c.what;
  }
  // The ten strokes are spelled out, so a mistake in paste_nth_keys shows up here; the bad-entry
  // row above calls that function for its expected value and would not reveal it.
  EXPECT_THAT(panel_action_strokes({{"pasteNth", "secondary-shift"}}, A::PasteNth),
              ElementsAre("secondary-shift-1", "secondary-shift-2", "secondary-shift-3",
                          "secondary-shift-4", "secondary-shift-5", "secondary-shift-6",
                          "secondary-shift-7", "secondary-shift-8", "secondary-shift-9",
                          "secondary-shift-0"));
  EXPECT_THAT(paste_nth_keys(""), IsEmpty());
}

TEST(PanelKeys, ShortcutOwners) {
  Shortcuts quick_paste;
  // With ControlShift, quick paste owns "secondary-shift-3"; with Alt, below, the same candidate
  // finds no owner.
  quick_paste.quick_paste = {true, QuickPasteModifiers::ControlShift};
  Shortcuts quick_paste_alt;
  quick_paste_alt.quick_paste = {true, QuickPasteModifiers::Alt};
  Shortcuts moved_favorite;
  // Puts a panel action on a stroke that quick paste holds too, so two owners match and the result
  // shows which one the search reaches first.
  moved_favorite.panel = {{"favoriteSelected", "secondary-shift-3"}};
  moved_favorite.quick_paste = quick_paste.quick_paste;
  Shortcuts ctrl_globals;
  ctrl_globals.open_clipboard = "Ctrl+Shift+V";
  // Matches the built-in "secondary-enter" of PasteSelectedPlain, so the panel action is reported
  // and this global stays hidden behind it.
  ctrl_globals.paste_plain = "Control+Enter";

  struct Case {
    const char* what;
    Shortcuts shortcuts;
    // Names the action to skip. "secondary-c" has no owner while CopySelected is being assigned,
    // but belongs to CopySelected when this is empty.
    std::optional<A> assigning;
    std::string_view candidate;
    // Comparison covers the kind of owner as well as its value, so a panel action never equals a
    // global name.
    std::optional<ShortcutOwner> expected;
  };
  // The two pasteNth rows look from both sides. The prefix "secondary" expands to "secondary-1"
  // through "secondary-0", which only pasteNth itself holds, so there is no owner; "secondary-1"
  // proposed for SelectAll meets pasteNth's default.
  const Case cases[] = {
      {"default of another action", {}, A::CopySelected, "secondary-d", A::FavoriteSelected},
      {"own stroke", {}, A::CopySelected, "secondary-c", std::nullopt},
      {"empty candidate", {}, A::CopySelected, "", std::nullopt},
      {"fixed action's stroke", {}, A::CopySelected, "tab", A::SwitchCustomGroup},
      {"pasteNth prefix meets its own defaults", {}, A::PasteNth, "secondary", std::nullopt},
      {"pasteNth prefix meets other actions", {}, A::SelectAll, "secondary-1", A::PasteNth},
      {"quick paste", quick_paste, A::CopySelected, "secondary-shift-3",
       std::string_view("quickPaste")},
      {"panel actions come before globals", moved_favorite, A::CopySelected, "secondary-shift-3",
       A::FavoriteSelected},
      {"quick paste with Alt never conflicts", quick_paste_alt, A::CopySelected,
       "secondary-shift-3", std::nullopt},
      {"Alt+C has no stroke", {}, A::CopySelected, "alt-c", std::nullopt},
      {"global with a stroke", ctrl_globals, A::CopySelected, "secondary-shift-v",
       std::string_view("openClipboard")},
      {"global shadowed by a panel default", ctrl_globals, A::CopySelected, "secondary-enter",
       A::PasteSelectedPlain},
      {"no action being assigned", ctrl_globals, std::nullopt, "secondary-c", A::CopySelected},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_shortcut_owner(c.shortcuts, c.assigning, c.candidate), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace sv::core::settings
