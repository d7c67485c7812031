// The keyboard sheet of the clipboard window: the key caps of each action,
// its rows in their order, its height within the window, and its dialog.
// With SV_UI_SNAPSHOT_DIR set the sheet is written there in both themes and
// languages.

#include "app/clipboard/keys/shortcut_sheet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>

#include "app/bridge/ui_integration.h"
#include "core/settings/panel_keys.h"
#include "testing/widget_test.h"
#include "ui/kbd.h"
#include "ui/overlay.h"
#include "ui/scroll_area.h"
#include "ui/theme.h"

namespace sv::app::clipboard {
namespace {

using A = PanelShortcutAction;

// The library's texts and clock come from the application.
class ShortcutSheet : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, not before each one.
  static void SetUpTestSuite() { bridge::install_ui_integration(); }
};

// A separator is written as "|" so that it cannot be confused with a key cap that reads "/".
std::vector<std::string> shown(const std::vector<ShortcutPart>& parts) {
  std::vector<std::string> texts;
  for (const ShortcutPart& part : parts) texts.push_back(part.separator ? "|" : part.text);
  return texts;
}

TEST_F(ShortcutSheet, EachActionShowsTheKeyCapsOfItsStrokes) {
  struct Case {
    A action;
    std::map<std::string, std::string> panel;
    std::vector<std::string> caps;
  };
  // Navigate and SwitchCustomGroup are fixed, so both of their strokes appear; the second group
  // stroke adds two caps, Shift and Tab. DeleteSelected has three default strokes but shows one.
  // The empty selectAll yields no caps at all.
  const Case cases[] = {
      {A::Navigate, {}, {"\u2191", "|", "\u2193"}},
      {A::SwitchCustomGroup, {}, {"Tab", "|", "Shift", "Tab"}},
      {A::PasteNth, {}, {"Ctrl", "1-0"}},
      {A::PasteNth, {{"pasteNth", "secondary-shift"}}, {"Ctrl", "Shift", "1-0"}},
      // The first stroke stands for the others.
      {A::DeleteSelected, {}, {"Del"}},
      {A::CopySelected, {{"copySelected", "secondary-shift-c"}}, {"Ctrl", "Shift", "C"}},
      {A::OpenPreference, {}, {"Ctrl", ","}},
      {A::SelectAll, {{"selectAll", ""}}, {}},
  };
  for (const Case& c : cases) {
    // The strokes come from the same lookup the sheet uses, so a default changed in the settings
    // shows up here as well.
    EXPECT_EQ(shown(panel_shortcut_parts(c.action,
                                         core::settings::panel_action_strokes(c.panel, c.action))),
              c.caps)
        << core::settings::panel_shortcut_action_key(c.action);
  }
}

TEST_F(ShortcutSheet, TheListStaysBetween160PxAnd30Rem) {
  ui::install_theme(false);
  struct Case {
    int viewport;
    int limit;
  };
  // Rounded the same way as in the sheet, so the two agree to the pixel at any rem size.
  const int rem30 = static_cast<int>(std::lround(ui::rems(30.0F)));
  // The values around 360 px are the edge: 159 and 160 both give 160, and 161 is the first height
  // to pass through unchanged.
  const Case cases[] = {{200, 160}, {359, 160},   {360, 160},   {361, 161},
                        {500, 300}, {680, rem30}, {2000, rem30}};
  for (const Case& c : cases)
    EXPECT_EQ(shortcut_sheet_max_height(c.viewport), c.limit) << c.viewport;

  // A low window scrolls the rows in 160 px; a tall one stops at 30 rem.
  const auto settings = core::settings::settings_default();
  // 300 less 200 leaves 100, below the minimum. The result is 160 only because the rows together
  // are higher than that, which is checked below.
  EXPECT_EQ(shortcut_sheet_body(settings, 300)->height(), 160);
  const auto tall = shortcut_sheet_body(settings, 2000);
  // The body is handed out as a QWidget, but the object is a ScrollArea, so the static cast holds.
  const int rows = static_cast<ui::ScrollArea*>(tall.get())->content()->sizeHint().height();
  EXPECT_GT(rows, 160);
  // Which bound applies depends on the height of the rows, hence the minimum of the two instead of
  // one number.
  EXPECT_EQ(tall->height(), std::min(rem30, rows));
  EXPECT_LE(tall->height(), rem30);
}

TEST_F(ShortcutSheet, ListsEveryActionInTheSheetsOrderWithTheKeysInForce) {
  // Set before the sheet is built, because labels are translated when their row is created.
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  auto settings = core::settings::settings_default();
  // One key is changed and one removed; actions without an entry keep their defaults.
  settings.shortcuts.panel = {{"focusSearch", "secondary-j"}, {"pinWindow", ""}};
  const auto body = shortcut_sheet_body(settings, 700);
  EXPECT_EQ(body->objectName(), QStringLiteral("clipboard-shortcuts"));
  auto* list = static_cast<ui::ScrollArea*>(body.get());
  // Stops here on a wrong count, as itemAt returns null beyond the end and the loop would read
  // through it.
  ASSERT_EQ(list->content_layout()->count(), 24);
  for (std::size_t i = 0; i < kShortcutSheetOrder.size(); ++i) {
    QWidget* row = list->content_layout()->itemAt(static_cast<int>(i))->widget();
    EXPECT_EQ(row->objectName().toStdString(),
              "clipboard-shortcut-" +
                  std::string(core::settings::panel_shortcut_action_key(kShortcutSheetOrder[i])));
    // The row creates its label before anything else, so the first QLabel found is the action's
    // name.
    EXPECT_EQ(row->findChild<QLabel*>()->text().toStdString(),
              panel_action_label(kShortcutSheetOrder[i]));
  }
  // Searches the whole sheet and keeps the caps whose parent is the wanted row. This works because
  // caps are parented to the row itself, not to a widget between them.
  const auto caps = [&](const char* id) {
    QStringList texts;
    for (const ui::Kbd* kbd : body->findChildren<ui::Kbd*>()) {
      if (kbd->parentWidget()->objectName() == QLatin1String(id)) texts << kbd->key();
    }
    return texts;
  };
  EXPECT_EQ(caps("clipboard-shortcut-pasteSelected"), QStringList{QStringLiteral("Enter")});
  EXPECT_EQ(caps("clipboard-shortcut-focusSearch"),
            (QStringList{QStringLiteral("Ctrl"), QStringLiteral("J")}));
  EXPECT_TRUE(caps("clipboard-shortcut-pinWindow").isEmpty());
  const auto labels = body->findChild<QWidget*>(QStringLiteral("clipboard-shortcut-pinWindow"))
                          ->findChildren<QLabel*>();
  // The action's name and the notice that stands in place of the keys. The count also guards the
  // back() below.
  ASSERT_EQ(labels.size(), 2);
  EXPECT_EQ(labels.back()->text(), QStringLiteral("Not set"));
}

// A window the size of the panel with the sheet open on it.
std::unique_ptr<QWidget> window_with_sheet() {
  auto window = std::make_unique<QWidget>();
  window->resize(420, 640);
  // Comes before the sheet is opened, since the dialog is shown on this window.
  ui::Overlays::install(window.get());
  window->show();
  open_shortcut_sheet(window.get(), core::settings::settings_default());
  // Lets pending layout and paint events run, so callers see the dialog in its final place.
  QApplication::processEvents();
  return window;
}

TEST_F(ShortcutSheet, OpensAsADialogWithOnlyOk) {
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  ui::install_theme(false);
  const auto opened = window_with_sheet();
  QWidget& window = *opened;
  auto* title = window.findChild<QLabel*>(QStringLiteral("sv-dialog-title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("Keyboard shortcuts"));
  EXPECT_NE(window.findChild<QWidget*>(QStringLiteral("clipboard-shortcuts")), nullptr);
  auto* cancel = window.findChild<QWidget*>(QStringLiteral("sv-dialog-cancel"));
  // Accepts both forms: a cancel button that was never made and one that exists but is hidden.
  EXPECT_TRUE(cancel == nullptr || !cancel->isVisible());
  auto* ok = window.findChild<QAbstractButton*>(QStringLiteral("sv-dialog-ok"));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), QStringLiteral("OK"));
  QTest::mouseClick(ok, Qt::LeftButton);
  // The list can still be found right after the click, so closing hides it first and a deletion,
  // if there is one, comes later.
  EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("clipboard-shortcuts"))->isVisible());
}

TEST_F(ShortcutSheet, Snapshots) {
  // Without the variable the sheet is still rendered and checked in all four combinations; just
  // the writing is skipped.
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  ui::install_theme(false);
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      bridge::component_strings_refresh(language);
      // The temporary window lives until the end of this statement, so it is grabbed while it
      // exists, and the image does not depend on it afterwards.
      const QImage image = window_with_sheet()->grab().toImage();
      EXPECT_FALSE(image.isNull());
      if (!dir.isEmpty()) {
        // Creates the folder with any missing parents; save() would fail without it.
        QDir().mkpath(QString::fromUtf8(dir));
        image.save(QString::fromUtf8(dir) + "/shortcut-sheet-" + (dark ? "dark" : "light") + "-" +
                   (language == core::InterfaceLanguage::EnUS ? "en" : "zh") + ".png");
      }
    }
  }
  // Theme and language are global, so they are set back to light and English for the tests that
  // run later in the same process.
  ui::theme_set_mode(ui::ThemeMode::Light);
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

}  // namespace
}  // namespace sv::app::clipboard
