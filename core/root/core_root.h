#pragma once

// The core root: the one object through which the application reaches the
// core. The core start-up task builds it (startup.h); the application and
// every core task share it. It owns the runtime handle, the settings store,
// the database state, the locks that order the item store's writers, the
// event sink towards the application, the host services, and the control
// handles of capture and of the background services.
//
// Locks, always taken in this order and released in reverse: the
// text-recognition pause, `store_lock`, `storage_ops_lock`, `db_state`.
// - `store_lock`: captures, read-now, item edits, sync apply, backup export
//   and the text-recognition result writer hold it shared; deletes, clears,
//   clean-up runs, compaction, the data-directory move, backup restore and
//   each list query index build hold it exclusively, so no capture lands in
//   the middle of them. It is taken before the pool and kept while the pool
//   is used.
// - `storage_ops_lock`: serialises the insert-or-bump of captured and
//   received items with the data-directory move, backup restore and archive
//   import.
// - `db_state`: held only to copy or swap the pool.
// The other locks (settings, host services, clipboard provider, slots,
// clean-up schedule, write-back guard) are held only for a copy or an update.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <utility>

#include "core/clipboard/guard.h"
#include "core/clipboard/image_files.h"
#include "core/clipboard/write.h"
#include "core/db/pool.h"
#include "core/db/state.h"
#include "core/extensions/registry.h"
#include "core/ocr/service.h"
#include "core/paths/app_paths.h"
#include "core/root/apps_registry.h"
#include "core/root/capture_flights.h"
#include "core/root/cleanup_control.h"
#include "core/root/events.h"
#include "core/root/host_services.h"
#include "core/root/image_sweep.h"
#include "core/runtime/async_mutex.h"
#include "core/runtime/async_rw_lock.h"
#include "core/runtime/async_semaphore.h"
#include "core/runtime/runtime.h"
#include "core/runtime/shared_mutex.h"
#include "core/settings/store.h"
#include "core/sync/service.h"
#include "core/wetype/service.h"
#include "core/window_state/store.h"

namespace sv::core::root {

// What the core host hands to the start of the core.
struct CoreOptions {
  std::optional<std::string> locale;  // the user's locale name, for first-run defaults
  std::uint32_t max_db_connections = 3;
  bool self_test = false;  // a self-test runs: the source-application listing is a fixture
  ocr::OcrTimings ocr;     // the text-recognition session's clock and delayed start
  // What LAN sync asks of the platform: the machine's identifier for the
  // sync identity (this machine's "/etc/machine-id" when unset) and its
  // network interfaces for the addresses it shows (none when unset).
  sync::MachineGuidReader machine_guid;
  sync::InterfaceLister network_interfaces;
  // The mDNS service of nearby-device discovery (none: discovery is
  // unavailable).
  sync::MdnsServiceFactory mdns;
  // The WeType companion's restart clock and reply time-out.
  wetype::WeTypeTimings wetype;
  // When and how fast image files that no item names are removed.
  ImageSweepTimings image_sweep;
};

// A folder path that the data-directory move repoints; every use reads the
// current value.
class SharedPath {
 public:
  explicit SharedPath(std::filesystem::path path) : path_(std::move(path)) {}
  [[nodiscard]] std::filesystem::path get() const {
    std::shared_lock lock(mutex_);
    return path_;
  }
  void set(std::filesystem::path path) {
    std::unique_lock lock(mutex_);
    path_ = std::move(path);
  }

 private:
  mutable runtime::SharedMutex mutex_;
  std::filesystem::path path_;
};

// A mutex-guarded place for one optional value.
template <class T>
class Slot {
 public:
  // Puts the value in, replacing the one held.
  void put(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  [[nodiscard]] std::optional<T> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::nullopt);
  }
  // Calls change(std::optional<T>&) under the mutex and answers its result.
  template <class Change>
  auto update(Change&& change) {
    std::lock_guard lock(mutex_);
    return std::forward<Change>(change)(value_);
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
};

// Ends a background task of the core.
using TaskAbortHandle = std::function<void()>;

// What the start-up task has built when it assembles the root.
struct CoreParts {
  runtime::RuntimeHandle runtime;
  paths::AppPaths paths;
  CoreOptions options;
  std::shared_ptr<CoreEventSink> events;
  std::unique_ptr<settings::SettingsStore> settings;
  db::Pool pool;
  std::filesystem::path resources_dir;
  std::shared_ptr<window_state::WindowStateStore> window_state;
  std::filesystem::path extensions_dir;
  extensions::InstalledMap installed_extensions;
  // "devices.json" of the WeType companion, read at start.
  wetype::DeviceMap wetype_devices;
};

class CoreRoot {
 public:
  explicit CoreRoot(CoreParts parts);
  CoreRoot(const CoreRoot&) = delete;
  CoreRoot& operator=(const CoreRoot&) = delete;

