#pragma once

// Test support of the keyboard tests: a private Xvfb display with openbox as
// its window manager, outside tools run against it (xdotool, wmctrl, a
// python3-xlib client), and a plain peer window of the test's own that
// records the keys it receives.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "os/x11/connection.h"
#include "testing/eventually.h"
#include "testing/xvfb.h"

namespace sv::os::x11::testing {

struct ToolRun {
  int status = -1;
  std::string output;
};

class TestDesktop {
 public:
  TestDesktop();
  ~TestDesktop();
  TestDesktop(const TestDesktop&) = delete;
  TestDesktop& operator=(const TestDesktop&) = delete;

  // Empty when the display and its window manager run.
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] const std::string& display() const { return xvfb_.name(); }

  // Runs a tool on the display to its end.
  ToolRun run(const std::string& tool, const std::vector<std::string>& arguments) const;
  // Starts a tool on the display and leaves it running; stopped with the
  // desktop or by stop().
  pid_t start(const std::string& tool, const std::vector<std::string>& arguments,
              bool piped_output = false, int* output_fd = nullptr);
  void stop(pid_t pid);

  // Activates a window until it holds the focus; false after 5 seconds.
  bool focus(std::uint32_t window) const;
  // The focused window as xdotool sees it.
  [[nodiscard]] std::uint32_t focused_window() const;

 private:
  sv::testing::XvfbDisplay xvfb_;
  std::vector<pid_t> children_;
  std::string error_;
};

// A mapped top-level window on a connection of its own that keeps every key
// event it gets.
class PeerWindow {
 public:
  PeerWindow(const std::string& display, const std::string& title);
  ~PeerWindow();

  [[nodiscard]] xcb_window_t id() const { return window_; }
  [[nodiscard]] Connection& connection() { return *connection_; }
  // The keycodes of the key presses received until the deadline, reading
  // events for `wait` at most.
  std::vector<xcb_keycode_t> presses(std::chrono::milliseconds wait);

 private:
  std::unique_ptr<Connection> connection_;
  xcb_window_t window_ = 0;
};

// The keycode of a keysym on the display's keyboard.
[[nodiscard]] xcb_keycode_t keycode_of(Connection& connection, std::uint32_t keysym);

using sv::testing::eventually;

}  // namespace sv::os::x11::testing
