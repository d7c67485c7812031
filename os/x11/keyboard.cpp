/*
 * Captures keys for a panel, watches modifier keys for double taps and types keys, each on an X
 * connection of its own. Between hook_start() and hook_stop() the panel's keys are grabbed; run()
 * reads their events on one thread, and handle_press() and handle_release() report them to
 * key_sink(). On a second thread run_raw() feeds raw key events to the double-tap detector and
 * tracks Ctrl. swallowed_ carries the state of a key from its press to its release. When the user
 * has turned to another window, a captured press ends the capture and is typed again through
 * send_key_sequence().
 */
#include "os/x11/keyboard.h"

#include <xcb/xinput.h>

#include <algorithm>
#include <xcb/xtest.h>

#include "os/mouse.h"
#include "os/trigger_pause.h"

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/runtime/thread_name.h"

namespace sv::os::x11 {
namespace {

namespace mod = core::settings::modifier;

std::uint32_t modifier_keysym(std::uint8_t bit) {
  switch (bit) {
    case mod::kControl:
      return 0xffe3;  // Control_L
    case mod::kShift:
      return 0xffe1;  // Shift_L
    case mod::kAlt:
      return 0xffe9;  // Alt_L
    default:
      return 0xffeb;  // Super_L
  }
}

}  // namespace

Result<std::unique_ptr<Keyboard>> Keyboard::open(const std::string& display_name) {
  SV_TRY(auto hook, Connection::open(display_name));
  SV_TRY(auto input, Connection::open(display_name));
  SV_TRY(auto raw, Connection::open(display_name));
  std::unique_ptr<Keyboard> keyboard(
      new Keyboard(std::move(hook), std::move(input), std::move(raw)));
  // Done before either thread starts, so that xinput_opcode_ and xtest_devices_ are set when
  // handle_raw() reads them and a failure here has no thread to end.
  SV_TRY(keyboard->select_raw_events());
  keyboard->thread_ = std::thread([self = keyboard.get()] {
    core::runtime::name_current_thread("keyboard-hook");
    self->run();
  });
  // Set before the thread starts, since run_raw() clears it at its end and a later store would
  // undo that.
  keyboard->raw_running_ = true;
  keyboard->raw_thread_ = std::thread([self = keyboard.get()] {
    core::runtime::name_current_thread("keyboard-trigger-hook");
    self->run_raw();
  });
  return keyboard;
}

Keyboard::Keyboard(std::unique_ptr<Connection> hook, std::unique_ptr<Connection> input,
                   std::unique_ptr<Connection> raw)
    : hook_connection_(std::move(hook)),
      input_connection_(std::move(input)),
      raw_connection_(std::move(raw)),
      grabs_(*hook_connection_),
      raw_keys_(std::make_unique<KeyGrabs>(*raw_connection_)) {}

Keyboard::~Keyboard() {
  // Both pumps are stopped before the first join, as each thread ends when its next() answers
  // nothing. After a failed open() the threads were not started and are not joinable.
  pump_.stop();
  raw_pump_.stop();
  if (thread_.joinable()) thread_.join();
  if (raw_thread_.joinable()) raw_thread_.join();
}

Result<void> Keyboard::select_raw_events() {
  xcb_connection_t* c = raw_connection_->get();
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
  if (extension == nullptr || !extension->present) return fail("the X server has no XInput");
  xinput_opcode_ = extension->major_opcode;
  // A client has to announce XInput 2 before it uses it. From 2.1 on, raw events arrive even while
  // a client holds a grab, so the keys that the hook connection grabs are seen here too.
  XcbPtr<xcb_input_xi_query_version_reply_t> version(
      xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
  if (!version || version->major_version < 2) return fail("the X server has no XInput 2");

  // The XTest keyboards: what they send is injected.
  XcbPtr<xcb_input_xi_query_device_reply_t> devices(xcb_input_xi_query_device_reply(
      c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr));
  if (devices) {
    for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem;
         xcb_input_xi_device_info_next(&it)) {
      const std::string_view name(
          xcb_input_xi_device_info_name(it.data),
          static_cast<std::size_t>(xcb_input_xi_device_info_name_length(it.data)));
      if (name.find("XTEST") != std::string_view::npos) xtest_devices_.push_back(it.data->deviceid);
    }
  }
  // The header and its mask word lie next to each other, as the request sends them; the 1 is the
  // number of 32-bit words that follow. The master devices alone are selected, since adding the
  // devices behind them would report a press twice.
  struct {
    xcb_input_event_mask_t header;
    std::uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
         XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
  const auto cookie =
      xcb_input_xi_select_events_checked(c, raw_connection_->root(), 1, &mask.header);
  if (XcbPtr<xcb_generic_error_t> error{xcb_request_check(c, cookie)}) {
    return fail("the raw key events could not be selected");
  }
  return {};
}

void Keyboard::handle_raw(const xcb_ge_generic_event_t& generic) {
  if (generic.extension != xinput_opcode_) return;
  if (generic.event_type != XCB_INPUT_RAW_KEY_PRESS &&
      generic.event_type != XCB_INPUT_RAW_KEY_RELEASE) {
    return;
  }
  const auto& event = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(generic);
  const bool press = generic.event_type == XCB_INPUT_RAW_KEY_PRESS;
  // The event comes from a master device, but sourceid still names the device behind it. If the
  // device query failed, the list is empty and nothing counts as injected.
  const bool injected = std::find(xtest_devices_.begin(), xtest_devices_.end(), event.sourceid) !=
                        xtest_devices_.end();
  const auto keycode = static_cast<xcb_keycode_t>(event.detail);
  const std::uint32_t sym = raw_keys_->keysym_of(keycode);
  std::optional<ModifierKey> modifier;
  switch (sym) {
    case 0xffe3:
      modifier = ModifierKey{TapModifier::Control, TapSide::Left};
      break;
    case 0xffe4:
      modifier = ModifierKey{TapModifier::Control, TapSide::Right};
      break;
    case 0xffe1:
      modifier = ModifierKey{TapModifier::Shift, TapSide::Left};
      break;
    case 0xffe2:
      modifier = ModifierKey{TapModifier::Shift, TapSide::Right};
      break;
    case 0xffe9:
      modifier = ModifierKey{TapModifier::Alt, TapSide::Left};
      break;
    case 0xffea:
      modifier = ModifierKey{TapModifier::Alt, TapSide::Right};
      break;
    default:
      break;
  }
  // Ctrl while the panel captures, typed or not: the panel's own state.
  if (active_ && modifier && modifier->modifier == TapModifier::Control &&
      control_held_.exchange(press) != press) {
    // Only a change gets here: a press turns control_held_ from false to true, and a repeated
    // press finds true and stays silent. While inactive the exchange is not reached, so the
    // release of a Ctrl that was pressed before the capture finds false and stays silent too.
    key_sink()(HookControl{press});
  }
  if (injected && !trigger_flags().accept_probe_events) return;
  const bool blocked = trigger_flags().double_tap_suspended || trigger_pause().paused();
  // Ordinary keys are passed on as well, with an empty modifier, and the detector is told of a
  // block instead of being skipped. The pause and the suspension are read again afterwards, so one
  // that began meanwhile still holds the double tap back.
  if (double_tap_detector().observe(modifier, press, monotonic_ms(), blocked) &&
      !trigger_pause().paused() && !trigger_flags().double_tap_suspended) {
    double_tap_sink()();
  }
}

void Keyboard::run_raw() {
  while (EventPtr event = raw_pump_.next(*raw_connection_)) {
    if (event_type(*event) == XCB_GE_GENERIC) {
      handle_raw(*reinterpret_cast<const xcb_ge_generic_event_t*>(event.get()));
    }
  }
  raw_running_ = false;
}

Result<void> Keyboard::hook_start(std::uint64_t panel, std::uint64_t target) {
  const std::lock_guard lock(mutex_);
  panel_ = static_cast<xcb_window_t>(panel);
  target_ = static_cast<xcb_window_t>(target);
  // A capture for the panel itself (asked for while it edits) keeps the
  // window the panel gives the foreground back to.
  if (target != panel) keyboard_hook_target() = target;
  // The grabs of an earlier capture go first, so that a key no longer in the set does not stay
  // taken.
  grabs_.ungrab_all();
  if (const auto keys = hook_keys_current()) {
    const std::vector<KeyChord> chords(keys->begin(), keys->end());
    const std::vector<Result<void>> grabbed = grabs_.grab_each(chords);
    for (std::size_t i = 0; i < chords.size(); ++i) {
      // A refused key, such as one that another client holds, is logged and left out; the others
      // are captured and the start still succeeds.
      if (!grabbed[i]) {
        core::log::warn(core::log::target::kOsX11Keyboard, "panel key {} could not be captured: {}",
                        core::settings::format_keystroke(chords[i]), grabbed[i].error().full());
      }
    }
  }
  active_ = true;
  return {};
}

void Keyboard::hook_stop() {
  const std::lock_guard lock(mutex_);
  active_ = false;
  // handle_raw() reports no Ctrl once active_ is false, so one still held gets its release here.
  // The sink runs with mutex_ held.
  if (control_held_.exchange(false)) key_sink()(HookControl{false});
  grabs_.ungrab_all();
}

bool Keyboard::foreground_is_own_window() {
  Connection& c = *input_connection_;
  const auto active = c.read_property(c.root(), c.atom("_NET_ACTIVE_WINDOW"));
  if (!active) return true;  // no window manager tells: nothing to compare with
  const auto items = active->items32();
  const xcb_window_t foreground = items.empty() ? 0 : items.front();
  const std::lock_guard lock(mutex_);
  return foreground == panel_ || foreground == target_;
}

void Keyboard::handle_press(const xcb_key_press_event_t& event) {
  const auto chord = grabs_.chord_of(event.detail, event.state);
  if (!chord) return;
  const bool control = chord->control();
  const bool shift = chord->shift();
  // The key is already down, so this press is an auto-repeat, whose releases run() drops. Space is
  // reported as Down and Up, other keys as Down and Repeat.
  if (swallowed_[event.detail]) {
    if (!hook_key_is_space(chord->key)) {
      key_sink()(HookKeyPress{KeyPhase::Repeat, control, shift, chord->key});
    }
    return;
  }
  if (!active_) {
    // A press that was already on its way when the capture ended is not reported; the mark pairs
    // it with its release.
    swallowed_[event.detail] = true;
    return;
  }
  if (!foreground_is_own_window()) {
    // The user went elsewhere: the capture ends and the key goes on to the
    // window now in front. The keyboard grab that the press started ends
    // first, or the typed key would come back here.
    hook_stop();
    xcb_connection_t* c = hook_connection_->get();
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    // A round trip: the server has ended the grab before the key is typed.
    XcbPtr<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // The server drops a press of a key it holds down: the key goes up
    // first.
    const KeyStep steps[] = {{chord->key, 0, false}, {chord->key, 0, true}, {chord->key, 0, false}};
    // The server keeps the order of requests within one connection, and these go out on another
    // one than the ungrab, hence the round trip above. Modifiers are not among the steps: those
    // the user still holds apply to the typed key. swallowed_ stays false for this key, so its
    // real release is ignored later.
    if (auto sent = send_key_sequence(steps); !sent) {
      core::log::warn(core::log::target::kOsX11Keyboard, "a key could not be passed on: {}",
                      sent.error().full());
    }
    return;
  }
  swallowed_[event.detail] = true;
  key_sink()(HookKeyPress{KeyPhase::Down, control, shift, chord->key});
}

void Keyboard::handle_release(const xcb_key_press_event_t& event) {
  if (!swallowed_[event.detail]) return;
  // Cleared even when the capture has ended meanwhile, or the next press of this key would pass
  // for a repeat.
  swallowed_[event.detail] = false;
  const auto chord = grabs_.chord_of(event.detail, event.state);
  if (chord && hook_key_is_space(chord->key) && active_) {
    key_sink()(HookKeyPress{KeyPhase::Up, chord->control(), chord->shift(), chord->key});
  }
}

void Keyboard::run() {
  EventPtr pending;
  for (;;) {
    EventPtr event = pending ? std::move(pending) : pump_.next(*hook_connection_);
    if (!event) {
      if (pump_.stopped() || hook_connection_->broken()) return;
      continue;
    }
    const std::uint8_t type = event_type(*event);
    const auto& key = *reinterpret_cast<const xcb_key_press_event_t*>(event.get());
    if (type == XCB_KEY_PRESS) {
      handle_press(key);
    } else if (type == XCB_KEY_RELEASE) {
      // The server's auto-repeat sends a release and a press with one time
      // stamp: that release is no release.
      pending.reset(xcb_poll_for_queued_event(hook_connection_->get()));
      if (pending && event_type(*pending) == XCB_KEY_PRESS) {
        const auto& next = *reinterpret_cast<const xcb_key_press_event_t*>(pending.get());
        // A release and a press of keycode 38, both at time 5000, are a repeat: the release is
        // dropped and the press comes next from pending. With the press at 5040 it is a new
        // stroke: handle_release() runs first, and the press still waits in pending.
        if (next.detail == key.detail && next.time == key.time) continue;
      }
      handle_release(key);
    }
  }
}

std::vector<xcb_keycode_t> Keyboard::step_keycodes(const KeyStep& step) {
  const std::uint32_t sym = step.key ? keysym_for(*step.key) : modifier_keysym(step.modifier);
  // A fresh table on each call picks up a keyboard mapping that has changed since, while KeyGrabs
  // keeps one table for its lifetime.
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(input_connection_->get());
  XcbPtr<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, sym));
  std::vector<xcb_keycode_t> out;
  for (const xcb_keycode_t* c = codes.get(); c != nullptr && *c != XCB_NO_SYMBOL; ++c) {
    out.push_back(*c);
  }
  xcb_key_symbols_free(symbols);
  return out;
}

