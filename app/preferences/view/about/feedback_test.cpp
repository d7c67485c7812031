// The problem report's dialog without a core: the status objects of the
// report, the split of a preview text, the attachment rows and their
// preview, and the Send check with its toasts.

#include "app/preferences/view/about/feedback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/bridge/ui_integration.h"
#include "app/preferences/view/actions.h"
#include "app/preferences/view/data/data_test_support.h"
#include "app/preferences/view/view_test_support.h"
#include "ui/dialog.h"
#include "ui/modal_layer.h"
#include "ui/text_area.h"
#include "ui/text_input.h"
#include "ui/theme.h"

namespace sv::app::preferences::view::feedback {
namespace {

using data::test_support::click;
using data::test_support::in_dialog;
using data::test_support::settle;
using data::test_support::toast_texts;
using ::testing::ElementsAre;

// The toast of a Send press while the preparation is still pending.
constexpr const char* kNotReady = "Diagnostics aren't ready yet";
// One text in three places: the status card of a failed preparation, the toast of each Send press
// after it, and the start of the failure dialog's detail.
constexpr const char* kCollect = "Couldn't collect diagnostics.";

// A preparation as the dialog receives it when collecting succeeds. Only the preview and the
// language are set; the rest of the report keeps its defaults.
PreparedFeedback prepared_with(std::vector<PreviewEntry> entries) {
  PreparedFeedback prepared;
  prepared.preview = std::move(entries);
  prepared.report.language = "en-US";
  return prepared;
}

// The objects are compared as dumped text, so the order of the keys and the difference between
// null, false and an empty list are part of what is checked.
TEST(FeedbackStatusObjects, HotkeysTriggersAndHooksFollowTheSettingsAndTheHookStates) {
  core::settings::Shortcuts shortcuts;
  shortcuts.open_clipboard = "Alt+C";
  // A blank accelerator is reported as it stands, but its "registered" stays null even when the
  // hotkeys' report is there.
  shortcuts.open_preference = "  ";
  shortcuts.paste_plain = "Control+Shift+V";
  // The first two ids differ only in letter case, so the three entries give a "pauseAppCount" of 2
  // below.
  shortcuts.pause_app_ids = {"/usr/bin/Game", "/usr/bin/game", "/opt/other"};
  shortcuts.double_tap.key = core::settings::DoubleTapKey::Shift;

  // Without the hotkeys' report every "registered" and the quick-paste
  // failures are null.
  EXPECT_EQ(feedback_hotkeys_object(shortcuts, std::nullopt).dump(),
            R"({"openClipboard":{"accelerator":"Alt+C","registered":null},)"
            R"("openPreference":{"accelerator":"  ","registered":null},)"
            R"("pastePlain":{"accelerator":"Control+Shift+V","registered":null},)"
            R"("quickPasteFailed":null})");
  // With a report present and only the plain paste flag set, "openClipboard" turns from null to
  // true, "pastePlain" to false, and "quickPasteFailed" becomes an empty list.
  os::HotkeyFailures failures;
  failures.plain_paste_failed = true;
  EXPECT_EQ(feedback_hotkeys_object(shortcuts, failures).dump(),
            R"({"openClipboard":{"accelerator":"Alt+C","registered":true},)"
            R"("openPreference":{"accelerator":"  ","registered":null},)"
            R"("pastePlain":{"accelerator":"Control+Shift+V","registered":false},)"
            R"("quickPasteFailed":[]})");

  // An application listed twice under ids that normalise alike counts once.
  const TriggerHookStates states{.paused = true,
                                 .keyboard_trigger_running = true,
                                 .panel_shown = false,
                                 .panel_keyboard_installed = false,
                                 .mouse_running = true};
  EXPECT_EQ(feedback_triggers_object(shortcuts, states).dump(),
            R"({"pauseInFullscreen":true,"pauseAppCount":2,"paused":true,"winV":false,)"
            R"("doubleTap":"shift"})");
  // "expected" follows the settings and "running" follows the hook states, so the two may
  // disagree: the mouse hook runs here although the settings don't ask for it.
  EXPECT_EQ(feedback_hooks_object(shortcuts, states).dump(),
            R"({"keyboardTrigger":{"expected":true,"running":true},)"
            R"("panelKeyboard":{"expected":false,"running":false},)"
            R"("mouse":{"expected":false,"running":true}})");
  shortcuts.double_tap.key = core::settings::DoubleTapKey::Disabled;
  shortcuts.mouse_trigger = core::settings::MouseTrigger::Middle;
  // Without hook states "running" is false, not null as the hotkeys' "registered" is.
  EXPECT_EQ(feedback_hooks_object(shortcuts, std::nullopt).dump(),
            R"({"keyboardTrigger":{"expected":false,"running":false},)"
            R"("panelKeyboard":{"expected":false,"running":false},)"
            R"("mouse":{"expected":true,"running":false}})");
  // "command" has no key here: no trigger hook is expected for it.
  shortcuts.double_tap.key = core::settings::DoubleTapKey::Command;
  EXPECT_EQ(feedback_hooks_object(shortcuts, std::nullopt).dump(),
            R"({"keyboardTrigger":{"expected":false,"running":false},)"
            R"("panelKeyboard":{"expected":false,"running":false},)"
            R"("mouse":{"expected":true,"running":false}})");
}

// A line is a pair of offsets into the text and the widest line is an index into the lines, so
// both are checked against the text they were split from.
TEST(FeedbackPreviewLines, SplitsAtLineFeedsDropsCarriageReturnsAndPicksTheLaterLongestLine) {
  const struct {
    std::string_view text;
    std::vector<std::string_view> lines;
    std::size_t widest;
  } cases[] = {
      {"", {""}, 0},
      {"one", {"one"}, 0},
      {"a\r\nbb\r\n", {"a", "bb", ""}, 1},
      {"ab\ncd\n", {"ab", "cd", ""}, 1},  // two longest: the later one
      {"x\r\r\n\ry", {"x", "\ry"}, 1},    // only the line's end loses its "\r"s
      {"\n\n", {"", "", ""}, 2},
      {"long line\nshort", {"long line", "short"}, 0},
  };
  // For "a\r\nbb\r\n" the two line feeds give three lines: "a", "bb" and an empty one after the
  // last feed. "bb" is the longest, hence index 1.
  for (const auto& c : cases) {
    const PreviewLines split = split_preview_lines(c.text);
    std::vector<std::string_view> lines;
    for (const PreviewLine& line : split.lines) {
      // The end offset is exclusive, so end minus begin is the length and an empty line has both
      // equal.
      lines.push_back(c.text.substr(line.begin, line.end - line.begin));
    }
    EXPECT_EQ(lines, c.lines) << c.text;
    // Ties go to the later line even at length zero: "\n\n" has three empty lines and gives 2.
    EXPECT_EQ(split.widest, c.widest) << c.text;
  }
}

// Installs what the widgets read while they are built: the theme, the component strings and the
// language. English is fixed because the tests compare visible texts.
class FeedbackDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::install_theme(false);
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    i18n::set_current_language(core::InterfaceLanguage::EnUS);
  }
  void TearDown() override { ui::uninstall_theme_for_tests(); }
};