  const runtime::RuntimeHandle runtime;
  const paths::AppPaths paths;
  extensions::ExtensionRegistry extensions;
  // Held by every installation, switch and removal of an extension, which
  // run one at a time (core/extensions/operations.h).
  runtime::AsyncMutex extension_operation_lock;
  const std::unique_ptr<settings::SettingsStore> settings;
  const std::shared_ptr<CoreEventSink> events;
  const std::shared_ptr<window_state::WindowStateStore> window_state;
  // Text recognition; its result writer holds `store_lock` shared.
  ocr::OcrService ocr;

  runtime::AsyncRwLock store_lock;
  // The requests for `store_lock` that a person waits on, counted while they
  // wait (store_hold.h): a list query index build gives way to them.
  std::atomic<int> prompt_store_requests{0};
  runtime::AsyncMutex storage_ops_lock;
  db::DbState db_state;
  // Raised while the data-directory move or a backup restore swaps storage.
  std::atomic<bool> storage_switching{false};

  CleanupControl cleanup;
  // LAN sync; its trusted-peer table is read when the root is built.
  sync::LanSyncService lan_sync;
  // The WeType companion with its device cache.
  wetype::WeTypeService wetype;
  Slot<CleanupStatus> cleanup_status_slot;
  Slot<TaskAbortHandle> cleanup_worker_slot;
  Slot<TaskAbortHandle> index_build_slot;  // see query_index_build.h

  // Capture: the running watcher's stop handle, the changes it has in
  // flight (which the shutdown waits for) and the flags it reads.
  Slot<std::stop_source> watcher_stop_slot;
  CaptureFlights capture_flights;
  std::atomic<bool> capture_paused{false};
  std::atomic<bool> watcher_running{false};
  // Set while the WeType companion's process runs. The watcher then drops
  // the clipboard changes of the WeType desktop program, which puts what the
  // phone sends on the clipboard: the companion stores that already.
  std::atomic<bool> wetype_clipboard{false};

  clipboard::WritebackGuard writeback_guard;
  // The source applications seen so far, filled from the database at start.
  AppsRegistry apps_registry;
  // A quick or plain paste is in flight (QuickPasteGuard).
  std::atomic<bool> quick_paste_busy{false};

  // The folders under the data directory's "resources": "clipboard-images",
  // "app-icons" and "file-icons".
  SharedPath clipboard_images_dir;
  SharedPath app_icons_dir;
  SharedPath file_icons_dir;
  runtime::AsyncSemaphore thumbnail_semaphore;
  clipboard::FailedThumbnails failed_thumbnails;

  const std::uint32_t max_db_connections;
  const bool self_test;

 private:
  friend std::shared_ptr<HostServices> core_host_services(const CoreRoot&);
  friend void install_host_services(CoreRoot&, std::shared_ptr<HostServices>);
  friend Result<std::unique_ptr<clipboard::ClipboardBackend>> open_clipboard_backend(
      const CoreRoot&);
  friend void install_clipboard_provider(CoreRoot&,
                                         std::shared_ptr<clipboard::ClipboardBackendProvider>);

  mutable runtime::SharedMutex host_services_mutex_;
  std::shared_ptr<HostServices> host_services_;
  mutable runtime::SharedMutex clipboard_provider_mutex_;
  std::shared_ptr<clipboard::ClipboardBackendProvider> clipboard_provider_;
};

// The current host services: the desktop's once the core host has installed
// them, else the answers of a desktop that offers nothing.
[[nodiscard]] std::shared_ptr<HostServices> core_host_services(const CoreRoot& root);
void install_host_services(CoreRoot& root, std::shared_ptr<HostServices> services);

// A clipboard backend from the installed provider; without one, "the
// clipboard is not available".
[[nodiscard]] Result<std::unique_ptr<clipboard::ClipboardBackend>> open_clipboard_backend(
    const CoreRoot& root);
void install_clipboard_provider(CoreRoot& root,
                                std::shared_ptr<clipboard::ClipboardBackendProvider> provider);

// Sends an event to the application.
void emit_core_event(const CoreRoot& root, CoreEvent event);

// A copy of the current settings.
[[nodiscard]] settings::Settings settings_snapshot(const CoreRoot& root);

// The language of texts for the user (the interface language); read anew for
// every message.
[[nodiscard]] InterfaceLanguage settings_message_language(const CoreRoot& root);

// The current pool.
[[nodiscard]] asio::awaitable<db::Pool> db_pool(CoreRoot& root);

}  // namespace sv::core::root
