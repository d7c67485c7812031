/*
 * Checks that shortcut settings arrive as the right bindings and hook keys, and that key events
 * then reach the right handlers. The first tests count bindings by context and look up chords in
 * the published hook keys, with default, repeated and custom settings. One test sends real key
 * clicks through a small window whose widgets carry the panel's contexts. The last covers the
 * conversion between Qt key events and chords that this dispatch depends on.
 */
#include "app/clipboard/keys/panel_actions.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/settings/key_chord.h"
#include "os/keyboard.h"
#include "ui/key_event_chord.h"

namespace sv::app::clipboard {
namespace {

using core::settings::Key;
using core::settings::KeyChord;
namespace mod = core::settings::modifier;
using Panel = std::map<std::string, std::string>;

std::size_t count_in(const ui::Keymap& keymap, const char* context) {
  // The context's text has to match as a whole, and bindings without a context are not counted.
  // The cast turns the signed count into the unsigned type the expectations use.
  return static_cast<std::size_t>(std::count_if(
      keymap.bindings().begin(), keymap.bindings().end(), [&](const ui::KeyBinding& b) {
        return b.context && b.context->text() == QLatin1String(context);
      }));
}

// Each test gets a new keymap, but the hook keys are read back through a global call. A test must
// therefore call panel_key_bindings before it looks at them.
class PanelKeyBindings : public ::testing::Test {
 protected:
  void SetUp() override { register_panel_actions(keymap_); }
  ui::Keymap keymap_;
};

TEST_F(PanelKeyBindings, DefaultsGiveTheirStrokesBindingsAndHookKeys) {
  panel_key_bindings({}, keymap_);
  EXPECT_EQ(count_in(keymap_, kPanelContext), 36u);
  // Navigate and SwitchCustomGroup bring two strokes each, which leaves four for the other four
  // ids that also work in the search field.
  EXPECT_EQ(count_in(keymap_, kSearchInputContext), 8u);
  EXPECT_EQ(keymap_.bindings().size(), 44u);
  const auto hook_keys = os::hook_keys_current();
  ASSERT_TRUE(hook_keys);
  // Two more than the panel's 36 bindings: the strokes of previewSelected and viewImage are hooked
  // without being bound to an action.
  EXPECT_EQ(hook_keys->size(), 38u);
  // The two flags are control and then shift, so this asks for Shift+Space and the next line for
  // Ctrl+0.
  EXPECT_TRUE(os::is_hook_key(*hook_keys, Key::Space, false, true));  // viewImage
  EXPECT_TRUE(os::is_hook_key(*hook_keys, Key::Digit0, true, false));

  // The search field's Enter and the panel's Enter are two bindings.
  const KeyChord enter{Key::Enter, 0};
  EXPECT_EQ(std::count_if(keymap_.bindings().begin(), keymap_.bindings().end(),
                          [&](const ui::KeyBinding& b) { return b.chord == enter; }),
            2);
  EXPECT_EQ(keymap_.action_help(QString::fromLatin1(panel_action::kCopySelected)),
            QString::fromUtf8("Mod+C：复制当前项。"));
  QString error;
  // QuickPaste cannot be built from its name alone because it needs a slot; Dismiss below needs no
  // value and can.
  EXPECT_FALSE(keymap_.build_action(QString::fromLatin1(panel_action::kQuickPaste), &error));
  EXPECT_EQ(error, QStringLiteral("clipboard_panel::QuickPaste cannot be built from JSON"));
  EXPECT_TRUE(keymap_.build_action(QString::fromLatin1(panel_action::kDismiss)));
}

TEST_F(PanelKeyBindings, RebindingTwiceKeepsOtherContextsAndNoDuplicates) {
  keymap_.bind(QStringLiteral("secondary-z"), {QStringLiteral("kit::Undo"), std::nullopt},
               ui::parse_key_context(QStringLiteral("Editor")));
  // A binding without a context on a key the panel uses too. It has to survive, as the chord alone
  // does not make a binding the panel's.
  keymap_.bind(QStringLiteral("escape"), {QStringLiteral("kit::Cancel"), std::nullopt},
               std::nullopt);
  panel_key_bindings({}, keymap_);
  panel_key_bindings({{"deleteSelected", "secondary-x"}}, keymap_);
  // Two foreign bindings plus the 44 defaults, less two: deleteSelected has three default strokes
  // and the custom value replaces them with one.
  EXPECT_EQ(keymap_.bindings().size(), 2u + 44u - 2u);
  EXPECT_EQ(keymap_.bindings()[0].action.name, QStringLiteral("kit::Undo"));
  EXPECT_EQ(keymap_.bindings()[1].action.name, QStringLiteral("kit::Cancel"));
  // The same chord may occur in several contexts, so uniqueness is checked on the pair. A missing
  // context counts as an empty text.
  std::set<std::pair<KeyChord, QString>> seen;
  for (const ui::KeyBinding& b : keymap_.bindings()) {
    EXPECT_TRUE(seen.insert({b.chord, b.context ? b.context->text() : QString()}).second)
        << core::settings::format_keystroke(b.chord);
  }
  // The 38 default hook keys less the same two delete strokes.
  EXPECT_EQ(os::hook_keys_current()->size(), 36u);
}

TEST_F(PanelKeyBindings, CustomValues) {
  // Each panel map holds exactly one entry, because the failure text is read from begin().
  struct Case {
    Panel panel;
    std::size_t panel_bindings;
    std::vector<KeyChord> present;  // as hook keys
    std::vector<KeyChord> absent;
  };
  const KeyChord ctrl_c{Key::C, mod::kControl};
  // Three outcomes are told apart. A valid value replaces the defaults, an empty one removes them
  // (36 less the ten digit strokes is 26), and an unusable one such as "shift", "c" or "f05"
  // leaves them in force. A custom value for navigate is ignored, so Up stays and Ctrl+J is not
  // hooked.
  const Case cases[] = {
      {{{"pasteNth", "secondary-shift"}},
       36,
       {{Key::Digit1, mod::kControl | mod::kShift}, {Key::Digit0, mod::kControl | mod::kShift}},
       {{Key::Digit1, mod::kControl}}},
      {{{"pasteNth", "shift"}}, 36, {{Key::Digit1, mod::kControl}}, {}},
      {{{"pasteNth", ""}}, 26, {}, {{Key::Digit1, mod::kControl}}},
      {{{"copySelected", "c"}}, 36, {ctrl_c}, {{Key::C, 0}}},
      {{{"copySelected", "shift-f5"}}, 36, {{Key::F5, mod::kShift}}, {ctrl_c}},
      {{{"copySelected", "f05"}}, 36, {ctrl_c}, {}},
      {{{"copySelected", ""}}, 35, {}, {ctrl_c}},
      {{{"navigate", "secondary-j"}}, 36, {{Key::Up, 0}}, {{Key::J, mod::kControl}}},
      {{{"deleteSelected", "secondary-shift-delete"}},
       34,
       {{Key::Delete, mod::kControl | mod::kShift}},
       {{Key::Delete, 0}, {Key::Backspace, mod::kControl}}},
  };
  // The keymap is reused from case to case, so a binding left over from the one before would show
  // up in the count.
  for (const Case& c : cases) {
    panel_key_bindings(c.panel, keymap_);
    const std::string what = c.panel.begin()->first + "=" + c.panel.begin()->second;
    EXPECT_EQ(count_in(keymap_, kPanelContext), c.panel_bindings) << what;
    const auto keys = os::hook_keys_current();
    for (const KeyChord& chord : c.present) {
      EXPECT_TRUE(os::is_hook_key(*keys, chord.key, chord.control(), chord.shift())) << what;
    }
    for (const KeyChord& chord : c.absent) {
      EXPECT_FALSE(os::is_hook_key(*keys, chord.key, chord.control(), chord.shift())) << what;
    }
  }
  panel_key_bindings({{"pasteNth", "secondary-shift"}}, keymap_);
  // The chord is bound, yet the match fails: with a null focus widget there is no path on which
  // the panel's context could hold.
  const ui::KeyBinding* quick = keymap_.match({Key::Digit0, mod::kControl | mod::kShift}, nullptr);
  ASSERT_EQ(quick, nullptr);  // no focus: no context holds
}

// The panel's keys reach their handlers by the focus path: the search field
// keeps its own keys but for the few bound in its predicate.
TEST_F(PanelKeyBindings, DispatchFollowsTheFocusPath) {
  panel_key_bindings({}, keymap_);
  QWidget window;
  ui::Keymap::set_key_context(&window, QString::fromLatin1(kPanelContext));
  auto* search = new QWidget(&window);
  // Together with "Input" on the child this forms the path that "ClipboardSearch > Input" asks
  // for, while the window above still provides the panel's context.
  ui::Keymap::set_key_context(search, QStringLiteral("ClipboardSearch"));
  auto* input = new QLineEdit(search);
  ui::Keymap::set_key_context(input, QStringLiteral("Input"));
  auto* list = new QWidget(&window);
  list->setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(search);
  layout->addWidget(list);
  std::vector<QString> got;
  for (const char* name : {panel_action::kPasteSelected, panel_action::kCopySelected,
                           panel_action::kQuickPaste, panel_action::kSelectNext}) {
    ui::Keymap::set_handler(&window, QString::fromLatin1(name), [&](const ui::KeyAction& a) {
      // Appends the value as a character, so slot '7' shows up as "QuickPaste7" and a wrong digit
      // would fail the comparison.
      got.push_back(a.name + (a.value ? QString(QChar(*a.value)) : QString()));
    });
  }
  keymap_.watch(&window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  list->setFocus();
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(list, Qt::Key_7, Qt::ControlModifier);
  QTest::keyClick(list, Qt::Key_Down);
  input->setFocus();
  QTest::keyClick(input, Qt::Key_C, Qt::ControlModifier);  // not bound in the search field
  QTest::keyClick(input, Qt::Key_Return);
  QTest::keyClick(input, Qt::Key_Down);
  // Six clicks give five entries: Ctrl+C in the input adds nothing, while Enter and Down get
  // through by their search field bindings.
  EXPECT_THAT(got, ::testing::ElementsAre(QStringLiteral("clipboard_panel::CopySelected"),
                                          QStringLiteral("clipboard_panel::QuickPaste7"),
                                          QStringLiteral("clipboard_panel::SelectNext"),
                                          QStringLiteral("clipboard_panel::PasteSelected"),
                                          QStringLiteral("clipboard_panel::SelectNext")));
}

TEST(KeyEventChord, QtKeysReadBackAsTheirChords) {
  for (const Key key : core::settings::all_keys()) {
    // The casts are needed because `|` on the small modifier constants yields an int, and the list
    // must have one element type.
    for (const std::uint8_t m :
         {std::uint8_t{0}, mod::kShift, std::uint8_t(mod::kControl | mod::kAlt)}) {
      const KeyChord chord{key, m};
      const QKeyEvent event = ui::key_event_for_chord(QEvent::KeyPress, chord);
      EXPECT_EQ(ui::chord_from_key_event(event), chord) << core::settings::format_keystroke(chord);
    }
  }
  // Shifted symbols are the keys beneath them.
  EXPECT_EQ(ui::chord_from_qt(Qt::Key_Exclam, Qt::ShiftModifier),
            (KeyChord{Key::Digit1, mod::kShift}));
  // Qt reports Shift+Tab as a key of its own, Key_Backtab, which has to read as Tab with Shift or
  // the stroke for the previous group would not match.
  EXPECT_EQ(ui::chord_from_qt(Qt::Key_Backtab, Qt::ShiftModifier),
            (KeyChord{Key::Tab, mod::kShift}));
  // The keypad's Enter has its own Qt key code and a keypad modifier; both must vanish so that it
  // equals the plain Enter chord.
  EXPECT_EQ(ui::chord_from_qt(Qt::Key_Enter, Qt::KeypadModifier), (KeyChord{Key::Enter, 0}));
  // A modifier pressed alone is no chord yet.
  EXPECT_FALSE(ui::chord_from_qt(Qt::Key_Control, Qt::ControlModifier));
}

}  // namespace
}  // namespace sv::app::clipboard
