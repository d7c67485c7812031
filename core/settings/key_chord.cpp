/*
 * Translates key chords to and from text through two constant tables. The first gives each key its
 * stroke name and code name: lookups by key index it directly, lookups by stroke name scan it. The
 * second lists the modifier prefixes, and both parse_keystroke and format_keystroke walk it in the
 * same order, so a chord has a single accepted spelling and formatting reproduces it.
 */
#include "core/settings/key_chord.h"

#include <utility>

namespace sv::core::settings {
namespace {

// The views point at string literals, so the names handed out stay valid for the whole run.
struct KeyNames {
  Key key;
  std::string_view stroke;
  std::string_view code;
};

// In the order of the enumeration, so a key indexes its own row.
constexpr std::array<KeyNames, kKeyCount> kKeys{{
    {Key::A, "a", "KeyA"},
    {Key::B, "b", "KeyB"},
    {Key::C, "c", "KeyC"},
    {Key::D, "d", "KeyD"},
    {Key::E, "e", "KeyE"},
    {Key::F, "f", "KeyF"},
    {Key::G, "g", "KeyG"},
    {Key::H, "h", "KeyH"},
    {Key::I, "i", "KeyI"},
    {Key::J, "j", "KeyJ"},
    {Key::K, "k", "KeyK"},
    {Key::L, "l", "KeyL"},
    {Key::M, "m", "KeyM"},
    {Key::N, "n", "KeyN"},
    {Key::O, "o", "KeyO"},
    {Key::P, "p", "KeyP"},
    {Key::Q, "q", "KeyQ"},
    {Key::R, "r", "KeyR"},
    {Key::S, "s", "KeyS"},
    {Key::T, "t", "KeyT"},
    {Key::U, "u", "KeyU"},
    {Key::V, "v", "KeyV"},
    {Key::W, "w", "KeyW"},
    {Key::X, "x", "KeyX"},
    {Key::Y, "y", "KeyY"},
    {Key::Z, "z", "KeyZ"},
    {Key::Digit0, "0", "Digit0"},
    {Key::Digit1, "1", "Digit1"},
    {Key::Digit2, "2", "Digit2"},
    {Key::Digit3, "3", "Digit3"},
    {Key::Digit4, "4", "Digit4"},
    {Key::Digit5, "5", "Digit5"},
    {Key::Digit6, "6", "Digit6"},
    {Key::Digit7, "7", "Digit7"},
    {Key::Digit8, "8", "Digit8"},
    {Key::Digit9, "9", "Digit9"},
    {Key::F1, "f1", "F1"},
    {Key::F2, "f2", "F2"},
    {Key::F3, "f3", "F3"},
    {Key::F4, "f4", "F4"},
    {Key::F5, "f5", "F5"},
    {Key::F6, "f6", "F6"},
    {Key::F7, "f7", "F7"},
    {Key::F8, "f8", "F8"},
    {Key::F9, "f9", "F9"},
    {Key::F10, "f10", "F10"},
    {Key::F11, "f11", "F11"},
    {Key::F12, "f12", "F12"},
    {Key::F13, "f13", "F13"},
    {Key::F14, "f14", "F14"},
    {Key::F15, "f15", "F15"},
    {Key::F16, "f16", "F16"},
    {Key::F17, "f17", "F17"},
    {Key::F18, "f18", "F18"},
    {Key::F19, "f19", "F19"},
    {Key::F20, "f20", "F20"},
    {Key::F21, "f21", "F21"},
    {Key::F22, "f22", "F22"},
    {Key::F23, "f23", "F23"},
    {Key::F24, "f24", "F24"},
    {Key::Left, "left", "ArrowLeft"},
    {Key::Up, "up", "ArrowUp"},
    {Key::Right, "right", "ArrowRight"},
    {Key::Down, "down", "ArrowDown"},
    {Key::Enter, "enter", "Enter"},
    {Key::Escape, "escape", "Escape"},
    {Key::Tab, "tab", "Tab"},
    {Key::Space, "space", "Space"},
    {Key::Backspace, "backspace", "Backspace"},
    {Key::Delete, "delete", "Delete"},
    {Key::Comma, ",", "Comma"},
    {Key::Period, ".", "Period"},
    {Key::Slash, "/", "Slash"},
    {Key::Semicolon, ";", "Semicolon"},
    {Key::Quote, "'", "Quote"},
    {Key::BracketLeft, "[", "BracketLeft"},
    {Key::BracketRight, "]", "BracketRight"},
    {Key::Minus, "-", "Minus"},
    {Key::Equal, "=", "Equal"},
    {Key::Backquote, "`", "Backquote"},
    {Key::Backslash, "\\", "Backslash"},
    {Key::Pause, "pause", "Pause"},
    {Key::CapsLock, "capslock", "CapsLock"},
    {Key::End, "end", "End"},
    {Key::Home, "home", "Home"},
    {Key::Insert, "insert", "Insert"},
    {Key::PageDown, "pagedown", "PageDown"},
    {Key::PageUp, "pageup", "PageUp"},
    {Key::PrintScreen, "printscreen", "PrintScreen"},
    {Key::ScrollLock, "scrolllock", "ScrollLock"},
    {Key::NumLock, "numlock", "NumLock"},
    {Key::Numpad0, "numpad0", "Numpad0"},
    {Key::Numpad1, "numpad1", "Numpad1"},
    {Key::Numpad2, "numpad2", "Numpad2"},
    {Key::Numpad3, "numpad3", "Numpad3"},
    {Key::Numpad4, "numpad4", "Numpad4"},
    {Key::Numpad5, "numpad5", "Numpad5"},
    {Key::Numpad6, "numpad6", "Numpad6"},
    {Key::Numpad7, "numpad7", "Numpad7"},
    {Key::Numpad8, "numpad8", "Numpad8"},
    {Key::Numpad9, "numpad9", "Numpad9"},
    {Key::NumpadAdd, "numpadadd", "NumpadAdd"},
    {Key::NumpadDecimal, "numpaddecimal", "NumpadDecimal"},
    {Key::NumpadDivide, "numpaddivide", "NumpadDivide"},
    {Key::NumpadMultiply, "numpadmultiply", "NumpadMultiply"},
    {Key::NumpadSubtract, "numpadsubtract", "NumpadSubtract"},
    {Key::NumpadEqual, "numpadequal", "NumpadEqual"},
    {Key::AudioVolumeDown, "audiovolumedown", "AudioVolumeDown"},
    {Key::AudioVolumeUp, "audiovolumeup", "AudioVolumeUp"},
    {Key::AudioVolumeMute, "audiovolumemute", "AudioVolumeMute"},
    {Key::MediaPlay, "mediaplay", "MediaPlay"},
    {Key::MediaPlayPause, "mediaplaypause", "MediaPlayPause"},
    {Key::MediaStop, "mediastop", "MediaStop"},
    {Key::MediaTrackNext, "mediatracknext", "MediaTrackNext"},
    {Key::MediaTrackPrevious, "mediatrackprevious", "MediaTrackPrevious"},
}};

// Also catches a missing row: the array size comes from the last enumerator, so a short list
// leaves zeroed rows at the end, whose key reads as Key::A and differs from their index.
constexpr bool rows_follow_the_enumeration() {
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (static_cast<std::size_t>(kKeys[i].key) != i) return false;
  }
  return true;
}
// Stops the build when a key is added or moved in the enumeration without the same change in the
// table; row() depends on this match.
static_assert(rows_follow_the_enumeration());

// The order here is part of the notation: changing it changes which strokes parse and how chords
// are written.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 4> kModifierPrefixes{{
    {"secondary-", modifier::kControl},
    {"shift-", modifier::kShift},
    {"alt-", modifier::kAlt},
    {"super-", modifier::kSuper},
}};

