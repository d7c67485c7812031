/*
 * Drives the preferences window as a real widget tree: a test finds controls by object name or
 * through the view's accessors, clicks or types, and compares the widgets with the view's
 * settings. The PreferencesWithoutCore tests pass an empty first argument, so a write lands in the
 * view's own copy. The PreferencesOnCore tests have a core behind the view: they check written()
 * with a predicate on the settings, then call forward_events() before looking at the view again.
 * Theme mode and interface language belong to the process, so the tests that change them end by
 * setting light and Chinese.
 */
#include "app/preferences/view/preferences_view.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>

#include "app/bridge/ui_integration.h"
#include "app/i18n/i18n.h"
#include "app/platform/settings_dispatch.h"
#include "app/preferences/view/view_test_support.h"
#include "testing/widget_test.h"
#include "ui/number_input.h"
#include "ui/overlay.h"
#include "ui/select.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view {
namespace {

// The variable counts in a self-test run alone: with selftest false, even "overview" leaves the
// start on General.
TEST(PreferencesStartPage, FollowsTheVariableOnlyInASelfTestRun) {
  struct Case {
    bool selftest;
    const char* variable;
    PreferenceTab page;
  };
  // "Sync" next to "sync" pins that names match by exact case, with General as the fallback for an
  // unknown or unset name. "overview" is a second name for the Data page.
  const Case cases[] = {
      {true, "overview", PreferenceTab::Data},   {true, "data", PreferenceTab::Data},
      {true, "Sync", PreferenceTab::General},    {true, "sync", PreferenceTab::Sync},
      {true, "general", PreferenceTab::General}, {true, "about", PreferenceTab::About},
      {true, nullptr, PreferenceTab::General},   {false, "overview", PreferenceTab::General},
  };
  for (const Case& c : cases) {
    // A null const char* must not be streamed, so the failure message prints "unset" for it.
    EXPECT_EQ(start_page(c.selftest, c.variable), c.page)
        << c.selftest << " " << (c.variable ? c.variable : "unset");
  }
}

// One view runs through the whole test, so the steps build on each other: the page picked for the
// sub-row check stays open until the last step switches it.
TEST(PreferencesWithoutCore, WritesGoToTheCopyAndInputsFollow) {
  QWidget window;
  ui::Overlays::install(&window);
  auto* view = new Preferences({}, &window);
  window.show();
  auto* tray = view->findChild<ui::Switch*>(QStringLiteral("control.trayIcon"));
  ASSERT_NE(tray, nullptr);
  // Fixes the starting state: the switch is on by default, so the single click below has to turn
  // it off.
  EXPECT_TRUE(tray->isChecked());
  EXPECT_EQ(tray->accessibleName(), QString::fromStdString(i18n::i18n_text(
                                        "preferences:schema.settings.control.trayIcon.title")));
  QTest::mouseClick(tray, Qt::LeftButton);
  // No events are processed between the click and this check, so without a core the write must be
  // done when the click returns.
  EXPECT_FALSE(view->settings().general.tray_icon);
  EXPECT_FALSE(tray->isChecked());
  // A sub-row shows while its condition does not hold.
  view->preferences_select_page(PreferenceTab::Appearance);
  // findChild walks the object tree and finds hidden widgets too, so a null here means the row was
  // not built, not that its condition fails.
  auto* header_row =
      view->findChild<QWidget*>(QStringLiteral("preferences-row-appearance.headerRow"));
  ASSERT_NE(header_row, nullptr);
  EXPECT_TRUE(header_row->isHidden());
  // The density is the condition of the header row. Writing "custom" must unhide the row at once,
  // and the custom layout then reads an item gap of 8.
  preferences_set_value(*view, "clipboard.display.density", Document("custom"));
  EXPECT_FALSE(header_row->isHidden());
  EXPECT_EQ(view->settings().clipboard.display.custom_layout.item_gap, 8);

  // The language select lists Chinese first and English untranslated.
  const auto& options = view->language_select()->options();
  // An ASSERT, because the next lines index both options.
  ASSERT_EQ(options.size(), 2U);
  EXPECT_EQ(options[0].value, QStringLiteral("zh-CN"));
  EXPECT_EQ(options[1].label, QStringLiteral("English"));

  // Startup groups: only "all" and "preserve" without groups.
  EXPECT_EQ(view->select_inputs().at("window.selectGroupOnOpen")->options().size(), 2U);

  // A page switch clears the search.
  view->search_input()->setText(QStringLiteral("tray"));
  // The second argument names a control on the target page. The switch must also expand that
  // page's entry, which the last check covers.
  view->preferences_select_page(PreferenceTab::Capture, "history.maxCount");
  EXPECT_TRUE(view->search_input()->text().isEmpty());
  EXPECT_EQ(view->page(), PreferenceTab::Capture);
  EXPECT_TRUE(view->expanded_tabs().contains(PreferenceTab::Capture));
}

TEST(PreferencesWithoutCore, EveryChangeOfTheSearchScrollsTheBodyToTheTop) {
  QWidget window;
  // The low height of 400 makes the Window page taller than its viewport, which gives the scroll
  // bar a range to move in.
  window.resize(980, 400);
  auto* view = new Preferences({}, &window);
  view->resize(window.size());
  window.show();
  view->preferences_select_page(PreferenceTab::Window);
  QScrollBar* bar = view->body_scroll()->verticalScrollBar();
  // The range is set once layout has run in the event loop. With a maximum of 0, setValue below
  // could not leave the top and the test would prove nothing.
  ASSERT_TRUE(sv::testing::process_events_until([&] { return bar->maximum() > 0; }));
  // The texts cover a first letter, a longer text and a shorter one. Each differs from the one
  // before, since QLineEdit signals no change for an equal text.
  for (const char* typed : {"p", "pr", "p"}) {
    bar->setValue(bar->maximum());
    view->search_input()->setText(QString::fromLatin1(typed));
    EXPECT_EQ(bar->value(), 0) << typed;
  }
}

TEST(PreferencesWithoutCore, EveryControlShownHasAnAccessibleName) {
  QWidget window;
  window.resize(980, 700);
  auto* view = new Preferences({}, &window);
  view->resize(window.size());
  window.show();
  std::size_t named = 0;
  // Visits the pages by number, so a new tab is covered as soon as kTabCount includes it.
  for (std::size_t page = 0; page < kTabCount; ++page) {
    view->preferences_select_page(static_cast<PreferenceTab>(page));
    QApplication::processEvents();
    for (QWidget* widget : window.findChildren<QWidget*>()) {
      // The casts name Qt base classes, so the program's own subclasses of them are caught as
      // well.
      const bool control = qobject_cast<QAbstractButton*>(widget) != nullptr ||
                           qobject_cast<QLineEdit*>(widget) != nullptr ||
                           qobject_cast<QComboBox*>(widget) != nullptr ||
                           qobject_cast<QAbstractSlider*>(widget) != nullptr;
      // isVisibleTo asks whether the widget would show if the window did, which skips controls on
      // pages that are not selected.
      if (!control || !widget->isVisibleTo(&window)) continue;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
      ASSERT_NE(accessible, nullptr);
      EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty())
          << tab_id(static_cast<PreferenceTab>(page)) << ": " << widget->objectName().toStdString();
      ++named;
    }
  }
  // The sidebar's pages and the search field at least, on every page.
  EXPECT_GT(named, kTabCount * (kTabCount + 1));
}

