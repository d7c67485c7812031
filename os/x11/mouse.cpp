/*
 * Watches the mouse on an X connection of its own and turns what it sees into events for
 * mouse_sink. Three streams feed the loop in run(): a synchronous passive grab on the configured
 * trigger button, raw button events for clicks elsewhere, and property changes on the root window
 * for a new foreground window. A grabbed press is either kept, so that its release can report the
 * trigger, or handed back to the window under the pointer; a middle press that becomes a drag is
 * replayed there through XTest. Selection and the first grab happen before the thread starts, and
 * afterwards only that thread changes the grab, pending and replay state until the destructor has
 * joined it, so that state needs no lock.
 */
#include "os/x11/mouse.h"

#include <unistd.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/runtime/thread_name.h"
#include "os/trigger_pause.h"
#include "os/x11/foreground.h"
#include "os/x11/host.h"

namespace sv::os::x11 {
namespace {

// The drag threshold in pixels (the Windows default of SM_CXDRAG and
// SM_CYDRAG); a middle press turns into a drag beyond twice that.
constexpr std::int32_t kDragThreshold = 4;
// Motion is needed to notice that a held press has become a drag, and the release to report the
// trigger.
constexpr std::uint16_t kGrabEvents =
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;

// Left, middle and right count; the wheel, which X reports as buttons 4 to 7, and the side buttons
// 8 and 9 do not.
bool counts_for_outside_click(std::uint32_t button) { return button >= 1 && button <= 3; }

}  // namespace

// 0 stands for no button and must not reach a grab or ungrab request, where X reads it as any
// button; callers test for it first.
std::uint8_t x_button_of(MouseButton button) {
  switch (button) {
    case MouseButton::Middle:
      return 2;
    case MouseButton::Back:
      return 8;
    case MouseButton::Forward:
      return 9;
    case MouseButton::None:
      break;
  }
  return 0;
}

MouseButton mouse_button_of_x(std::uint8_t button) {
  switch (button) {
    case 2:
      return MouseButton::Middle;
    case 8:
      return MouseButton::Back;
    case 9:
      return MouseButton::Forward;
    default:
      return MouseButton::None;
  }
}

// The thread keeps a plain pointer to the hook. That stays valid when the unique_ptr is moved to
// the caller, because the object itself does not move and its destructor joins the thread.
Result<std::unique_ptr<X11MouseHook>> X11MouseHook::start(const std::string& display_name) {
  SV_TRY(auto connection, Connection::open(display_name));
  std::unique_ptr<X11MouseHook> hook(new X11MouseHook(std::move(connection)));
  SV_TRY(hook->select_events());
  hook->grab_trigger();
  hook->thread_ = std::thread([self = hook.get()] {
    core::runtime::name_current_thread("mouse-hook");
    self->run();
  });
  return hook;
}

X11MouseHook::X11MouseHook(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)),
      active_window_atom_(connection_->atom("_NET_ACTIVE_WINDOW")) {}

// The join comes before the ungrab because the thread may still change grabbed_ while it runs.
X11MouseHook::~X11MouseHook() {
  pump_.stop();
  if (thread_.joinable()) thread_.join();
  if (grabbed_ != 0) {
    xcb_ungrab_button(connection_->get(), grabbed_, connection_->root(), XCB_MOD_MASK_ANY);
    connection_->flush();
  }
}

Result<void> X11MouseHook::select_events() {
  xcb_connection_t* c = connection_->get();
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
  if (extension == nullptr || !extension->present) return fail("the X server has no XInput");
  xinput_opcode_ = extension->major_opcode;
  // Raw events reach a client during other clients' grabs from 2.1 on.
  XcbPtr<xcb_input_xi_query_version_reply_t> version(
      xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
  if (!version || version->major_version < 2 ||
      (version->major_version == 2 && version->minor_version < 1)) {
    return fail("the X server has no XInput 2.1");
  }
  // The request carries the mask bits directly behind the header, so both sit in one struct; the 1
  // is the mask length in 32-bit words.
  struct {
    xcb_input_event_mask_t header;
    std::uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
         XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE};
  const auto cookie = xcb_input_xi_select_events_checked(c, connection_->root(), 1, &mask.header);
  if (XcbPtr<xcb_generic_error_t> error{xcb_request_check(c, cookie)}) {
    return fail("the raw button events could not be selected");
  }
  // _NET_ACTIVE_WINDOW changes. Other clients select on the root window
  // too; the event masks of clients add up.
  const std::uint32_t root_events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, connection_->root(), XCB_CW_EVENT_MASK, &root_events);
  connection_->flush();
  return {};
}

