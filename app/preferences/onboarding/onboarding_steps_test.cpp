// The shortcut and ignored-apps steps of the onboarding view offscreen,
// without a core (writes land in the view's copy at once): the rows that
// follow their parents, recording a shortcut with the keys that end, clear,
// save, are ignored or are refused for a conflict, the hotkeys taken away
// and given back, and ticking applications.

#include "app/preferences/onboarding/onboarding_steps.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "app/bridge/ui_integration.h"
#include "app/preferences/onboarding/onboarding_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/window.h"
#include "testing/captured_log.h"
#include "testing/widget_test.h"
#include "ui/button.h"
#include "ui/overlay.h"
#include "ui/select.h"
#include "ui/toggle.h"

namespace sv::app::preferences::onboarding {
namespace {

using core::log::Level;

// The search goes through the whole tree below the root by object name and yields null when no
// widget of type T has that name, so a lookup with the wrong T looks the same as a missing widget.
template <class T = QWidget>
T* element(const QWidget& root, const QString& id) {
  return root.findChild<T*>(id);
}

class OnboardingStepsTest : public ::testing::Test {
 protected:
  // The order matters: the strings are English before the view is built, the hotkey hooks are in
  // place before a recording can start, and the overlays are installed on the window that toasts
  // will be sent to. The view is a child of the window and is never deleted on its own.
  void SetUp() override {
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    install_preferences_host(
        {.suspend_hotkeys = [this] { ++suspended_; }, .resume_hotkeys = [this] { ++resumed_; }});
    window_ = std::make_unique<QWidget>();
    window_->resize(880, 640);
    ui::Overlays::install(window_.get());
    view_ = new Onboarding({}, window_.get());
    view_->resize(880, 640);
    window_->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // The window goes first and takes the view with it, while the hooks it may still call are
    // valid. They capture the fixture, so they are replaced before the fixture itself ends.
    window_.reset();
    install_preferences_host({});
  }

  const core::settings::Shortcuts& shortcuts() const { return view_->settings().shortcuts; }
  // This asks isHidden and not isVisible: the tests read rows while another page is in front,
  // where isVisible would be false for every row. isHidden tells only whether the row itself was
  // hidden. A row that was never built counts as not shown.
  bool row_shown(const char* id) const {
    const auto* row = element(*view_, QStringLiteral("onboarding-row-") + QString::fromLatin1(id));
    return row != nullptr && !row->isHidden();
  }
  ui::Button* recorder(const char* key) const {
    return element<ui::Button>(*view_, QStringLiteral("shortcut-") + QString::fromLatin1(key));
  }
  // A failed ASSERT here leaves this helper only, and the calling test runs on.
  void start_recording(const char* key) {
    QTest::mouseClick(recorder(key), Qt::LeftButton);
    ASSERT_EQ(view_->recording_key(), std::optional<std::string>(key));
  }

