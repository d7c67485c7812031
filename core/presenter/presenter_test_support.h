#pragma once

// A migrated item database in a temporary folder, a fake icon source that
// counts its calls, and the presenter context over both.

#include <filesystem>
#include <memory>
#include <string>

#include <SQLiteCpp/Database.h>

#include "core/db/db_test_support.h"
#include "core/fs/path_text.h"
#include "core/presenter/list_row.h"
#include "testing/temp_dir.h"

namespace sv::core::presenter::test_support {

struct PresenterFixtureState {
  sv::testing::TempDir dir;
  std::unique_ptr<SQLite::Database> db =
      db::test_support::migrated_item_connection(dir.path() / "clipboard.db");
  std::shared_ptr<int> extractions = std::make_shared<int>(0);

  [[nodiscard]] PresenterContext context() const {
    auto counter = extractions;
    return {.images_dir = dir.path() / "images",
            .app_icons_dir = dir.path() / "app-icons",
            .file_icons = {.dir = dir.path() / "file-icons",
                           .source =
                               [counter](const std::filesystem::path& path) {
                                 ++*counter;
                                 return std::optional<std::string>(
                                     "PNG-of-" + core::fs::path_utf8(path.extension()));
                               }},
            .devices = {}};
  }

  // Creates a file with a little content and answers its path.
  [[nodiscard]] std::string file(const std::string& name) const {
    sv::testing::write_file(dir.path() / name, "data");
    return core::fs::path_utf8(dir.path() / name);
  }
};

}  // namespace sv::core::presenter::test_support
