#pragma once

// The clipboard watcher's devices on X11: the change count of the clipboard
// service and a backend reading over a connection of its own.

#include <memory>

#include "core/clipboard/watcher.h"
#include "os/x11/clipboard_service.h"

namespace sv::os::x11 {

class X11ClipboardChanges final : public core::clipboard::ClipboardChangeCounter {
 public:
  explicit X11ClipboardChanges(std::shared_ptr<ClipboardService> service)
      : service_(std::move(service)) {}

  [[nodiscard]] std::uint32_t change_count() override { return service_->change_count(); }
  std::uint32_t wait_for_change(std::uint32_t seen, std::chrono::milliseconds timeout,
                                std::stop_token stop) override {
    return service_->wait_for_change(seen, timeout, std::move(stop));
  }
  // A new CLIPBOARD owner offers all its content at once: there is nothing
  // to wait for, and waiting would let the next copy replace this one.
  [[nodiscard]] bool changes_are_whole() const override { return true; }

 private:
  std::shared_ptr<ClipboardService> service_;
};

// The watcher's device factory over a running clipboard service.
[[nodiscard]] core::clipboard::WatcherDevicesFactory watcher_devices(
    std::shared_ptr<ClipboardService> service);

}  // namespace sv::os::x11