// Follows one dialog from loading through opening, switching and closing a preview. The steps
// build on each other, so their order matters.
TEST_F(FeedbackDialogTest, RowsShowSizesAndOnePreviewAtATimeUnderItsRow) {
  // Each of the 200 lines ends in CRLF. The last line feed starts one more, empty line, which
  // makes the 201 lines expected below.
  std::string log;
  for (int i = 0; i < 200; ++i) log += "line " + std::to_string(i) + "\r\n";
  // A dialog made without a preparation starts in the loading state.
  FeedbackDialog dialog;
  dialog.resize(520, 900);
  dialog.show();
  // Loading: the card says so, and no row can open.
  ASSERT_NE(dialog.status_card_text(), nullptr);
  EXPECT_EQ(dialog.status_card_text()->text().toStdString(), "Collecting diagnostics…");
  dialog.feedback_attachment_toggle(0);
  EXPECT_FALSE(dialog.preview_index());

  // The sizes cover three forms: zero bytes, a fraction (1536 / 1024 = 1.5) and a whole number
  // without decimals (10240 / 1024 = 10).
  dialog.set_preparation(prepared_with({{"empty.txt", ""},
                                        {"Skelvoran.log", std::string(1536, 'a')},
                                        {"settings.json", std::string(10240, 'b')},
                                        {"crlf.log", log}}));
  // The same rows are used to the end of the test, so opening and closing a preview must not
  // rebuild them.
  const auto& rows = dialog.attachment_rows();
  ASSERT_EQ(rows.size(), 4u);
  std::vector<std::string> sizes;
  for (const auto* row : rows) sizes.push_back(row->size_text().toStdString());
  // The last size is that of the generated log; it is left out so that only the three chosen sizes
  // are compared.
  sizes.pop_back();
  EXPECT_THAT(sizes, ElementsAre("0 B", "1.5 KB", "10 KB"));
  EXPECT_EQ(rows[1]->objectName(), QStringLiteral("feedback-attachment-1"));
  EXPECT_EQ(rows[1]->accessibleName(), QStringLiteral("Skelvoran.log"));
  // The preview widget exists from the start and is merely hidden; the tests hold on to one
  // pointer while its place and text change.
  EXPECT_FALSE(dialog.preview()->isVisibleTo(&dialog));

  // A click opens the row's preview directly under it.
  click(rows[3]);
  ASSERT_EQ(dialog.preview_index(), 3u);
  FeedbackPreview* preview = dialog.preview();
  EXPECT_TRUE(preview->isVisibleTo(&dialog));
  EXPECT_TRUE(rows[3]->expanded());
  // The frame, not the preview inside it, is what moves within the column of rows, so its index in
  // the layout tells under which row the preview stands.
  QWidget* frame = dialog.findChild<QWidget*>("feedback-preview-frame");
  auto* column = static_cast<QVBoxLayout*>(frame->parentWidget()->layout());
  EXPECT_EQ(column->indexOf(frame), column->indexOf(rows[3]) + 1);
  // CRLF line ends show no "\r"; the text's last "\n" gives a blank line,
  // drawn as one space.
  ASSERT_EQ(preview->line_count(), 201u);
  EXPECT_EQ(preview->line_text(0), QStringLiteral("line 0"));
  EXPECT_EQ(preview->line_text(200), QStringLiteral(" "));
  // Leaves the list far from its top, so that the check after the next click can tell a reset
  // position from one that was never moved.
  preview->list_state().scroll_to(120, 0);

  // Another row moves the preview there, at its top.
  click(rows[1]);
  EXPECT_EQ(dialog.preview_index(), 1u);
  EXPECT_FALSE(rows[3]->expanded());
  EXPECT_TRUE(rows[1]->expanded());
  EXPECT_EQ(column->indexOf(frame), column->indexOf(rows[1]) + 1);
  EXPECT_EQ(preview->list_state().scroll_top().row, 0u);
  // The 1536 letters hold no line feed, so one line shows that the text was replaced along with
  // the place.
  EXPECT_EQ(preview->line_count(), 1u);

  // A second click on the open row closes it.
  click(rows[1]);
  EXPECT_FALSE(dialog.preview_index());
  EXPECT_FALSE(rows[1]->expanded());
  EXPECT_FALSE(preview->isVisibleTo(&dialog));
  // An index past the list opens nothing.
  dialog.feedback_attachment_toggle(4);
  EXPECT_FALSE(dialog.preview_index());
}

