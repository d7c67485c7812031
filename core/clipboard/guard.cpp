/*
 * Arming and consuming both lock the guard, prune stale entries and then work on one list kept in
 * arming order, so the oldest match is found first.
 */
#include "core/clipboard/guard.h"

#include <algorithm>

namespace sv::core::clipboard {

// The caller must hold mutex_; it is not recursive, so it must not be locked again here.
void WritebackGuard::prune(Clock::time_point now) {
  std::erase_if(entries_,
                [now](const Entry& entry) { return now - entry.armed_at > kWritebackGuardTtl; });
}

void writeback_guard_arm(WritebackGuard& guard, std::vector<std::string> hashes,
                         WritebackGuard::Clock::time_point now) {
  std::lock_guard lock(guard.mutex_);
  guard.prune(now);
  guard.entries_.push_back({std::move(hashes), now});
}

bool writeback_guard_consume(WritebackGuard& guard, std::string_view hash,
                             WritebackGuard::Clock::time_point now) {
  std::lock_guard lock(guard.mutex_);
  guard.prune(now);
  const auto entry = std::find_if(guard.entries_.begin(), guard.entries_.end(), [&](const auto& e) {
    return std::find(e.hashes.begin(), e.hashes.end(), hash) != e.hashes.end();
  });
  if (entry == guard.entries_.end()) return false;
  // The whole entry goes, including its other hashes. A hash armed twice can still match once
  // more.
  guard.entries_.erase(entry);
  return true;
}

}  // namespace sv::core::clipboard
