#include "os/x11/paste_desktop.h"

#include <unistd.h>

#include "os/x11/foreground.h"
#include "os/x11/host.h"

namespace sv::os::x11 {

Result<std::unique_ptr<X11PasteDesktop>> X11PasteDesktop::open(const std::string& display_name) {
  SV_TRY(auto connection, Connection::open(display_name));
  return std::unique_ptr<X11PasteDesktop>(new X11PasteDesktop(std::move(connection)));
}

std::optional<std::uint64_t> X11PasteDesktop::foreground() { return active_window(*connection_); }

bool X11PasteDesktop::is_own_window(std::uint64_t window) {
  return window_process_id(*connection_, static_cast<xcb_window_t>(window)) ==
         static_cast<std::uint32_t>(::getpid());
}

bool X11PasteDesktop::activate(std::uint64_t window) {
  return set_foreground_window_confirmed(*connection_, static_cast<xcb_window_t>(window));
}

}  // namespace sv::os::x11