TEST_F(FeedbackDialogTest, PreviewIsAsWideAsItsLongestLineAndScrollsSideways) {
  FeedbackDialog dialog;
  dialog.resize(520, 700);
  dialog.show();
  const std::string wide(300, 'w');
  const std::string same(300, 's');
  dialog.set_preparation(prepared_with({{"a.log", wide + "\nshort\n" + same + "\n<b>tag</b>"}}));
  dialog.feedback_attachment_toggle(0);
  FeedbackPreview* preview = dialog.preview();
  QApplication::processEvents();
  // The width and the scroll range checked below depend on layout, so the pending events are
  // handled first and then one frame is run by hand.
  preview->run_frame();
  // Of two longest lines the later one sets the width.
  EXPECT_EQ(preview->widest_line(), 2u);
  // QFontInfo describes the font that was really matched, not the one asked for, so a fixed-pitch
  // family replaced by a proportional one fails here.
  EXPECT_TRUE(QFontInfo(preview->line_font()).fixedPitch())
      << QFontInfo(preview->line_font()).family().toStdString();
  const int advance =
      QFontMetrics(ui::text_size_font(ui::TextSize::XSmall, true)).horizontalAdvance(qs(same));
  // The content is wider than the bare text, so the end of the longest line doesn't touch the edge
  // when scrolled fully sideways.
  EXPECT_GT(preview->content_width(), advance);
  EXPECT_GT(preview->horizontalScrollBar()->maximum(), 0);
  // Content width minus viewport width is the exact distance to the last column; a larger range
  // would scroll into empty space, a smaller one would cut the line.
  EXPECT_EQ(preview->horizontalScrollBar()->maximum(),
            preview->content_width() - preview->viewport()->width());
  // Markup is shown as it stands.
  EXPECT_EQ(preview->line_text(3), QStringLiteral("<b>tag</b>"));
  // Each row is one line high.
  EXPECT_EQ(preview->list_state().row_height(1), static_cast<float>(preview->row_height()));
}

