#pragma once

// The client of one text-recognition helper process: requests and replies
// strictly one at a time. The owner hands over a request and blocks until
// the reply arrives, an error occurs or the reply time-out passes. All pipe
// traffic runs on the process's own "ext-pipe" thread, so a helper that hangs
// costs the owner the time-out at most.
//
// Any failed exchange tears the process down: the child is killed and every
// later request fails at once with "extension input closed", writing nothing.
// There is no restart: the owner drops the process and spawns a new one.
// Dropping the process closes the child's input, gives it 500 ms to exit by
// itself, kills its process group after that, and joins its threads (a thread
// whose stream a process outside the group keeps open is left after a grace
// time, see extensions::join_reader).
//
// The child is tied to the thread that spawns it (it dies with that thread on
// Linux), so the owner spawns and drops it on one long-lived thread of its
// own ("ocr-session", "ocr-probe").

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "core/error.h"
#include "core/extensions/process.h"
#include "core/ocr/messages.h"

namespace sv::core::ocr {

// The longest wait for one reply (the recognition extension's own deadline
// stays below it).
inline constexpr std::chrono::milliseconds kExtensionReplyTimeout{60000};
// The time the child gets to exit by itself once its input is closed.
inline constexpr std::chrono::milliseconds kExtensionStopGrace{500};
inline constexpr std::chrono::milliseconds kExtensionStopPoll{10};

struct PipeExchange;  // the state shared with the "ext-pipe" thread

class ExtensionProcess {
 public:
  ExtensionProcess(const ExtensionProcess&) = delete;
  ExtensionProcess& operator=(const ExtensionProcess&) = delete;
  ~ExtensionProcess();  // stop_extension_process

  // A share of the child, for reading its memory counters between exchanges
  // and for killing it from another thread, which fails a pending request.
  [[nodiscard]] std::shared_ptr<extensions::ChildProcess> child() const { return child_; }

 private:
  friend Result<std::unique_ptr<ExtensionProcess>> spawn_extension_process(
      const std::filesystem::path&, std::chrono::milliseconds);
  friend Result<Response> extension_request(ExtensionProcess&, const ExtensionRequest&);

  ExtensionProcess() = default;
  void tear_down();

  std::chrono::milliseconds reply_timeout_{kExtensionReplyTimeout};
  std::shared_ptr<PipeExchange> exchange_;
  bool torn_down_ = false;
  extensions::ExtensionChild started_;  // the child and its error-output thread
  std::shared_ptr<extensions::ChildProcess> child_;
  std::thread pipe_thread_;
  std::future<void> pipe_done_;  // ready once the pipe thread ends
};

// Starts the helper at `executable` as the extension "ocr" (whichever engine
// it is), without arguments, and its "ext-pipe" thread.
[[nodiscard]] Result<std::unique_ptr<ExtensionProcess>> spawn_extension_process(
    const std::filesystem::path& executable,
    std::chrono::milliseconds reply_timeout = kExtensionReplyTimeout);

// Sends a copy of the request and returns the reply as received; comparing
// its variant and job id with the request is the caller's task.
[[nodiscard]] Result<Response> extension_request(ExtensionProcess& process,
                                                 const ExtensionRequest& request);

// The highest resident memory the child has used so far (its high-water
// mark), none when it cannot be read.
[[nodiscard]] std::optional<std::uint64_t> helper_peak_memory_bytes(
    extensions::ChildProcess& child);

}  // namespace sv::core::ocr
