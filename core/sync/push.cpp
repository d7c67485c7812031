/*
 * Carries captured items to the connected LAN sessions. enqueue_capture_for_sync queues a capture,
 * sync_engine_task takes entries one at a time, build_push_message turns an item into a wire item
 * with an optional attachment, and broadcast_to_sessions offers it to each session and records its
 * sequence number. An entry without an item still takes this path, because its number must close
 * the gap in the watermarks. A lost entry or push marks sessions lagging, which freezes their
 * watermark below the loss.
 */
#include "core/sync/push.h"

#include <algorithm>
#include <stop_token>
#include <utility>

#include "core/clipboard/image_files.h"
#include "core/fs/guarded_read.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/root/core_root.h"
#include "core/sync/local_device.h"
#include "core/sync/service.h"

namespace sv::core::sync {
namespace {

namespace target = log::target;
using db::ClipboardKind;

// The bytes of an image file, or nothing when the file does not exist.
Result<std::optional<std::string>> read_image_if_present(const std::filesystem::path& path) {
  auto bytes = fs::read_guarded_file_if_present(path, clipboard::kMaxImageFileBytes);
  if (!bytes) return fail(std::move(bytes).error().context("failed to read image for sync"));
  return bytes;
}

}  // namespace

asio::awaitable<Result<std::optional<BuiltPush>>> build_push_message(
    std::shared_ptr<root::CoreRoot> root, db::ClipboardItem item, std::uint64_t attachment_limit) {
  using Built = std::optional<BuiltPush>;
  if (item.kind == ClipboardKind::Files) co_return Built();
  if (item.kind == ClipboardKind::Text) {
    WireItem wire{.kind = ClipboardKind::Text,
                  .sub_kind = item.sub_kind,
                  .content = std::move(item.content),
                  .search_text = std::move(item.search_text),
                  .summary = std::move(item.summary)};
    // Measured on a trial message made from a copy, because wire itself is moved into the result
    // below. A header of exactly 16,777,216 bytes still passes.
    const auto header = serialize_sync_message(Message{Message::Push{wire, false}});
    if (header.size() > kMaxPushHeaderLen) {
      log::info(target::kSyncEngine,
                "lan sync skips text with a header of {} bytes over the message limit",
                header.size());
      co_return Built();
    }
    co_return Built(BuiltPush{std::move(wire), nullptr});
  }
  if (!clipboard::is_valid_image_file_name(item.content)) {
    log::warn(target::kSyncEngine, "lan sync skips an image record with an invalid file name");
    co_return Built();
  }
  auto path = clipboard::origin_image_path(root->clipboard_images_dir.get(), item.content);
  // Named, not a temporary of the co_await (g++ 12 destroys those twice).
  auto read = [path = std::move(path)]() -> Result<Result<std::optional<std::string>>> {
    // The outer Result belongs to the blocking job and the inner one to the read; in_place keeps a
    // read error inside as a value.
    return Result<Result<std::optional<std::string>>>(tl::in_place, read_image_if_present(path));
  };
  auto job = co_await root->runtime.spawn_blocking(std::move(read));
  if (!job) co_return fail(std::move(job).error().context("image read task failed"));
  auto bytes = std::move(*job);
  if (!bytes) co_return fail(std::move(bytes).error());
  if (!*bytes) {
    log::warn(target::kSyncEngine, "lan sync skips missing image {}", item.content);
    co_return Built();
  }
  if ((*bytes)->size() > attachment_limit) {
    log::info(target::kSyncEngine, "lan sync skips image of {} bytes over the size limit",
              (*bytes)->size());
    co_return Built();
  }
  // The wire item carries the kind and dimensions only. The bytes go into a shared attachment, so
  // the fan-out copies a pointer per session.
  WireItem wire{.kind = ClipboardKind::Image, .width = item.width, .height = item.height};
  co_return Built(
      BuiltPush{std::move(wire), std::make_shared<const std::string>(std::move(**bytes))});
}

void enqueue_capture_for_sync(root::CoreRoot& root, const db::ClipboardItem& item,
                              std::optional<std::int64_t> sequence) {
  const auto state = root.lan_sync.current_state();
  if (!state) return;
  {
    // Each lock here is released before the next is taken, so this function never holds two;
    // mark_sessions_lagging takes this same mutex again at the end.
    std::lock_guard lock(state->sessions_mutex);
    if (state->sessions.empty()) return;
  }
  CaptureForSync entry;
  // A negative number counts as none, since broadcast_to_sessions casts to unsigned and -1 would
  // become 18446744073709551615.
  entry.has_sequence = sequence && *sequence >= 0;
  entry.sequence = sequence.value_or(0);
  const auto lan = root::settings_snapshot(root).sync.lan;
  const bool kind_on = (item.kind == ClipboardKind::Text && lan.text) ||
                       (item.kind == ClipboardKind::Image && lan.image);
  // A sensitive or switched-off item is queued without its content, so its number still counts.
  // The marker is asked last because a passing check overwrites it, which must not happen for an
  // item that stays here.
  if (!item.is_sensitive && kind_on) {
    std::lock_guard lock(state->received.mutex);
    if (check_recently_received(state->received.last, item.content_hash)) entry.item = item;
  }
  entry.attachment_limit = sync_image_limit(lan);

  runtime::SendStatus sent = runtime::SendStatus::Closed;
  {
    std::lock_guard lock(state->capture_mutex);
    if (state->capture) sent = state->capture->try_send(std::move(entry));
  }
  if (sent != runtime::SendStatus::Sent) {
    log::warn(target::kSync, "lan sync capture queue is full, dropping an item");
    mark_sessions_lagging(*state);
  }
}

asio::awaitable<void> sync_engine_task(std::shared_ptr<LanSyncState> state,
                                       CaptureReceiver captures) {
  // The stop closes the queue: its last sender is the state's.
  std::stop_callback close_queue(state->stop.get_token(), [state] {
    std::lock_guard lock(state->capture_mutex);
    state->capture.reset();
  });
  for (;;) {
    auto entry = co_await captures.receive();
    if (!entry || state->stop.stop_requested()) co_return;
    if (!entry->item) {
      broadcast_to_sessions(*state, entry->has_sequence, entry->sequence, std::nullopt);
      continue;
    }
    // Held only while one entry is built, so an engine waiting for captures does not keep the core
    // alive.
    auto root = state->root.lock();
    if (!root) co_return;
    auto item = std::move(*entry->item);
    auto built =
        co_await build_push_message(std::move(root), std::move(item), entry->attachment_limit);
    // A failed build records no number, whereas a skipped item arrives as an empty push and its
    // number is still broadcast.
    if (!built) {
      log::warn(target::kSync, "lan sync send failed: {}", built.error().full());
      mark_sessions_lagging(*state);
      continue;
    }
    broadcast_to_sessions(*state, entry->has_sequence, entry->sequence, *built);
  }
}

void broadcast_to_sessions(LanSyncState& state, bool has_sequence, std::int64_t sequence,
                           const std::optional<BuiltPush>& push) {
  std::lock_guard lock(state.sessions_mutex);
  for (auto& [device_id, entry] : state.sessions) {
    if (push) {
      const auto size = push->attachment ? push->attachment->size() : 0;
      if (size > entry.peer_attachment_limit) {
        log::info(target::kSync, "lan sync skips an attachment over the limit of {}", device_id);
      } else {
        OutboundMessage message{Message{Message::Push{push->item, true}}, push->attachment};
        if (entry.outbound.try_send(std::move(message)) != runtime::SendStatus::Sent) {
          log::warn(target::kSync, "lan sync queue to {} is full, dropping an item", device_id);
          // Set before the number is recorded, so advance_live_watermark below refuses to move
          // past the lost push.
          entry.lagging = true;
        }
      }
    }
    if (has_sequence) {
      // Also recorded when the push was over the peer's limit. The page is queued after the push,
      // so the watermark follows the item it covers.
      entry.pending.insert(static_cast<std::uint64_t>(sequence));
      if (auto page = advance_live_watermark(entry)) {
        (void)entry.outbound.try_send(OutboundMessage{std::move(*page), nullptr});
      }
    }
  }
}

std::optional<Message> advance_live_watermark(SessionEntry& entry) {
  if (entry.lagging || !entry.push_epoch) return std::nullopt;
  // Drops late or repeated numbers first: with watermark 7 and pending {3, 8}, a leftover 3 would
  // sit at the front and stop the loop from reaching 8.
  entry.pending.erase(entry.pending.begin(), entry.pending.upper_bound(entry.push_watermark));
  const auto before = entry.push_watermark;
  // From watermark 4, pending {5, 7} moves it to 5 and leaves 7 waiting; when 6 arrives, one call
  // moves it to 7 and a single page reports that.
  while (!entry.pending.empty() && *entry.pending.begin() == entry.push_watermark + 1) {
    entry.pending.erase(entry.pending.begin());
    ++entry.push_watermark;
  }
  if (entry.push_watermark == before) return std::nullopt;
  return Message{Message::CatchUpPage{entry.push_watermark, false, *entry.push_epoch}};
}

void mark_sessions_lagging(LanSyncState& state) {
  std::lock_guard lock(state.sessions_mutex);
  for (auto& [device_id, entry] : state.sessions) entry.lagging = true;
}

}  // namespace sv::core::sync