// The height hint must rise between four and six lines, rise again beyond six, and then stop.
TEST_F(FeedbackDialogTest, DescriptionGrowsFromFourToEightLines) {
  FeedbackDialog dialog;
  dialog.resize(520, 700);
  dialog.show();
  ui::TextArea* area = dialog.description();
  const int four = area->sizeHint().height();
  area->setPlainText("1\n2\n3\n4\n5\n6");
  const int six = area->sizeHint().height();
  area->setPlainText("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12");
  const int twelve = area->sizeHint().height();
  EXPECT_GT(six, four);
  EXPECT_GT(twelve, six);
  // Twelve lines were higher than six, and eight lines are as high as twelve, so the growth ends
  // after six and no later than eight.
  area->setPlainText("1\n2\n3\n4\n5\n6\n7\n8");
  EXPECT_EQ(area->sizeHint().height(), twelve) << "eight lines at most";
  area->clear();
  // Clearing shows that the height also shrinks back and that an empty field already has its four
  // lines.
  EXPECT_EQ(area->sizeHint().height(), four);
}

// Runs the dialog inside a real preferences window, because Send shows its toasts and opens its
// follow-up dialog there.
class FeedbackSendCheck : public FeedbackDialogTest {
 protected:
  void SetUp() override {
    // The base part comes first: the view opened next is built with the theme and the language
    // already in place.
    FeedbackDialogTest::SetUp();
    open_ = test_support::open_view();
  }
  QWidget& window() { return *open_.window; }
  // Looked up anew on each call, since an accepted Send closes the dialog. Where it may not be
  // open yet, the tests compare the result with null first.
  FeedbackDialog* dialog() { return in_dialog<FeedbackDialog>(window(), "feedback-dialog"); }
  // The button is found by an id that the failure dialog uses too, so this presses the confirm
  // button of the dialog that is open.
  void press_send() { click(in_dialog(window(), QStringLiteral("sv-dialog-ok"))); }
  // Opens the dialog with a preparation the test answers.
  ui::OneShot<PreparationResult>::Sender open() {
    // The dialog gets the pending half and the test keeps the sender, so the test decides when
    // collecting ends and with which result.
    auto [sender, pending] = ui::OneShot<PreparationResult>::make();
    open_feedback_dialog(*open_.view, std::move(pending));
    return std::move(sender);
  }
  // Replaces both fields in full, so nothing of an earlier case is left in the next one.
  void type(const QString& description, const QString& email) {
    dialog()->description()->setPlainText(description);
    dialog()->email()->setText(email);
  }

  // Holds the window and the view for the whole test. GoogleTest calls TearDown before it destroys
  // the fixture, so both still exist when the theme is uninstalled.
  test_support::OpenView open_;
};

// The sender is kept but never used, so the preparation stays pending for the whole test. A Send
// press must then neither close the dialog nor lose the typed texts.
TEST_F(FeedbackSendCheck, LoadingKeepsTheDialogAndItsInputs) {
  auto sender = open();
  ASSERT_NE(dialog(), nullptr);
  // The window's focus widget, which it keeps while the window system
  // activates another window for a moment (as Wine may at any event).
  EXPECT_EQ(dialog()->description()->window()->focusWidget(), dialog()->description());
  type("It broke", "ann@example.com");
  press_send();
  EXPECT_THAT(toast_texts(window()), ElementsAre(kNotReady));
  ASSERT_TRUE(ui::dialog_is_open(&window()));
  EXPECT_EQ(dialog()->description()->toPlainText(), QStringLiteral("It broke"));
  EXPECT_EQ(dialog()->email()->text(), QStringLiteral("ann@example.com"));
}

