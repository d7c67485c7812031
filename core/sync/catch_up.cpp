/*
 * Answers one catch-up request in a fixed order: it reads a page plan from the item store, builds
 * a push for each id that still qualifies, queues the pushes and then queues the closing page.
 * Everything is built before the first push is queued, so a read or build error leaves the queue
 * untouched. After the last page, the session's live push position is brought up to the page's end
 * under the sessions mutex.
 */
#include "core/sync/catch_up.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/db/item_queries.h"
#include "core/db/pool.h"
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
    // The page query already filtered on these, but the item is read again here and may have been
    // marked sensitive since.
    if (item.is_sensitive || item.kind == ClipboardKind::Files) continue;
    if (item.kind == ClipboardKind::Text && !lan.text) continue;
    if (item.kind == ClipboardKind::Image && !lan.image) continue;
    auto built = co_await build_push_message(root, std::move(item), attachment_limit);
    if (!built) co_return fail(std::move(built).error());
    // An empty result skips the item without failing the page; the plan's `until` still covers it,
    // so the closing page passes it.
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
  // Within one epoch the watermark never moves back: 130 stays when `until` is 122. Numbers of
  // different epochs cannot be compared, so another epoch replaces both fields.
  if (entry.push_epoch == epoch) {
    entry.push_watermark = std::max(entry.push_watermark, until);
  } else {
    entry.push_epoch = epoch;
    entry.push_watermark = until;
  }
  // Sent without waiting for room, because the sessions mutex is held here.
  if (auto page = advance_live_watermark(entry)) {
    (void)entry.outbound.try_send(OutboundMessage{std::move(*page), nullptr});
  }
}

}  // namespace

asio::awaitable<void> send_catch_up_page(std::shared_ptr<root::CoreRoot> root,
                                         std::shared_ptr<LanSyncState> state,
                                         OutboundSender outbound, CatchUpRequest request,
                                         std::shared_ptr<std::atomic<bool>> running) {
  // Has to be a named local: a temporary would clear the flag at the end of this statement.
  const ClearOnExit clear{running};
  const auto lan = root::settings_snapshot(*root).sync.lan;
  auto pool = co_await root::db_pool(*root);
  auto read = [after = request.after, epoch = request.epoch](SQLite::Database& db) {
    return read_catch_up_page(db, after, epoch, time::now_utc());
  };
  auto plan = co_await pool.run(std::move(read));
  // This placeholder error is never logged: a failed plan reports its own error, and a good one
  // overwrites this.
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
  // Queued after the pushes, since `until` marks how far this answer reaches; if queuing a push
  // fails, no closing page is sent.
  OutboundMessage page{Message{Message::CatchUpPage{plan->until, plan->more, plan->epoch}},
                       nullptr};
  if (!co_await queue_outbound(outbound, std::move(page), write_limit)) co_return;
  if (!plan->more) hand_over_to_live_push(*state, request, plan->epoch, plan->until);
}

}  // namespace sv::core::sync