TEST(PreferencesWithoutCore, AThemeChangeRecoloursTheOpenWindow) {
  ui::install_theme(false);
  // Sets the mode explicitly so that the start does not depend on an earlier test.
  ui::theme_set_mode(ui::ThemeMode::Light);
  QWidget window;
  auto* view = new Preferences({}, &window);
  window.show();
  const auto* title = view->findChild<QLabel*>(QStringLiteral("preferences-page-title"));
  const auto* row = view->findChild<QWidget*>(QStringLiteral("preferences-row-control.trayIcon"));
  const auto* sidebar = view->findChild<QWidget*>(QStringLiteral("preferences-sidebar-nav"));
  ASSERT_TRUE(title != nullptr && row != nullptr && sidebar != nullptr);
  const auto* row_title = row->findChild<QLabel*>();
  // Kept as a QColor by value, because it is compared after the mode has changed.
  const QColor light_text = ui::theme_palette().text;

  ui::theme_set_mode(ui::ThemeMode::Dark);
  const ui::Palette& dark = ui::theme_palette();
  // If both modes had the same text colour, the label checks below would pass without any
  // recolouring.
  ASSERT_NE(dark.text, light_text);
  EXPECT_EQ(title->palette().color(QPalette::WindowText), dark.text);
  EXPECT_EQ(row_title->palette().color(QPalette::WindowText), dark.text);
  // Reads a drawn pixel near the corner, so it tests what is painted and not just a palette entry.
  EXPECT_EQ(sidebar->parentWidget()->grab().toImage().pixelColor(4, 4), dark.bg_container);
  ui::theme_set_mode(ui::ThemeMode::Light);
}

