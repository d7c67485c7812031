/*
 * Checks the Windows lookup with a real file under a non-ASCII name, so the conversion from UTF-8
 * to wide characters is exercised along with the rules on path form.
 */
#include <gtest/gtest.h>

#include "core/clipboard/local_path.h"
#include "core/fs/path_text.h"
#include "testing/temp_dir.h"

namespace sv::core::clipboard {
namespace {

TEST(LocalPathWin, DrivePathsThatExistAndNothingElse) {
  const sv::testing::TempDir dir;
  sv::testing::write_file(dir / "报告 final.txt", "x");
  const std::string folder = fs::path_utf8(dir.path());
  std::string forward = fs::path_utf8(dir / "报告 final.txt");
  // Both separators are accepted after the drive letter, so the same file is also asked for with
  // forward slashes.
  for (char& c : forward) {
    if (c == '\\') c = '/';
  }
  // The first two characters of the folder are the drive, so a folder on C: gives "C:relative",
  // which fails for lack of a separator in third place.
  const struct {
    std::string text;
    bool local;
  } cases[] = {
      {folder, true},
      {fs::path_utf8(dir / "报告 final.txt"), true},
      {forward, true},
      {fs::path_utf8(dir / "missing.txt"), false},
      {"报告 final.txt", false},                  // relative
      {folder.substr(0, 2) + "relative", false},  // relative to the drive's folder
      {"\\\\server\\share\\file.txt", false},     // UNC, never probed
      {"\\\\?\\" + folder, false},
      {"", false},
  };
  for (const auto& [text, local] : cases) EXPECT_EQ(is_existing_local_path(text), local) << text;
}

}  // namespace
}  // namespace sv::core::clipboard
