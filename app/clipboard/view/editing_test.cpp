// Editing requests: the target is set before the request leaves, a
// self-test's request log takes the requests instead of the panel, and a
// dialog's release ends only its own editing.

#include "app/clipboard/view/editing.h"

#include <gtest/gtest.h>

namespace sv::app::editing {
namespace {

// Puts a fresh command channel in the panel's place and keeps the receiving end, so a test can
// read back what was sent. Editing state and log slot are process-wide, hence the reset both
// before and after each test.
class EditingTest : public ::testing::Test {
 protected:
  EditingTest() {
    editing_reset_for_tests();
    auto [sender, receiver] = panel::PanelCommandChannel::create();
    panel::install_panel_sender(sender);
    receiver_ = std::move(receiver);
  }
  ~EditingTest() override {
    panel::clear_panel_sender();
    editing_reset_for_tests();
  }
  // Drains the channel: a second call returns only what was sent since the first.
  std::vector<std::string> sent() {
    std::vector<std::string> forms;
    while (auto command = receiver_.try_receive()) forms.push_back(panel::debug_form(*command));
    return forms;
  }
  panel::PanelCommandChannel::Receiver receiver_;
};

TEST_F(EditingTest, NoStateBeforeTheFirstRequest) {
  EXPECT_EQ(editing_current_state(), EditingTarget::None);
  EXPECT_EQ(editing_owner(), nullptr);
}

TEST_F(EditingTest, RequestsGoToThePanelCommandLoop) {
  editing_log_input(EditingTarget::Search, panel::EditingMode::Mouse);
  EXPECT_EQ(editing_current_state(), EditingTarget::Search);
  editing_end();
  // Ending does not reset the target: the panel clears it.
  EXPECT_EQ(editing_current_state(), EditingTarget::Search);
  EXPECT_EQ(sent(), (std::vector<std::string>{"BeginEditing(Mouse)", "EndEditing"}));
  editing_clear_target();
  EXPECT_EQ(editing_current_state(), EditingTarget::None);
}

TEST_F(EditingTest, TheRequestLogTakesTheRequestsInstead) {
  RequestLog log;
  // With the log installed the channel must stay empty, which the last check confirms.
  install_request_log(&log);
  editing_log_input(EditingTarget::Search, panel::EditingMode::Keyboard);
  ASSERT_EQ(log.requests().size(), 1u);
  EXPECT_EQ(panel::debug_form(log.requests()[0]), "BeginEditing(Keyboard)");
  EXPECT_TRUE(sent().empty());
}

// Covers both outcomes of a release: first the dialog still holds the target and EndEditing
// follows, then Note has taken it over and nothing is sent. The owner is cleared in both.
TEST_F(EditingTest, ADialogReleaseEndsOnlyTheDialogsEditing) {
  QObject dialog;
  editing_begin_dialog(&dialog);
  EXPECT_EQ(editing_owner(), &dialog);
  EXPECT_EQ(editing_current_state(), EditingTarget::Dialog);
  editing_release_dialog();
  EXPECT_EQ(editing_owner(), nullptr);
  EXPECT_EQ(sent(), (std::vector<std::string>{"BeginEditing(Keyboard)", "EndEditing"}));

  editing_begin_dialog(&dialog);
  editing_log_input(EditingTarget::Note, panel::EditingMode::Keyboard);
  // Throws away the two BeginEditing commands, so that the final check sees only what the release
  // itself sends.
  sent();
  editing_release_dialog();
  EXPECT_EQ(editing_owner(), nullptr);
  EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace sv::app::editing
