/*
 * Decides what happens to an item that arrives from another device and keeps it from echoing back.
 * receive_pushed_item filters by kind and settings and turns the wire item into a payload, then
 * store_received_item takes it through ingest, the store, the marker and the clipboard in that
 * order. The marker is shared with the sending side: note_received_item sets it for a received
 * item, and check_recently_received consults it before a capture is sent. Declined items end as
 * success; errors are kept for failed jobs and store failures.
 */
#include "core/sync/received.h"

#include <utility>

#include "core/clipboard/ingest.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/ops/item_helpers.h"
#include "core/root/core_root.h"
#include "core/root/insert_or_bump.h"
#include "core/settings/clipboard.h"
#include "core/sync/local_device.h"
#include "core/sync/service.h"

namespace sv::core::sync {
namespace {

namespace target = log::target;
using db::ClipboardKind;

bool within_window(std::chrono::steady_clock::time_point at,
                   std::chrono::steady_clock::time_point now) {
  return now - at <= kRecentItemWindow;
}

// The ingest of a received payload, as local capture runs it.
Result<std::optional<clipboard::CaptureRecord>> build_received_record(
    const std::filesystem::path& images_dir, const clipboard::ClipboardSnapshot& snapshot,
    const settings::Settings& settings) {
  return clipboard::ingest_snapshot(images_dir, snapshot, settings.clipboard.capture,
                                    settings.clipboard.sensitive.collect_secrets,
                                    settings.clipboard.content.copy_plain,
                                    *settings::compiled_custom_rules(settings.clipboard));
}

// Failures to reach or write the clipboard leave the item stored.
void write_received_to_clipboard(root::CoreRoot& root, const clipboard::CaptureRecord& record) {
  // The failure ends here as a log line, so the blocking job still succeeds and the caller sees no
  // error.
  if (auto written = ops::ops_write_item_to_clipboard(root, record, false); !written) {
    log::warn(target::kSyncEngine, "lan sync write clipboard failed: {}", written.error().full());
  }
}

}  // namespace

bool recent_text_match(const RecentItem& remembered, std::string_view content_hash,
                       std::chrono::steady_clock::time_point now) {
  return remembered.content_hash == content_hash && within_window(remembered.at, now);
}

// A refusal leaves the time alone, so repeats do not extend the window: with a marker set at 0 s,
// captures of the same hash at 20 s and 50 s are refused, and one at 61 s is allowed and restarts
// it.
bool check_recently_received(std::optional<RecentItem>& marker, std::string_view content_hash,
                             std::chrono::steady_clock::time_point now) {
  if (marker && recent_text_match(*marker, content_hash, now)) return false;
  marker = RecentItem{std::string(content_hash), now};
  return true;
}

bool note_received_item(std::optional<RecentItem>& marker, std::string_view content_hash,
                        std::chrono::steady_clock::time_point now) {
  // Decided before the marker is overwritten. Unlike in the check above, a repeat restarts the
  // window: receipts at 0 s and 50 s hold back a matching capture until 110 s.
  const bool fresh = !(marker && recent_text_match(*marker, content_hash, now));
  marker = RecentItem{std::string(content_hash), now};
  return fresh;
}

asio::awaitable<Result<std::optional<clipboard::ImageSnapshot>>> received_image_payload(
    runtime::RuntimeHandle runtime, std::string bytes, std::uint64_t limit, bool accept_jpeg) {
  using Payload = std::optional<clipboard::ImageSnapshot>;
  // Tested before the job is started, so an oversized image costs no decoding; one of exactly
  // limit bytes goes on.
  if (bytes.size() > limit) {
    log::info(target::kSyncEngine, "lan sync drops image over the size limit");
    co_return Payload();
  }
  // The outer result is the job's, the inner one the decoder's. Jobs and
  // their arguments are named, not temporaries of the co_await (g++ 12
  // destroys those twice).
  auto decode = [bytes = std::move(bytes),
                 accept_jpeg]() mutable -> Result<Result<clipboard::ImageSnapshot>> {
    return Result<Result<clipboard::ImageSnapshot>>(
        tl::in_place, decode_received_image(std::move(bytes), accept_jpeg));
  };
  auto job = co_await runtime.spawn_blocking(std::move(decode));
  if (!job) co_return fail(std::move(job).error().context("received image decode task failed"));
  auto decoded = std::move(*job);
  if (!decoded) {
    log::warn(target::kSyncEngine, "lan sync skips invalid image: {}", decoded.error().full());
    co_return Payload();
  }
  co_return Payload(std::move(*decoded));
}

asio::awaitable<Result<void>> store_received_item(std::shared_ptr<root::CoreRoot> root,
                                                  clipboard::ClipboardSnapshot payload,
                                                  ReceivedItemSteps steps) {
  const auto settings = root::settings_snapshot(*root);
  const auto& runtime = root->runtime;
  std::optional<clipboard::CaptureRecord> record;
  {
    // Held in shared mode from the ingest until the row is stored, so a holder of the exclusive
    // lock cannot come between the two. It is released before the marker and clipboard steps.
    auto store_guard = co_await root->store_lock.lock_shared();
    // The references stay valid because the job is awaited at once and both objects live in this
    // coroutine's frame.
    auto build = [images = root->clipboard_images_dir.get(), &payload,
                  &settings]() -> Result<Result<std::optional<clipboard::CaptureRecord>>> {
      return Result<Result<std::optional<clipboard::CaptureRecord>>>(
          tl::in_place, build_received_record(images, payload, settings));
    };
    auto job = co_await runtime.spawn_blocking(std::move(build));
    if (!job) co_return fail(std::move(job).error().context("build received item task failed"));
    auto built = std::move(*job);
    if (!built) co_return fail(std::move(built).error());
    if (!*built) co_return Result<void>{};  // declined by a rule or limit
    record = std::move(**built);
    record->origin_device_id = std::move(steps.origin_device_id);
    record->platform = steps.platform;

    // A catch-up item whose content is already stored returns before the insert, which would
    // otherwise bump it.
    if (!steps.live) {
      auto pool = co_await root::db_pool(*root);
      auto hash = record->content_hash;
      auto existing =
          co_await db::db_find_item_id_by_content_hash(std::move(pool), std::move(hash));
      if (!existing) co_return fail(std::move(existing).error());
      if (*existing) co_return Result<void>{};
    }
    // The insert consumes a copy, since the record is still needed for the marker and the
    // clipboard.
    auto item_copy = *record;
    auto stored =
        co_await root::insert_or_bump_item(root, std::move(item_copy), db::SyncSequence::None);
    if (!stored) co_return fail(std::move(stored).error());
  }
  if (!steps.live) co_return Result<void>{};

  bool fresh = false;
  {
    // The marker is set before the clipboard write, so if that write comes back as a capture,
    // check_recently_received finds the hash and withholds it. The lock ends with this block
    // because a std::mutex must not be held across the co_await below, which could resume on
    // another thread.
    std::lock_guard lock(steps.marker->mutex);
    fresh = note_received_item(steps.marker->last, record->content_hash);
  }
  // A repeat within the window is not written again, and an empty write_clipboard counts as no.
  if (fresh && steps.write_clipboard && steps.write_clipboard()) {
    auto write = [root, &record]() -> Result<void> {
      write_received_to_clipboard(*root, *record);
      return {};
    };
    auto written = co_await runtime.spawn_blocking(std::move(write));
    if (!written) {
      co_return fail(std::move(written).error().context("write received clipboard task failed"));
    }
  }
  co_return Result<void>{};
}

asio::awaitable<Result<void>> receive_pushed_item(std::shared_ptr<root::CoreRoot> root,
                                                  std::shared_ptr<LanSyncState> state,
                                                  WireItem item, bool live, std::string attachment,
                                                  std::string peer_device_id,
                                                  db::Platform peer_platform) {
  const auto lan = root::settings_snapshot(*root).sync.lan;
  clipboard::ClipboardSnapshot payload;
  switch (item.kind) {
    case ClipboardKind::Text: {
      // A kind that is switched off is dropped as a success, so the session goes on.
      if (!lan.text) co_return Result<void>{};
      auto text = received_text_payload(item);
      if (!text) {
        log::warn(target::kSyncEngine, "lan sync skips invalid text: {}", text.error().full());
        co_return Result<void>{};
      }
      payload.content = std::move(*text);
      break;
    }
    case ClipboardKind::Image: {
      if (!lan.image) co_return Result<void>{};
      // LAN peers send PNG only. The arguments are named: g++ 12 destroys
      // temporaries made inside a co_await twice.
      auto runtime = root->runtime;
      const std::uint64_t limit = sync_image_limit(lan);
      SV_CO_TRY(auto image, co_await received_image_payload(std::move(runtime),
                                                            std::move(attachment), limit, false));
      if (!image) co_return Result<void>{};
      payload.content = std::move(*image);
      break;
    }
    case ClipboardKind::Files:
      co_return Result<void>{};
  }
  // Named, not a temporary of the co_await (g++ 12 destroys those twice).
  auto may_write = [write_clipboard = lan.write_clipboard] { return write_clipboard; };
  // The marker points into state, which this coroutine's parameter keeps alive until the awaited
  // store finishes.
  ReceivedItemSteps steps{.origin_device_id = std::move(peer_device_id),
                          .platform = peer_platform,
                          .live = live,
                          .marker = &state->received,
                          .write_clipboard = std::move(may_write)};
  co_return co_await store_received_item(std::move(root), std::move(payload), std::move(steps));
}

}  // namespace sv::core::sync
