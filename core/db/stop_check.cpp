/*
 * Registers a stop callback as the connection's progress handler and removes it again on
 * destruction.
 */
#include "core/db/stop_check.h"

#include <sqlite3.h>

namespace sv::core::db {

namespace {

constexpr int kSteps = 10000;

}  // namespace

StopCheck::StopCheck(SQLite::Database& db, const std::function<bool()>& stop)
    : db_(db), stop_(stop) {
  sqlite3_progress_handler(db_.getHandle(), kSteps, &StopCheck::ask, this);
}

StopCheck::~StopCheck() { sqlite3_progress_handler(db_.getHandle(), 0, nullptr, nullptr); }

int StopCheck::ask(void* self) {
  auto* check = static_cast<StopCheck*>(self);
  // Once fired_ is true it stays true, and the short circuit keeps stop_ from being asked again.
  check->fired_ = check->fired_ || check->stop_();
  return check->fired_ ? 1 : 0;
}

}  // namespace sv::core::db