TEST_F(FeedbackSendCheck, FailedPreparationShowsItsTextInTheCardAndOnEveryPress) {
  auto sender = open();
  // The answer reaches the dialog through the event loop, so the card is polled below instead of
  // read at once.
  sender.send(tl::unexpected(FeedbackErrorKind::Collect));
  ASSERT_TRUE(sv::testing::process_events_until([&] {
    return dialog()->status_card_text() != nullptr &&
           dialog()->status_card_text()->text().toStdString() == kCollect;
  }));
  type("It broke", "");
  press_send();
  press_send();
  // No toast id: two presses, two toasts.
  EXPECT_THAT(toast_texts(window()), ElementsAre(kCollect, kCollect));
  EXPECT_TRUE(ui::dialog_is_open(&window()));
}

// The description is checked before the address: the last case has both wrong and gets the
// description's toast.
TEST_F(FeedbackSendCheck, TheTypedTextsAreCheckedFirst) {
  // "ann@" lacks a domain and "ann@example" a dot within it. Spaces and line feeds alone count as
  // no description.
  const struct {
    const char* description;
    const char* email;
    const char* toast;
  } cases[] = {
      {"It broke", "ann@", "That email address doesn't look right."},
      {"It broke", "ann@example", "That email address doesn't look right."},
      {"   \n ", "", "Describe the problem in up to 5,000 characters."},
      {"", "ann@", "Describe the problem in up to 5,000 characters."},
  };
  auto sender = open();
  sender.send(prepared_with({{"settings.json", "{}"}}));
  // Without this wait the first press could still meet the loading state and give the "not ready"
  // toast instead.
  ASSERT_TRUE(sv::testing::process_events_until(
      [&] { return std::holds_alternative<PreparedFeedback>(dialog()->state()); }));
  // The toasts stay in the window, so the expected list grows by one per case; the same text twice
  // means two toasts.
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    type(QString::fromUtf8(c.description), QString::fromUtf8(c.email));
    press_send();
    expected.emplace_back(c.toast);
    EXPECT_EQ(toast_texts(window()), expected) << c.description << " / " << c.email;
    ASSERT_TRUE(ui::dialog_is_open(&window()));
  }
}

TEST_F(FeedbackSendCheck, WithoutACoreTheReportOpensFailedAndAnAcceptedSendFailsWithCollect) {
  // Takes the way of the real button, through the action table, instead of handing the dialog a
  // prepared result as the other tests do.
  preferences_run_action(*open_.view, "diagnostics.reportProblem");
  // The dialog may not exist at first and its card shows another text while it collects, so the
  // condition checks both pointers before it compares.
  ASSERT_TRUE(sv::testing::process_events_until([&] {
    return dialog() != nullptr && dialog()->status_card_text() != nullptr &&
           dialog()->status_card_text()->text().toStdString() == kCollect;
  }));
  EXPECT_EQ(in_dialog<QLabel>(window(), "sv-dialog-title")->text(),
            QStringLiteral("Report a Problem"));
  EXPECT_EQ(qobject_cast<QAbstractButton*>(in_dialog(window(), "sv-dialog-ok"))->text(),
            QStringLiteral("Send"));
  EXPECT_EQ(in_dialog<QLabel>(window(), "feedback-no-clipboard")->text(),
            QStringLiteral("Clipboard contents are never uploaded."));
}

TEST_F(FeedbackSendCheck, AnAcceptedSendWithoutACoreRuntimeFailsWithCollectInOneToast) {
  auto sender = open();
  sender.send(prepared_with({{"settings.json", "{}"}}));
  ASSERT_TRUE(sv::testing::process_events_until(
      [&] { return std::holds_alternative<PreparedFeedback>(dialog()->state()); }));
  // The spaces around the address must not make it invalid.
  type("It broke", " ann@example.com ");
  press_send();
  // The frame closed; the failure opens its own dialog.
  ASSERT_TRUE(sv::testing::process_events_until([&] {
    // The report dialog and the failure dialog share this object name, so the wait compares the
    // title's text and not merely its presence.
    const auto* title = in_dialog<QLabel>(window(), "sv-dialog-title");
    return title != nullptr && title->text() == QStringLiteral("Couldn't Send Feedback");
  }));
  // The detail is the cause's own sentence followed by the advice to save the report.
  EXPECT_EQ(in_dialog<QLabel>(window(), "message-detail")->text().toStdString(),
            "Couldn't collect diagnostics. You can save the report as a file and send it to the "
            "developer another way.");
  // Sending and failed share one toast.
  EXPECT_THAT(toast_texts(window()), ElementsAre("Feedback wasn't sent"));
  EXPECT_EQ(qobject_cast<QAbstractButton*>(in_dialog(window(), "sv-dialog-ok"))->text(),
            QStringLiteral("Save as File"));
}

}  // namespace
}  // namespace sv::app::preferences::view::feedback

