/*
 * Opens, reads and removes real files in a temporary inbox on Windows, and checks what is refused.
 * The fixture creates the folder and keeps its canonical path, because open compares a file's
 * canonical parent with it. The folder and image names contain blanks and characters beyond ASCII,
 * so wide paths are covered too.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/wetype/received.h"
#include "testing/temp_dir.h"

namespace sv::core::wetype {
namespace {

class InboxImageWin : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "收件 inbox");
    inbox_ = std::filesystem::canonical(dir_ / "收件 inbox");
  }
  sv::testing::TempDir dir_;
  std::filesystem::path inbox_;
};

TEST_F(InboxImageWin, ReadsAndRemovesTheFileItOpened) {
  sv::testing::write_file(inbox_ / "图片 1.png", "png bytes");
  {
    auto image = InboxImage::open(inbox_, inbox_ / "图片 1.png");
    ASSERT_TRUE(image) << image.error().full();
    for (int time = 0; time < 2; ++time) {  // each time from the start
      auto bytes = image->read();
      ASSERT_TRUE(bytes) << bytes.error().full();
      EXPECT_EQ(*bytes, std::optional<std::string>("png bytes"));
    }
    ASSERT_TRUE(image->remove());
  }  // the removed file goes with its last handle
  EXPECT_FALSE(std::filesystem::exists(inbox_ / "图片 1.png"));
}

TEST_F(InboxImageWin, RefusesWhatIsNotAFileOfTheInbox) {
  sv::testing::write_file(dir_ / "outside.png", "x");
  sv::testing::write_file(inbox_ / "empty.png", "");
  std::filesystem::create_directories(inbox_ / "folder");
  EXPECT_EQ(InboxImage::open(inbox_, dir_ / "outside.png").error().full(),
            "WeType image is outside inbox");
  // A folder can be opened with backup semantics, so it is its attribute that gets it refused.
  EXPECT_EQ(InboxImage::open(inbox_, inbox_ / "folder").error().full(),
            "WeType image is not a file");
  // Only the failure is checked, as the message comes from Windows.
  EXPECT_FALSE(InboxImage::open(inbox_, inbox_ / "missing.png"));
  // An empty file opens normally; it is read that reports it, with an empty optional and not an
  // error.
  auto empty = InboxImage::open(inbox_, inbox_ / "empty.png");
  ASSERT_TRUE(empty);
  auto nothing = empty->read();
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, std::optional<std::string>());
}

}  // namespace
}  // namespace sv::core::wetype
