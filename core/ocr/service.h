#pragma once

// The text-recognition service: at most one session at a time, on a thread
// of its own ("ocr-session"), walks the image items without a final result,
// newest first, sends each to one helper process of the installed engine and
// writes each outcome into `image_texts`. A session ends as soon as there is
// no work left, and its helper ends with it, so no engine stays in memory
// while nothing needs recognising.
//
// Anything that may have created images starts a session
// (ocr_session_start); a start while a session runs or while paused is
// remembered (`kick_pending`). Everything that deletes or replaces items
// pauses the service first (ocr_pause) and releases the pause when done.
// `generation` is the cancellation token: an interrupt bumps it and kills
// the helper, and the session and the result writer give up as soon as it
// has moved on.
//
// A helper that fails (does not start, crashes, times out or answers
// wrongly) writes nothing for the image: an engine fault uses up none of the
// image's three attempts. It only makes the next helper start wait, 2, 4, 8,
// 16 and then 30 s; a success resets the wait, and after
// kMaxHelperFailures faults in a row the session ends and the images stay
// pending for the next start.
//
// Every log line goes to the target "skelvoran_core::ocr".

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>

#include "core/error.h"
#include "core/extensions/process.h"
#include "core/extensions/registry.h"
#include "core/ocr/messages.h"
#include "core/runtime/async_mutex.h"
#include "core/runtime/notify.h"

namespace sv::core::root {
class CoreRoot;
}  // namespace sv::core::root

namespace sv::core::paths {
struct AppPaths;
}  // namespace sv::core::paths

namespace sv::core::ocr {

inline constexpr std::string_view kOcrLogTarget = "skelvoran_core::ocr";

// Helper faults in a row after which a session gives up.
inline constexpr std::uint32_t kMaxHelperFailures = 6;
// The least spacing of OcrChanged during a long session.
inline constexpr std::chrono::milliseconds kOcrEventSpacing{500};

// The time the session reads and sleeps by; tests give one of their own.
class OcrClock {
 public:
  virtual ~OcrClock() = default;
  [[nodiscard]] virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

struct OcrTimings {
  std::shared_ptr<OcrClock> clock;  // none: the steady clock
  std::chrono::milliseconds delayed_start{10000};
};

// The session record, guarded by the service's mutex.
struct OcrSessionRecord {
  std::optional<std::string> requested_item;  // served before the queue
  std::uint64_t generation = 0;
  std::uint64_t pause_count = 0;
  std::shared_ptr<extensions::ChildProcess> helper;  // of the running session
  bool running = false;
  bool kick_pending = false;
  bool closed = false;
};

// One per core root, living as long as it.
class OcrService {
 public:
  explicit OcrService(OcrTimings timings = {});
  OcrService(const OcrService&) = delete;
  OcrService& operator=(const OcrService&) = delete;

  // Binds the root once, during start-up; later calls change nothing.
  void bind_core(const std::shared_ptr<root::CoreRoot>& core);
  // The root while it exists and has been bound.
  [[nodiscard]] std::shared_ptr<root::CoreRoot> core_handle() const;
  [[nodiscard]] std::weak_ptr<root::CoreRoot> core_weak() const;

  const std::shared_ptr<OcrClock> clock;
  const std::chrono::milliseconds delayed_start_delay;

  // Held only for short reads and writes, never across a database call or
  // a helper exchange.
  std::mutex mutex;
  OcrSessionRecord session;
  // Woken each time a session ends.
  runtime::Notify session_ended;

  std::mutex probe_cache_mutex;
  std::optional<OcrSupport> probe_cache;  // the last successful probe
  runtime::AsyncMutex probe_lock;         // one probe at a time

  // The highest peak memory of any helper seen so far.
  std::atomic<std::uint64_t> helper_peak_private_bytes{0};

  // The abort of the pending delayed start, if any.
  std::mutex delayed_start_mutex;
  std::function<void()> delayed_start;

 private:
  mutable std::mutex core_mutex_;
  std::weak_ptr<root::CoreRoot> core_;
  bool bound_ = false;
};

// Keeps recognition paused while it lives; releasing it resumes recognition.
class OcrPause {
 public:
  OcrPause() = default;  // a guard that does nothing
  explicit OcrPause(std::weak_ptr<root::CoreRoot> core) : core_(std::move(core)), held_(true) {}
  OcrPause(OcrPause&& other) noexcept;
  OcrPause& operator=(OcrPause&& other) noexcept;
  OcrPause(const OcrPause&) = delete;
  OcrPause& operator=(const OcrPause&) = delete;
  ~OcrPause() { release(); }

  void release();

 private:
  std::weak_ptr<root::CoreRoot> core_;
  bool held_ = false;
};

// The engine to start: none unless "ocr" is ready; then the first ready one
// of "ocr-tiny", "ocr-small" and "ocr-medium", else "ocr" itself.
[[nodiscard]] std::optional<std::filesystem::path> ocr_engine_exe(
    const extensions::ExtensionRegistry& registry);

// A connection of its own on the item database, with a 256 KiB page cache
// and no memory mapping, for the session and the clear operation.
[[nodiscard]] Result<std::unique_ptr<SQLite::Database>> open_ocr_connection(
    const paths::AppPaths& paths);

// Starts a session when allowed, else remembers the wish. Never blocks.
void ocr_session_start(root::CoreRoot& root);
// Stops current work at once: cancels the delayed start, bumps the
// generation and kills the helper. Never blocks.
void ocr_interrupt(root::CoreRoot& root);
// Interrupts, tells the application (OcrChanged) and starts again; after the
// settings were reset or a restore changed the recognition settings.
void ocr_restart(root::CoreRoot& root);
// Interrupts and waits until no session runs; the guard keeps the pause.
// When idle and not ready, the guard does nothing. A pause taken while idle
// leaves a pending delayed start in place, and its release then starts a
// session only when a start was asked for meanwhile, so that the clean-up
// run at start-up does not undo the delay.
[[nodiscard]] asio::awaitable<OcrPause> ocr_pause(root::CoreRoot& root);
// What releasing a pause does.
void ocr_pause_release(root::CoreRoot& root);
// Forgets the cached probe answer.
void ocr_forget_probe(root::CoreRoot& root);
// The core's shutdown: no session starts again, the running one ends.
asio::awaitable<void> ocr_service_stop(root::CoreRoot& root);

// The core start-up's delayed start: when "ocr" is ready and an image is
// pending, a task starts a session after the service's delay. A failing
// check schedules nothing.
asio::awaitable<void> ocr_schedule_delayed_start(std::shared_ptr<root::CoreRoot> root);

// The wait before the next helper start after `failures` faults in a row:
// 2 s, 4, 8, 16, then 30 s.
[[nodiscard]] std::chrono::milliseconds ocr_backoff(std::uint32_t failures);

// Whether the session of `generation` may go on: the generation is current,
// no pause is in force and the service is open.
[[nodiscard]] bool ocr_should_run(OcrService& service, std::uint64_t generation);

// Writes one outcome on the session's connection under a shared hold of the
// store lock, unless the session may no longer run or "ocr" is not ready.
// Answers whether a row was written (not when the item is gone or changed).
[[nodiscard]] asio::awaitable<Result<bool>> ocr_write_result(
    std::shared_ptr<root::CoreRoot> root, SQLite::Database* db, std::uint64_t generation,
    std::string item_id, std::string content_hash, Outcome outcome);

}  // namespace sv::core::ocr
