#pragma once

// The window-system side of a paste on Win32: the foreground window, a
// window is this process's when its thread belongs to it, the foreground is
// given back with the confirmed SetForegroundWindow, and the clipboard is
// ours while its owner window is one of this process's or none (the core
// writes without an owner window).

#include <memory>

#include "os/paste.h"

namespace sv::os::win {

class WinPasteDesktop final : public PasteDesktop {
 public:
  std::optional<std::uint64_t> foreground() override;
  bool is_own_window(std::uint64_t window) override;
  bool activate(std::uint64_t window) override;
  bool owns_clipboard() override;
};

}  // namespace sv::os::win