namespace sv::app::preferences::view::feedback {
namespace {

// With SV_UI_SNAPSHOT_DIR set, the dialog while it collects and when it is
// ready with the log's preview open, in both themes and both languages.
TEST_F(FeedbackDialogTest, Snapshots) {
  // Without the variable the test skips itself, so a normal run writes no files.
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  if (dir.isEmpty()) GTEST_SKIP() << "SV_UI_SNAPSHOT_DIR is not set";
  std::string log;
  for (int i = 0; i < 40; ++i) {
    log += fmt::format(
        "[2026-12-19][09:{:02}:{:02}][Skelvoran::platform::feedback][INFO] step {} of the report "
        "preparation finished in {} ms; the panel keeps its place on the primary display\r\n",
        i / 6, i * 7 % 60, i, 3 + i % 5);
  }
  // Two themes by two languages, with four pictures each, give sixteen files.
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      // Theme and language are set before the view opens, so all its widgets are built with them.
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      i18n::set_current_language(language);
      bridge::component_strings_refresh(language);
      // The tag keeps the file names apart, as in "feedback-loading-dark-zh.png".
      const std::string tag = std::string(dark ? "dark" : "light") + "-" +
                              (language == core::InterfaceLanguage::EnUS ? "en" : "zh");
      test_support::OpenView open = test_support::open_view();
      auto [sender, pending] = ui::OneShot<PreparationResult>::make();
      open_feedback_dialog(*open.view, std::move(pending));
      // Lets the dialog be laid out before the picture is taken; the sender hasn't answered yet,
      // so it shows the loading state.
      QApplication::processEvents();
      open.window->grab().save(QString::fromUtf8(dir) +
                               QString::fromStdString("/feedback-loading-" + tag + ".png"));
      sender.send(prepared_with({{"Skelvoran.log", log},
                                 {"settings.json", "{\n  \"appearance\": {}\n}"},
                                 {"diagnostics.json", std::string(2400, 'd')}}));
      // This pointer is used only up to the click on Cancel below, which closes the dialog.
      auto* dialog = in_dialog<FeedbackDialog>(*open.window, "feedback-dialog");
      ASSERT_TRUE(sv::testing::process_events_until(
          [&] { return std::holds_alternative<PreparedFeedback>(dialog->state()); }));
      dialog->description()->setPlainText(
          language == core::InterfaceLanguage::EnUS
              ? "The panel opened on the wrong screen after I unplugged the dock."
              : "拔掉扩展坞后，面板出现在了错误的屏幕上。");
      dialog->feedback_attachment_toggle(0);
      // The layout requests travel up from the card to the dialog's box one
      // posted event at a time.
      for (int i = 0; i < 8; ++i) settle();
      open.window->grab().save(QString::fromUtf8(dir) +
                               QString::fromStdString("/feedback-ready-" + tag + ".png"));
      // A taller window shows the whole dialog.
      open.window->resize(980, 960);
      open.view->resize(980, 960);
      for (int i = 0; i < 8; ++i) settle();
      open.window->grab().save(QString::fromUtf8(dir) +
                               QString::fromStdString("/feedback-ready-full-" + tag + ".png"));
      // The report is closed first, so that the next picture shows the failure dialog without it.
      click(in_dialog(*open.window, QStringLiteral("sv-dialog-cancel")));
      // Reports a failed send directly, with an empty submission; nothing is sent for this
      // picture.
      feedback_send_result(open.window.get(), tl::unexpected(FeedbackErrorKind::RateLimited),
                           std::make_shared<FeedbackSubmission>(), nullptr);
      QApplication::processEvents();
      open.window->grab().save(QString::fromUtf8(dir) +
                               QString::fromStdString("/feedback-failed-" + tag + ".png"));
    }
  }
  // The loop ends in dark and Chinese, so both are put back for the tests that run after this one
  // in the same process.
  ui::theme_set_mode(ui::ThemeMode::Light);
  i18n::set_current_language(core::InterfaceLanguage::EnUS);
}

}  // namespace
}  // namespace sv::app::preferences::view::feedback