  int suspended_ = 0;
  int resumed_ = 0;
  std::unique_ptr<QWidget> window_;
  Onboarding* view_ = nullptr;
};

TEST_F(OnboardingStepsTest, SubRowsFollowTheirParentsAndThePauseListIsNeverShown) {
  EXPECT_FALSE(row_shown("shortcuts.doubleTapSide"));
  EXPECT_FALSE(row_shown("shortcuts.quickPasteModifiers"));
  // A null result shows that this row is not built at all, unlike the two above, which exist but
  // are hidden.
  EXPECT_EQ(element(*view_, QStringLiteral("onboarding-row-shortcuts.pauseApps")), nullptr);
  for (const char* id : {"shortcuts.openClipboard", "shortcuts.pastePlain", "shortcuts.winV",
                         "shortcuts.doubleTap", "shortcuts.quickPaste", "shortcuts.openPreference",
                         "shortcuts.mouseTrigger", "shortcuts.pauseInFullscreen"}) {
    EXPECT_TRUE(row_shown(id)) << id;
  }

  // Choosing a double-tap key shows its side, with "any" chosen.
  ui::Select* double_tap = view_->control_selects().at("shortcuts.doubleTap");
  // Emitting the signal takes the path of a user's choice without opening the popup: the view's
  // handler turns the value into a patch, the settings copy changes, and the refresh that follows
  // shows the side row.
  Q_EMIT double_tap->value_activated(QStringLiteral("control"));
  EXPECT_EQ(shortcuts().double_tap.key, core::settings::DoubleTapKey::Control);
  EXPECT_TRUE(row_shown("shortcuts.doubleTapSide"));
  QTest::mouseClick(element(*view_, QStringLiteral("shortcuts.doubleTapSide-left")),
                    Qt::LeftButton);
  EXPECT_EQ(shortcuts().double_tap.side, core::settings::DoubleTapSide::Left);

  // Quick paste on shows its modifiers with the stored one chosen, in key
  // caps.
  QTest::mouseClick(element(*view_, QStringLiteral("shortcuts.quickPaste")), Qt::LeftButton);
  EXPECT_TRUE(shortcuts().quick_paste.enabled);
  EXPECT_TRUE(row_shown("shortcuts.quickPasteModifiers"));
  // The map is keyed by control id, and at() throws if the view built no drop-down for it, which
  // fails the test.
  ui::Select* modifiers = view_->control_selects().at("shortcuts.quickPasteModifiers");
  // The value is the stored text and the label is what the user reads; the two are checked apart
  // because only the first may end up in the settings.
  EXPECT_EQ(modifiers->selected_value(), QStringLiteral("controlShift"));
  EXPECT_EQ(modifiers->currentText(), QStringLiteral("Ctrl+Shift"));
  Q_EMIT modifiers->value_activated(QStringLiteral("altShift"));
  EXPECT_EQ(shortcuts().quick_paste.modifiers, core::settings::QuickPasteModifiers::AltShift);

  // The first row shown has no divider above it, the others have one.
  const auto* first = element<view::SettingSectionBox>(
      *view_, QStringLiteral("onboarding-row-shortcuts.openClipboard"));
  const auto* second = element<view::SettingSectionBox>(
      *view_, QStringLiteral("onboarding-row-shortcuts.pastePlain"));
  EXPECT_TRUE(first->first());
  EXPECT_FALSE(second->first());
}

TEST_F(OnboardingStepsTest, TheLanguageIsWrittenAndTheDropDownsFollowItsTexts) {
  ui::Select* double_tap = view_->control_selects().at("shortcuts.doubleTap");
  EXPECT_EQ(double_tap->currentText(), QStringLiteral("Off"));
  EXPECT_EQ(double_tap->accessibleName(), QStringLiteral("Double-tap a modifier"));
  EXPECT_EQ(view_->language_select()->accessibleName(), QStringLiteral("Language"));
  Q_EMIT view_->language_select()->value_activated(QStringLiteral("zh-CN"));
  // At this point only the setting has changed. The texts on screen are still English until the
  // strings are refreshed, which the test does itself in the next step.
  EXPECT_EQ(view_->settings().appearance.language, core::InterfaceLanguage::ZhCN);
  // The shell applies the language; the window follows.
  bridge::component_strings_refresh(core::InterfaceLanguage::ZhCN);
  EXPECT_EQ(double_tap->currentText(), QStringLiteral("关闭"));
  // The options were replaced by translated ones, yet the choice must survive, since it is held by
  // value and not by label.
  EXPECT_EQ(double_tap->selected_value(), QStringLiteral("disabled"));
  // The step at position 0 is shown as 1, and the total is 4 because the default context leaves
  // out the permissions page.
  EXPECT_EQ(element<QLabel>(*view_, QStringLiteral("onboarding-counter"))->text(),
            QStringLiteral("1/4  ·  欢迎"));
  // The strings belong to the process and not to this window, so they are put back for whatever
  // runs next.
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

TEST_F(OnboardingStepsTest, RecordingKeepsClearsSavesAndIgnoresKeys) {
  const std::string before = shortcuts().open_clipboard;
  // With an empty shortcut to begin with, the check that Escape keeps it could not be told from
  // one that cleared it.
  ASSERT_FALSE(before.empty());
  start_recording("shortcuts.openClipboard");
  EXPECT_EQ(suspended_, 1);
  EXPECT_EQ(recorder("shortcuts.openClipboard")->label(), QStringLiteral("Record shortcut"));

  // A plain letter is no shortcut: recording goes on.
  QTest::keyClick(view_, Qt::Key_A);
  EXPECT_TRUE(view_->recording_key());
  // Escape keeps the old shortcut.
  QTest::keyClick(view_, Qt::Key_Escape);
  EXPECT_FALSE(view_->recording_key());
  EXPECT_EQ(resumed_, 1);
  EXPECT_EQ(shortcuts().open_clipboard, before);

  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* stored;
  };
  // The order of the cases counts, as each starts from what the one before stored. Bare Backspace
  // empties the shortcut, Control+Backspace is then recorded as a shortcut of its own, and so bare
  // Delete has something to clear before the last case stores a chord again.
  for (const Case& c : {Case{Qt::Key_Backspace, Qt::NoModifier, ""},
                        Case{Qt::Key_Backspace, Qt::ControlModifier, "Control+Backspace"},
                        Case{Qt::Key_Delete, Qt::NoModifier, ""},
                        Case{Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, "Control+Alt+K"}}) {
    start_recording("shortcuts.openClipboard");
    QTest::keyClick(view_, c.key, c.modifiers);
    EXPECT_FALSE(view_->recording_key()) << c.stored;
    EXPECT_EQ(shortcuts().open_clipboard, c.stored);
  }
  // Five recordings were started, one ended by Escape and four by a saved or cleared shortcut, and
  // each must give the hotkeys back exactly once.
  EXPECT_EQ(suspended_, resumed_);
}

TEST_F(OnboardingStepsTest, AShortcutOfAnotherSettingIsRefusedWithAWarningAndAToast) {
  const std::string open_clipboard = shortcuts().open_clipboard;
  const std::string open_preference = shortcuts().open_preference;
  // The test rests on Alt+X being held by another setting; if the default changes, this stops it
  // here instead of letting the key press below be stored without a conflict.
  ASSERT_EQ(open_preference, "Alt+X");
  sv::testing::CapturedLog log(Level::Warn);
  start_recording("shortcuts.openClipboard");
  // The press is sent to the view and not to the recorder button, because the view is what handles
  // keys while a recording runs.
  QTest::keyClick(view_, Qt::Key_X, Qt::AltModifier);
  EXPECT_FALSE(view_->recording_key());
  // A refusal ends the recording too, so the hotkeys must be back although nothing was saved.
  EXPECT_EQ(suspended_, resumed_);
  EXPECT_EQ(shortcuts().open_clipboard, open_clipboard);
  EXPECT_EQ(shortcuts().open_preference, open_preference);
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "WARN Skelvoran::preferences::onboarding onboarding shortcut Alt+X "
                      "conflicts with an existing preference shortcut"),
            lines.end())
      << ::testing::PrintToString(lines);
  // The toast is looked for on the top-level window, where SetUp installed the overlays, and not
  // on the view.
  const auto& toasts = ui::window_overlays(window_.get())->toasts();
  ASSERT_EQ(toasts.size(), 1U);
  EXPECT_TRUE(toasts.front().message.contains(QStringLiteral("Open Preferences Window")))
      << toasts.front().message.toStdString();
  EXPECT_TRUE(toasts.front().message.contains(QStringLiteral("Alt+X")));
}

