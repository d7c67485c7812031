#pragma once

// The window-system side of a paste on X11: the foreground is the window
// manager's _NET_ACTIVE_WINDOW, a window is this process's when its
// _NET_WM_PID (or the X-Resource client's process) is this process, and the
// clipboard is ours when its owner window's client is this process.

#include <memory>
#include <string>

#include "os/paste.h"
#include "os/x11/connection.h"

namespace sv::os::x11 {

class X11PasteDesktop final : public PasteDesktop {
 public:
  // Connects to `display_name` (or $DISPLAY).
  static Result<std::unique_ptr<X11PasteDesktop>> open(const std::string& display_name = {});

  std::optional<std::uint64_t> foreground() override;
  bool is_own_window(std::uint64_t window) override;
  bool activate(std::uint64_t window) override;
  bool owns_clipboard() override;

 private:
  explicit X11PasteDesktop(std::unique_ptr<Connection> connection)
      : connection_(std::move(connection)) {}

  std::unique_ptr<Connection> connection_;
};

}  // namespace sv::os::x11