using test_support::PreferencesOnCore;

TEST_F(PreferencesOnCore, TwoQuickFlipsStoreTheSecond) {
  auto* tray = view_->findChild<ui::Switch*>(QStringLiteral("control.trayIcon"));
  ASSERT_NE(tray, nullptr);
  QTest::mouseClick(tray, Qt::LeftButton);
  // Clicked again without waiting for an answer to the first flip, so the switch goes from on to
  // off and back to on.
  QTest::mouseClick(tray, Qt::LeftButton);
  // The second flip shows at once, whatever the core answers first.
  EXPECT_TRUE(tray->isChecked());
  ASSERT_TRUE(written([](const auto& s) { return s.general.tray_icon; }));
  forward_events();
  // Checked again after the events are forwarded: an answer to the first flip, which stored off,
  // must not turn the switch back.
  EXPECT_TRUE(view_->settings().general.tray_icon);
  EXPECT_TRUE(tray->isChecked());
}

TEST_F(PreferencesOnCore, ARefusedValueShowsTheStoresMessageAndTheOldValue) {
  // A text where the setting holds a boolean, so the write has to be refused.
  preferences_set_value(*view_, "general.trayIcon", Document("yes"));
  ASSERT_TRUE(sv::testing::process_events_until(
      [&] { return !ui::window_overlays(window_.get())->toasts().empty(); }));
  const auto& toast = ui::window_overlays(window_.get())->toasts().front();
  EXPECT_EQ(toast.kind, ui::ToastKind::Error);
  const QString label = QString::fromStdString(i18n::i18n_text("commands:labels.saveSettings"));
  // Compares the start alone and leaves the wording after the label open.
  EXPECT_TRUE(toast.message.startsWith(label)) << toast.message.toStdString();
  EXPECT_TRUE(view_->settings().general.tray_icon);
}

TEST_F(PreferencesOnCore, AChangeFromOutsideReselectsTheSelect) {
  patch_settings(R"({"clipboard":{"content":{"autoPaste":"singleClickCopy"}}})");
  forward_events();
  // The select is looked up as "paste.autoPaste", while the patch uses the JSON path
  // clipboard.content.autoPaste; the two are not interchangeable.
  EXPECT_EQ(view_->select_inputs().at("paste.autoPaste")->selected_value(),
            QStringLiteral("singleClickCopy"));
}

// The label texts of a row, title first.
QStringList row_texts(const Preferences& view, const char* control) {
  QStringList texts;
  const auto* row = view.findChild<QWidget*>(QStringLiteral("preferences-row-") + control);
  if (row == nullptr) return texts;
  for (const QLabel* label : row->findChildren<QLabel*>()) {
    // isHidden looks at the label's own flag and not at its parents, so a row on an unselected
    // page still gives its texts.
    if (!label->isHidden()) texts << label->text();
  }
  return texts;
}

