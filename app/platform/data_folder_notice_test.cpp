/*
 * Checks the notice's wording in two languages, for portable and installed copies, without showing
 * the dialog.
 */
#include "app/platform/data_folder_notice.h"

#include <gtest/gtest.h>

#include "app/i18n/i18n.h"

namespace sv::app::platform {
namespace {

TEST(DataFolderNotice, NamesTheFolderAndReasonAndWhatToDoInEachLanguage) {
  const std::filesystem::path folder = "/media/stick/Skelvoran/data/dev";
  // Two levels, as in a real failure: the system's reason inside, a context that repeats the
  // folder outside.
  const Error error =
      Error("Permission denied").context("failed to create bootstrap dir at " + folder.string());
  struct Case {
    core::InterfaceLanguage language;
    bool portable;
    const char* title;
    const char* advice;
  };
  const Case cases[] = {
      {core::InterfaceLanguage::EnUS, true, "Skelvoran cannot save its data",
       "Move the Skelvoran folder"},
      {core::InterfaceLanguage::EnUS, false, "Skelvoran cannot save its data",
       "Make sure that your account can save files there"},
      {core::InterfaceLanguage::ZhCN, true, "Skelvoran 无法保存数据", "请将 Skelvoran 文件夹移到"},
      {core::InterfaceLanguage::ZhCN, false, "Skelvoran 无法保存数据", "请确认当前账户"},
  };
  for (const Case& c : cases) {
    i18n::set_current_language(c.language);
    const DataFolderNotice notice = data_folder_notice(folder, error, c.portable);
    EXPECT_EQ(notice.title, c.title);
    // The newline in the search text requires the folder to end its line.
    EXPECT_NE(notice.body.find(folder.string() + "\n"), std::string::npos) << notice.body;
    EXPECT_NE(notice.body.find("Permission denied"), std::string::npos) << notice.body;
    // The word occurs only in the outer context, so finding it would mean that more than the
    // innermost message was shown.
    EXPECT_EQ(notice.body.find("bootstrap"), std::string::npos) << notice.body;
    EXPECT_NE(notice.body.find(c.advice), std::string::npos) << notice.body;
  }
  // The language outlives this test; setting it here keeps later tests independent of the table's
  // last row.
  i18n::set_current_language(core::InterfaceLanguage::ZhCN);
}

}  // namespace
}  // namespace sv::app::platform
