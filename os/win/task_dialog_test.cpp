// Task dialogs under Wine: the test presses a button or cancels from a second
// thread, as a person would.

#include "os/win/task_dialog.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "os/win/testing/support.h"

using namespace sv::os::win;

namespace {

const std::string kLabels[] = {"Restart", "Quit", "Send report"};

// Shows the dialog on a thread of its own and answers its dialog window
// once it is on screen.
struct ShownDialog {
  std::future<std::optional<std::size_t>> result;
  HWND window = nullptr;
};

ShownDialog show(const std::wstring& title) {
  ShownDialog shown;
  const std::string utf8(title.begin(), title.end());
  shown.result = std::async(std::launch::async, [utf8] {
    return task_dialog_show(utf8, "Skelvoran stopped several times.", kLabels);
  });
  sv::os::win::testing::wait_until(
      [&] {
        shown.window = FindWindowW(nullptr, title.c_str());
        return shown.window != nullptr;
      },
      std::chrono::seconds(20));
  return shown;
}

TEST(TaskDialog, AnswersTheIndexOfTheChosenButton) {
  ShownDialog shown = show(L"Skelvoran choose");
  ASSERT_NE(shown.window, nullptr) << "the dialog did not appear";
  PostMessageW(shown.window, WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), 0);
  ASSERT_EQ(shown.result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(shown.result.get(), std::optional<std::size_t>(1));
}

TEST(TaskDialog, ACancelledDialogAnswersNothing) {
  ShownDialog shown = show(L"Skelvoran cancel");
  ASSERT_NE(shown.window, nullptr) << "the dialog did not appear";
  // The close box.
  PostMessageW(shown.window, WM_CLOSE, 0, 0);
  ASSERT_EQ(shown.result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(shown.result.get(), std::nullopt);
}

TEST(TaskDialog, NoLabelsShowNothing) {
  EXPECT_EQ(task_dialog_show("Skelvoran", "nothing", {}), std::nullopt);
}

}  // namespace
