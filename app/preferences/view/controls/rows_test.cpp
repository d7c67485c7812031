// The setting rows: what each kind's widget shows and writes, the
// autostart switch against the real registration, the tone preview, the
// numeric choices, the application count, the action buttons, the capture
// kinds and order, and the rule lists' buttons.

#include "app/preferences/view/controls/rows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <fstream>

#include "app/i18n/i18n.h"
#include "app/preferences/view/actions.h"
#include "app/preferences/view/body.h"
#include "app/preferences/view/capture/custom_rules.h"
#include "app/preferences/view/capture/rule_lists.h"
#include "app/preferences/view/view_test_support.h"
#ifndef _WIN32
#include "os/posix/xdg_autostart.h"
#endif
#include "testing/captured_log.h"
#include "testing/temp_dir.h"
#include "ui/button.h"
#include "ui/modal_layer.h"
#include "ui/overlay.h"

namespace sv::app::preferences::view {
namespace {

using core::settings::CaptureKind;
using test_support::element;
using test_support::open_view;
using test_support::PreferencesOnCore;

// Every page built, so that each row exists.
void build_every_page(Preferences& view) {
  // The cast needs the tabs to be numbered from zero without gaps up to kTabCount.
  for (std::size_t i = 0; i < kTabCount; ++i) {
    view.preferences_select_page(static_cast<PreferenceTab>(i));
  }
}

// Against the XDG autostart entry; the Windows registration has its tests in
// os/win/autostart_test.cpp.
#ifndef _WIN32
TEST(AutostartSwitch, ShowsTheRegistrationTheDesktopHas) {
  // The directory, the service and the entry are declared before the view because the reading
  // lambda holds them by reference: they are destroyed after it, so a late reading never meets a
  // dangling reference.
  sv::testing::TempDir dir;
  os::posix::XdgAutostart service(dir.path());
  const os::AutostartEntry entry{.name = "Skelvoran",
                                 .command = "skelvoran --auto-launch",
                                 .executable = "/usr/bin/skelvoran"};
  // Registered before the view opens, so that the view's first reading already finds the entry
  // while the setting is still off.
  ASSERT_TRUE(service.enable(entry));
  auto open = open_view({.core = nullptr,
                         .core_events = nullptr,
                         .scope = {},
                         .selftest = false,
                         .autostart_is_enabled = [&]() -> std::optional<bool> {
                           // A reading that fails becomes nullopt and so stays apart from false,
                           // which means that the entry was read as not registered.
                           const auto enabled = service.is_enabled(entry);
                           return enabled ? std::optional<bool>(*enabled) : std::nullopt;
                         }});
  Preferences& view = *open.view;
  auto* toggle = element<ui::Switch>(*open.window, QStringLiteral("control.autoStart"));
  ASSERT_NE(toggle, nullptr);
  ASSERT_TRUE(view.autostart_registration().has_value());
  EXPECT_TRUE(view.autostart_registration()->registered);
  // Registered while the setting is off: the switch tells the truth.
  EXPECT_FALSE(view.settings().general.auto_start);
  EXPECT_TRUE(toggle->isChecked());

  // The setting on, the entry removed by hand, the window shown again.
  preferences_set_value(view, "general.autoStart", Document(true));
  // The file goes behind the view's back. The switch can only learn of it from the new reading
  // that preferences_window_shown makes, and that reading must leave the setting itself on.
  std::filesystem::remove(*service.entry_path(entry));
  view.preferences_window_shown();
  EXPECT_TRUE(view.settings().general.auto_start);
  EXPECT_FALSE(toggle->isChecked());

  // A change made since the reading shows as made.
  QTest::mouseClick(toggle, Qt::LeftButton);
  // Before the click the switch is off while the setting is already on, so the setting gives the
  // switch no change to follow: true to true. The switch has to take the state of the click all
  // the same.
  EXPECT_TRUE(toggle->isChecked());
  EXPECT_TRUE(view.settings().general.auto_start);
}
#endif

// A control without a settings key has nothing to read or write, so its switch must fall back to
// off after a click instead of keeping a state that is stored nowhere.
TEST(SettingSwitch, AKeylessSwitchShowsOffAndWritesNothing) {
  auto open = open_view();
  // Static, because SettingRow keeps a reference to its control and the row belongs to the window:
  // the control has to outlive both.
  static const Control keyless = [] {
    Control control;
    control.kind = ControlKind::Switch;
    control.id = "test.keyless";
    return control;
  }();
  SettingRow* row = setting_control_row(keyless, *open.view, true, open.window.get());
  auto* toggle = element<ui::Switch>(*row, QStringLiteral("test.keyless"));
  ASSERT_NE(toggle, nullptr);
  int changes = 0;
  // Connected after the row is built, so that the count holds only what the click causes.
  QObject::connect(&open.view->settings_copy(), &SettingsCopy::changed, [&] { ++changes; });
  toggle->click();
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_EQ(changes, 0);
}

// The stored volume of 150 lies above the range of the preview, which is capped: the smaller of
// 150 and 100 gives the 100 expected below.
TEST_F(PreferencesOnCore, ChoosingAToneQueuesItsPreviewAtMostAtFullVolume) {
  patch_settings(R"({"clipboard":{"feedback":{"copySound":true,"copySoundVolume":150}}})");
  reopen();
  view_->preferences_select_page(PreferenceTab::Paste);
  QApplication::processEvents();
  QTest::mouseClick(view_->findChild<QAbstractButton*>(QStringLiteral("copy.sound.tone-chime")),
                    Qt::LeftButton);
  using Sound = core::root::MemoryHostServices::CopySound;
  // The whole list is compared, so a second preview for the same click would fail here as well as
  // a wrong volume.
  EXPECT_EQ(host_->copy_sounds(),
            (std::vector<Sound>{{core::settings::CopySoundTone::Chime, 100}}));
  // The preview and the write are two effects of one click: hearing the tone does not prove that
  // it was stored.
  ASSERT_TRUE(written([](const auto& s) {
    return s.clipboard.feedback.copy_sound_tone == core::settings::CopySoundTone::Chime;
  }));
}

// Density "custom" and list style "card" are set first so that the item gap row is on show; the
// visibility check below guards that before the click, since a hidden button would make the later
// failures hard to read.
TEST_F(PreferencesOnCore, ANumericChoiceIsWrittenAsANumber) {
  patch_settings(R"({"clipboard":{"display":{"density":"custom","listStyle":"card"}}})");
  reopen();
  view_->preferences_select_page(PreferenceTab::Appearance);
  QApplication::processEvents();
  auto* twelve = view_->findChild<QAbstractButton*>(QStringLiteral("appearance.itemGap-12"));
  ASSERT_NE(twelve, nullptr);
  ASSERT_TRUE(twelve->isVisibleTo(window_.get()));
  QTest::mouseClick(twelve, Qt::LeftButton);
  // The store refuses a text here, so the value arrives only as a number.
  ASSERT_TRUE(
      written([](const auto& s) { return s.clipboard.display.custom_layout.item_gap == 12; }));
  EXPECT_TRUE(ui::window_overlays(window_.get())->toasts().empty());
  // The pill takes its selected look from the settings copy, so this checks the way back from the
  // stored number 12 to the choice "12".
  EXPECT_TRUE(view_->findChild<ChoicePill*>(QStringLiteral("appearance.itemGap-12"))->selected());
}

// A click on one kind writes all five flags. Text is therefore stored as off beforehand: if the
// write were built from defaults instead of the current capture object, switching html off would
// turn text on again.
TEST_F(PreferencesOnCore, CapturePageWritesAllKindsAndTheDroppedOrder) {
  patch_settings(R"({"clipboard":{"capture":{"text":false}}})");
  reopen();
  view_->preferences_select_page(PreferenceTab::Capture);
  QApplication::processEvents();
  auto* text = view_->findChild<ui::Checkbox*>(QStringLiteral("capture-kind-text"));
  auto* html = view_->findChild<ui::Checkbox*>(QStringLiteral("capture-kind-html"));
  ASSERT_TRUE(text != nullptr && html != nullptr);
  EXPECT_FALSE(text->isChecked());
  EXPECT_TRUE(html->isChecked());
  QTest::mouseClick(html, Qt::LeftButton);
  ASSERT_TRUE(written([](const auto& s) { return !s.clipboard.capture.html; }));
  // Read from the core, not from the view, so that the flags nobody clicked are checked as stored:
  // text still off, the other three still on.
  const auto& capture = core::root::settings_snapshot(core()).clipboard.capture;
  EXPECT_FALSE(capture.text);
  EXPECT_TRUE(capture.rtf && capture.image && capture.files);

  // The capture order is behind the fold; a kind dropped on the first row.
  view_->more_options_toggle(PreferenceTab::Capture);
  auto* first = view_->findChild<CaptureOrderRow*>(QStringLiteral("capture-order-0"));
  ASSERT_NE(first, nullptr);
  // The events only point at the mime data, so it has to live until both of them are delivered.
  QMimeData data;
  data.setData(QString::fromLatin1(kCaptureKindMimeType), "rtf");
  // The enter event comes before the drop, as in a real drag: it is what marks the row as a drop
  // target.
  QDragEnterEvent enter(QPoint(4, 4), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(first, &enter);
  EXPECT_TRUE(first->drop_target());
  QDropEvent drop(QPointF(4, 4), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(first, &drop);
  using K = CaptureKind;
  // The dropped kind is taken out of the order and put in at the index of the row: without rtf the
  // order is files, image, html, text, and place 0 puts rtf before them.
  ASSERT_TRUE(written([](const auto& s) {
    return s.clipboard.capture.order ==
           std::vector<K>{K::Rtf, K::Files, K::Image, K::Html, K::Text};
  }));
  // A row stands for a place, not for a kind: the same widget stays at index 0 and now shows the
  // kind that moved there.
  EXPECT_EQ(first->kind(), K::Rtf);
}

TEST(CaptureOrderDrop, MovesWithinTheShownOrder) {
  using K = CaptureKind;
  // One drop: the stored order, the kind that moves, the place it is dropped on, counted with the
  // kind already taken out, and the order expected afterwards.
  struct Case {
    const char* stored;  // the stored order as JSON
    K kind;
    std::size_t position;
    std::optional<std::vector<K>> written;  // none: nothing is written
  };
  // Taking image out of the full order leaves files, html, rtf, text. Place 1 puts it back where
  // it was, so nothing is written; place 4 is the end of the remaining four and still valid; place
  // 5 lies past it and is ignored; place 0 is the front.
  const Case cases[] = {
      {R"(["files","image","html","rtf","text"])", K::Image, 1, std::nullopt},
      {R"(["files","image","html","rtf","text"])", K::Image, 4,
       std::vector<K>{K::Files, K::Html, K::Rtf, K::Text, K::Image}},
      {R"(["files","image","html","rtf","text"])", K::Image, 5, std::nullopt},
      {R"(["files","image","html","rtf","text"])", K::Image, 0,
       std::vector<K>{K::Image, K::Files, K::Html, K::Rtf, K::Text}},
      // A stored order lacking kinds shows them after its own; a drag of
      // one of them moves it where it was dropped.
      {R"(["image","text"])", K::Html, 0,
       std::vector<K>{K::Html, K::Image, K::Text, K::Files, K::Rtf}},
  };
  // Each case opens a view of its own, so that no order written by one case is the starting point
  // of the next.
  for (const Case& c : cases) {
    auto open = open_view();
    Preferences& view = *open.view;
    // The stored order is applied before the counter is connected; otherwise this patch would be
    // counted as a change made by the drop.
    preferences_apply_patch(
        view, Document{{"clipboard", {{"capture", {{"order", Document::parse(c.stored)}}}}}});
    int changes = 0;
    QObject::connect(&view.settings_copy(), &SettingsCopy::changed, [&] { ++changes; });
    capture_order_drop(view, c.kind, c.position);
    SCOPED_TRACE(::testing::Message() << c.stored << " " << c.position);
    // The count tells a drop that writes nothing from one that writes the same order again, which
    // comparing the orders could not.
    EXPECT_EQ(changes, c.written ? 1 : 0);
    if (c.written) {
      EXPECT_EQ(view.settings().clipboard.capture.order, *c.written);
    }
  }
  // Only the JSON value true counts as checked; the text "true" does not.
  EXPECT_FALSE(capture_kind_checked(Document{{"text", "true"}}, "text"));
  EXPECT_TRUE(capture_kind_checked(Document{{"text", true}}, "text"));
}

TEST(AppListRow, CountsTwoSpellingsOfOneAppOnce) {
  // Five ids that make three applications: the two Editor paths differ only in case, the two
  // tool.exe paths only in the version in their folder name, and other.exe stands alone.
  const Document image = {
      {"clipboard",
       {{"filters",
         {{"excludedAppIds",
           {"C:\\Program Files\\Editor\\Editor.exe", "c:\\program files\\editor\\EDITOR.EXE",
            "C:\\Tools\\app-1.2.0\\tool.exe", "C:\\Tools\\app-1.3.1\\tool.exe",
            "C:\\Other\\other.exe"}}}}}}};
  EXPECT_EQ(app_list_count(image, "clipboard.filters.excludedAppIds"), 3U);
  // A key that the document lacks counts as an empty list, not as an error.
  EXPECT_EQ(app_list_count(image, "shortcuts.pauseAppIds"), 0U);

  auto open = open_view();
  // The dereference relies on the path being present in the image built above.
  preferences_set_value(*open.view, "clipboard.filters.excludedAppIds",
                        *json_value_at_path(image, "clipboard.filters.excludedAppIds"));
  open.view->preferences_select_page(PreferenceTab::Capture);
  QApplication::processEvents();
  auto* button = element<ui::Button>(*open.window, QStringLiteral("source.excludedApps"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->label(), QString::fromStdString(i18n::i18n_text_count(
                                 "preferences:schema.settings.source.excludedApps.count", 3)));
  // The click reaches the dispatcher's entry, which without a core opens
  // nothing.
  sv::testing::CapturedLog log;
  QTest::mouseClick(button, Qt::LeftButton);
  // This line is what the dispatcher logs for an id it has no entry for, as the test of the action
  // buttons shows with an unknown id. Its absence proves that the id is known, even though no
  // dialog opens.
  EXPECT_FALSE(log.has_line("preferences action requested: source.excludedApps"));
  EXPECT_FALSE(ui::dialog_is_open(open.window.get()));
}

TEST(ActionButtons, OnlyTheTwoDestructiveRowsAreDangerous) {
  auto open = open_view();
  build_every_page(*open.view);
  QStringList danger;
  for (const ui::Button* button : open.window->findChildren<ui::Button*>()) {
    // Pages hold other buttons too; only those named "action-" plus a control id belong to action
    // rows.
    if (!button->objectName().startsWith(QStringLiteral("action-"))) continue;
    if (button->variant() == ui::ButtonVariant::Danger ||
        button->variant() == ui::ButtonVariant::DangerOutline) {
      danger << button->objectName();
    }
  }
  // Sorted, so that the comparison does not depend on the order in which the pages create their
  // buttons.
  danger.sort();
  EXPECT_EQ(danger, (QStringList{QStringLiteral("action-diagnostics.resetPreferences"),
                                 QStringLiteral("action-localData.clearHistory")}));
  // Without a control label a button reads "Open"; with one, its label.
  EXPECT_EQ(element<ui::Button>(*open.window, QStringLiteral("action-about.website"))->label(),
            QString::fromStdString(i18n::i18n_text("common:actions.open")));
  EXPECT_EQ(element<ui::Button>(*open.window, QStringLiteral("action-backup.export"))->label(),
            QString::fromStdString(
                i18n::i18n_text("preferences:schema.settings.backup.export.controlLabel")));

  sv::testing::CapturedLog log;
  // An id without an entry must leave a trace in the log and do nothing worse; other tests take
  // the absence of this line as proof that an entry exists.
  preferences_run_action(*open.view, "no.such.action");
  EXPECT_TRUE(log.has_line("preferences action requested: no.such.action"));
}

TEST(SettingRows, ASubRowIsIndentedAndTheFirstRowHasNoDivider) {
  auto open = open_view();
  const auto* parent =
      element<SettingRow>(*open.window, QStringLiteral("preferences-row-control.trayIcon"));
  const auto* sub =
      element<SettingRow>(*open.window, QStringLiteral("preferences-row-control.trayClick"));
  ASSERT_TRUE(parent != nullptr && sub != nullptr);
  // Asked relative to the window, so the answer does not depend on whether the window itself is on
  // screen.
  ASSERT_TRUE(sub->isVisibleTo(open.window.get()));
  // Each x is relative to the label's own row, so the difference is the indent alone: 1.25 rem,
  // rounded to whole pixels, which makes 20 where a rem is 16 pixels.
  EXPECT_EQ(sub->labels()->x() - parent->labels()->x(),
            static_cast<int>(std::lround(ui::rems(1.25F))));
  EXPECT_TRUE(element<SettingRow>(*open.window, QStringLiteral("preferences-row-control.autoStart"))
                  ->first());
  EXPECT_FALSE(parent->first());
  // A divider stands above every row but the first: one pixel of the
  // border colour at the top of the second row.
  QWidget* row = const_cast<SettingRow*>(parent);
  // The row is rendered and one pixel read in the middle of its top edge, y = 0, where the divider
  // runs. The const_cast above is there because grab() is not a const method.
  EXPECT_EQ(row->grab().toImage().pixelColor(row->width() / 2, 0),
            ui::theme_palette().border_secondary);
}

TEST(RuleLists, CustomAddStopsAtFiftyRulesAndTheButtonsReachTheDispatcher) {
  auto open = open_view();
  Preferences& view = *open.view;
  view.preferences_select_page(PreferenceTab::Capture);
  QApplication::processEvents();
  // The ids, names and patterns all carry the index, so no two rules are alike and none can be
  // taken for a duplicate.
  const auto rules = [](int count) {
    Document list = Document::array();
    for (int i = 0; i < count; ++i) {
      list.push_back({{"id", "custom-" + std::to_string(i)},
                      {"name", "Rule " + std::to_string(i)},
                      {"pattern", "x" + std::to_string(i)},
                      {"action", "snippet"}});
    }
    return Document{{"clipboard", {{"customRules", list}}}};
  };
  auto* add = element<ui::Button>(*open.window, QStringLiteral("custom-add"));
  ASSERT_NE(add, nullptr);
  // The empty text while the list is empty.
  const auto* empty = add->parentWidget()->findChild<QLabel*>();
  EXPECT_TRUE(empty->isVisibleTo(open.window.get()));
  EXPECT_EQ(empty->text(),
            QString::fromStdString(i18n::i18n_text("preferences:customRules.empty")));

  preferences_apply_patch(view, rules(49));
  // Checks that the settings took all 49 rules; if some were dropped, the limit below would be
  // tested with the wrong count.
  ASSERT_EQ(view.settings().clipboard.custom_rules().size(), 49U);
  EXPECT_TRUE(add->active());
  // With 49 rules there is room for exactly one more, so the button and every template must still
  // be usable.
  for (const auto& entry : custom_rule_template_entries(view)) {
    EXPECT_FALSE(std::get<ui::MenuItem>(entry.value).disabled);
  }
  preferences_apply_patch(view, rules(50));
  ASSERT_EQ(view.settings().clipboard.custom_rules().size(), 50U);
  EXPECT_FALSE(add->active());
  // Fetched anew after the patch, because the disabled flag is a plain value in the entry and does
  // not follow later changes.
  const auto entries = custom_rule_template_entries(view);
  ASSERT_EQ(entries.size(), kCustomRuleTemplates.size());
  const auto& last = std::get<ui::MenuItem>(entries.back().value);
  EXPECT_TRUE(last.disabled);
  EXPECT_EQ(last.id, QStringLiteral("custom-template-4"));

  // A template entry opens the rule editor.
  std::get<ui::MenuItem>(entries.front().value).action();
  QApplication::processEvents();
  EXPECT_TRUE(ui::dialog_is_open(open.window.get()));
}

}  // namespace
}  // namespace sv::app::preferences::view
