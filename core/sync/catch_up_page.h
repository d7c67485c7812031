#pragma once

// The page of a catch-up answer as the item store gives it: at most 50 of
// the newest 500 eligible items of the last 7 days above the peer's
// watermark. Eligible: captured here (a capture sequence number above the
// bound), used or updated within the age limit, not sensitive, not a file
// list.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/error.h"
#include "core/time/rfc3339.h"

namespace sv::core::sync {

inline constexpr std::int64_t kCatchUpWindow = 500;
inline constexpr std::int64_t kCatchUpPageSize = 50;
inline constexpr std::chrono::seconds kCatchUpAgeLimit{604'800};

// One page of a catch-up as the item store gives it.
struct CatchUpPlan {
  std::string epoch;  // of the local capture sequence
  std::uint64_t until = 0;
  bool more = false;
  std::vector<std::string> ids;  // in ascending capture sequence
};

// Reads the epoch, the counter, the window bound and one page above `after`
// (0 unless `epoch` is the local one), with the age limit counted back from
// `now`. Fails with the context of the statement that failed.
[[nodiscard]] Result<CatchUpPlan> read_catch_up_page(SQLite::Database& db, std::uint64_t after,
                                                     const std::optional<std::string>& epoch,
                                                     time::UtcTime now);

}  // namespace sv::core::sync
