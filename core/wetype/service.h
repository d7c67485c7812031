#pragma once

// The WeType companion service: one per core root. A supervisor task starts
// the "wetype" extension when it is installed and ready, reads its events,
// and restarts it with a back-off (1, 2, 4 ... 32, then 60 s; a run of a
// minute resets it) when it fails. Two plain threads per process,
// "ext-writer" and "ext-reader", move commands and events through two
// bounded queues of 16. Pairing and unpairing wait at most 90 s for the
// extension's answer and restart it when none comes.
//
// Locks are held only for a copy, a comparison or a replacement; only
// wetype_mark_stopped holds two at once (status, then the pair waiter, then
// the unpair waiter). The capture hook takes the status, marker and sender
// locks from the capture task, so none is held across a wait.

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/runtime/async_mutex.h"
#include "core/runtime/async_semaphore.h"
#include "core/runtime/notify.h"
#include "core/runtime/runtime.h"
#include "core/sync/received.h"
#include "core/wetype/devices.h"
#include "core/wetype/messages.h"
#include "core/wetype/queue.h"

namespace sv::core::root {
class CoreRoot;
}  // namespace sv::core::root

namespace sv::core::wetype {

inline constexpr std::string_view kLogTarget = "skelvoran_core::wetype";
inline constexpr std::size_t kQueueSize = 16;
inline constexpr std::chrono::seconds kStableRun{60};
inline constexpr std::chrono::milliseconds kStopGrace{500};
inline constexpr std::size_t kDeviceNameLimit = 128;
// The WeType desktop program, which exchanges the clipboard with the phone
// by itself while it runs.
inline constexpr std::string_view kWeTypeDesktopExe = "wetype_server.exe";

// What the preferences page and the capture path read.
struct WeTypeStatus {
  std::string self_name;
  std::vector<WeTypeDevice> devices;
  std::optional<std::string> error;
  bool running = false;
  bool paired = false;
  friend bool operator==(const WeTypeStatus&, const WeTypeStatus&) = default;
};

// The time the supervisor measures runs and waits out its back-off by;
// tests give one of their own.
class WeTypeClock {
 public:
  virtual ~WeTypeClock() = default;
  [[nodiscard]] virtual std::chrono::steady_clock::time_point now() = 0;
  // Waits `duration`, or less when `wake` is notified.
  virtual asio::awaitable<void> sleep(std::chrono::steady_clock::duration duration,
                                      runtime::Notify& wake) = 0;
};

struct WeTypeTimings {
  std::shared_ptr<WeTypeClock> clock;  // none: the steady clock
  std::chrono::milliseconds reply_timeout{90'000};
};

// The restart wait after `failures` failed runs in a row.
[[nodiscard]] std::chrono::seconds wetype_backoff(unsigned failures);

// How this computer is named in a pairing: "Skelvoran · " and the
// computer's name, cut to the longest UTF-8 prefix of at most 128 bytes.
[[nodiscard]] std::string wetype_device_name();

using EventItem = Result<WeTypeEvent>;
using CommandQueue = ThreadQueue<WeTypeCommand>;
using EventQueue = ThreadQueue<EventItem>;

// The stop signal of one supervisor; its wake also ends the supervisor's
// wait for the next event.
struct RunSignal {
  std::atomic<bool> stop{false};
  runtime::Notify wake;
};

// The answer to a pairing or unpairing.
struct ReplyWaiter {
  std::mutex mutex;
  std::optional<Result<void>> outcome;
  runtime::Notify done;

  // Sets the outcome once; later ones are dropped.
  void complete(Result<void> result);
  // The outcome, or none when `timeout` passed first.
  asio::awaitable<std::optional<Result<void>>> wait(std::chrono::milliseconds timeout);
};

class WeTypeService {
 public:
  WeTypeService(std::filesystem::path devices_path, DeviceMap devices, WeTypeTimings timings);
  WeTypeService(const WeTypeService&) = delete;
  WeTypeService& operator=(const WeTypeService&) = delete;

  // Binds the root once, during start-up.
  void bind_core(const std::shared_ptr<root::CoreRoot>& core);
  [[nodiscard]] std::weak_ptr<root::CoreRoot> core_weak() const;

  WeTypeDeviceCache devices;
  const std::shared_ptr<WeTypeClock> clock;
  const std::chrono::milliseconds reply_timeout;

  mutable std::mutex status_mutex;
  WeTypeStatus status;
  // The running process's command queue; none while stopped.
  std::mutex sender_mutex;
  std::shared_ptr<CommandQueue> sender;
  // The last content hash received from the phone, and the last sent.
  sync::ReceivedMarker received;
  sync::ReceivedMarker sent;
  std::mutex pair_mutex;
  std::shared_ptr<ReplyWaiter> pair_waiter;
  std::mutex unpair_mutex;
  std::shared_ptr<ReplyWaiter> unpair_waiter;
  // Held by a pairing or unpairing for its whole length.
  runtime::AsyncSemaphore operation_permit{1};
  // Orders wetype_ensure_started and wetype_stop.
  runtime::AsyncMutex start_stop_lock;

  struct Supervisor {
    std::shared_ptr<RunSignal> signal;
    runtime::JoinHandle<void> task;
  };
  std::mutex slot_mutex;
  std::optional<Supervisor> slot;

  std::atomic<bool> shut_down{false};
  // From a process's first State until it stops.
  std::atomic<bool> ready{false};

 private:
  mutable std::mutex core_mutex_;
  std::weak_ptr<root::CoreRoot> core_;
};

// Starts the supervisor when the extension is ready, the service is not shut
// down and no supervisor fills the slot.
asio::awaitable<void> wetype_ensure_started(root::CoreRoot& root);
// Stops the supervisor and its process and waits for both.
asio::awaitable<void> wetype_stop(root::CoreRoot& root);
// Sets the shut-down flag, then stops.
asio::awaitable<void> wetype_shutdown(root::CoreRoot& root);
asio::awaitable<Result<void>> wetype_pair(root::CoreRoot& root, std::string code);
asio::awaitable<Result<void>> wetype_unpair(root::CoreRoot& root);
[[nodiscard]] WeTypeStatus wetype_status(root::CoreRoot& root);
// Queues one command for the running process without waiting.
[[nodiscard]] Result<void> wetype_send_command(WeTypeService& service, WeTypeCommand command);
// Records that no process runs, with the reason when there is one.
void wetype_mark_stopped(WeTypeService& service, std::optional<std::string> error);
// After the extension was removed: no phone names, the initial status and
// no echo markers.
void wetype_reset(WeTypeService& service);
// Whether the WeType desktop program runs on this computer.
[[nodiscard]] bool is_wetype_source(root::CoreRoot& root);

}  // namespace sv::core::wetype
