/*
 * Carries a clipboard change from the watcher's thread into the database. RootCaptureSteps answers
 * the watcher and ingests the snapshot; its persist spawns persist_capture_task, which finds the
 * source application's row and runs persist_captured_item to store the item and tell LAN sync and
 * the companion. Two holds travel with a capture: the flight from begin_change and the shared
 * store lock from ingest, both released when the task ends. The steps hold the root weakly and
 * lock it anew in each call, so a vanished root gives an empty answer or no action.
 */
#include "core/root/capture.h"

#include <algorithm>
#include <utility>

#include "core/clipboard/persist.h"
#include "core/db/item_queries.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/root/apps_registry.h"
#include "core/root/insert_or_bump.h"
#include "core/root/services.h"
#include "core/root/store_hold.h"
#include "core/settings/clipboard.h"
#include "core/text/utf8.h"

namespace sv::core::root {
namespace {

// Lower case with backslashes, the form is_companion_change gives the owner path before searching.
// The separators at both ends make it match whole folder names: "C:/Apps/Tencent/WeType/a.exe"
// matches after folding, a folder "WeType2" does not.
constexpr std::string_view kWeTypeFolder = "\\tencent\\wetype\\";
constexpr std::string_view kWeTypeExtension = "wetype";

asio::awaitable<Result<void>> play_copy_sound(std::shared_ptr<HostServices> services,
                                              runtime::RuntimeHandle runtime,
                                              settings::Feedback feedback) {
  auto play = [services = std::move(services), feedback]() -> Result<void> {
    // A volume above 100 is played as 100, so 250 does not reach the host.
    services->play_copy_sound(feedback.copy_sound_tone,
                              std::min<std::uint8_t>(feedback.copy_sound_volume, 100));
    return {};
  };
  co_return co_await runtime.spawn_blocking(std::move(play));
}

// The shared hold of the store lock that a pending capture carries.
struct StoreLease {
  // persist casts the capture's lease back to this type without a check, so ingest must put
  // nothing else there.
  runtime::AsyncRwLock::SharedGuard guard;
};

class RootCaptureSteps final : public clipboard::CaptureSteps {
 public:
  explicit RootCaptureSteps(std::weak_ptr<CoreRoot> root) : root_(std::move(root)) {}

  void set_watcher_running(bool running) override {
    if (auto root = root_.lock()) root->watcher_running = running;
  }

  clipboard::ChangeHold begin_change() override {
    auto root = root_.lock();
    // A null hold stands for a paused capture, a root that is gone or, below, a core that is
    // shutting down.
    if (!root || root->capture_paused) return nullptr;
    auto flight = root->capture_flights.take_off();
    if (!flight) return nullptr;  // the core is shutting down
    // Shared, so the flight lands when its last holder lets go; persist moves it into the task,
    // which keeps the change counted until the item is stored.
    return std::make_shared<CaptureFlights::Flight>(std::move(*flight));
  }

  clipboard::ChangeOrigin change_origin() override {
    auto root = root_.lock();
    if (!root) return {};
    auto host = core_host_services(*root);
    clipboard::ChangeOrigin source;
    source.owner_path = host->clipboard_owner_path();
    if (std::optional<AppInfo> app = host->source_app_for_path(source.owner_path)) {
      // Copied before the info is moved below. The details keep the whole AppInfo so that persist
      // can use it later without asking the host again, when the clipboard may have another owner.
      source.app_id = app->id;
      source.app_details = std::make_shared<const AppInfo>(std::move(*app));
    }
    return source;
  }

  settings::Settings settings() override {
    auto root = root_.lock();
    return root ? settings_snapshot(*root) : settings::Settings{};
  }

  Result<std::optional<clipboard::PendingCapture>> ingest(
      const clipboard::ClipboardSnapshot& snapshot, const settings::Settings& settings) override {
    auto root = root_.lock();
    if (!root) return std::optional<clipboard::PendingCapture>();
    // The watcher thread is no runtime thread: it may block on the runtime.
    // The guard is awaited on its own: g++ 12 loses a guard that is awaited
    // inside a braced initializer, and the lock then stays held.
    auto acquire = [](std::shared_ptr<CoreRoot> core)
        -> asio::awaitable<Result<runtime::AsyncRwLock::SharedGuard>> {
      co_return co_await hold_store_shared(*core);
    };
    // Taken before ingest_snapshot gets the images folder and handed on with the record, so no
    // exclusive holder of the lock can come between ingesting a capture and storing its row.
    SV_TRY(auto lease, root->runtime.spawn(acquire(root)).wait());
    SV_TRY(auto record,
           clipboard::ingest_snapshot(
               root->clipboard_images_dir.get(), snapshot, settings.clipboard.capture,
               settings.clipboard.sensitive.collect_secrets, settings.clipboard.content.copy_plain,
               *settings::compiled_custom_rules(settings.clipboard)));
    // With nothing to capture, the lease is released on return.
    if (!record) return std::optional<clipboard::PendingCapture>();
    return clipboard::PendingCapture{std::move(*record),
                                     std::make_shared<StoreLease>(StoreLease{std::move(lease)})};
  }

  bool consume_written_back(const std::string& content_hash) override {
    auto root = root_.lock();
    return root && clipboard::writeback_guard_consume(root->writeback_guard, content_hash);
  }

  bool is_companion_change(const clipboard::ChangeOrigin& source) override {
    auto root = root_.lock();
    if (!root || !source.owner_path) return false;
    std::string owner = text::ascii_lower(source.owner_path->generic_string());
    std::replace(owner.begin(), owner.end(), '/', '\\');
    // All four conditions must hold. An owner in that folder is treated as an ordinary application
    // while the extension is not ready, the companion clipboard is off, or no paired companion is
    // running.
    return owner.find(kWeTypeFolder) != std::string::npos &&
           extensions::extension_is_ready(root->extensions, kWeTypeExtension) &&
           root->wetype_clipboard && wetype_paired_and_running(*root);
  }

