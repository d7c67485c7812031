#include "core/root/root_test_support.h"

#include <SQLiteCpp/Statement.h>

#include "core/clipboard/write.h"
#include "core/root/shutdown.h"
#include "core/root/startup.h"

namespace sv::core::root::test_support {

paths::AppPaths test_paths(const std::filesystem::path& base) {
  paths::HostLocations host;
  host.xdg_data_home = base;
  return *paths::resolve_app_paths("SkelvoranTest", false, host);
}

RunningCore::RunningCore() : paths_(test_paths(temp_.path())) {
  auto runtime = runtime::start_core_runtime();
  EXPECT_TRUE(runtime.has_value());
  runtime_ = std::move(*runtime);
}

RunningCore::~RunningCore() {
  shut_down();
  runtime_.reset();
}

void RunningCore::start(CoreOptions options) {
  auto root = block_on(runtime(), root_start(runtime(), paths_, std::move(options), events_));
  ASSERT_TRUE(root.has_value()) << root.error().full();
  root_ = std::move(*root);
  install_host_services(*root_, host_);
  install_clipboard_provider(*root_, std::make_shared<clipboard::MemoryClipboardProvider>(clipboard_));
}

void RunningCore::shut_down() {
  if (!root_) return;
  auto done = block_on(runtime(), root_shutdown(std::exchange(root_, nullptr)));
  EXPECT_TRUE(done.has_value()) << done.error().full();
}

std::filesystem::path RunningCore::db_file() const { return *paths::db_file_path(paths_); }

std::string RunningCore::query_text(const std::string& sql) const {
  SQLite::Database db(db_file().string(), SQLite::OPEN_READONLY);
  db.exec("PRAGMA busy_timeout = 5000");
  SQLite::Statement statement(db, sql);
  if (!statement.executeStep() || statement.getColumn(0).isNull()) return {};
  return statement.getColumn(0).getString();
}

void RunningCore::execute(const std::string& sql) const {
  SQLite::Database db(db_file().string(), SQLite::OPEN_READWRITE);
  db.exec("PRAGMA busy_timeout = 5000");
  db.exec(sql);
}

}  // namespace sv::core::root::test_support
