#include "core/sync/catch_up.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

#include <SQLiteCpp/Statement.h>

#include "core/db/item_queries.h"
#include "core/db/pool.h"
#include "core/db/statement.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/root/core_root.h"
#include "core/sync/local_device.h"
#include "core/sync/push.h"
#include "core/sync/service.h"

namespace sv::core::sync {
namespace {

namespace target = log::target;
using db::ClipboardKind;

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

// Clears the session's catch-up flag on every way out of the answer.
struct ClearOnExit {
  std::shared_ptr<std::atomic<bool>> flag;
  ~ClearOnExit() { flag->store(false); }
};

// The pushes of one page, built before any of them is queued.
asio::awaitable<Result<std::vector<BuiltPush>>> build_page_pushes(
    std::shared_ptr<root::CoreRoot> root, db::Pool pool, std::vector<std::string> ids,
    settings::LanSync lan, std::uint64_t attachment_limit) {
  std::vector<BuiltPush> pushes;
  for (auto& id : ids) {
    auto found = co_await db::db_find_clipboard_item_by_id(pool, std::move(id));
    if (!found) co_return fail(std::move(found).error());
    if (!*found) continue;  // deleted meanwhile
    auto& item = **found;
    if (item.is_sensitive || item.kind == ClipboardKind::Files) continue;
    if (item.kind == ClipboardKind::Text && !lan.text) continue;
    if (item.kind == ClipboardKind::Image && !lan.image) continue;
    auto built = co_await build_push_message(root, std::move(item), attachment_limit);
    if (!built) co_return fail(std::move(built).error());
    if (*built) pushes.push_back(std::move(**built));
  }
  co_return pushes;
}

// The last page moves the session's live bookkeeping up to `until`, unless
// the session ended or another one took its place.
void hand_over_to_live_push(LanSyncState& state, const CatchUpRequest& request,
                            const std::string& epoch, std::uint64_t until) {
  std::lock_guard lock(state.sessions_mutex);
  const auto found = state.sessions.find(request.device_id);
  if (found == state.sessions.end() || found->second.session_id != request.session_id) return;
  auto& entry = found->second;
  if (entry.push_epoch == epoch) {
    entry.push_watermark = std::max(entry.push_watermark, until);
  } else {
    entry.push_epoch = epoch;
    entry.push_watermark = until;
  }
  if (auto page = advance_live_watermark(entry)) {
    (void)entry.outbound.try_send(OutboundMessage{std::move(*page), nullptr});
  }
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

asio::awaitable<void> send_catch_up_page(std::shared_ptr<root::CoreRoot> root,
                                         std::shared_ptr<LanSyncState> state,
                                         OutboundSender outbound, CatchUpRequest request,
                                         std::shared_ptr<std::atomic<bool>> running) {
  const ClearOnExit clear{running};
  const auto lan = root::settings_snapshot(*root).sync.lan;
  auto pool = co_await root::db_pool(*root);
  auto read = [after = request.after, epoch = request.epoch](SQLite::Database& db) {
    return read_catch_up_page(db, after, epoch, time::now_utc());
  };
  auto plan = co_await pool.run(std::move(read));
  Result<std::vector<BuiltPush>> pushes = fail("no page");
  if (plan) {
    const auto limit = std::min(request.peer_attachment_limit, sync_image_limit(lan));
    pushes = co_await build_page_pushes(root, pool, plan->ids, lan, limit);
  }
  if (!plan || !pushes) {
    const auto& error = plan ? pushes.error() : plan.error();
    log::warn(target::kSyncService, "lan sync catch-up failed: {}", error.full());
    co_return;
  }

  const auto write_limit = state->timings.write_limit;
  for (auto& push : *pushes) {
    OutboundMessage message{Message{Message::Push{std::move(push.item), false}},
                            std::move(push.attachment)};
    if (!co_await queue_outbound(outbound, std::move(message), write_limit)) co_return;
  }
  OutboundMessage page{Message{Message::CatchUpPage{plan->until, plan->more, plan->epoch}},
                       nullptr};
  if (!co_await queue_outbound(outbound, std::move(page), write_limit)) co_return;
  if (!plan->more) hand_over_to_live_push(*state, request, plan->epoch, plan->until);
}

}  // namespace sv::core::sync
