#pragma once

// The process's side of the X11 CLIPBOARD selection: a thread with a
// connection of its own that counts the selection's changes (XFixes) and,
// after a write, owns CLIPBOARD and answers other clients' requests for it.
// That thread never asks for the selection itself, so serving our own
// content to our own readers cannot deadlock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/clipboard/backend.h"
#include "core/error.h"

namespace sv::os::x11 {

struct ClipboardOptions {
  // The display to use; empty means $DISPLAY.
  std::string display;
  // How long a reader waits for the owner's answer and for each part of an
  // incremental transfer, and how long a requestor may leave an incremental
  // transfer of ours without taking its next part.
  std::chrono::milliseconds reply_timeout{1000};
  // The longest one conversion may take in all, however the owner paces the
  // parts of an incremental transfer.
  std::chrono::milliseconds read_deadline{10'000};
  // Called once, on the serving thread, when the connection to the display
  // breaks (the X server went away): from then on nothing is counted or
  // served.
  std::function<void()> on_display_lost;
};

// The bytes offered under one target.
struct OfferedTarget {
  std::string target;
  std::shared_ptr<const std::string> data;
};

class ClipboardService : public std::enable_shared_from_this<ClipboardService> {
 public:
  // Connects, starts the serving thread and begins counting changes.
  static Result<std::shared_ptr<ClipboardService>> start(ClipboardOptions options = {});
  ~ClipboardService();
  ClipboardService(const ClipboardService&) = delete;
  ClipboardService& operator=(const ClipboardService&) = delete;

  [[nodiscard]] const ClipboardOptions& options() const { return options_; }

  // X11 has no clipboard sequence number: this counts every change of the
  // CLIPBOARD owner seen since the start, this process's own writes included.
  [[nodiscard]] std::uint32_t change_count() const;

  // Waits until the change count differs from `seen`, `stop` is requested or
  // `timeout` has passed, and answers the count then.
  std::uint32_t wait_for_change(std::uint32_t seen, std::chrono::milliseconds timeout,
                                std::stop_token stop = {});

  // Takes CLIPBOARD with these targets (in this order in TARGETS); they are
  // served until another client takes the clipboard or a new offer replaces
  // them.
  [[nodiscard]] Result<void> offer(std::vector<OfferedTarget> targets);

  // A backend that reads over a connection of its own and writes through
  // this service.
  [[nodiscard]] Result<std::unique_ptr<core::clipboard::ClipboardBackend>> open_backend();

 private:
  class Server;
  ClipboardService(ClipboardOptions options, std::unique_ptr<Server> server);

  ClipboardOptions options_;
  std::unique_ptr<Server> server_;
};

}  // namespace sv::os::x11
