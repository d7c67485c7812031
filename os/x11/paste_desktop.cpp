/*
 * Asks the X server every question of a paste over the one connection that open() makes and the
 * object owns, and remembers no earlier answer itself. Window ids travel through the interface as
 * 64-bit numbers and are narrowed to xcb_window_t for the helpers.
 */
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

bool X11PasteDesktop::owns_clipboard() {
  // With a null error pointer a failed request comes back as a null reply, which counts as not
  // owned, like a clipboard without an owner.
  const XcbPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection_->get(),
      xcb_get_selection_owner(connection_->get(), connection_->atom("CLIPBOARD")), nullptr));
  if (!owner || owner->owner == XCB_WINDOW_NONE) return false;
  // The owner window is the clipboard service's, of a connection of its own:
  // the server tells whose client it is.
  return client_process_id(*connection_, owner->owner) == static_cast<std::uint32_t>(::getpid());
}

}  // namespace sv::os::x11
