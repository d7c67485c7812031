#include "core/sync/catch_up_page.h"

#include <algorithm>
#include <limits>

#include <SQLiteCpp/Statement.h>

#include "core/db/item_queries.h"
#include "core/db/statement.h"

namespace sv::core::sync {
namespace {

// The eligibility filter of both window statements; the item store's time
// text orders like time, so the cutoff compares as text. The unary plus
// keeps them walking the sequence index, which finds a page among the
// newest items, rather than gathering every recent item by the index of
// last use and sorting them.
constexpr const char* kWindowBoundSql =
    "SELECT sync_seq FROM clipboard_items WHERE sync_seq > ? AND +COALESCE(last_used_at, "
    "updated_at) >= ? AND is_sensitive = 0 AND kind <> 'files' ORDER BY sync_seq DESC LIMIT 1 "
    "OFFSET ?";
// The newest sequence number among the eligible items; the unary plus keeps
// the planner from walking the sequence index down to the first eligible
// item, which in a history unused for a week is every item.
constexpr const char* kNewestEligibleSql =
    "SELECT max(+sync_seq) FROM clipboard_items WHERE sync_seq IS NOT NULL AND "
    "COALESCE(last_used_at, updated_at) >= ? AND is_sensitive = 0 AND kind <> 'files'";
constexpr const char* kPageSql =
    "SELECT id, sync_seq FROM clipboard_items WHERE sync_seq > ? AND +COALESCE(last_used_at, "
    "updated_at) >= ? AND is_sensitive = 0 AND kind <> 'files' ORDER BY sync_seq ASC LIMIT ?";

std::int64_t as_bound(std::uint64_t value) {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

std::uint64_t not_negative(std::int64_t value) {
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

}  // namespace

Result<CatchUpPlan> read_catch_up_page(SQLite::Database& db, std::uint64_t after,
                                       const std::optional<std::string>& epoch, time::UtcTime now) {
  auto read_epoch = [&]() -> Result<std::string> {
    SQLite::Statement statement(db, "SELECT created_at FROM sync_counter WHERE id = 1");
    if (!statement.executeStep()) return fail("the sync counter has no row");
    return statement.getColumn(0).getString();
  };
  auto read_counter = [&]() -> Result<std::int64_t> {
    SQLite::Statement statement(db, "SELECT value FROM sync_counter WHERE id = 1");
    if (!statement.executeStep()) return fail("the sync counter has no row");
    return statement.getColumn(0).getInt64();
  };
  const auto cutoff = db::item_time_text(now - kCatchUpAgeLimit);
  // The sequence number of the 500th newest eligible item, if there are that many.
  auto read_bound = [&](std::int64_t from) -> Result<std::optional<std::int64_t>> {
    SQLite::Statement statement(db, kWindowBoundSql);
    statement.bind(1, from);
    statement.bind(2, cutoff);
    statement.bind(3, std::int64_t{kCatchUpWindow - 1});
    if (!statement.executeStep()) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(statement.getColumn(0).getInt64());
  };

  auto read_newest = [&]() -> Result<std::int64_t> {
    SQLite::Statement statement(db, kNewestEligibleSql);
    statement.bind(1, cutoff);
    statement.executeStep();
    return statement.getColumn(0).isNull() ? 0 : statement.getColumn(0).getInt64();
  };

  CatchUpPlan plan;
  SV_TRY(plan.epoch, db::with_context("failed to read the sync epoch", read_epoch));
  const std::uint64_t from = epoch && *epoch == plan.epoch ? after : 0;
  SV_TRY(const auto counter, db::with_context("failed to read the sync counter", read_counter));
  // Nothing eligible above the peer's watermark: the page is empty and ends
  // at the counter, as the statements below would find after reading every
  // item above it.
  SV_TRY(const auto newest, db::with_context("failed to bound the catch-up window", read_newest));
  if (newest <= as_bound(from)) {
    plan.until = std::max(from, not_negative(counter));
    return plan;
  }
  auto bound_from = [&] { return read_bound(as_bound(from)); };
  SV_TRY(const auto bound, db::with_context("failed to bound the catch-up window", bound_from));
  std::int64_t lower = as_bound(from);
  if (bound) lower = std::max(*bound - 1, lower);

  std::optional<std::int64_t> last_seq;
  auto read_page = [&]() -> Result<void> {
    SQLite::Statement statement(db, kPageSql);
    statement.bind(1, lower);
    statement.bind(2, cutoff);
    statement.bind(3, std::int64_t{kCatchUpPageSize + 1});
    while (statement.executeStep()) {
      if (static_cast<std::int64_t>(plan.ids.size()) == kCatchUpPageSize) {
        plan.more = true;
        break;
      }
      plan.ids.push_back(statement.getColumn(0).getString());
      last_seq = statement.getColumn(1).getInt64();
    }
    return {};
  };
  SV_TRY(db::with_context("failed to read the catch-up page", read_page));
  plan.until = last_seq ? not_negative(*last_seq) : from;
  if (!plan.more) plan.until = std::max(plan.until, not_negative(counter));
  return plan;
}

}  // namespace sv::core::sync
