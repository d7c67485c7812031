/*
 * Runs the icon lookup against a test database, a temporary directory and an icon source whose
 * calls are counted. The fixture tests make files or rows, look paths up, and check such results
 * as the icon path, the keys left in the table and the number of extractions. That count shows
 * whether an answer came from the cache.
 */
#include "core/presenter/file_icons.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <filesystem>

#include "core/fs/path_text.h"
#include "core/presenter/presenter_test_support.h"

namespace sv::core::presenter {
namespace {

class FileIconsTest : public ::testing::Test, protected test_support::PresenterFixtureState {
 protected:
  // types is passed on by address, which holds because the lookup ends before this method returns.
  // A failed lookup is reported and gives an empty record.
  FileIconLookup lookup(const std::string& path, std::size_t index = 0,
                        const std::optional<std::string>& types = std::nullopt) {
    auto result = db_file_type_icon(*db, context().file_icons,
                                    {.path = path, .index = index, .file_types = &types});
    EXPECT_TRUE(result.has_value()) << result.error().full();
    return result.value_or(FileIconLookup{});
  }

  std::vector<std::string> keys() {
    std::vector<std::string> out;
    SQLite::Statement query(*db, "SELECT cache_key FROM file_type_icons ORDER BY cache_key");
    while (query.executeStep()) out.push_back(query.getColumn(0).getString());
    return out;
  }
};

// The two names differ in the case of the extension, yet both give the key ".docx", so the second
// lookup needs no extraction.
TEST_F(FileIconsTest, FilesOfOneTypeShareOneIcon) {
  const FileIconLookup first = lookup(file("report.DOCX"));
  const FileIconLookup second = lookup(file("notes.docx"));
  EXPECT_TRUE(first.exists);
  EXPECT_TRUE(first.modified.has_value());
  ASSERT_TRUE(first.icon_path);
  EXPECT_EQ(first.icon_path, second.icon_path);
  EXPECT_EQ(*extractions, 1);
  EXPECT_EQ(keys(), std::vector<std::string>{".docx"});
  EXPECT_EQ(std::filesystem::path(*first.icon_path).parent_path(), dir.path() / "file-icons");
}

TEST_F(FileIconsTest, ExecutablesAndNamesWithoutExtensionHaveKeysOfTheirOwn) {
  const std::string a = file("a.exe");
  const std::string b = file("b.exe");
  const std::string upper = file("C.EXE");
  (void)lookup(a);
  (void)lookup(b);
  (void)lookup(upper);
  (void)lookup(file("Makefile"));
  // "EXE" is not exactly "exe", so C.EXE takes the ordinary extension key ".exe", while the other
  // two are keyed by their paths.
  EXPECT_EQ(keys(), (std::vector<std::string>{".exe", a, b, "Makefile"}));
}

// Index 1 of "f,d" marks a folder, but with no cached row and nothing on disk the icon source is
// not asked.
TEST_F(FileIconsTest, FolderMarkedInFileTypesNeedNotExist) {
  const FileIconLookup result = lookup(core::fs::path_utf8(dir.path() / "gone"), 1, "f,d");
  EXPECT_FALSE(result.exists);
  EXPECT_FALSE(result.modified);
  EXPECT_FALSE(result.icon_path);
  EXPECT_EQ(*extractions, 0);
}

TEST_F(FileIconsTest, ExistingFolderIsKeyedAsFolder) {
  std::filesystem::create_directories(dir.path() / "folder.d");
  EXPECT_TRUE(lookup(core::fs::path_utf8(dir.path() / "folder.d")).icon_path);
  EXPECT_EQ(keys(), std::vector<std::string>{"<dir>"});
}

// The row still names the deleted file, so the existence check turns the hit into a miss; the same
// bytes then give the same name.
TEST_F(FileIconsTest, DeletedIconFileIsMadeAgain) {
  const std::string path = file("x.txt");
  const FileIconLookup first = lookup(path);
  std::filesystem::remove(*first.icon_path);
  const FileIconLookup second = lookup(path);
  EXPECT_EQ(second.icon_path, first.icon_path);
  EXPECT_TRUE(std::filesystem::exists(*second.icon_path));
  EXPECT_EQ(*extractions, 2);
}

// outside.png does exist, so only the check of the stored name can refuse it.
TEST_F(FileIconsTest, StoredIconNameOutsideTheFolderIsNotFollowed) {
  sv::testing::write_file(dir.path() / "outside.png", "x");
  db->exec(
      "INSERT INTO file_type_icons VALUES ('.txt', 'windows', '../outside.png', "
      "'2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  const FileIconLookup result = lookup(file("y.txt"));
  ASSERT_TRUE(result.icon_path);
  EXPECT_EQ(std::filesystem::path(*result.icon_path).parent_path(), dir.path() / "file-icons");
  EXPECT_EQ(*extractions, 1);
}

TEST(DataFilePath, AcceptsOnlyPlainNames) {
  const std::filesystem::path base = "/data/icons";
  EXPECT_EQ(data_file_path(base, "a.png"), base / "a.png");
  for (const char* bad : {"", ".", "..", "../a.png", "a/b.png", "a\\b.png", "/etc/passwd", "c:x"}) {
    EXPECT_FALSE(data_file_path(base, bad)) << bad;
  }
}

// Calls the function directly, since lookup would count the expected error as a test failure.
TEST_F(FileIconsTest, DatabaseErrorIsReported) {
  db->exec("DROP TABLE file_type_icons");
  const std::optional<std::string> types;
  const std::string path = file("z.txt");
  auto result = db_file_type_icon(*db, context().file_icons,
                                  {.path = path, .index = 0, .file_types = &types});
  EXPECT_FALSE(result.has_value());
}

}  // namespace
}  // namespace sv::core::presenter
