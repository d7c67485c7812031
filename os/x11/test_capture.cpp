/*
 * Puts a core's clipboard capture on a test display and lets xclip play the other programs. The
 * service starts first, because the provider and the watcher share it. Each xclip comes from
 * spawn_piped, and the process id it returns is waited for, either by the function that started it
 * or by the destructor of XclipOwners.
 */
#include "os/x11/test_capture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/fs/path_text.h"
#include "core/root/capture.h"
#include "os/x11/clipboard_changes.h"
#include "os/x11/host_services.h"
#include "os/x11/piped_child.h"
#include "testing/temp_dir.h"

namespace sv::os::x11::testing {
namespace {

// Repeats a wait that a signal interrupts; any other error ends it.
void wait_for(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<X11Capture> attach_x11_capture(const std::shared_ptr<core::root::CoreRoot>& core,
                                      const std::string& display,
                                      const core::clipboard::WatcherTimings& timings) {
  X11Capture capture;
  SV_TRY(capture.service, ClipboardService::start({.display = display}));
  core::root::install_host_services(*core, std::make_shared<X11HostServices>(display));
  core::root::install_clipboard_provider(*core,
                                         std::make_shared<X11ClipboardProvider>(capture.service));
  SV_TRY(capture.watcher,
         core::root::start_capture(core, watcher_devices(capture.service), timings));
  return capture;
}

std::string run_xclip(const std::string& display, std::vector<std::string> arguments) {
  arguments.insert(arguments.end(), {"-display", display, "-selection", "clipboard"});
  auto child = spawn_piped("/usr/bin/xclip", arguments);
  if (!child) return {};
  // Gives the child an end of file, so it cannot wait for input that never comes.
  child->input.reset();
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(child->output.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  // The wait comes after reading to the end, as a child blocked on a full pipe would never exit.
  wait_for(child->pid);
  return out;
}

Result<void> copy_and_fork_away(const std::string& display, const std::filesystem::path& executable,
                                std::string_view selection, const std::filesystem::path& text) {
  SV_TRY(auto copier,
         spawn_piped(executable, {"-display", display, "-selection", std::string(selection), "-i",
                                  core::fs::path_utf8(text)}));
  // Reaps only the xclip started here; the background child it leaves is not this process's to
  // wait for.
  wait_for(copier.pid);
  return {};
}

XclipOwners::~XclipOwners() {
  // With -quiet xclip stays in the foreground while it owns the selection, so it is told to end
  // before the wait.
  for (const pid_t pid : owners_) {
    ::kill(pid, SIGTERM);
    wait_for(pid);
  }
}

Result<void> XclipOwners::copy(const std::string& display, const std::filesystem::path& scratch,
                               const std::string& text) {
  sv::testing::write_file(scratch, text);
  SV_TRY(auto child,
         spawn_piped("/usr/bin/xclip", {"-quiet", "-display", display, "-selection", "clipboard",
                                        "-i", core::fs::path_utf8(scratch)}));
  // xclip may still be starting when this returns, so the clipboard can change a little later.
  owners_.push_back(child.pid);
  return {};
}

}  // namespace sv::os::x11::testing
