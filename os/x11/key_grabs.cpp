/*
 * Takes key chords from other X clients and waits for the events that follow. KeyGrabs turns a
 * chord into keycodes and a modifier mask, grabs them on the root window once per lock state, and
 * remembers the keycodes in grabbed_, so that ungrab() releases the same ones and grabbed() can
 * match an event back to its chord. mutex_ guards that map between threads. EventPump hands out a
 * connection's events and polls a pipe beside the X socket, through which wake() and stop() end a
 * wait from another thread.
 */
#include "os/x11/key_grabs.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>

#include "os/hotkeys.h"

namespace sv::os::x11 {
namespace {

namespace mod = core::settings::modifier;

constexpr std::uint32_t kNumLockSym = 0xff7f;

// Letters, digits, function keys and numpad digits are runs in both Key and the keysyms, so the
// distance from the first key is added to the first keysym: F5 is 4 after F1 and gives 0xffbe + 4
// = 0xffc2. The enumerators of each run must therefore stay consecutive. A key without an entry
// gives 0, the same value as XCB_NO_SYMBOL.
std::uint32_t table_keysym(Key key) {
  const auto n = static_cast<std::uint32_t>(key);
  const auto from = [n](Key first, std::uint32_t base) {
    return base + n - static_cast<std::uint32_t>(first);
  };
  if (key >= Key::A && key <= Key::Z) return from(Key::A, 'a');
  if (key >= Key::Digit0 && key <= Key::Digit9) return from(Key::Digit0, '0');
  if (key >= Key::F1 && key <= Key::F24) return from(Key::F1, 0xffbe);
  if (key >= Key::Numpad0 && key <= Key::Numpad9) return from(Key::Numpad0, 0xffb0);
  switch (key) {
    case Key::Left:
      return 0xff51;
    case Key::Up:
      return 0xff52;
    case Key::Right:
      return 0xff53;
    case Key::Down:
      return 0xff54;
    case Key::Enter:
      return 0xff0d;
    case Key::Escape:
      return 0xff1b;
    case Key::Tab:
      return 0xff09;
    case Key::Space:
      return ' ';
    case Key::Backspace:
      return 0xff08;
    case Key::Delete:
      return 0xffff;
    case Key::Comma:
      return ',';
    case Key::Period:
      return '.';
    case Key::Slash:
      return '/';
    case Key::Semicolon:
      return ';';
    case Key::Quote:
      return '\'';
    case Key::BracketLeft:
      return '[';
    case Key::BracketRight:
      return ']';
    case Key::Minus:
      return '-';
    case Key::Equal:
      return '=';
    case Key::Backquote:
      return '`';
    case Key::Backslash:
      return '\\';
    case Key::Pause:
      return 0xff13;
    case Key::CapsLock:
      return 0xffe5;
    case Key::End:
      return 0xff57;
    case Key::Home:
      return 0xff50;
    case Key::Insert:
      return 0xff63;
    case Key::PageDown:
      return 0xff56;
    case Key::PageUp:
      return 0xff55;
    case Key::PrintScreen:
      return 0xff61;
    case Key::ScrollLock:
      return 0xff14;
    case Key::NumLock:
      return kNumLockSym;
    case Key::NumpadAdd:
      return 0xffab;
    case Key::NumpadDecimal:
      return 0xffae;
    case Key::NumpadDivide:
      return 0xffaf;
    case Key::NumpadMultiply:
      return 0xffaa;
    case Key::NumpadSubtract:
      return 0xffad;
    case Key::NumpadEqual:
      return 0xffbd;
    case Key::AudioVolumeDown:
      return 0x1008ff11;
    case Key::AudioVolumeUp:
      return 0x1008ff13;
    case Key::AudioVolumeMute:
      return 0x1008ff12;
    case Key::MediaPlay:
      return 0x1008ff14;
    case Key::MediaPlayPause:
      return 0x1008ff31;
    case Key::MediaStop:
      return 0x1008ff15;
    case Key::MediaTrackNext:
      return 0x1008ff17;
    case Key::MediaTrackPrevious:
      return 0x1008ff16;
    default:
      return 0;
  }
}

}  // namespace

std::uint32_t keysym_for(Key key) { return table_keysym(key); }

// The connection is kept by reference and must outlive this object, whose destructor still sends
// requests on it.
KeyGrabs::KeyGrabs(Connection& connection)
    : connection_(connection), symbols_(xcb_key_symbols_alloc(connection.get())) {
  // NumLock sits on whichever modifier its keycode is mapped to.
  const auto num_lock = keycodes(Key::NumLock);
  const auto cookie = xcb_get_modifier_mapping(connection.get());
  XcbPtr<xcb_get_modifier_mapping_reply_t> reply(
      xcb_get_modifier_mapping_reply(connection.get(), cookie, nullptr));
  if (reply) {
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int per = reply->keycodes_per_modifier;
    for (int m = 0; m < 8; ++m) {
      for (int i = 0; i < per; ++i) {
        // The reply is one flat array with a row of keycodes per modifier, in the order of the
        // mask bits; unused places hold 0. With 4 keycodes per modifier, a NumLock code at index
        // 16 gives m = 4 and the mask 1 << 4 = 16, which is Mod2.
        const xcb_keycode_t code = codes[m * per + i];
        if (code != 0 && std::find(num_lock.begin(), num_lock.end(), code) != num_lock.end()) {
          num_lock_mask_ = static_cast<std::uint16_t>(1u << m);
        }
      }
    }
  }
}

KeyGrabs::~KeyGrabs() {
  ungrab_all();
  xcb_key_symbols_free(symbols_);
}

std::vector<xcb_keycode_t> KeyGrabs::keycodes(Key key) const {
  std::vector<xcb_keycode_t> out;
  XcbPtr<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols_, keysym_for(key)));
  for (const xcb_keycode_t* c = codes.get(); c != nullptr && *c != XCB_NO_SYMBOL; ++c) {
    // xcb looks through several columns per keycode, so a key that carries the same keysym in two
    // of them would be listed, and grabbed, twice.
    if (std::find(out.begin(), out.end(), *c) == out.end()) out.push_back(*c);
  }
  return out;
}

