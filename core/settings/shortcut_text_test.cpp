/*
 * Checks the conversion of accelerators into canonical strokes, the list of global hotkeys and the
 * form used to compare hotkeys with each other. The quick-paste tests also feed the generated
 * accelerators back into parse_shortcut_text, so they break when a modifier label and the words
 * the parser knows drift apart. Some expectations rest on the default values of Shortcuts, not on
 * values set here.
 */
#include "core/settings/shortcut_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sv::core::settings {
namespace {

using ::testing::ElementsAre;

TEST(ParseShortcutText, AcceleratorsToCanonicalStrokes) {
  // An expected nullopt means that the text has no canonical form, which is different from an
  // empty stroke.
  struct Case {
    std::string_view input;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"Ctrl+Shift+V", "secondary-shift-v"},
      {"Shift + CmdOrCtrl + Comma", "secondary-shift-,"},
      {"Return", "enter"},
      {"Shift+ArrowUp", "shift-up"},
      {" ctrl + v ", "secondary-v"},
      {"CTRL+V", "secondary-v"},
      {"Mod+K", "secondary-k"},
      {"CommandOrControl+P", "secondary-p"},
      {"Ctrl+Page Up", "secondary-page up"},  // blanks inside a piece stay
      {"Ctrl+Plus", "secondary-plus"},        // unknown key names pass through
      {"Digit12", "digit12"},                 // only one byte is unwrapped
      {"KeyAB", "keyab"},
      {"Ctrl+KeyA", "secondary-a"},
      {"Shift+Digit1", "shift-1"},
      {"Esc", "escape"},
      {"Escape", "escape"},
      {"ArrowLeft", "left"},
      {"Ctrl+Backslash", "secondary-\\"},
      {"Ctrl+Backquote", "secondary-`"},
      {"Ctrl+BracketRight", "secondary-]"},
      {"Ctrl+Ä", "secondary-Ä"},          // only ASCII letters are lowered
      {"Ctrl+Shift", "secondary-shift"},  // the last piece is always the key
      {"Alt+C", std::nullopt},
      {"Cmd+K", std::nullopt},
      {"Command+K", std::nullopt},
      {"Ctrl+Control+A", std::nullopt},
      {"Shift+Shift+A", std::nullopt},
      {"Ctrl++", std::nullopt},
      {"V+Ctrl", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"", std::nullopt},
  };
  // The input is printed on failure, since all the cases share one expectation line.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_shortcut_text(c.input), c.expected) << c.input;
  }
}

// The entry already in the list must stay in front, which shows that the function appends and does
// not replace.
TEST(QuickPasteEntries, LabelPlusDigit) {
  Shortcuts shortcuts;
  shortcuts.quick_paste.modifiers = QuickPasteModifiers::ControlShift;
  std::vector<GlobalShortcutEntry> entries{{"openClipboard", "Alt+C"}};
  settings_quick_paste_entry(entries, shortcuts, '3');
  EXPECT_THAT(entries, ElementsAre(GlobalShortcutEntry{"openClipboard", "Alt+C"},
                                   GlobalShortcutEntry{"quickPaste", "Control+Shift+3"}));
}

TEST(QuickPasteEntries, GlobalListHoldsQuickPasteOnlyWhileEnabled) {
  Shortcuts shortcuts;
  shortcuts.paste_plain = "Ctrl+Shift+V";
  // "Alt+C", "Alt+X" and the disabled quick paste are the defaults of Shortcuts; changing one
  // there breaks this expectation.
  EXPECT_THAT(global_shortcut_entries(shortcuts),
              ElementsAre(GlobalShortcutEntry{"openClipboard", "Alt+C"},
                          GlobalShortcutEntry{"openPreference", "Alt+X"},
                          GlobalShortcutEntry{"pastePlain", "Ctrl+Shift+V"}));

  shortcuts.quick_paste = {true, QuickPasteModifiers::Control};
  const auto entries = global_shortcut_entries(shortcuts);
  // Three fixed shortcuts plus ten digits. The assertion ends the test on another size, so the
  // indexing below stays in range.
  ASSERT_EQ(entries.size(), 13u);
  std::vector<std::optional<std::string>> strokes;
  // The quick-paste entries start at index 3, behind the fixed ones.
  for (std::size_t i = 3; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, "quickPaste");
    strokes.push_back(parse_shortcut_text(entries[i].accelerator));
  }
  EXPECT_EQ(entries[3].accelerator, "Control+0");
  EXPECT_EQ(strokes.front(), "secondary-0");
  EXPECT_EQ(strokes.back(), "secondary-9");

  // Alt has no canonical form, so these quick-paste hotkeys never collide.
  for (const auto modifiers :
       {QuickPasteModifiers::Alt, QuickPasteModifiers::AltShift, QuickPasteModifiers::ControlAlt}) {
    shortcuts.quick_paste.modifiers = modifiers;
    for (const auto& entry : global_shortcut_entries(shortcuts)) {
      // The fixed entries are skipped because "Ctrl+Shift+V" among them does have a canonical
      // form.
      if (entry.name == "quickPaste") {
        // For "Control+Alt+0" the parser accepts "control" first and then gives up at "alt".
        EXPECT_EQ(parse_shortcut_text(entry.accelerator), std::nullopt);
      }
    }
  }
}

TEST(ShortcutComparisonKey, OrderCaseAndBlanksDoNotMatter) {
  EXPECT_EQ(shortcut_comparison_key("Alt+C"), "alt+c");
  EXPECT_EQ(shortcut_comparison_key(" c + alt "), "alt+c");
  EXPECT_EQ(shortcut_comparison_key("Ctrl++C"), "c+ctrl");  // empty pieces are dropped
  // Only the spelling is compared here: "ctrl" and "control" stay different words, although
  // parse_shortcut_text maps both to "secondary-".
  EXPECT_NE(shortcut_comparison_key("Ctrl+C"), shortcut_comparison_key("Control+C"));
  EXPECT_EQ(shortcut_comparison_key(""), "");
  EXPECT_EQ(shortcut_comparison_key(" + "), "");
}

}  // namespace
}  // namespace sv::core::settings
