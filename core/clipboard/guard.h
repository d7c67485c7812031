#pragma once

// The write-back guard: the content hashes of the system's own clipboard
// writes, so that the watcher does not capture them again.
//
// A writer arms an entry with the hashes the watcher will compute for what it
// writes, before it writes. The watcher consumes the first live entry that
// holds a captured hash and then drops that capture. An entry lives for two
// seconds and suppresses at most one capture.

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sv::core::clipboard {

// How long an entry lives: exactly this long after arming still counts.
inline constexpr std::chrono::seconds kWritebackGuardTtl{2};

class WritebackGuard {
 public:
  using Clock = std::chrono::steady_clock;

 private:
  struct Entry {
    std::vector<std::string> hashes;
    Clock::time_point armed_at;
  };

  friend void writeback_guard_arm(WritebackGuard&, std::vector<std::string>, Clock::time_point);
  friend bool writeback_guard_consume(WritebackGuard&, std::string_view, Clock::time_point);
  void prune(Clock::time_point now);

  std::mutex mutex_;
  std::vector<Entry> entries_;
};

// Drops the expired entries and appends one entry with the hashes.
void writeback_guard_arm(WritebackGuard& guard, std::vector<std::string> hashes,
                         WritebackGuard::Clock::time_point now = WritebackGuard::Clock::now());
inline void writeback_guard_arm_one(WritebackGuard& guard, std::string hash) {
  writeback_guard_arm(guard, {std::move(hash)});
}

// The watcher's test: drops the expired entries, then removes the first entry
// that holds the hash and answers true; false when no live entry holds it.
[[nodiscard]] bool writeback_guard_consume(
    WritebackGuard& guard, std::string_view hash,
    WritebackGuard::Clock::time_point now = WritebackGuard::Clock::now());

}  // namespace sv::core::clipboard