Result<void> Keyboard::send_key_sequence(std::span<const KeyStep> steps) {
  Connection& c = *input_connection_;
  std::vector<xcb_void_cookie_t> cookies;
  for (const KeyStep& step : steps) {
    const auto codes = step_keycodes(step);
    if (codes.empty()) return fail("a key of the sequence has no keycode on this keyboard");
    // One keycode is enough to type the key. XTest reads the time as a delay, and XCB_CURRENT_TIME
    // is 0, so the event is not held back.
    cookies.push_back(
        xcb_test_fake_input_checked(c.get(), step.press ? XCB_KEY_PRESS : XCB_KEY_RELEASE,
                                    codes.front(), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0));
  }
  std::size_t accepted = 0;
  for (const xcb_void_cookie_t cookie : cookies) {
    if (XcbPtr<xcb_generic_error_t> error{xcb_request_check(c.get(), cookie)}; !error) ++accepted;
  }
  if (accepted < cookies.size()) {
    return fail("XTest injected " + std::to_string(accepted) + "/" +
                std::to_string(cookies.size()) + " events");
  }
  return {};
}

bool Keyboard::any_key_down(std::span<const KeyStep> keys) {
  Connection& c = *input_connection_;
  XcbPtr<xcb_query_keymap_reply_t> keymap(
      xcb_query_keymap_reply(c.get(), xcb_query_keymap(c.get()), nullptr));
  if (!keymap) return false;
  for (const KeyStep& key : keys) {
    for (const xcb_keycode_t code : step_keycodes(key)) {
      // The map has one bit per keycode, eight to a byte: keycode 38 is byte 4, bit 6. Each
      // keycode of a key is tried, since the user may hold another one than send_key_sequence()
      // would pick.
      if (keymap->keys[code / 8] & (1u << (code % 8))) return true;
    }
  }
  return false;
}

}  // namespace sv::os::x11
