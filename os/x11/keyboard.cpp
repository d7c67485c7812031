#include "os/x11/keyboard.h"

#include <pthread.h>
#include <xcb/xtest.h>

#include "core/log/log.h"

namespace sv::os::x11 {
namespace {

constexpr std::string_view kTarget = "skelvoran_os::x11::keyboard";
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
  std::unique_ptr<Keyboard> keyboard(new Keyboard(std::move(hook), std::move(input)));
  keyboard->thread_ = std::thread([raw = keyboard.get()] {
    pthread_setname_np(pthread_self(), "keyboard-hook");
    raw->run();
  });
  return keyboard;
}

Keyboard::Keyboard(std::unique_ptr<Connection> hook, std::unique_ptr<Connection> input)
    : hook_connection_(std::move(hook)),
      input_connection_(std::move(input)),
      grabs_(*hook_connection_) {}

Keyboard::~Keyboard() {
  pump_.stop();
  if (thread_.joinable()) thread_.join();
}

Result<void> Keyboard::hook_start(xcb_window_t panel, xcb_window_t target) {
  const std::lock_guard lock(mutex_);
  panel_ = panel;
  target_ = target;
  grabs_.ungrab_all();
  if (const auto keys = hook_keys_current()) {
    for (const KeyChord& chord : *keys) {
      if (auto grabbed = grabs_.grab(chord); !grabbed) {
        core::log::warn(kTarget, "panel key {} could not be captured: {}",
                        core::settings::format_keystroke(chord), grabbed.error().full());
      }
    }
  }
  active_ = true;
  return {};
}

void Keyboard::hook_stop() {
  const std::lock_guard lock(mutex_);
  active_ = false;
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
  if (swallowed_[event.detail]) {
    if (!hook_key_is_space(chord->key)) {
      key_sink()(HookKeyPress{KeyPhase::Repeat, control, shift, chord->key});
    }
    return;
  }
  swallowed_[event.detail] = true;
  if (!active_) return;
  if (!foreground_is_own_window()) {
    // The user went elsewhere: the capture ends and the key goes on to the
    // window now in front; its real release stays swallowed.
    hook_stop();
    const KeyStep steps[] = {{chord->key, 0, true}, {chord->key, 0, false}};
    if (auto sent = send_key_sequence(steps); !sent) {
      core::log::warn(kTarget, "a key could not be passed on: {}", sent.error().full());
    }
    return;
  }
  key_sink()(HookKeyPress{KeyPhase::Down, control, shift, chord->key});
}

void Keyboard::handle_release(const xcb_key_press_event_t& event) {
  if (!swallowed_[event.detail]) return;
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
        if (next.detail == key.detail && next.time == key.time) continue;
      }
      handle_release(key);
    }
  }
}

std::vector<xcb_keycode_t> Keyboard::step_keycodes(const KeyStep& step) {
  const std::uint32_t sym = step.key ? keysym_for(*step.key) : modifier_keysym(step.modifier);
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
    cookies.push_back(xcb_test_fake_input_checked(
        c.get(), step.press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes.front(), XCB_CURRENT_TIME,
        XCB_NONE, 0, 0, 0));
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
      if (keymap->keys[code / 8] & (1u << (code % 8))) return true;
    }
  }
  return false;
}

}  // namespace sv::os::x11
