#pragma once

// Test support of the capture tests on a private X display: a core's
// clipboard capture on the real X11 clipboard service, and xclip as the
// outside program that copies and reads.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/clipboard/watcher.h"
#include "core/error.h"
#include "core/root/core_root.h"
#include "os/x11/clipboard_service.h"

namespace sv::os::x11::testing {

// The capture of one core on one display: the clipboard service, and the
// watcher of the core on it.
struct X11Capture {
  std::shared_ptr<ClipboardService> service;
  std::unique_ptr<core::clipboard::ClipboardWatcher> watcher;
};

// Starts the display's clipboard service, installs its host services and
// clipboard provider in `core` and starts the core's watcher on it.
[[nodiscard]] Result<X11Capture> attach_x11_capture(
    const std::shared_ptr<core::root::CoreRoot>& core, const std::string& display,
    const core::clipboard::WatcherTimings& timings = {});

// Runs xclip on the display's clipboard to its end and answers what it
// printed.
[[nodiscard]] std::string run_xclip(const std::string& display, std::vector<std::string> arguments);

// Copies like a program that forks into the background: `executable` (an
// xclip) without -quiet ends once it has read the text file and leaves the
// selection ("clipboard" or "primary") to a child that serves it until
// another program takes it, a process the X server never names.
[[nodiscard]] Result<void> copy_and_fork_away(const std::string& display,
                                              const std::filesystem::path& executable,
                                              std::string_view selection,
                                              const std::filesystem::path& text);

// Copies like another program: xclip takes the clipboard with the text
// (written to `scratch` first) and keeps it until stopped.
class XclipOwners {
 public:
  XclipOwners() = default;
  ~XclipOwners();
  XclipOwners(const XclipOwners&) = delete;
  XclipOwners& operator=(const XclipOwners&) = delete;

  [[nodiscard]] Result<void> copy(const std::string& display, const std::filesystem::path& scratch,
                                  const std::string& text);

 private:
  std::vector<pid_t> owners_;
};

}  // namespace sv::os::x11::testing