TEST_F(OnboardingStepsTest, LeavingTheWindowOrTheStepEndsTheRecordingAndGivesTheHotkeysBack) {
  start_recording("shortcuts.pastePlain");
  // The event is sent straight to the view and handled before sendEvent returns, so the test needs
  // no real change of the active window.
  QEvent deactivate(QEvent::WindowDeactivate);
  QApplication::sendEvent(view_, &deactivate);
  EXPECT_FALSE(view_->recording_key());
  EXPECT_EQ(resumed_, 1);

  start_recording("shortcuts.pastePlain");
  // Moving on from step 0 to step 1 has to end the recording as well, or the hotkeys would stay
  // suspended on a page that has no recorder.
  view_->onboarding_save_step(1);
  EXPECT_FALSE(view_->recording_key());
  EXPECT_EQ(resumed_, 2);
  EXPECT_EQ(suspended_, 2);
  // Keys after the recording ended change nothing.
  QTest::keyClick(view_, Qt::Key_Backspace);
  // Had the recording still been on, a bare Backspace would have stored an empty shortcut. The
  // default is the right value to compare with because a view without a core starts from the
  // default settings.
  EXPECT_EQ(shortcuts().paste_plain, core::settings::Shortcuts{}.paste_plain);
}

TEST_F(OnboardingStepsTest, TickingApplicationsWritesTheWholeListOnceEach) {
  // The first entry has no name and the second has one, which covers both ways a row is labelled.
  // The rows follow their order here, so index 0 is xclip and index 1 is KeePassXC.
  view_->set_source_apps(
      {{.id = "/usr/bin/xclip", .name = ""}, {.id = "/usr/bin/KeePassXC", .name = "KeePassXC"}});
  auto* step = view_->findChild<IgnoreAppsStep*>();
  ASSERT_NE(step, nullptr);
  ASSERT_EQ(step->rows().size(), 2U);

  // A nameless application is listed once, by its id.
  const auto* label = element(*view_, QStringLiteral("onboarding-ignore-label-0"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->accessibleName(), QStringLiteral("/usr/bin/xclip"));
  // The separate id line exists only under a name; for the nameless entry it would repeat the
  // label.
  EXPECT_EQ(element(*view_, QStringLiteral("onboarding-ignore-id-0")), nullptr);
  EXPECT_NE(element(*view_, QStringLiteral("onboarding-ignore-id-1")), nullptr);

  // The checkbox ticks, a click on a ticked row unticks.
  QTest::mouseClick(element(*view_, QStringLiteral("onboarding-ignore-/usr/bin/xclip")),
                    Qt::LeftButton);
  QTest::mouseClick(element(*view_, QStringLiteral("onboarding-ignore-label-1")), Qt::LeftButton);
  // One application was ticked by its checkbox and the other by its label, and both end up in the
  // same list in the order they were ticked.
  EXPECT_EQ(view_->settings().clipboard.filters.excluded_app_ids,
            (std::vector<std::string>{"/usr/bin/xclip", "/usr/bin/KeePassXC"}));
  EXPECT_TRUE(step->rows()[0]->ignored());
  QTest::mouseClick(element(*view_, QStringLiteral("onboarding-ignore-label-0")), Qt::LeftButton);
  EXPECT_EQ(view_->settings().clipboard.filters.excluded_app_ids,
            (std::vector<std::string>{"/usr/bin/KeePassXC"}));
  EXPECT_FALSE(step->rows()[0]->ignored());

  // An id that normalises like a listed one is ticked and not added again.
  view_->set_source_apps({{.id = "/usr/bin/keepassxc", .name = "KeePassXC"}});
  // The rows were rebuilt for the new list, so they are read from the step again; row pointers
  // taken earlier must not be used. The stored id differs from the listed one in letter case only
  // and still ticks the row.
  EXPECT_TRUE(step->rows()[0]->ignored());
  // The handler is called directly because a click on the checkbox, already ticked, would ask for
  // the opposite state.
  onboarding_app_checkbox_changed(*view_, "/usr/bin/keepassxc", true);
  EXPECT_EQ(view_->settings().clipboard.filters.excluded_app_ids,
            (std::vector<std::string>{"/usr/bin/KeePassXC"}));
}

TEST_F(OnboardingStepsTest, ManageInPreferencesOpensThemAndLogsAFailure) {
  int asked = 0;
  // The callbacks are given to the view's constructor, so the fixture's view cannot take one
  // later. The old window is destroyed with its view before the new pair is built.
  window_.reset();
  window_ = std::make_unique<QWidget>();
  view_ = new Onboarding({.open_preferences = [&]() -> Result<void> {
                           ++asked;
                           return fail("no display");
                         }},
                         window_.get());
  view_->resize(880, 640);
  window_->show();
  // Two steps on from position 0 is position 2, the ignored-apps page in the four-step order, so
  // the button to be clicked is on the page in front.
  view_->onboarding_save_step(2);
  QApplication::processEvents();
  sv::testing::CapturedLog log(Level::Warn);
  QTest::mouseClick(element(*view_, QStringLiteral("onboarding-open-preferences")), Qt::LeftButton);
  EXPECT_EQ(asked, 1);
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "WARN Skelvoran::preferences::onboarding could not open preferences from "
                      "onboarding: no display"),
            lines.end())
      << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace sv::app::preferences::onboarding
