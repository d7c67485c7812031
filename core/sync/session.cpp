/*
 * Runs one established sync connection from registration to teardown. session_loop registers the
 * session, starts a writer and a pinger, asks the peer for missed items and then handles incoming
 * messages one at a time. Outgoing messages pass through one bounded queue that the writer alone
 * empties, so sends never interleave on the connection. Two stop signals end a session, its own
 * and the one of the whole LAN sync run, and both close the connection and wake the helpers. The
 * session map is guarded by sessions_mutex, which is taken before the peers lock when both are
 * needed.
 */
#include "core/sync/session.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <functional>
#include <mutex>
#include <type_traits>
#include <variant>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/root/core_root.h"
#include "core/runtime/notify.h"
#include "core/runtime/oneshot.h"
#include "core/sync/background_dialer.h"
#include "core/sync/catch_up.h"
#include "core/sync/peer_error.h"
#include "core/sync/hex.h"
#include "core/sync/identity.h"
#include "core/sync/local_device.h"
#include "core/sync/service.h"
#include "core/sync/socket_address.h"

namespace sv::core::sync {
namespace {

namespace target = log::target;

// Room for a header of 16 MiB and its length word beside the attachment.
constexpr std::uint64_t kHeaderAllowance = 16'777'220;

void notify_changed(const LanSyncState& state) {
  // The state holds its core weakly, so once the core is gone there is nobody left to tell and the
  // call does nothing.
  if (const auto root = state.root.lock()) notify_lan_sync_changed(*root);
}

// Registers the session unless the peer is no longer trusted or a session
// in the preferred direction already stands.
bool register_session(LanSyncState& state, const std::string& device_id,
                      const std::string& key_text, SessionDirection direction, SessionEntry entry) {
  // Held over both the trust check and the insertion. forget_trusted_peer takes the same mutex, so
  // an unpairing either makes the check fail or finds the new entry in the map. With a gap between
  // the two steps, a removed peer could keep a session.
  std::lock_guard lock(state.sessions_mutex);
  if (!lookup_trusted_peer(*state.peers, device_id, key_text)) return false;
  if (const auto existing = state.sessions.find(device_id); existing != state.sessions.end()) {
    if (!session_replaces_existing(state.identity.device_id, device_id, direction,
                                   existing->second.outgoing)) {
      return false;
    }
    // The replaced session ends on its own later. Its cleanup compares session ids, so it won't
    // remove the entry inserted below.
    existing->second.stop.request_stop();
    state.sessions.erase(existing);
  }
  state.sessions.emplace(device_id, std::move(entry));
  return true;
}

// The peer's name, platform and address as this connection shows them.
void refresh_peer_record(LanSyncState& state, const std::string& device_id, const DeviceInfo& peer,
                         asio::ip::tcp::endpoint address) {
  // The remote port of an accepted connection is a temporary one, so the port the peer says it
  // listens on is stored in its place for later dialing.
  address.port(peer.listen_port);
  auto locked = lock_trusted_peers(*state.peers);
  auto& peers = locked.contents().peers;
  const auto found = std::find_if(peers.begin(), peers.end(),
                                  [&](const TrustedPeer& p) { return p.device_id == device_id; });
  // The peer may have been removed since registration, and it must not be added again here.
  if (found == peers.end()) return;
  found->name = peer.name;
  found->platform = peer.platform;
  found->address = format_socket_address(address);
  found->last_seen_at = time::now_utc();
  save_peers_file(locked);
}

// What await_peer_reply answers when the limit passed first.
constexpr std::string_view kNoAnswer = "peer did not answer in time";
constexpr auto kQueueRetry = std::chrono::milliseconds(10);

// The writer: sends the queue's messages in order until the queue closes,
// a send fails or takes longer than `write_limit`, or the session stops.
asio::awaitable<void> session_writer_task(SyncWriter writer,
                                          runtime::BoundedReceiver<OutboundMessage> queue,
                                          std::stop_source stop,
                                          std::shared_ptr<LanSyncState> state,
                                          std::chrono::steady_clock::duration write_limit,
                                          runtime::OneshotSender<bool> done) {
  const auto stopped = [&] { return stop.stop_requested() || state->stop.stop_requested(); };
  while (!stopped()) {
    auto next = co_await queue.receive();
    // Checked again after the wait, because a stop queues a ping just to wake this receive and
    // that ping need not be sent.
    if (!next || stopped()) break;
    // Shared with the timer handler, which may still run after this loop iteration has ended.
    auto timed_out = std::make_shared<std::atomic<bool>>(false);
    asio::steady_timer limit(co_await asio::this_coro::executor, write_limit);
    limit.async_wait([timed_out, stop](const asio::error_code& ec) mutable {
      if (ec) return;  // the send ended first
      timed_out->store(true);
      stop.request_stop();  // closes the connection under the send
    });
    // The view points into the attachment owned by next, which therefore has to live until the
    // send returns. A message without an attachment gets an empty view.
    const std::string_view attachment = next->attachment ? *next->attachment : std::string_view{};
    auto sent = co_await send_sync_message(writer, std::move(next->message), attachment);
    limit.cancel();
    // Looked at before the send's own result, since the timeout closes the connection and the send
    // then fails with an error that hides the real cause.
    if (timed_out->load()) {
      log::info(target::kSyncService, "lan sync write failed: sync write timed out");
      break;
    }
    if (!sent) {
      // A failed send after a stop is just the closed connection and isn't worth a log line.
      if (!stopped()) {
        log::info(target::kSyncService, "lan sync write failed: {}", sent.error().full());
      }
      break;
    }
  }
  // Whatever ended the writer, the whole session must end too. The stop closes the connection,
  // which frees session_loop from its read; done then tells it that the writer has finished.
  stop.request_stop();
  done.send(true);
}

// Queues a ping every `interval` until the session stops; a full queue
// needs none, since its messages are on the way.
asio::awaitable<void> session_pings(OutboundSender outbound, std::shared_ptr<runtime::Notify> wake,
                                    std::stop_source stop, std::shared_ptr<LanSyncState> state,
                                    std::chrono::steady_clock::duration interval) {
  for (;;) {
    // Waiting on wake instead of a plain timer lets a stop end this task at once rather than after
    // the rest of the interval. Running out of time is the normal case and leads to a ping.
    const bool woken = co_await wake->notified_within(interval);
    if (woken || stop.stop_requested() || state->stop.stop_requested()) break;
    (void)outbound.try_send(OutboundMessage{Message{Message::Ping{}}, nullptr});
  }
}

// A page of the peer's catch-up answer, kept in the peer's record.
void record_catch_up_page(LanSyncState& state, const std::string& device_id,
                          const Message::CatchUpPage& page) {
  auto locked = lock_trusted_peers(*state.peers);
  auto& peers = locked.contents().peers;
  const auto found = std::find_if(peers.begin(), peers.end(),
                                  [&](const TrustedPeer& p) { return p.device_id == device_id; });
  // When the mark doesn't move, the peers file isn't rewritten.
  if (found == peers.end() || !advance_catch_up_mark(*found, page.epoch, page.until)) return;
  save_peers_file(locked);
}

// What a session's message handling shares with its catch-up answers.
struct SessionContext {
  std::string device_id;
  std::uint64_t session_id = 0;
  DeviceInfo peer;
  OutboundSender outbound;
  // Set while an answer to the peer's CatchUp runs; one at a time.
  std::shared_ptr<std::atomic<bool>> catching_up = std::make_shared<std::atomic<bool>>(false);
};

// Handles one message of the peer; false when the session ends with it.
asio::awaitable<bool> handle_message(const std::shared_ptr<LanSyncState>& shared,
                                     SessionContext& session, DecodedMessage& decoded) {
  const auto& device_id = session.device_id;
  const auto& peer = session.peer;
  auto& outbound = session.outbound;
  auto& state = *shared;
  const Message& message = decoded.message;
  // A ping needs no answer. Its arrival is enough, since the loop starts a fresh idle wait for the
  // next message.
  if (std::holds_alternative<Message::Ping>(message.kind)) co_return true;
  if (const auto* push = std::get_if<Message::Push>(&message.kind)) {
    auto root = state.root.lock();
    if (!root) co_return false;
    // Waited for in place, so the next message is read only after this item is dealt with and
    // pushes keep their order. The attachment is moved out of decoded, which must not use it
    // afterwards.
    auto received =
        co_await receive_pushed_item(std::move(root), shared, push->item, push->live,
                                     std::move(decoded.attachment), device_id, peer.platform);
    if (!received) {
      log::warn(target::kSyncService, "lan sync receive from {} failed: {}", device_id,
                received.error().full());
      co_return false;
    }
    co_return true;
  }
  if (std::holds_alternative<Message::Unpair>(message.kind)) {
    // Returning false below ends this session, so the entry that forget_trusted_peer hands back
    // isn't needed.
    log::info(target::kSyncService, "lan sync peer {} removed this device", device_id);
    (void)forget_trusted_peer(state, device_id);
    notify_changed(state);
    co_return false;
  }
  if (const auto* ask = std::get_if<Message::CatchUp>(&message.kind)) {
    auto root = state.root.lock();
    if (!root) co_return false;
    // The exchange tests and sets the flag in one step. A second request is dropped without ending
    // the session, and the flag goes along with the answer started below.
    if (session.catching_up->exchange(true)) {
      log::debug(target::kSyncService, "lan sync ignores a catch-up request from {} while one runs",
                 device_id);
      co_return true;
    }
    CatchUpRequest request{device_id, session.session_id, peer.max_attachment_bytes, ask->after,
                           ask->epoch};
    // Not waited for: the answer's pages queue up beside what the loop sends.
    const auto executor = co_await asio::this_coro::executor;
    auto answer = send_catch_up_page(std::move(root), shared, outbound, std::move(request),
                                     session.catching_up);
    asio::co_spawn(executor, std::move(answer), asio::detached);
    co_return true;
  }
  if (const auto* page = std::get_if<Message::CatchUpPage>(&message.kind)) {
    // The mark is stored before the next page is requested, so a connection lost in between
    // resumes after this page. If until is 120 and more pages follow, the next request asks for
    // what comes after 120.
    record_catch_up_page(state, device_id, *page);
    if (page->more) {
      // Named, not a temporary of the co_await (g++ 12 destroys those twice).
      OutboundMessage ask{Message{Message::CatchUp{page->until, page->epoch}}, nullptr};
      (void)co_await queue_outbound(outbound, std::move(ask), state.timings.write_limit);
    }
    co_return true;
  }
  if (std::holds_alternative<Message::Unknown>(message.kind)) {
    log::debug(target::kSyncService, "lan sync skips a message it does not understand");
  } else {
    log::debug(target::kSyncService, "lan sync ignores unexpected {}", message_kind_name(message));
  }
  co_return true;
}

}  // namespace

// Decides which of two connections between the same devices survives. The device with the smaller
// id prefers its outgoing one and the other its incoming one, so both sides pick the same
// connection without talking about it.
bool session_replaces_existing(std::string_view local_id, std::string_view peer_id,
                               SessionDirection direction, bool existing_outgoing) {
  const bool prefer_outgoing = local_id < peer_id;
  const bool new_preferred = (direction == SessionDirection::Outgoing) == prefer_outgoing;
  const bool existing_preferred = existing_outgoing == prefer_outgoing;
  // With local id aaaa and peer bbbb, a new incoming connection can't replace an outgoing one, but
  // a new outgoing one replaces anything. When both have the same direction the newer wins, which
  // lets a reconnect push out a dead session.
  return new_preferred || !existing_preferred;
}

// Returns false both when the queue is closed and when the limit runs out. The sender is used by
// reference across the waits, so it has to outlive the call.
asio::awaitable<bool> queue_outbound(OutboundSender& sender, OutboundMessage message,
                                     std::chrono::steady_clock::duration limit) {
  // The queue offers no waiting send to tasks; room is looked for again
  // every few milliseconds until the limit.
  const auto until = std::chrono::steady_clock::now() + limit;
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (;;) {
    // Passed without a move, because a full queue means the same message is tried again. The try
    // comes before the time check, so even a limit of zero gets one attempt.
    const auto status = sender.try_send(message);
    if (status == runtime::SendStatus::Sent) co_return true;
    if (status == runtime::SendStatus::Closed) co_return false;
    if (std::chrono::steady_clock::now() >= until) co_return false;
    pause.expires_after(kQueueRetry);
    asio::error_code ignored;
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
}

asio::awaitable<void> session_loop(SyncWriter writer, SyncReader reader, DeviceInfo peer,
                                   asio::ip::tcp::endpoint peer_address, noise::PublicKey peer_key,
                                   std::shared_ptr<LanSyncState> state,
                                   SessionDirection direction) {
  // The id tells this session apart from a later one with the same device, which the cleanup at
  // the end relies on.
  const auto session_id = state->next_session_id.fetch_add(1);
  // The device id comes from the connection's public key, not from anything the peer says about
  // itself in DeviceInfo.
  const auto device_id = derive_device_id(peer_key);
  const auto key_text = to_hex(peer_key);
  auto [outbound, queue] = runtime::make_bounded_channel<OutboundMessage>(kOutboundQueueLen);
  // Copies of a stop source share one signal, so the map entry, the writer and the pinger can all
  // end this session.
  std::stop_source stop;
  SessionEntry entry{.outbound = outbound,
                     .stop = stop,
                     .session_id = session_id,
                     .peer_attachment_limit = peer.max_attachment_bytes,
                     .outgoing = direction == SessionDirection::Outgoing};
  // Nothing has been started or recorded yet, so a declined session can leave without cleanup.
  if (!register_session(*state, device_id, key_text, direction, std::move(entry))) {
    log::debug(target::kSyncService, "lan sync declined session registration for {}", device_id);
    co_return;
  }
  // Raised only after registration, so a declined connection never gets the larger limit. An
  // attachment allowance of 50 MiB would give 52,428,800 + 16,777,220 = 69,206,020 bytes.
  reader.set_max_message_len(local_attachment_allowance(state->root) + kHeaderAllowance);
  refresh_peer_record(*state, device_id, peer, peer_address);
  reset_dial_backoff(*state, device_id);
  log::info(target::kSyncService, "lan sync connected to {} ({}) via {}", peer.name, device_id,
            format_socket_address(peer_address));
  notify_changed(*state);

  SessionContext session{device_id, session_id, peer, outbound};
  const auto timings = state->timings;
  const auto executor = co_await asio::this_coro::executor;
  auto wake = std::make_shared<runtime::Notify>();
  auto [writer_done, writer_ended] = runtime::make_oneshot<bool>();
  {
    // Either stop closes the connection, which ends a read or a write under
    // way, and wakes the writer and its pings.
    const auto on_stop = [close = reader.closer(), wake, waker = outbound]() mutable {
      close();
      wake->notify_one();
      (void)waker.try_send(OutboundMessage{Message{Message::Ping{}}, nullptr});
    };
    // If a stop was already requested, the callback runs right here. Leaving the scope unregisters
    // both callbacks, so a later stop of the run can't reach into a finished session.
    std::stop_callback<std::function<void()>> on_session_stop(stop.get_token(), on_stop);
    std::stop_callback<std::function<void()>> on_run_stop(state->stop.get_token(), on_stop);

    asio::co_spawn(executor,
                   session_writer_task(std::move(writer), std::move(queue), stop, state,
                                       timings.write_limit, std::move(writer_done)),
                   asio::detached);
    asio::co_spawn(executor, session_pings(outbound, wake, stop, state, timings.ping_interval),
                   asio::detached);

    // A peer without a record is asked from mark 0 with no epoch.
    const auto record = find_trusted_peer(*state->peers, device_id);
    OutboundMessage ask{Message{Message::CatchUp{record ? record->watermark : 0,
                                                 record ? record->epoch : std::nullopt}},
                        nullptr};
    (void)co_await queue_outbound(outbound, std::move(ask), timings.write_limit);

    for (bool open = true; open;) {
      auto next = co_await await_peer_reply(reader, timings.idle_limit);
      // Comes before the error check, because a stop makes the read fail and that should not be
      // logged as the peer closing the connection.
      if (stop.stop_requested() || state->stop.stop_requested()) break;
      if (!next) {
        // The comparison decides only which line is logged; the session ends either way.
        if (next.error().full() == kNoAnswer) {
          log::info(target::kSyncService, "lan sync connection to {} went quiet, closing",
                    device_id);
        } else {
          log::info(target::kSyncService, "lan sync connection to {} closed: {}", device_id,
                    next.error().full());
        }
        break;
      }
      open = co_await handle_message(state, session, *next);
    }

    // The stop has to come first: the writer may be waiting on an empty queue, and then waiting
    // for its end would never finish.
    stop.request_stop();
    (void)co_await writer_ended.receive();
  }
  {
    std::lock_guard lock(state->sessions_mutex);
    const auto registered = state->sessions.find(device_id);
    // If a newer session has taken the slot, its id differs and its entry must stay.
    if (registered != state->sessions.end() && registered->second.session_id == session_id) {
      state->sessions.erase(registered);
    }
  }
  log::info(target::kSyncService, "lan sync disconnected from {} ({})", peer.name, device_id);
  // Sent after the entry is gone, so a status read in response no longer shows this session.
  notify_changed(*state);
}

// Ends the trust but not the connection. The entry stays in the map until its session_loop removes
// it, and the caller gets a copy that shares the stop signal and the queue, through which it can
// still reach the session.
std::optional<SessionEntry> forget_trusted_peer(LanSyncState& state, std::string_view device_id) {
  std::lock_guard lock(state.sessions_mutex);
  (void)remove_trusted_peer(*state.peers, device_id);
  const auto entry = state.sessions.find(device_id);
  if (entry == state.sessions.end()) return std::nullopt;
  return entry->second;
}

}  // namespace sv::core::sync
