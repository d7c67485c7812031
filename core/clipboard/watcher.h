#pragma once

// The clipboard watcher: the thread "clipboard-watcher" that turns each
// clipboard change into at most one captured item. It waits on a change
// source, skips excluded applications, reads the clipboard at each change
// with retries (none for a read that cannot succeed by trying again, such as
// content over the read limit, nor once a newer change has come), drops
// snapshots that went stale during the read, lets a copy written in steps
// settle into one (unless each change is whole, see ClipboardChangeCounter),
// and hands the rest through the capture steps (ingest under the shared
// store lock, the duplicate and write-back tests, persisting).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/clipboard/backend.h"
#include "core/clipboard/ingest.h"
#include "core/error.h"
#include "core/settings/settings.h"

namespace sv::core::clipboard {

// The name of the watcher's thread, under which its crashes are recorded.
inline constexpr std::string_view kWatcherThreadName = "clipboard-watcher";
// Linux keeps the first 15 bytes of a thread's name.
inline constexpr std::size_t kSystemThreadNameBytes = 15;

// A platform's count of clipboard changes (on Windows the clipboard sequence
// number, on X11 a local counter of XFixes notifications).
class ClipboardChangeCounter {
 public:
  virtual ~ClipboardChangeCounter() = default;
  [[nodiscard]] virtual std::uint32_t change_count() = 0;
  // Waits until the count differs from `seen`, `stop` is requested or
  // `timeout` has passed, and answers the count then.
  virtual std::uint32_t wait_for_change(std::uint32_t seen, std::chrono::milliseconds timeout,
                                        std::stop_token stop) = 0;
  // Whether each change hands over the clipboard's whole new content at once
  // (X11: a new owner), so that every change is captured as it is read
  // instead of being held while more formats of the same copy may follow
  // (Windows: one copy is several changes, one per format written, and a
  // program may write its formats in more than one go).
  [[nodiscard]] virtual bool changes_are_whole() const { return false; }
};

// The application a change came from.
struct ChangeOrigin {
  std::optional<std::filesystem::path> owner_path;  // the clipboard owner's executable
  std::optional<std::string> app_id;                // the source application, when known
  // What the core found out about the source application, handed back to
  // persist with this change's capture: a copy may still wait to be captured
  // while the next change is read.
  std::shared_ptr<const void> app_details;
};

// What the core holds for one change from the decision to read it until the
// change is dropped or its capture persisted; the core's shutdown waits for
// every change still held.
using ChangeHold = std::shared_ptr<void>;

// A record that passed ingest, with the shared store-lock lease it was built
// under and the hold of its change; both are released when the capture is
// dropped or persisted.
struct PendingCapture {
  CaptureRecord record;
  std::shared_ptr<void> store_lease;
  ChangeHold change;
};

// What the watcher asks of the core for one change, in the order it asks.
class CaptureSteps {
 public:
  virtual ~CaptureSteps() = default;
  // The watcher reports whether it runs.
  virtual void set_watcher_running(bool running) = 0;
  // The hold of a change about to be read; none (null) when changes are
  // ignored: the core is gone or shutting down, or capture is paused.
  [[nodiscard]] virtual ChangeHold begin_change() = 0;
  [[nodiscard]] virtual ChangeOrigin change_origin() = 0;
  [[nodiscard]] virtual settings::Settings settings() = 0;
  // Takes the shared store lock (blocking) and builds the record; nothing
  // when the snapshot is not captured.
  [[nodiscard]] virtual Result<std::optional<PendingCapture>> ingest(
      const ClipboardSnapshot& snapshot, const settings::Settings& settings) = 0;
  // Consumes the write-back guard entry that holds the hash, if any.
  [[nodiscard]] virtual bool consume_written_back(const std::string& content_hash) = 0;
  // Whether the change is the paired companion's own write.
  [[nodiscard]] virtual bool is_companion_change(const ChangeOrigin& source) = 0;
  // Resolves the source application and hands the capture to a persist
  // task without waiting for it.
  virtual void persist(PendingCapture capture, const ChangeOrigin& source) = 0;
};

struct WatcherTimings {
  // How long the count must hold still before a copy that may be written in
  // steps is captured, and for how many such intervals later steps of the
  // same copy may keep it waiting.
  std::chrono::milliseconds settle_interval{150};
  int settle_rounds = 6;
  std::vector<std::chrono::milliseconds> read_retry_delays{
      std::chrono::milliseconds{15},  std::chrono::milliseconds{35},
      std::chrono::milliseconds{75},  std::chrono::milliseconds{150},
      std::chrono::milliseconds{300}, std::chrono::milliseconds{600},
      std::chrono::milliseconds{1000}};
  // The same content captured again within this window is dropped.
  std::chrono::milliseconds duplicate_window{1000};
  // How long one wait for a change lasts. The wait also ends on a stop
  // request, so an idle watcher need not wake up often.
  std::chrono::milliseconds poll_interval{60'000};
};

// The watcher's state between changes; used only on the watcher thread.
class CaptureHandler {
 public:
  CaptureHandler(ClipboardBackend& backend, ClipboardChangeCounter& changes, CaptureSteps& steps,
                 WatcherTimings timings = {});

