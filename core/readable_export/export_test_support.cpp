/*
 * Supplies the export tests with input, as hand-built rows or plain SQL inserts into a migrated
 * database, and with output, as exported bytes, Markdown text or a workbook turned into JSON.
 * Rendering goes through a file and descriptor in a temporary directory that lasts for one call.
 * Workbooks are read by a Python child process, whose printed output is parsed here.
 */
#include "core/readable_export/export_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/db/init.h"
#include "core/db/migrations.h"
#include "core/db/pool.h"
#include "core/fs/atomic_file.h"
#include "core/fs/fd.h"
#include "core/fs/path_text.h"
#include "core/readable_export/layout.h"
#include "testing/temp_dir.h"

namespace sv::core::readable_export::test_support {

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Runs a command and gives what it printed, or none when it failed.
std::optional<std::string> command_output(const std::string& command) {
  // popen passes the command to a shell, so redirections work and any path put into it has to go
  // through shell_quoted first.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // The wait status is zero only after a normal exit with code 0. Otherwise the output gathered so
  // far is dropped, so a caller never parses half a result.
  if (::pclose(pipe) != 0) return std::nullopt;
  return output;
}

// Inside single quotes the shell takes everything literally except the quote itself. Each quote
// therefore closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

Result<std::string> render_to_bytes(std::span<const ExportRow> rows, ExportFormat format,
                                    InterfaceLanguage language) {
  const sv::testing::TempDir temp;
  const std::filesystem::path file = temp / "export";
  const int fd = core::fs::open_fd(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return fail("cannot create the test file");
  // The result is kept until the descriptor is closed, because SV_TRY returns early on an error
  // and would otherwise leak it.
  auto rendered = render_readable_export(rows, format, language, file, fd);
  ::close(fd);
  SV_TRY(rendered);
  auto bytes = core::fs::read_file(file);
  if (!bytes) return fail(bytes.error().message());
  return std::move(*bytes);
}

std::string markdown_text(std::span<const ExportRow> rows, InterfaceLanguage language) {
  std::string out;
  render_markdown(rows, language, [&out](std::string_view piece) { out += piece; });
  return out;
}

bool openpyxl_available() {
  // A successful import prints nothing, so the answer is whether a result exists, not whether it
  // holds text.
  return command_output(fmt::format("{} -c 'import openpyxl' 2>/dev/null", kPython)).has_value();
}

json::Document read_workbook(const std::filesystem::path& file) {
  const auto command = fmt::format(
      "{} {} {}", kPython, shell_quoted(core::fs::path_utf8(testdata_file("read_workbook.py"))),
      shell_quoted(core::fs::path_utf8(file)));
  const auto output = command_output(command);
  EXPECT_TRUE(output.has_value()) << "openpyxl could not read " << file;
  // EXPECT_TRUE records the failure but does not leave the function, so the empty result has to be
  // caught before it is dereferenced.
  if (!output) return {};
  auto document = json::parse_document(*output);
  EXPECT_TRUE(document.has_value()) << *output;
  return document ? *document : json::Document{};
}

ExportRow text_row(std::string id, std::string content) {
  return ExportRow{.id = std::move(id),
                   .kind = "text",
                   .content = std::move(content),
                   .created_at = "2024-05-01T10:00:00Z"};
}

std::unique_ptr<SQLite::Database> item_database(const std::filesystem::path& file) {
  auto db = db::open_connection(db::item_database_connection_options(file));
  EXPECT_TRUE(db.has_value()) << db.error().full();
  auto migrated = db::run_migrations(**db, db::item_database_migrations());
  EXPECT_TRUE(migrated.has_value()) << migrated.error().full();
  return std::move(*db);
}

void add_group(SQLite::Database& db, std::string_view id, std::string_view name,
               std::int64_t sort_order) {
  SQLite::Statement insert(db,
                           "INSERT INTO clipboard_groups (id, name, icon, sort_order, created_at, "
                           "updated_at) VALUES (?, ?, 'i-lets-icons:folder', ?, "
                           "'2024-05-01T09:00:00+00:00', '2024-05-01T09:00:00+00:00')");
  insert.bind(1, std::string(id));
  insert.bind(2, std::string(name));
  insert.bind(3, static_cast<std::int64_t>(sort_order));
  insert.exec();
}

void add_item(SQLite::Database& db, const ItemSpec& item) {
  // The platform is a literal and takes no parameter, so the note is number 9 and the two times
  // are 10 and 11.
  SQLite::Statement insert(
      db,
      "INSERT INTO clipboard_items (id, kind, sub_kind, group_id, content, content_hash, "
      "is_favorite, is_sensitive, platform, note, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'linux', ?, ?, ?)");
  const auto at = fmt::format("2024-05-01T10:{:02}:00+00:00", item.minute);
  insert.bind(1, item.id);
  insert.bind(2, item.kind);
  // SQLite treats a parameter that was never bound as NULL, which is how an absent sub-kind, group
  // or note is stored.
  if (item.sub_kind) insert.bind(3, *item.sub_kind);
  if (item.group_id) insert.bind(4, *item.group_id);
  insert.bind(5, item.content);
  // The hash comes from the id, so items with equal content still have different hashes as long as
  // their ids differ.
  insert.bind(6, "hash-" + item.id);
  insert.bind(7, item.favorite ? 1 : 0);
  insert.bind(8, item.sensitive ? 1 : 0);
  if (item.note) insert.bind(9, *item.note);
  insert.bind(10, at);
  insert.bind(11, at);
  insert.exec();
}

std::filesystem::path testdata_file(std::string_view name) {
  const char* source = std::getenv("SV_SOURCE_DIR");
  EXPECT_NE(source, nullptr) << "SV_SOURCE_DIR is not set";
  return std::filesystem::path(source ? source : ".") / "core/readable_export/testdata" / name;
}

}  // namespace sv::core::readable_export::test_support