TEST_F(PreferencesOnCore, TheLanguageSelectTranslatesTheOpenWindowAtOnce) {
  bridge::component_strings_refresh(core::InterfaceLanguage::ZhCN);
  // The shell's step: the process language follows the stored settings.
  QObject shell;
  // `shell` is the context object, so the connection ends with this test's scope.
  QObject::connect(
      &bridge_, &bridge::CoreEventBridge::coreEvent, &shell,
      [](const core::root::CoreEvent& event) {
        if (const auto* updated = std::get_if<core::root::core_event::SettingsUpdated>(&event)) {
          platform::platform_settings_changed(
              *updated, {.apply_message_language = bridge::component_strings_refresh});
        }
      });
  // The button is looked up once and checked again after the switch, which shows that the same
  // widget gets the new text.
  auto* general = view_->findChild<QAbstractButton*>(QStringLiteral("general"));
  ASSERT_NE(general, nullptr);
  EXPECT_EQ(general->text(), QStringLiteral("通用"));
  // The tray's description in the platform's own words.
#ifdef _WIN32
  const QString chinese_tray = QStringLiteral("在任务栏通知区域显示图标。");
  const QString english_tray =
      QStringLiteral("Show the icon in the notification area of the taskbar.");
#else
  const QString chinese_tray = QStringLiteral("在系统托盘显示图标。");
  const QString english_tray = QStringLiteral("Show the icon in the system tray.");
#endif
  EXPECT_EQ(row_texts(*view_, "control.trayIcon"),
            QStringList({QStringLiteral("系统托盘图标"), chinese_tray}));

  // Calls the select's handler directly, so no popup has to be opened.
  language_select_changed(*view_, QStringLiteral("en-US"));
  ASSERT_TRUE(written(
      [](const auto& s) { return s.appearance.language == core::InterfaceLanguage::EnUS; }));
  forward_events();
  // An ASSERT, because the English texts below depend on the process language having followed the
  // stored one.
  ASSERT_EQ(i18n::current_language(), core::InterfaceLanguage::EnUS);

  EXPECT_EQ(general->text(), QStringLiteral("General"));
  EXPECT_EQ(general->accessibleName(), QStringLiteral("General"));
  EXPECT_EQ(view_->findChild<QLabel*>(QStringLiteral("preferences-page-title"))->text(),
            QStringLiteral("General"));
  EXPECT_EQ(row_texts(*view_, "control.trayIcon"),
            QStringList({QStringLiteral("System Tray Icon"), english_tray}));
  EXPECT_EQ(view_->findChild<ui::Switch*>(QStringLiteral("control.trayIcon"))->accessibleName(),
            QStringLiteral("System Tray Icon"));
  EXPECT_EQ(view_->search_input()->placeholderText(), QStringLiteral("Search settings"));
  // The options of a page not built yet, and the selected value kept.
  const ui::Select* auto_paste = view_->select_inputs().at("paste.autoPaste");
  EXPECT_EQ(auto_paste->options().front().label, QStringLiteral("Do nothing"));
  EXPECT_EQ(view_->language_select()->selected_value(), QStringLiteral("en-US"));
  EXPECT_EQ(view_->language_select()->options().front().label,
            QString::fromStdString(
                i18n::i18n_text("preferences:schema.settings.appearance.language.options.zh-CN")));
  bridge::component_strings_refresh(core::InterfaceLanguage::ZhCN);
}

TEST_F(PreferencesOnCore, NumberInputsWriteOnCommitOnly) {
  ui::NumberInput* input = view_->number_inputs().at("window.idleDestroySeconds");
  const auto stored = core::root::settings_snapshot(core()).clipboard.window.idle_destroy_seconds;
  input->setFocus();
  // Selecting first makes the typed digits replace the old number instead of extending it.
  input->selectAll();
  QTest::keyClicks(input, QStringLiteral("30"));
  QApplication::processEvents();
  // Neither a write under way nor a changed copy may follow from typing alone.
  EXPECT_FALSE(view_->settings_copy().writing());
  EXPECT_EQ(view_->settings().clipboard.window.idle_destroy_seconds, stored);

  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(written([](const auto& s) { return s.clipboard.window.idle_destroy_seconds == 30; }));

  // Below the minimum: the field shows and writes the minimum.
  input->selectAll();
  QTest::keyClicks(input, QStringLiteral("3"));
  // The event is sent by hand, so the commit does not depend on the window being active. The typed
  // 3 is below the minimum of 5 and is raised to 5 in the field and in the settings.
  QFocusEvent focus_out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(input, &focus_out);
  EXPECT_EQ(input->text(), QStringLiteral("5"));
  ASSERT_TRUE(written([](const auto& s) { return s.clipboard.window.idle_destroy_seconds == 5; }));
}

}  // namespace
}  // namespace sv::app::preferences::view
