#include "app/preferences/view/preferences_view.h"

#include <QApplication>
#include <QFocusEvent>
#include <QTest>
#include <cstdlib>

#include "app/i18n/i18n.h"
#include "core/root/root_test_support.h"
#include "testing/widget_test.h"
#include "ui/number_input.h"
#include "ui/overlay.h"
#include "ui/select.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view {
namespace {

TEST(PreferencesStartPage, FollowsTheVariableOnlyInASelfTestRun) {
  struct Case {
    bool selftest;
    const char* variable;
    PreferenceTab page;
  };
  const Case cases[] = {
      {true, "overview", PreferenceTab::Data},   {true, "data", PreferenceTab::Data},
      {true, "Sync", PreferenceTab::General},    {true, "sync", PreferenceTab::Sync},
      {true, "general", PreferenceTab::General}, {true, "about", PreferenceTab::About},
      {true, nullptr, PreferenceTab::General},   {false, "overview", PreferenceTab::General},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(start_page(c.selftest, c.variable), c.page)
        << c.selftest << " " << (c.variable ? c.variable : "unset");
  }
}

TEST(PreferencesWithoutCore, WritesGoToTheCopyAndInputsFollow) {
  QWidget window;
  ui::Overlays::install(&window);
  auto* view = new Preferences({}, &window);
  window.show();
  auto* tray = view->findChild<ui::Switch*>(QStringLiteral("general.trayIcon"));
  ASSERT_NE(tray, nullptr);
  EXPECT_TRUE(tray->isChecked());
  EXPECT_EQ(tray->accessibleName(),
            QString::fromStdString(
                i18n::i18n_text("preferences:schema.settings.control.trayIcon.windows.title")));
  QTest::mouseClick(tray, Qt::LeftButton);
  EXPECT_FALSE(view->settings().general.tray_icon);
  EXPECT_FALSE(tray->isChecked());
  // A sub-row shows while its condition does not hold.
  view->preferences_select_page(PreferenceTab::Appearance);
  auto* header_row =
      view->findChild<QWidget*>(QStringLiteral("preferences-row-appearance.headerRow"));
  ASSERT_NE(header_row, nullptr);
  EXPECT_TRUE(header_row->isHidden());
  preferences_set_value(*view, "clipboard.display.density", Document("custom"));
  EXPECT_FALSE(header_row->isHidden());
  EXPECT_EQ(view->settings().clipboard.display.custom_layout.item_gap, 8);

  // The language select lists Chinese first and English untranslated.
  const auto& options = view->language_select()->options();
  ASSERT_EQ(options.size(), 2U);
  EXPECT_EQ(options[0].value, QStringLiteral("zh-CN"));
  EXPECT_EQ(options[1].label, QStringLiteral("English"));

  // Startup groups: only "all" and "preserve" without groups.
  EXPECT_EQ(view->select_inputs().at("window.selectGroupOnOpen")->options().size(), 2U);

  // A page switch clears the search.
  view->search_input()->setText(QStringLiteral("tray"));
  view->preferences_select_page(PreferenceTab::Capture, "history.maxCount");
  EXPECT_TRUE(view->search_input()->text().isEmpty());
  EXPECT_EQ(view->page(), PreferenceTab::Capture);
  EXPECT_TRUE(view->expanded_tabs().contains(PreferenceTab::Capture));
}

class PreferencesOnCore : public core::root::test_support::RunningCore {
 protected:
  void SetUp() override {
    start();
    window_ = std::make_unique<QWidget>();
    ui::Overlays::install(window_.get());
    view_ = new Preferences({.core = root(), .core_events = &bridge_}, window_.get());
    window_->show();
  }
  void TearDown() override { window_.reset(); }

  // Hands the events the core announced to the view, as the bridge does.
  void forward_events() {
    const auto events = events_->events();
    events_->clear();
    int delivered = 0;
    QObject context;
    QObject::connect(&bridge_, &bridge::CoreEventBridge::coreEvent, &context,
                     [&](const core::root::CoreEvent&) { ++delivered; });
    for (const auto& event : events) bridge_.post(event);
    ASSERT_TRUE(sv::testing::process_events_until(
        [&] { return delivered == static_cast<int>(events.size()); }));
  }
  bool written(const std::function<bool(const core::settings::Settings&)>& done) {
    return sv::testing::process_events_until([&] {
      return !view_->settings_copy().writing() && done(core::root::settings_snapshot(core()));
    });
  }

  bridge::CoreEventBridge bridge_;
  std::unique_ptr<QWidget> window_;
  Preferences* view_ = nullptr;
};

TEST_F(PreferencesOnCore, TwoQuickFlipsStoreTheSecond) {
  auto* tray = view_->findChild<ui::Switch*>(QStringLiteral("general.trayIcon"));
  ASSERT_NE(tray, nullptr);
  QTest::mouseClick(tray, Qt::LeftButton);
  QTest::mouseClick(tray, Qt::LeftButton);
  // The second flip shows at once, whatever the core answers first.
  EXPECT_TRUE(tray->isChecked());
  ASSERT_TRUE(written([](const auto& s) { return s.general.tray_icon; }));
  forward_events();
  EXPECT_TRUE(view_->settings().general.tray_icon);
  EXPECT_TRUE(tray->isChecked());
}

TEST_F(PreferencesOnCore, ARefusedValueShowsTheStoresMessageAndTheOldValue) {
  preferences_set_value(*view_, "general.trayIcon", Document("yes"));
  ASSERT_TRUE(sv::testing::process_events_until(
      [&] { return !ui::window_overlays(window_.get())->toasts().empty(); }));
  const auto& toast = ui::window_overlays(window_.get())->toasts().front();
  EXPECT_EQ(toast.kind, ui::ToastKind::Error);
  const QString label = QString::fromStdString(i18n::i18n_text("commands:labels.saveSettings"));
  EXPECT_TRUE(toast.message.startsWith(label)) << toast.message.toStdString();
  EXPECT_TRUE(view_->settings().general.tray_icon);
}

TEST_F(PreferencesOnCore, AChangeFromOutsideReselectsTheSelect) {
  patch_settings(R"({"clipboard":{"content":{"autoPaste":"singleClickCopy"}}})");
  forward_events();
  EXPECT_EQ(view_->select_inputs().at("paste.autoPaste")->selected_value(),
            QStringLiteral("singleClickCopy"));
}

TEST_F(PreferencesOnCore, NumberInputsWriteOnCommitOnly) {
  ui::NumberInput* input = view_->number_inputs().at("window.idleDestroySeconds");
  const auto stored = core::root::settings_snapshot(core()).clipboard.window.idle_destroy_seconds;
  input->setFocus();
  input->selectAll();
  QTest::keyClicks(input, QStringLiteral("30"));
  QApplication::processEvents();
  EXPECT_FALSE(view_->settings_copy().writing());
  EXPECT_EQ(view_->settings().clipboard.window.idle_destroy_seconds, stored);

  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(written([](const auto& s) { return s.clipboard.window.idle_destroy_seconds == 30; }));

  // Below the minimum: the field shows and writes the minimum.
  input->selectAll();
  QTest::keyClicks(input, QStringLiteral("3"));
  QFocusEvent focus_out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(input, &focus_out);
  EXPECT_EQ(input->text(), QStringLiteral("5"));
  ASSERT_TRUE(written([](const auto& s) { return s.clipboard.window.idle_destroy_seconds == 5; }));
}

}  // namespace
}  // namespace sv::app::preferences::view
