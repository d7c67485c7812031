// The pin and the native dialogs that hold the panel open: what the panel
// window is told after each hold, release and pin change, a failing dialog,
// a dialog that goes away unanswered and a caller that is gone.

#include "app/clipboard/view/panel_pin.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/clipboard/view/editing.h"
#include "testing/captured_log.h"
#include "testing/widget_test.h"

namespace sv::app::clipboard {
namespace {

// Dialogs that wait until the test answers them, oldest first.
class HeldDialogs final : public NativeFileDialogs {
 public:
  void open(const OpenDialogOptions& options, ui::OneShot<OpenAnswer>::Sender answer) override {
    titles.push_back(options.title);
    opens.push_back(std::move(answer));
  }
  void save(const QString& directory, const QString& suggested_name,
            ui::OneShot<SaveAnswer>::Sender answer) override {
    // Joins both arguments, so that a test compares them in one go: /tmp and backup.zip give
    // /tmp/backup.zip.
    titles.push_back(directory + QLatin1Char('/') + suggested_name);
    saves.push_back(std::move(answer));
  }
  std::vector<QString> titles;
  std::deque<ui::OneShot<OpenAnswer>::Sender> opens;
  std::deque<ui::OneShot<SaveAnswer>::Sender> saves;
};

// Gives each test a fresh pin and editing state, a log of what the panel window is asked, and
// dialogs that answer on demand.
class PinTest : public ::testing::Test {
 protected:
  // The resets come first, since both states are global to the process and an earlier test may
  // have changed them.
  PinTest() {
    pin_reset_for_tests();
    editing::editing_reset_for_tests();
    editing::install_request_log(&log_);
    install_native_file_dialogs(&dialogs_);
  }
  ~PinTest() override {
    // dialogs_ is destroyed right after this body, so the global pointer to it has to go here.
    install_native_file_dialogs(nullptr);
    editing::editing_reset_for_tests();
    pin_reset_for_tests();
  }
  // The hide-on-outside-click values sent to the panel window so far.
  [[nodiscard]] const std::vector<bool>& sent() const { return log_.hide_on_outside_click(); }
  // Lets the queued answers arrive.
  static void settle() {
    // The condition is never true, so events are processed until the limit runs out, and a surplus
    // answer would have time to show up too.
    testing::process_events_until([] { return false; }, 50);
  }

  editing::RequestLog log_;
  HeldDialogs dialogs_;
};

// Proves that holds are counted and not just flagged: the count goes 2, 1, 0, and only the last
// step lets an outside click hide the panel.
TEST_F(PinTest, TwoDialogsHoldThePanelUntilTheSecondCloses) {
  std::vector<std::optional<std::vector<std::filesystem::path>>> opened;
  std::vector<std::optional<std::filesystem::path>> saved;
  QObject caller;
  pin_open_file_dialog({.title = QStringLiteral("Import")}, &caller,
                       [&](auto paths) { opened.push_back(std::move(paths)); });
  pin_save_file_dialog(QStringLiteral("/tmp"), QStringLiteral("backup.zip"), &caller,
                       [&](auto path) { saved.push_back(std::move(path)); });
  EXPECT_EQ(dialogs_.titles,
            (std::vector<QString>{QStringLiteral("Import"), QStringLiteral("/tmp/backup.zip")}));
  // One false for each hold: the second repeats the value, as the sync does not compare with the
  // last one.
  EXPECT_EQ(sent(), (std::vector<bool>{false, false}));
  EXPECT_EQ(pin_state().dialog_holds, 2u);

  dialogs_.opens.front().send(OpenAnswer(std::vector<std::filesystem::path>{"/tmp/a.svg"}));
  settle();
  EXPECT_EQ(sent().back(), false) << "the save dialog still holds the panel";
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], (std::vector<std::filesystem::path>{"/tmp/a.svg"}));

  dialogs_.saves.front().send(SaveAnswer(std::nullopt));  // cancelled
  settle();
  EXPECT_EQ(sent(), (std::vector<bool>{false, false, false, true}));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], std::nullopt);
  EXPECT_EQ(pin_state().dialog_holds, 0u);
}

TEST_F(PinTest, APinnedPanelStaysHeldAfterItsDialogCloses) {
  pin_set_pinned(true);
  pin_sync_window();
  // Neither a context nor a callback: the hold is taken and given up all the same.
  pin_save_file_dialog(QStringLiteral("/tmp"), QStringLiteral("export.txt"), nullptr, {});
  dialogs_.saves.front().send(SaveAnswer(std::filesystem::path("/tmp/export.txt")));
  settle();
  // One value each from the explicit sync, the hold and the release; the last would be true
  // without the pin.
  EXPECT_EQ(sent(), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(pin_is_pinned());
}

TEST_F(PinTest, AFailingOrVanishedDialogCountsAsCancelledAndReleases) {
  sv::testing::CapturedLog captured;
  int answers = 0;
  // Starts as an empty list, not as nothing, so finding nullopt later proves that the callback
  // wrote it.
  std::optional<std::vector<std::filesystem::path>> last{std::vector<std::filesystem::path>{}};
  QObject caller;
  pin_open_file_dialog({}, &caller, [&](auto paths) {
    ++answers;
    last = std::move(paths);
  });
  dialogs_.opens.front().send(OpenAnswer(sv::fail("the portal is not running")));
  settle();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(last, std::nullopt);
  EXPECT_EQ(captured.lines(),
            (std::vector<std::string>{"WARN Skelvoran::clipboard::view::pin open dialog failed: "
                                      "the portal is not running"}));
  EXPECT_EQ(sent().back(), true);

  // A dialog that goes away without answering.
  pin_save_file_dialog({}, {}, &caller, [&](auto) { ++answers; });
  // Destroys the sender unsent, which reaches finish_dialog as an empty outer optional.
  dialogs_.saves.clear();
  settle();
  EXPECT_EQ(answers, 2);
  EXPECT_EQ(pin_state().dialog_holds, 0u);
  EXPECT_EQ(sent().back(), true);
}

TEST_F(PinTest, TheHoldGoesEvenWhenTheCallerIsGone) {
  bool called = false;
  {
    QObject caller;
    pin_open_file_dialog({}, &caller, [&](auto) { called = true; });
  }
  // The caller died at the end of the block above, so the handler's QPointer is null when this
  // answer arrives, and only the release remains to be done.
  dialogs_.opens.front().send(OpenAnswer(std::nullopt));
  settle();
  EXPECT_FALSE(called);
  EXPECT_EQ(pin_state().dialog_holds, 0u);
  EXPECT_EQ(sent().back(), true);
}

TEST_F(PinTest, AReleaseWithoutAHoldStaysAtZero) {
  EXPECT_FALSE(pin_is_pinned());
  pin_release();
  EXPECT_EQ(pin_state().dialog_holds, 0u);
  pin_hold();
  EXPECT_EQ(pin_state().dialog_holds, 1u);
  // The release at 0 leaves the count alone but still syncs, which gives the true; the hold gives
  // the false.
  EXPECT_EQ(sent(), (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace sv::app::clipboard
