#pragma once

// A key chord: one key and the modifiers held with it. It is the one value
// that every keyboard shortcut of the program turns into, whatever its
// spelling: the panel's key strokes of the settings ("secondary-shift-k"),
// the accelerator texts of the global hotkeys ("Alt+C", parsed in
// os/hotkeys.h), the panel keymap's bindings and the keys that the X11 and
// Win32 backends grab or register.
//
// Key-stroke notation: the modifiers, each at most once and in this order,
// "secondary-" (the main command modifier, Ctrl here), "shift-", "alt-",
// "super-" (the Windows or logo key), then the key's stroke name ("k",
// "enter", "f5", ",", "up"). Formatting a parsed stroke gives it back byte
// for byte, so chords compare exactly as canonical strokes do.
//
// This file needs nothing but the standard library: the widget library and
// the Windows backends use it without the rest of the core.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sv::core::settings {

// Every key a shortcut can name. Keys that share one Windows virtual key are
// one key here: the numpad Enter is Enter and the media Pause is Pause, so
// they can never be registered twice under two names.
enum class Key : std::uint8_t {
  // clang-format off
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
  Left, Up, Right, Down, Enter, Escape, Tab, Space, Backspace, Delete,
  Comma, Period, Slash, Semicolon, Quote, BracketLeft, BracketRight, Minus, Equal, Backquote,
  Backslash,
  Pause, CapsLock, End, Home, Insert, PageDown, PageUp, PrintScreen, ScrollLock, NumLock,
  Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
  NumpadAdd, NumpadDecimal, NumpadDivide, NumpadMultiply, NumpadSubtract, NumpadEqual,
  AudioVolumeDown, AudioVolumeUp, AudioVolumeMute,
  MediaPlay, MediaPlayPause, MediaStop, MediaTrackNext, MediaTrackPrevious,
  // clang-format on
};
inline constexpr std::size_t kKeyCount = static_cast<std::size_t>(Key::MediaTrackPrevious) + 1;

// Modifier bits of a chord.
namespace modifier {
inline constexpr std::uint8_t kControl = 1;  // "secondary" in strokes
inline constexpr std::uint8_t kShift = 2;
inline constexpr std::uint8_t kAlt = 4;
inline constexpr std::uint8_t kSuper = 8;
}  // namespace modifier

struct KeyChord {
  Key key = Key::A;
  std::uint8_t modifiers = 0;

  [[nodiscard]] bool control() const { return (modifiers & modifier::kControl) != 0; }
  [[nodiscard]] bool shift() const { return (modifiers & modifier::kShift) != 0; }
  [[nodiscard]] bool alt() const { return (modifiers & modifier::kAlt) != 0; }
  [[nodiscard]] bool super() const { return (modifiers & modifier::kSuper) != 0; }

  friend bool operator==(const KeyChord&, const KeyChord&) = default;
  friend auto operator<=>(const KeyChord&, const KeyChord&) = default;
};

// The key's name in strokes: "a", "0", "f5", "enter", ",", "pageup".
[[nodiscard]] std::string_view key_stroke_name(Key key);
// The key's code name, as hotkeys are shown in logs: "KeyC", "Digit1",
// "F5", "ArrowUp", "NumpadAdd".
[[nodiscard]] std::string_view key_code_name(Key key);
// The key of a stroke name; nothing for any other text.
[[nodiscard]] std::optional<Key> key_from_stroke_name(std::string_view name);
// All keys in their order, for tables over every key.
[[nodiscard]] const std::array<Key, kKeyCount>& all_keys();

// A stroke in the notation above; nothing when it does not follow it.
[[nodiscard]] std::optional<KeyChord> parse_keystroke(std::string_view stroke);
[[nodiscard]] std::string format_keystroke(const KeyChord& chord);

}  // namespace sv::core::settings