// Alt is read as Mod1 and Super as Mod4, as in chord_of() and grabbed(); the three must agree, or
// a grabbed chord is not recognized.
std::uint16_t KeyGrabs::chord_mask(const KeyChord& chord) const {
  std::uint16_t mask = 0;
  if (chord.control()) mask |= XCB_MOD_MASK_CONTROL;
  if (chord.shift()) mask |= XCB_MOD_MASK_SHIFT;
  if (chord.alt()) mask |= XCB_MOD_MASK_1;
  if (chord.super()) mask |= XCB_MOD_MASK_4;
  return mask;
}

// The server matches the modifiers of a grab exactly, so Ctrl+K grabbed with Control alone would
// not fire while CapsLock is on. With NumLock on Mod2 the variants are 0, 2, 16 and 18.
std::vector<std::uint16_t> KeyGrabs::lock_variants() const {
  std::vector<std::uint16_t> out{0, XCB_MOD_MASK_LOCK};
  if (num_lock_mask_ != 0) {
    out.push_back(num_lock_mask_);
    out.push_back(static_cast<std::uint16_t>(num_lock_mask_ | XCB_MOD_MASK_LOCK));
  }
  return out;
}

Result<void> KeyGrabs::grab(const KeyChord& chord) {
  return std::move(grab_each(std::span(&chord, 1)).front());
}

