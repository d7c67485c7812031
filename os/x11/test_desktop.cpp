/*
 * Drives outside tools and a test-owned window against a private X display. The constructor waits
 * until openbox answers on the root window and leaves a failure in error_, so a test checks that
 * first. run() waits for its tool and returns the output, while start() leaves the process in
 * children_ for stop() or the destructor to end and reap. The peer window uses its own connection
 * to the display, so keys sent by a tool can be read back there as keycodes.
 */
#include "os/x11/test_desktop.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb_keysyms.h>

#include "core/process/launch.h"

namespace sv::os::x11::testing {
namespace {

std::vector<std::string> environment_with_display(const std::string& display) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // The eight characters compared include the equals sign, so DISPLAY_X=1 is kept while an
    // inherited DISPLAY=:0 is dropped and cannot compete with the entry added below.
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
  }
  env.push_back("DISPLAY=" + display);
  return env;
}

}  // namespace

TestDesktop::TestDesktop() {
  if (xvfb_.name().empty()) {
    error_ = "no display: " + xvfb_.error();
    return;
  }
  start("openbox", {"--sm-disable"});
  // openbox announces itself on the root window once it manages it.
  const bool managed = eventually([&] {
    return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).output.find("window id") !=
           std::string::npos;
  });
  if (!managed) error_ = "openbox did not start";
}

TestDesktop::~TestDesktop() {
  // This body runs before xvfb_ is destroyed, so the tools end while their display still exists,
  // and waitpid leaves no zombies.
  for (const pid_t pid : children_) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
}

ToolRun TestDesktop::run(const std::string& tool, const std::vector<std::string>& arguments) const {
  using core::process::StandardStream;
  auto launched = core::process::launch_process({.executable = tool,
                                                 .arguments = arguments,
                                                 .search_path = true,
                                                 .environment = environment_with_display(display()),
                                                 .input = StandardStream::Null,
                                                 .output = StandardStream::Pipe,
                                                 .error = StandardStream::Null});
  ToolRun result;
  if (!launched) return result;
  char buffer[4096];
  // The pipe is drained to its end before waiting: a tool that fills it would block in its write
  // and never exit.
  for (ssize_t n; (n = ::read(launched->output.get(), buffer, sizeof buffer)) > 0;) {
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(launched->pid, &status, 0);
  // A tool killed by a signal gives -1, the same status as one that could not be launched.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

pid_t TestDesktop::start(const std::string& tool, const std::vector<std::string>& arguments,
                         bool piped_output, int* output_fd) {
  using core::process::StandardStream;
  auto launched = core::process::launch_process(
      {.executable = tool,
       .arguments = arguments,
       .search_path = true,
       .environment = environment_with_display(display()),
       .input = StandardStream::Null,
       .output = piped_output ? StandardStream::Pipe : StandardStream::Null,
       .error = StandardStream::Null});
  if (!launched) return -1;
  if (output_fd != nullptr) *output_fd = launched->output.release();
  children_.push_back(launched->pid);
  return launched->pid;
}

void TestDesktop::stop(pid_t pid) {
  // The pid must leave the list, or the destructor would later signal a number that the system may
  // have given to another process.
  std::erase(children_, pid);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

bool TestDesktop::focus(std::uint32_t window) const {
  // A window that the manager has not taken on yet refuses the activation:
  // it is asked again.
  return eventually([&] {
    run("xdotool", {"windowactivate", "--sync", std::to_string(window)});
    return focused_window() == window;
  });
}

std::uint32_t TestDesktop::focused_window() const {
  const ToolRun focused = run("xdotool", {"getwindowfocus"});
  // With no output strtoul gives 0, the value X uses for no window.
  return static_cast<std::uint32_t>(std::strtoul(focused.output.c_str(), nullptr, 10));
}

PeerWindow::PeerWindow(const std::string& display, const std::string& title) {
  auto connection = Connection::open(display);
  if (!connection) return;
  connection_ = std::move(*connection);
  xcb_connection_t* c = connection_->get();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  window_ = xcb_generate_id(c);
  // The values must follow the ascending bit order of the mask: the back pixel first, then the
  // event mask.
  const std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS |
                                                           XCB_EVENT_MASK_KEY_RELEASE |
                                                           XCB_EVENT_MASK_FOCUS_CHANGE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen->root, 100, 100, 300, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(title.size()), title.data());
  xcb_map_window(c, window_);
  connection_->flush();
}

PeerWindow::~PeerWindow() {
  if (connection_ && window_ != 0) connection_->destroy_window(window_);
}

std::vector<xcb_keycode_t> PeerWindow::presses(std::chrono::milliseconds wait) {
  std::vector<xcb_keycode_t> out;
  const auto deadline = Clock::now() + wait;
  // Releases and focus changes are read and dropped, and a press does not end the loop, so the
  // call normally lasts the whole wait.
  while (EventPtr event = connection_->wait_for_event(deadline)) {
    if (event_type(*event) == XCB_KEY_PRESS) {
      out.push_back(reinterpret_cast<const xcb_key_press_event_t*>(event.get())->detail);
    }
  }
  return out;
}

xcb_keycode_t keycode_of(Connection& connection, std::uint32_t keysym) {
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection.get());
  XcbPtr<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, keysym));
  // The list may name several keycodes and the first is taken. No match gives 0, which is below
  // the X minimum of 8.
  const xcb_keycode_t code = codes ? *codes : 0;
  xcb_key_symbols_free(symbols);
  return code;
}

}  // namespace sv::os::x11::testing