  // Waits for changes and handles each until `stop` is requested.
  void run(std::stop_token stop);
  // Handles the change the source counts now (the sequence filter first)
  // and, when changes are not whole, those that come while it settles.
  void handle_change(std::stop_token stop);

 private:
  // A change read from the clipboard, held until it is captured.
  struct TakenChange {
    ChangeHold change;
    ChangeOrigin source;
    settings::Settings settings;
    ClipboardSnapshot snapshot;
  };
  // Reads the change the source counts now; nothing when it is ignored,
  // excluded, empty, unreadable or went stale during the read.
  std::optional<TakenChange> take_change(std::stop_token stop);
  // The capture steps from ingest to persist.
  void capture(TakenChange taken);
  std::optional<ClipboardSnapshot> read_with_retries(const settings::Capture& capture,
                                                     std::stop_token stop);
  // Logs that `replaced` changes of whole content gave way to a newer one
  // before they could be captured (`when` says at which step).
  void note_replaced(std::uint32_t replaced, std::string_view when) const;
  bool is_duplicate(const std::string& content_hash);

  ClipboardBackend& backend_;
  ClipboardChangeCounter& changes_;
  CaptureSteps& steps_;
  WatcherTimings timings_;
  std::optional<std::string> last_hash_;
  std::chrono::steady_clock::time_point last_capture_at_;
  std::uint32_t last_handled_ = 0;
};

// What the watcher thread creates before anything else.
struct WatcherDevices {
  std::unique_ptr<ClipboardBackend> backend;
  std::unique_ptr<ClipboardChangeCounter> changes;
};
using WatcherDevicesFactory = std::function<Result<WatcherDevices>()>;

// The running watcher thread. Destroying it stops and joins the thread.
class ClipboardWatcher {
 public:
  ~ClipboardWatcher();
  ClipboardWatcher(const ClipboardWatcher&) = delete;
  ClipboardWatcher& operator=(const ClipboardWatcher&) = delete;

  // Signals the thread to stop through request_stop(); safe from any
  // thread and more than once, also after the watcher is gone.
  [[nodiscard]] std::stop_source stop_source();
  // Stops the thread and waits for it to end.
  void stop_and_join();

 private:
  friend Result<std::unique_ptr<ClipboardWatcher>> start_clipboard_watcher(
      WatcherDevicesFactory, std::shared_ptr<CaptureSteps>, WatcherTimings);
  ClipboardWatcher() = default;

  std::jthread thread_;
};

// Starts the thread "clipboard-watcher" and waits for its start message: the
// running watcher, or the error of creating its devices.
[[nodiscard]] Result<std::unique_ptr<ClipboardWatcher>> start_clipboard_watcher(
    WatcherDevicesFactory make_devices, std::shared_ptr<CaptureSteps> steps,
    WatcherTimings timings = {});

// The most bytes one clipboard read may take for these capture settings:
// the larger of the text and image limits, 256 MiB when a limit is 0.
[[nodiscard]] std::uint64_t max_clipboard_read_bytes(const settings::Capture& capture);

}  // namespace sv::core::clipboard