  void persist(clipboard::PendingCapture capture, const clipboard::ChangeOrigin& source) override {
    auto root = root_.lock();
    if (!root) return;
    std::optional<AppInfo> app;
    // The cast is unchecked and relies on change_origin having stored an AppInfo. Without details
    // the item is persisted with no application row.
    if (source.app_details) app = *std::static_pointer_cast<const AppInfo>(source.app_details);
    // The lease was made by ingest above.
    auto lease = std::static_pointer_cast<StoreLease>(std::move(capture.store_lease));
    // Copied out first, because the root itself is moved into the task's arguments in the spawning
    // call.
    auto runtime = root->runtime;
    // Not waited for; the task logs its own failure.
    (void)runtime.spawn(persist_capture_task(std::move(root), std::move(capture.record),
                                             std::move(app), std::move(lease->guard),
                                             std::move(capture.change)));
  }

 private:
  std::weak_ptr<CoreRoot> root_;
};

}  // namespace

asio::awaitable<Result<db::InsertOrBumpOutcome>> persist_captured_item(
    std::shared_ptr<CoreRoot> root, clipboard::CaptureRecord record,
    std::optional<db::ClipboardAppRow> app) {
  db::Pool pool = co_await db_pool(*root);

  // This must come before the group is chosen: the record may come back without its source
  // application, and then no auto-group rule applies to it.
  if (app) record = co_await clipboard::record_capture_source_app(pool, std::move(record), *app);

  // A group the record already has is kept; the rules only fill an empty one.
  if (!record.group_id && record.source_app_id) {
    record.group_id = clipboard::auto_group_for(settings_snapshot(*root), *record.source_app_id);
  }

  auto stored = co_await insert_or_bump_item(root, record, db::SyncSequence::Assign);
  if (!stored) co_return stored;

  // LAN sync is handed the stored row: a recopied item keeps what its row
  // says, such as a sensitive mark set by hand. When it cannot be read back
  // only its sequence number travels. The row is read only while LAN sync runs.
  db::ClipboardItem handed = record;
  if (stored->deduplicated && root->lan_sync.current_state()) {
    auto lookup_pool = pool;
    auto stored_id = stored->id;
    auto row =
        co_await db::db_find_clipboard_item_by_id(std::move(lookup_pool), std::move(stored_id));
    // Two checks: the query can fail, or succeed without finding the row.
    if (row && *row) {
      handed = std::move(**row);
    } else {
      // Marking the copy as sensitive is what keeps its content back; `record` itself stays
      // unchanged.
      handed.is_sensitive = true;
    }
  }
  enqueue_capture_for_sync(*root, handed, stored->sync_seq);
  // The companion gets the record as captured, not the stored row that LAN sync may have been
  // handed, and learns only whether a sequence number was assigned.
  wetype_capture_hook(*root, record, stored->sync_seq.has_value());

  const settings::Feedback feedback = settings_snapshot(*root).clipboard.feedback;
  if (feedback.copy_sound) {
    // Not awaited: the capture (and the store lock it holds) does not wait
    // for the sound.
    (void)root->runtime.spawn(play_copy_sound(core_host_services(*root), root->runtime, feedback));
  }
  co_return stored;
}

asio::awaitable<Result<void>> persist_capture_task(
    std::shared_ptr<CoreRoot> root, clipboard::CaptureRecord record, std::optional<AppInfo> app,
    // Held until the task ends.
    [[maybe_unused]] runtime::AsyncRwLock::SharedGuard store_guard,
    [[maybe_unused]] clipboard::ChangeHold change) {
  std::optional<db::ClipboardAppRow> app_row;
  if (app) {
    auto resolve = [root, info = std::move(*app)]() -> Result<db::ClipboardAppRow> {
      return resolve_capture_source_app(root->app_icons_dir.get(), root->apps_registry,
                                        *core_host_services(*root), info);
    };
    auto resolved = co_await root->runtime.spawn_blocking(std::move(resolve));
    if (resolved) {
      // Set before the row is moved away. If the lookup fails, app_row stays empty and the capture
      // is still persisted.
      record.source_app_id = resolved->id;
      app_row = std::move(*resolved);
    } else {
      log::warn(log::target::kClipboardWatcher, "clipboard watcher: source app lookup failed: {}",
                resolved.error().full());
    }
  }
  auto persisted =
      co_await persist_captured_item(std::move(root), std::move(record), std::move(app_row));
  if (!persisted) {
    log::error(log::target::kClipboardWatcher, "clipboard watcher: persist failed: {}",
               persisted.error().full());
  }
  // Success even after a failed persist: persist discards the task's result, so the log lines
  // above are the only report.
  co_return Result<void>{};
}

std::shared_ptr<clipboard::CaptureSteps> root_capture_steps(std::weak_ptr<CoreRoot> root) {
  return std::make_shared<RootCaptureSteps>(std::move(root));
}

Result<std::unique_ptr<clipboard::ClipboardWatcher>> start_capture(
    const std::shared_ptr<CoreRoot>& root, clipboard::WatcherDevicesFactory devices,
    clipboard::WatcherTimings timings) {
  auto watcher = clipboard::start_clipboard_watcher(std::move(devices), root_capture_steps(root),
                                                    std::move(timings));
  if (!watcher) return watcher;
  // Reached only when the watcher has started; after a failed start the slot is left as it was.
  root->watcher_stop_slot.put((*watcher)->stop_source());
  return watcher;
}

}  // namespace sv::core::root