std::vector<Result<void>> KeyGrabs::grab_each(std::span<const KeyChord> chords) {
  // The requests of every chord go out first and are checked after: the
  // first check waits for the server once, and the others find their answers
  // there.
  struct Pending {
    std::vector<xcb_keycode_t> codes;
    std::vector<xcb_void_cookie_t> cookies;
  };
  std::vector<Result<void>> results(chords.size());
  std::vector<std::optional<Pending>> pending(chords.size());
  // Held through the wait for the server, so grabbed() on another thread blocks until the answers
  // are in.
  const std::lock_guard lock(mutex_);
  const std::vector<std::uint16_t> locks = lock_variants();
  for (std::size_t i = 0; i < chords.size(); ++i) {
    const KeyChord& chord = chords[i];
    auto codes = keycodes(chord.key);
    if (codes.empty()) {
      results[i] =
          fail(std::string("the key ") + std::string(core::settings::key_code_name(chord.key)) +
               " has no keycode on this keyboard");
      continue;
    }
    if (grabbed_.contains(chord)) continue;
    Pending& sent = pending[i].emplace();
    for (const xcb_keycode_t code : codes) {
      for (const std::uint16_t lock_mask : locks) {
        // A key on two keycodes with four lock states makes eight requests. Both modes are
        // asynchronous, so a grabbed press does not freeze further input.
        sent.cookies.push_back(
            xcb_grab_key_checked(connection_.get(), 0, connection_.root(),
                                 static_cast<std::uint16_t>(chord_mask(chord) | lock_mask), code,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
      }
    }
    sent.codes = std::move(codes);
  }
  bool ungrabbed = false;
  for (std::size_t i = 0; i < chords.size(); ++i) {
    if (!pending[i]) continue;
    const KeyChord& chord = chords[i];
    bool in_use = false;
    std::optional<int> other_error;
    for (const xcb_void_cookie_t cookie : pending[i]->cookies) {
      if (XcbPtr<xcb_generic_error_t> error{xcb_request_check(connection_.get(), cookie)}) {
        if (error->error_code == XCB_ACCESS) {
          in_use = true;
        } else {
          other_error = error->error_code;
        }
      }
    }
    if (!in_use && !other_error) {
      grabbed_[chord] = std::move(pending[i]->codes);
      continue;
    }
    // One refused variant fails the whole chord, so the variants that were granted are given back.
    // Releasing one that was not granted does nothing.
    for (const xcb_keycode_t code : pending[i]->codes) {
      for (const std::uint16_t lock_mask : locks) {
        xcb_ungrab_key(connection_.get(), code, connection_.root(),
                       static_cast<std::uint16_t>(chord_mask(chord) | lock_mask));
      }
    }
    ungrabbed = true;
    results[i] = in_use ? fail(std::string(kHotkeyInUse))
                        : fail("the X server refused the key grab (error " +
                               std::to_string(*other_error) + ")");
  }
  if (ungrabbed) connection_.flush();
  return results;
}

void KeyGrabs::ungrab(const KeyChord& chord) {
  const std::lock_guard lock(mutex_);
  const auto found = grabbed_.find(chord);
  if (found == grabbed_.end()) return;
  for (const xcb_keycode_t code : found->second) {
    for (const std::uint16_t locks : lock_variants()) {
      xcb_ungrab_key(connection_.get(), code, connection_.root(),
                     static_cast<std::uint16_t>(chord_mask(chord) | locks));
    }
  }
  grabbed_.erase(found);
  // Ungrab requests have no reply to wait for; without the flush they could sit in xcb's buffer
  // while the keys stay taken.
  connection_.flush();
}

void KeyGrabs::ungrab_all() {
  // The chords are copied and the lock is dropped first, because ungrab() takes the same mutex and
  // erases from the map.
  std::vector<KeyChord> chords;
  {
    const std::lock_guard lock(mutex_);
    for (const auto& [chord, codes] : grabbed_) chords.push_back(chord);
  }
  for (const KeyChord& chord : chords) ungrab(chord);
}

std::uint32_t KeyGrabs::keysym_of(xcb_keycode_t keycode) const {
  return xcb_key_symbols_get_keysym(symbols_, keycode, 0);
}

std::optional<Key> KeyGrabs::key_of(xcb_keycode_t keycode) const {
  // Column 0 is the plain key, column 1 the shifted one. Numpad digits usually have their digit
  // keysym in column 1, so the first column alone would miss them.
  for (int column : {0, 1}) {
    const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols_, keycode, column);
    // An empty column must not be compared: keysym_for() answers 0 for a key outside its table,
    // and that key would match.
    if (sym == XCB_NO_SYMBOL) continue;
    for (const Key key : core::settings::all_keys()) {
      if (keysym_for(key) == sym) return key;
    }
  }
  return std::nullopt;
}

std::optional<KeyChord> KeyGrabs::chord_of(xcb_keycode_t keycode, std::uint16_t state) const {
  const auto key = key_of(keycode);
  if (!key) return std::nullopt;
  KeyChord chord{*key, 0};
  if (state & XCB_MOD_MASK_CONTROL) chord.modifiers |= mod::kControl;
  if (state & XCB_MOD_MASK_SHIFT) chord.modifiers |= mod::kShift;
  if (state & XCB_MOD_MASK_1) chord.modifiers |= mod::kAlt;
  if (state & XCB_MOD_MASK_4) chord.modifiers |= mod::kSuper;
  return chord;
}

std::optional<KeyChord> KeyGrabs::grabbed(xcb_keycode_t keycode, std::uint16_t state) const {
  const std::lock_guard lock(mutex_);
  for (const auto& [chord, codes] : grabbed_) {
    const std::uint16_t wanted = chord_mask(chord);
    const std::uint16_t relevant =
        XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    // The lock bits are masked out: Ctrl with CapsLock and with NumLock on Mod2 is 4 + 2 + 16 =
    // 22, and 22 & 77 = 4, the mask of plain Ctrl. With Shift held as well the result is 5, so
    // Ctrl+Shift+K does not stand for Ctrl+K.
    if ((state & relevant) == wanted &&
        std::find(codes.begin(), codes.end(), keycode) != codes.end()) {
      return chord;
    }
  }
  return std::nullopt;
}

EventPump::EventPump() {
  // Both ends are nonblocking: next() reads until the pipe is empty, and wake() must not hang when
  // it is full.
  if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
}

EventPump::~EventPump() {
  for (const int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
}

void EventPump::wake() {
  // The flag is set before the byte is written; the other way round, next() could drain the byte,
  // find no flag and sleep again.
  woken_ = true;
  if (fds_[1] >= 0) [[maybe_unused]]
    auto n = ::write(fds_[1], "w", 1);
}

void EventPump::stop() {
  stopped_ = true;
  wake();
}

bool EventPump::take_woken() { return woken_.exchange(false); }

EventPtr EventPump::next(Connection& connection, int timeout_ms, bool* timed_out) {
  if (timed_out) *timed_out = false;
  const int fd = xcb_get_file_descriptor(connection.get());
  for (;;) {
    if (stopped_) return nullptr;
    // xcb may have read events into its queue while it waited for a reply, and those no longer
    // make the socket readable, so the queue is asked before poll(). Queued events thus also go
    // out before a wake is answered.
    if (EventPtr event{xcb_poll_for_event(connection.get())}) return event;
    // woken_ stays set until take_woken(); until then next() answers nothing as soon as the queue
    // is empty.
    if (connection.broken() || woken_) return nullptr;
    std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{fds_[0], POLLIN, 0}};
    const int n = ::poll(fds.data(), fds[1].fd >= 0 ? 2 : 1, timeout_ms);
    if (n < 0 && errno != EINTR) return nullptr;
    if (n == 0 && timeout_ms >= 0) {
      if (timed_out) *timed_out = true;
      return nullptr;
    }
    if (fds[1].revents & POLLIN) {
      char buffer[16];
      while (::read(fds_[0], buffer, sizeof buffer) > 0) {
      }
    }
  }
}

}  // namespace sv::os::x11
