#pragma once

// Helpers shared by the readable-export tests: a fixed local time zone, the
// workbook read back by openpyxl, and a small item database.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>

#include "core/error.h"
#include "core/interface_language.h"
#include "core/json/node.h"
#include "core/readable_export/model.h"
#include "testing/scoped_env.h"

namespace sv::core::readable_export::test_support {

// Sets the local time zone (a POSIX TZ text such as "UTC0" or "XST-8") while
// it lives.
using LocalZone = sv::testing::ScopedTimeZone;

// Whether Debian's python3 with openpyxl is there to read workbooks.
[[nodiscard]] bool openpyxl_available();

// The workbook as testdata/read_workbook.py describes it (sheet names,
// frozen cell, filter range, column widths, every cell with its boldness),
// read by openpyxl in a child process. A failed read fails the test.
[[nodiscard]] json::Document read_workbook(const std::filesystem::path& file);

// One export file rendered into a temporary file and read back; the error
// is the rendering's.
[[nodiscard]] Result<std::string> render_to_bytes(std::span<const ExportRow> rows,
                                                  ExportFormat format, InterfaceLanguage language);

// The Markdown document of the rows as one text.
[[nodiscard]] std::string markdown_text(std::span<const ExportRow> rows,
                                        InterfaceLanguage language);

// A row of kind "text" in no group, created at 2024-05-01T10:00:00Z.
[[nodiscard]] ExportRow text_row(std::string id, std::string content);

// An empty item database with every migration applied.
[[nodiscard]] std::unique_ptr<SQLite::Database> item_database(const std::filesystem::path& file);

// Adds a group / an item by plain SQL. Items are text items created at
// 2024-05-01T10:<minute>:00Z unless `kind` says otherwise.
void add_group(SQLite::Database& db, std::string_view id, std::string_view name,
               std::int64_t sort_order);
struct ItemSpec {
  std::string id;
  std::string content;
  std::optional<std::string> group_id;
  int minute = 0;
  std::string kind = "text";
  std::optional<std::string> sub_kind;
  std::optional<std::string> note;
  bool favorite = false;
  bool sensitive = false;
};
void add_item(SQLite::Database& db, const ItemSpec& item);

// The file at `SV_SOURCE_DIR/core/readable_export/testdata/<name>`.
[[nodiscard]] std::filesystem::path testdata_file(std::string_view name);

}  // namespace sv::core::readable_export::test_support
