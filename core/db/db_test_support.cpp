#include "core/db/db_test_support.h"

#include <cstdlib>

#include <SQLiteCpp/Statement.h>

#include "testing/temp_dir.h"

namespace sv::core::db::test_support {

namespace {
std::string with_lf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}
}  // namespace

std::string schema_dump(SQLite::Database& db) {
  std::string out;
  SQLite::Statement query(
      db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  while (query.executeStep()) {
    out += query.getColumn(0).getString() + " " + query.getColumn(1).getString() + " on " +
           query.getColumn(2).getString() + "\n";
    out += query.getColumn(3).isNull() ? "(no sql)" : with_lf(query.getColumn(3).getString());
    out += "\n\n";
  }
  return out;
}

std::string expected_schema() {
  const char* source = std::getenv("SV_SOURCE_DIR");
  EXPECT_NE(source, nullptr) << "SV_SOURCE_DIR is not set";
  return sv::testing::read_file(std::filesystem::path(source ? source : ".") /
                                "core/db/schema.expected");
}

LogCapture::LogCapture() : previous_level_(log::max_level()) {
  log::set_logger(this);
  log::set_max_level(log::Level::Trace);
}

LogCapture::~LogCapture() {
  log::set_logger(nullptr);
  log::set_max_level(previous_level_);
}

void LogCapture::logger_log(log::Level level, std::string_view target, std::string_view message) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::string(log::level_name(level)) + " " + std::string(target) + " " +
                   std::string(message));
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

}  // namespace sv::core::db::test_support
