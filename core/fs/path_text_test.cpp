/*
 * Checks that paths turn into UTF-8 text and back without loss, first in the helpers alone and
 * then in the error text of an atomic write. The non-ASCII names are spelt as byte escapes, so the
 * expected values do not depend on the encoding the source is read in. The second test writes its
 * target successfully before blocking it, which shows that the name itself is no obstacle.
 */
#include "core/fs/path_text.h"

#include <gtest/gtest.h>

#include "core/fs/atomic_file.h"
#include "testing/temp_dir.h"

namespace sv::core::fs {
namespace {

// "Zwischenablage-Ü/日本/😀.json": two-, three- and four-byte characters.
constexpr std::string_view kNonAscii =
    "Zwischenablage-\xC3\x9C/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x98\x80.json";

TEST(PathText, NonAsciiPathsRoundTripAsUtf8) {
  const std::filesystem::path path = path_from_utf8(kNonAscii);
  EXPECT_EQ(path_utf8(path), kNonAscii);
  // The installed GoogleTest cannot print a u8string: compared plainly.
  EXPECT_TRUE(path.u8string() ==
              std::u8string(reinterpret_cast<const char8_t*>(kNonAscii.data()), kNonAscii.size()));
  EXPECT_EQ(path_utf8(path.filename()), "\xF0\x9F\x98\x80.json");
  EXPECT_EQ(path_utf8(path.parent_path().filename()), "\xE6\x97\xA5\xE6\x9C\xAC");
  // The braces make an empty path: no type can be deduced from them, so the deleted template does
  // not compete.
  EXPECT_EQ(path_utf8({}), "");
}

TEST(PathText, ErrorsNameNonAsciiFilesInUtf8) {
  sv::testing::TempDir dir;
  const std::filesystem::path folder = dir.path() / path_from_utf8("Zwischenablage-\xC3\x9C");
  std::filesystem::create_directories(folder);
  const std::filesystem::path target = folder / path_from_utf8("\xE6\x97\xA5.json");
  ASSERT_TRUE(write_file_atomically(target, "{}"));
  EXPECT_EQ(sv::testing::read_file(target), "{}");

  // A non-empty folder at the target refuses the rename.
  std::filesystem::remove(target);
  std::filesystem::create_directories(target / "kept");
  const auto failed = write_file_atomically_or_error(target, "{}");
  ASSERT_FALSE(failed);
  // The preferred separator is a wide character on Windows; a one-character std::string narrows
  // it, so the expected text is built the same way on every platform.
  const std::string folder_text =
      path_utf8(dir.path()) + std::string(1, std::filesystem::path::preferred_separator) +
      "Zwischenablage-\xC3\x9C" + std::string(1, std::filesystem::path::preferred_separator);
  EXPECT_EQ(failed.error().message(), "failed to promote " + folder_text +
                                          "\xE6\x97\xA5.json.tmp to " + folder_text +
                                          "\xE6\x97\xA5.json");
}

}  // namespace
}  // namespace sv::core::fs