// Brings the grab in line with the configured trigger and does nothing if it already is. Changing
// from Middle to Back, for instance, releases button 2, drops a press still pending for it and
// grabs button 8. When the grab fails, grabbed_ stays 0, so a later call tries again.
void X11MouseHook::grab_trigger() {
  xcb_connection_t* c = connection_->get();
  const std::uint8_t wanted = x_button_of(mouse_hook().trigger());
  if (wanted == grabbed_) return;
  if (grabbed_ != 0) xcb_ungrab_button(c, grabbed_, connection_->root(), XCB_MOD_MASK_ANY);
  grabbed_ = 0;
  pending_.reset();
  if (wanted != 0) {
    // The pointer freezes at the press until the hook has decided.
    const auto cookie =
        xcb_grab_button_checked(c, 0, connection_->root(), kGrabEvents, XCB_GRAB_MODE_SYNC,
                                XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, wanted, XCB_MOD_MASK_ANY);
    if (XcbPtr<xcb_generic_error_t> error{xcb_request_check(c, cookie)}) {
      core::log::error(core::log::target::kOsX11Mouse,
                       "mouse button {} could not be grabbed (X error {})", wanted,
                       error->error_code);
    } else {
      grabbed_ = wanted;
    }
  }
  connection_->flush();
}

// Descends from the root through the child under the pointer until a window has none. Each step is
// a round trip in which a window may vanish; the deepest one reached so far is then returned. The
// depth limit bounds the walk.
X11MouseHook::UnderPointer X11MouseHook::under_pointer() {
  xcb_connection_t* c = connection_->get();
  UnderPointer under;
  xcb_window_t window = connection_->root();
  for (int depth = 0; depth < 32 && window != XCB_WINDOW_NONE; ++depth) {
    XcbPtr<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, window), nullptr));
    if (!reply) break;
    if (depth == 0) {
      under.x = reply->root_x;
      under.y = reply->root_y;
    }
    under.window = window;
    window = reply->child;
  }
  return under;
}

// A window whose process cannot be determined counts as foreign.
bool X11MouseHook::own_window(xcb_window_t window) {
  if (window == XCB_WINDOW_NONE || window == connection_->root()) return false;
  const auto pid = client_process_id(*connection_, window);
  return pid && *pid == static_cast<std::uint32_t>(::getpid());
}

// Hints of {1, 0} give true; {0, 0} gives false, because without the flag the input field carries
// no meaning.
bool X11MouseHook::no_activate_window(xcb_window_t window) {
  // WM_HINTS: flags, then input; InputHint is bit 0.
  const auto hints = connection_->read_property(window, XCB_ATOM_WM_HINTS);
  if (!hints) return false;
  const auto items = hints->items32();
  return items.size() >= 2 && (items[0] & 1u) != 0 && items[1] == 0;
}

// A click on one of this process's windows is reported only if that window refuses the focus and
// the foreground belongs to another process; otherwise it is dropped, not reported as outside.
void X11MouseHook::outside_click() {
  if (!mouse_hook().watching()) return;
  const UnderPointer under = under_pointer();
  if (own_window(under.window)) {
    const auto active = active_window(*connection_);
    const bool foreground_own = active && own_window(*active);
    if (no_activate_window(under.window) && !foreground_own) {
      mouse_sink()({MouseHookEventKind::PanelClick, under.x, under.y});
    }
    return;
  }
  mouse_sink()({MouseHookEventKind::ClickOutside, under.x, under.y});
}

// A change to no window, to the keyboard hook's target or to a window of this process does not
// count as leaving.
void X11MouseHook::foreground_changed() {
  if (!mouse_hook().watching()) return;
  const auto active = active_window(*connection_);
  if (!active || *active == XCB_WINDOW_NONE) return;
  if (*active == keyboard_hook_target().load()) return;
  const auto pid = window_process_id(*connection_, *active);
  if (pid && *pid == static_cast<std::uint32_t>(::getpid())) return;
  mouse_sink()({MouseHookEventKind::ForegroundLeft, 0, 0});
}

void X11MouseHook::handle_press(const xcb_button_press_event_t& event) {
  xcb_connection_t* c = connection_->get();
  const MouseButton button = mouse_button_of_x(event.detail);
  const MouseButton trigger = mouse_hook().trigger();
  bool own = false;
  // The ownership lookup costs round trips while the pointer is frozen, so it is made only for a
  // middle trigger.
  if (button == MouseButton::Middle && button == trigger) own = own_window(under_pointer().window);
  const bool swallow =
      pending_.press(button, trigger, event.root_x, event.root_y, trigger_pause().paused(), own);
  // Every grabbed press must get here, or the pointer stays frozen. Async keeps the grab, so
  // motion and release still come to this client; replay ends it and delivers the press as if
  // there had been no grab.
  xcb_allow_events(c, swallow ? XCB_ALLOW_ASYNC_POINTER : XCB_ALLOW_REPLAY_POINTER, event.time);
  connection_->flush();
  // A press passed on is a click like any other.
  if (!swallow && counts_for_outside_click(event.detail)) outside_click();
}

