/*
 * Runs the notice with fake hooks that record what is shown and opened, and answers with a
 * prepared choice, so no real window or file manager is needed. The first test goes through the
 * choices, a failing open and the self-test run; the second checks the texts in another language.
 * Both must process Qt events after the call, since the notice is only queued by it. The current
 * language is shared by the tests, so each sets it first.
 */
#include "app/platform/gave_up_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <vector>

#include "app/i18n/i18n.h"
#include "testing/captured_log.h"

namespace sv::app::platform {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Each case answers the dialog with a choice and checks what was opened and
// logged.
TEST(GaveUpDialog, TheChoiceOpensTheLogFolderOrNothing) {
  struct Case {
    const char* name;
    std::optional<std::size_t> chosen;
    bool selftest;
    bool open_fails;
    std::vector<std::string> opened;
    const char* logged;  // a line that must be in the log, if any
  };
  // In the failing case the folder still counts as opened, because the fake records the path
  // before it returns the error. The self-test case with choice 0 expects no folder: that run ends
  // after its log line.
  const Case cases[] = {
      {"open logs", 0, false, false, {"/data/logs"}, nullptr},
      {"got it", 1, false, false, {}, nullptr},
      {"closed", std::nullopt, false, false, {}, nullptr},
      {"open fails",
       0,
       false,
       true,
       {"/data/logs"},
       "crash log directory could not be opened: no file manager"},
      {"self-test closed",
       std::nullopt,
       true,
       false,
       {},
       "crash notice self-test result: None; log path: /data/logs"},
      {"self-test open logs",
       0,
       true,
       false,
       {},
       "crash notice self-test result: Some(0); log path: /data/logs"},
  };
  i18n::set_current_language(core::InterfaceLanguage::EnUS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A capture made anew for each case keeps a line logged by an earlier one from meeting this
    // case's expectation.
    sv::testing::CapturedLog log;
    std::vector<std::string> shown;
    std::vector<std::string> opened;
    // The timer is bound to this object, so it must live until the events are processed.
    QObject context;
    gave_up_dialog("/data/logs",
                   {.show =
                        [&](const std::string& title, const std::string& content,
                            std::span<const std::string> labels) {
                          // Title and content come first and the labels after them, which gives
                          // the four strings compared below in one go.
                          shown = {title, content};
                          shown.insert(shown.end(), labels.begin(), labels.end());
                          return c.chosen;
                        },
                    .open_folder = [&](const std::filesystem::path& dir) -> Result<void> {
                      opened.push_back(dir.string());
                      if (c.open_fails) return fail("no file manager");
                      return {};
                    },
                    .selftest = c.selftest},
                   &context);
    // Shown once the start is over, from the UI loop.
    EXPECT_THAT(shown, IsEmpty());
    // One pass is enough, as a timer of zero is due at once.
    QCoreApplication::processEvents();
    EXPECT_THAT(shown, ElementsAre("Automatic restart paused",
                                   "Skelvoran exited unexpectedly several times and automatic "
                                   "restart has been paused.",
                                   "Open log folder", "Got it"));
    // The whole list is compared, so an empty expectation also proves that nothing was opened.
    EXPECT_EQ(opened, c.opened);
    if (c.logged != nullptr) {
      EXPECT_THAT(log.lines(), Contains(HasSubstr(c.logged)));
    }
  }
}

TEST(GaveUpDialog, SpeaksTheCurrentLanguage) {
  i18n::set_current_language(core::InterfaceLanguage::ZhCN);
  std::vector<std::string> shown;
  QObject context;
  gave_up_dialog(
      "/data/logs",
      {.show =
           [&](const std::string& title, const std::string&, std::span<const std::string> labels) {
             // The strings are copied because the labels are only a view, gone once the queued
             // call has ended.
             shown = {title, labels[0], labels[1]};
             // Answering as a closed notice does means the empty open hook is not reached.
             return std::optional<std::size_t>();
           },
       .open_folder = {},
       .selftest = false},
      &context);
  QCoreApplication::processEvents();
  EXPECT_THAT(shown, ElementsAre("已暂停自动重启", "打开日志目录", "知道了"));
  // Puts English back for tests that run later in this process.
  i18n::set_current_language(core::InterfaceLanguage::EnUS);
}

}  // namespace
}  // namespace sv::app::platform