// The index is not checked, so the key must be a real enumerator, below kKeyCount.
const KeyNames& row(Key key) { return kKeys[static_cast<std::size_t>(key)]; }

}  // namespace

std::string_view key_stroke_name(Key key) { return row(key).stroke; }

std::string_view key_code_name(Key key) { return row(key).code; }

// A linear scan with exact comparison: "k" gives Key::K, while "K", the code name "KeyK" and empty
// text give nothing.
std::optional<Key> key_from_stroke_name(std::string_view name) {
  for (const KeyNames& names : kKeys) {
    if (names.stroke == name) return names.key;
  }
  return std::nullopt;
}

const std::array<Key, kKeyCount>& all_keys() {
  // Built from the table on the first call and kept, so the returned reference stays valid and
  // later calls cost no rebuild.
  static const std::array<Key, kKeyCount> keys = [] {
    std::array<Key, kKeyCount> out{};
    for (std::size_t i = 0; i < kKeyCount; ++i) out[i] = kKeys[i].key;
    return out;
  }();
  return keys;
}

// For example, "secondary-shift-k" sets bits 1 and 2, giving modifiers 3, and leaves "k" for the
// key lookup.
std::optional<KeyChord> parse_keystroke(std::string_view stroke) {
  KeyChord chord;
  // The prefixes in their order, each at most once; what is left is the key
  // (so "secondary--" is the minus key).
  for (const auto& [prefix, bit] : kModifierPrefixes) {
    // The strict size test takes a prefix only when text remains for the key. Since the loop never
    // goes back, "shift-secondary-k" loses only "shift-" and the remaining "secondary-k" names no
    // key; "shift-shift-k" fails the same way.
    if (stroke.size() > prefix.size() && stroke.starts_with(prefix)) {
      chord.modifiers |= bit;
      stroke.remove_prefix(prefix.size());
    }
  }
  const auto key = key_from_stroke_name(stroke);
  // Wrong order, repeated modifiers, unknown keys and empty input all end here, and the modifiers
  // gathered so far are dropped with the chord.
  if (!key) return std::nullopt;
  chord.key = *key;
  return chord;
}

// Modifiers 3 with Key::K give "secondary-shift-k"; no modifiers give the bare key name.
std::string format_keystroke(const KeyChord& chord) {
  std::string stroke;
  for (const auto& [prefix, bit] : kModifierPrefixes) {
    // Only the four listed bits reach the text; a chord with other bits set would not come back
    // equal from parse_keystroke.
    if ((chord.modifiers & bit) != 0) stroke += prefix;
  }
  stroke += key_stroke_name(chord.key);
  return stroke;
}

}  // namespace sv::core::settings