void X11MouseHook::handle_motion(const xcb_motion_notify_event_t& event) {
  if (pending_.move(event.root_x, event.root_y, kDragThreshold, kDragThreshold)) {
    replay_middle_press();
  }
}

void X11MouseHook::replay_middle_press() {
  xcb_connection_t* c = connection_->get();
  // The press must reach the window under the pointer, not this grab.
  if (grabbed_ != 0) xcb_ungrab_button(c, grabbed_, connection_->root(), XCB_MOD_MASK_ANY);
  grabbed_ = 0;
  // The server holds the button down: it takes a press only after a
  // release, which goes into this client's grab and ends it.
  const auto up =
      xcb_test_fake_input_checked(c, XCB_BUTTON_RELEASE, 2, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  const auto down =
      xcb_test_fake_input_checked(c, XCB_BUTTON_PRESS, 2, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  XcbPtr<xcb_generic_error_t> up_error{xcb_request_check(c, up)};
  XcbPtr<xcb_generic_error_t> down_error{xcb_request_check(c, down)};
  if (up_error || down_error) {
    core::log::warn(core::log::target::kOsX11Mouse,
                    "the middle button press could not be replayed");
    // grabbed_ is 0 by now, so this takes the button again and drops the pending press.
    grab_trigger();
    return;
  }
  // Setting this after the requests is early enough: the events they cause are handled by this
  // same thread, once it is back in run().
  replaying_ = true;
  replay_pressed_ = false;
  // The replayed press is a click on whatever is under the pointer.
  outside_click();
}

void X11MouseHook::handle_release(const xcb_button_release_event_t& event) {
  // The release of a replay ends this client's grab; nobody else sees it.
  if (replaying_ && event.detail == 2) return;
  if (pending_.release(mouse_button_of_x(event.detail)) == PendingPress::Release::Trigger) {
    mouse_sink()({MouseHookEventKind::Trigger, 0, 0});
  }
}

void X11MouseHook::handle_raw(const xcb_ge_generic_event_t& generic) {
  if (generic.extension != xinput_opcode_) return;
  const auto& event = reinterpret_cast<const xcb_input_raw_button_press_event_t&>(generic);
  if (generic.event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
    // replay_middle_press() reports this click itself, so it must not be reported again here.
    if (replaying_ && event.detail == 2) {
      replay_pressed_ = true;
      return;
    }
    // A press of the grabbed button is judged when its grab decides.
    if (event.detail == grabbed_ || !counts_for_outside_click(event.detail)) return;
    outside_click();
  } else if (generic.event_type == XCB_INPUT_RAW_BUTTON_RELEASE) {
    // A replay shows up as release, press, release. The first release is the synthetic one and
    // finds replay_pressed_ still false; the one after the press is the user letting go, and ends
    // the replay.
    if (replaying_ && replay_pressed_ && event.detail == 2) {
      replaying_ = false;
      // Needed on its own, since grab_trigger() returns before its reset if the trigger has become
      // None meanwhile.
      pending_.release(MouseButton::Middle);
      grab_trigger();
    }
  }
}

void X11MouseHook::run() {
  while (!pump_.stopped()) {
    EventPtr event = pump_.next(*connection_);
    if (!event) {
      // A null event alone does not end the loop. A wake during a replay is used up without a new
      // grab, yet no change is lost: the end of the replay calls grab_trigger(), which reads the
      // trigger afresh.
      if (pump_.stopped() || connection_->broken()) break;
      // The trigger button changed; a replay under way keeps the grab off
      // until its release.
      if (pump_.take_woken() && !replaying_) grab_trigger();
      continue;
    }
    switch (event_type(*event)) {
      case XCB_BUTTON_PRESS:
        handle_press(*reinterpret_cast<const xcb_button_press_event_t*>(event.get()));
        break;
      case XCB_MOTION_NOTIFY:
        handle_motion(*reinterpret_cast<const xcb_motion_notify_event_t*>(event.get()));
        break;
      case XCB_BUTTON_RELEASE:
        handle_release(*reinterpret_cast<const xcb_button_release_event_t*>(event.get()));
        break;
      case XCB_GE_GENERIC:
        handle_raw(*reinterpret_cast<const xcb_ge_generic_event_t*>(event.get()));
        break;
      case XCB_PROPERTY_NOTIFY: {
        const auto& notify = *reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        // The root window reports changes of all its properties, so the others are filtered out
        // here.
        if (notify.window == connection_->root() && notify.atom == active_window_atom_) {
          foreground_changed();
        }
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace sv::os::x11
