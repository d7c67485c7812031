/*
 * Checks the sweep against real files and rows, once called directly and once started by the core
 * itself. Both tests build the leftover state by inserting images, adding thumbnails and deleting
 * the rows behind the core's back.
 */
#include "core/root/image_sweep.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/clipboard/image_files.h"
#include "core/root/root_test_support.h"
#include "testing/captured_log.h"
#include "testing/eventually.h"

namespace sv::core::root {
namespace {

using namespace std::chrono_literals;
// Rows deleted with their files left on disk, as a clean-up ended between
// its commit and the file removal leaves them.
class ImageSweep : public test_support::RunningCore {
 protected:
  std::filesystem::path images_dir() { return core().clipboard_images_dir.get(); }
  std::filesystem::path origin(const db::ClipboardItem& item) {
    return clipboard::origin_image_path(images_dir(), item.content);
  }
  std::filesystem::path thumbnail(const db::ClipboardItem& item) {
    return clipboard::thumbnail_image_path(images_dir(), item.content);
  }
  // Images whose rows are gone and whose origin and thumbnail files stay.
  std::vector<db::ClipboardItem> leave_unnamed_images(int count) {
    std::vector<db::ClipboardItem> left;
    for (int i = 0; i < count; ++i) {
      // The first argument grows with i (3, 4, 5 and so on), so no two calls ask for the same
      // image, nor for the (2, 2) one that the first test keeps.
      left.push_back(insert_image(3 + i, 3));
      sv::testing::write_file(thumbnail(left.back()), "thumbnail");
      // Deleting by plain SQL bypasses the clean-up code, which would remove the files as well.
      execute("DELETE FROM clipboard_items WHERE id = '" + left.back().id + "'");
    }
    return left;
  }
  bool any_exists(const std::vector<db::ClipboardItem>& items) {
    return std::any_of(items.begin(), items.end(), [&](const db::ClipboardItem& item) {
      return std::filesystem::exists(origin(item)) || std::filesystem::exists(thumbnail(item));
    });
  }
};

TEST_F(ImageSweep, RemovesOnlyFilesNoItemNamesWithinItsBudget) {
  start();
  const auto kept = insert_image(2, 2);
  sv::testing::write_file(thumbnail(kept), "thumbnail");
  const auto left = leave_unnamed_images(5);
  // It lies inside the origin folder, so the walk meets it and only the check of the name keeps it
  // off the list.
  const std::filesystem::path other = images_dir() / "origin" / "zz" / "notes.txt";
  sv::testing::write_file(other, "not an image of ours");

  // A budget that ends after the first batch leaves the rest for later.
  auto cut = run(sweep_unnamed_image_files(root(), {.batch = 2, .pause = 0ms, .budget = 0ms}));
  ASSERT_TRUE(cut) << cut.error().full();
  EXPECT_FALSE(cut->finished);
  // Six names are listed, five of them unused. The first batch of two may include the kept image,
  // so one or two are removed and at least three remain.
  EXPECT_LE(cut->files, 2u);
  EXPECT_TRUE(any_exists(left));

  auto swept = run(sweep_unnamed_image_files(root(), {.batch = 2, .pause = 1ms, .budget = 60s}));
  ASSERT_TRUE(swept) << swept.error().full();
  EXPECT_TRUE(swept->finished);
  // Together the two runs count each leftover image once, although each had two files: 2 + 3 or 1
  // + 4 makes 5.
  EXPECT_EQ(cut->files + swept->files, left.size());
  EXPECT_GT(swept->bytes, 0u);
  EXPECT_FALSE(any_exists(left));
  EXPECT_TRUE(std::filesystem::exists(origin(kept)));
  EXPECT_TRUE(std::filesystem::exists(thumbnail(kept)));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(ImageSweep, RunsByItselfAfterStart) {
  start();
  const auto left = leave_unnamed_images(3);
  // The files outlive the shutdown, so the next start finds them as leftovers of an earlier run.
  shut_down();

  // Capturing begins before the start, because with no delay the sweep may log at once.
  sv::testing::CapturedLog log;
  CoreOptions options;
  options.image_sweep.delay = 0ms;
  start(std::move(options));
  EXPECT_TRUE(sv::testing::eventually([&] { return !any_exists(left); }));
  // The line is logged after the last file is gone, so it needs a wait of its own.
  EXPECT_TRUE(sv::testing::eventually([&] {
    const auto lines = log.messages(log::Level::Info);
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("image file sweep removed the files of 3 images no item names (");
    });
  }));
}

}  // namespace
}  // namespace sv::core::root
