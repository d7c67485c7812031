#pragma once

// Stopping a long statement from the outside: while a StopCheck lives, the
// connection asks `stop` every few thousand virtual machine steps of its
// statements, and once it answers true the statement in flight is
// interrupted (it fails as SQLite's "interrupted").

#include <functional>

#include <SQLiteCpp/Database.h>

namespace sv::core::db {

class StopCheck {
 public:
  StopCheck(SQLite::Database& db, const std::function<bool()>& stop);
  ~StopCheck();
  StopCheck(const StopCheck&) = delete;
  StopCheck& operator=(const StopCheck&) = delete;

  // Whether `stop` answered true, which interrupted the statement then in
  // flight.
  [[nodiscard]] bool fired() const { return fired_; }

 private:
  static int ask(void* self);
  SQLite::Database& db_;
  const std::function<bool()>& stop_;
  bool fired_ = false;
};

}  // namespace sv::core::db
