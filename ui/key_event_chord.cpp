/*
 * Translates between Qt's key codes with modifiers and the program's key chords, in both
 * directions. Reading first undoes Shift's effect on the symbol, then looks up the key, then
 * copies the modifiers. Writing looks the key up the other way and adds the modifiers and the
 * typed text. Both directions share one table, plus arithmetic for letters, digits and F-keys. The
 * keypad has no modifier bit in a chord: it decides which key is chosen, and is turned back into
 * Qt's keypad modifier when an event is written.
 */
#include "ui/key_event_chord.h"

#include <array>
#include <utility>

namespace sv::ui {
namespace {

namespace mod = core::settings::modifier;

// Counts on the enumerators of a run (A to Z, the digits, F1 to F24) being consecutive and in the
// order of Qt's codes.
Key offset(Key first, int n) { return static_cast<Key>(static_cast<int>(first) + n); }

// Keys with a Qt key of their own, beyond letters, digits and F-keys.
constexpr auto kQtKeys = std::to_array<std::pair<Key, int>>({
    {Key::Left, Qt::Key_Left},
    {Key::Up, Qt::Key_Up},
    {Key::Right, Qt::Key_Right},
    {Key::Down, Qt::Key_Down},
    {Key::Enter, Qt::Key_Return},
    {Key::Escape, Qt::Key_Escape},
    {Key::Tab, Qt::Key_Tab},
    {Key::Space, Qt::Key_Space},
    {Key::Backspace, Qt::Key_Backspace},
    {Key::Delete, Qt::Key_Delete},
    {Key::Comma, Qt::Key_Comma},
    {Key::Period, Qt::Key_Period},
    {Key::Slash, Qt::Key_Slash},
    {Key::Semicolon, Qt::Key_Semicolon},
    {Key::Quote, Qt::Key_Apostrophe},
    {Key::BracketLeft, Qt::Key_BracketLeft},
    {Key::BracketRight, Qt::Key_BracketRight},
    {Key::Minus, Qt::Key_Minus},
    {Key::Equal, Qt::Key_Equal},
    {Key::Backquote, Qt::Key_QuoteLeft},
    {Key::Backslash, Qt::Key_Backslash},
    {Key::Pause, Qt::Key_Pause},
    {Key::CapsLock, Qt::Key_CapsLock},
    {Key::End, Qt::Key_End},
    {Key::Home, Qt::Key_Home},
    {Key::Insert, Qt::Key_Insert},
    {Key::PageDown, Qt::Key_PageDown},
    {Key::PageUp, Qt::Key_PageUp},
    {Key::PrintScreen, Qt::Key_Print},
    {Key::ScrollLock, Qt::Key_ScrollLock},
    {Key::NumLock, Qt::Key_NumLock},
    {Key::NumpadAdd, Qt::Key_Plus},
    {Key::NumpadDecimal, Qt::Key_Period},
    {Key::NumpadDivide, Qt::Key_Slash},
    {Key::NumpadMultiply, Qt::Key_Asterisk},
    {Key::NumpadSubtract, Qt::Key_Minus},
    {Key::NumpadEqual, Qt::Key_Equal},
    {Key::AudioVolumeDown, Qt::Key_VolumeDown},
    {Key::AudioVolumeUp, Qt::Key_VolumeUp},
    {Key::AudioVolumeMute, Qt::Key_VolumeMute},
    {Key::MediaPlay, Qt::Key_MediaPlay},
    {Key::MediaPlayPause, Qt::Key_MediaTogglePlayPause},
    {Key::MediaStop, Qt::Key_MediaStop},
    {Key::MediaTrackNext, Qt::Key_MediaNext},
});

// The symbols Shift makes of a US layout's keys, as the key beneath them.
constexpr auto kShifted = std::to_array<std::pair<int, int>>({
    {Qt::Key_Exclam, Qt::Key_1},
    {Qt::Key_At, Qt::Key_2},
    {Qt::Key_NumberSign, Qt::Key_3},
    {Qt::Key_Dollar, Qt::Key_4},
    {Qt::Key_Percent, Qt::Key_5},
    {Qt::Key_AsciiCircum, Qt::Key_6},
    {Qt::Key_Ampersand, Qt::Key_7},
    {Qt::Key_Asterisk, Qt::Key_8},
    {Qt::Key_ParenLeft, Qt::Key_9},
    {Qt::Key_ParenRight, Qt::Key_0},
    {Qt::Key_Less, Qt::Key_Comma},
    {Qt::Key_Greater, Qt::Key_Period},
    {Qt::Key_Question, Qt::Key_Slash},
    {Qt::Key_Colon, Qt::Key_Semicolon},
    {Qt::Key_QuoteDbl, Qt::Key_Apostrophe},
    {Qt::Key_BraceLeft, Qt::Key_BracketLeft},
    {Qt::Key_BraceRight, Qt::Key_BracketRight},
    {Qt::Key_Underscore, Qt::Key_Minus},
    {Qt::Key_Plus, Qt::Key_Equal},
    {Qt::Key_AsciiTilde, Qt::Key_QuoteLeft},
    {Qt::Key_Bar, Qt::Key_Backslash},
    {Qt::Key_Backtab, Qt::Key_Tab},
});

// A range check on the enum's order: the numpad digits and operators must stay together between
// Numpad0 and NumpadEqual, with no other key among them.
bool is_numpad(Key key) { return key >= Key::Numpad0 && key <= Key::NumpadEqual; }

// Several keys share one Qt code, and `keypad` tells them apart: Key_Minus is Minus without it and
// NumpadSubtract with it. A keypad arrow matches no numpad entry, so the lookup runs once more
// with `keypad` false, which also ends the recursion.
std::optional<Key> key_from_qt(int qt_key, bool keypad) {
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return offset(Key::A, qt_key - Qt::Key_A);
  if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) {
    return offset(keypad ? Key::Numpad0 : Key::Digit0, qt_key - Qt::Key_0);
  }
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F24) return offset(Key::F1, qt_key - Qt::Key_F1);
  // Qt names the keypad's Enter apart from Return; both become the same key, and the table holds
  // only Return.
  if (qt_key == Qt::Key_Enter) return Key::Enter;
  if (qt_key == Qt::Key_MediaPrevious) return Key::MediaTrackPrevious;
  for (const auto& [key, qt] : kQtKeys) {
    if (qt == qt_key && is_numpad(key) == keypad) return key;
  }
  // Keypad keys that have no numpad key of their own (arrows, Home).
  if (keypad) return key_from_qt(qt_key, false);
  return std::nullopt;
}

// The numpad digits and the top-row digits give the same Qt codes, so the result tells them apart
// only together with the keypad modifier that key_event_for_chord adds.
int qt_key_for(Key key) {
  if (key >= Key::A && key <= Key::Z) return Qt::Key_A + static_cast<int>(key) - int(Key::A);
  if (key >= Key::Digit0 && key <= Key::Digit9) {
    return Qt::Key_0 + static_cast<int>(key) - int(Key::Digit0);
  }
  if (key >= Key::Numpad0 && key <= Key::Numpad9) {
    return Qt::Key_0 + static_cast<int>(key) - int(Key::Numpad0);
  }
  if (key >= Key::F1 && key <= Key::F24) return Qt::Key_F1 + static_cast<int>(key) - int(Key::F1);
  if (key == Key::MediaTrackPrevious) return Qt::Key_MediaPrevious;
  for (const auto& [k, qt] : kQtKeys) {
    if (k == key) return qt;
  }
  return Qt::Key_unknown;
}

QString text_for(const KeyChord& chord) {
  // A chord with Ctrl, Alt or the logo key is a command and types nothing. Otherwise a key with a
  // one-letter name types that letter: x gives "x", or "X" with Shift.
  if (chord.control() || chord.alt() || chord.super()) return {};
  const std::string_view name = core::settings::key_stroke_name(chord.key);
  if (chord.key == Key::Space) return QStringLiteral(" ");
  if (name.size() != 1) return {};
  QString text = QString::fromLatin1(name.data(), 1);
  return chord.shift() ? text.toUpper() : text;
}

}  // namespace

std::optional<KeyChord> chord_from_qt(int qt_key, Qt::KeyboardModifiers modifiers) {
  for (const auto& [shifted, base] : kShifted) {
    // Keypad * and + are keys of their own, not shifted 8 and =.
    if (qt_key == shifted && !(modifiers & Qt::KeypadModifier)) {
      // Shift is added even if Qt did not report it, since the symbol implies it: Key_Exclam
      // becomes Key_1 with Shift, and Backtab becomes Shift+Tab.
      qt_key = base;
      modifiers |= Qt::ShiftModifier;
      break;
    }
  }
  const auto key = key_from_qt(qt_key, modifiers.testFlag(Qt::KeypadModifier));
  if (!key) return std::nullopt;
  KeyChord chord{*key, 0};
  if (modifiers & Qt::ControlModifier) chord.modifiers |= mod::kControl;
  if (modifiers & Qt::ShiftModifier) chord.modifiers |= mod::kShift;
  if (modifiers & Qt::AltModifier) chord.modifiers |= mod::kAlt;
  if (modifiers & Qt::MetaModifier) chord.modifiers |= mod::kSuper;
  return chord;
}

std::optional<KeyChord> chord_from_key_event(const QKeyEvent& event) {
  return chord_from_qt(event.key(), event.modifiers());
}

QKeyEvent key_event_for_chord(QEvent::Type type, const KeyChord& chord, bool autorepeat) {
  Qt::KeyboardModifiers modifiers;
  if (chord.control()) modifiers |= Qt::ControlModifier;
  if (chord.shift()) modifiers |= Qt::ShiftModifier;
  if (chord.alt()) modifiers |= Qt::AltModifier;
  if (chord.super()) modifiers |= Qt::MetaModifier;
  // Needed for the way back: Key_Plus with the keypad modifier reads as NumpadAdd, but without it
  // chord_from_qt would make it Shift and Equal.
  if (is_numpad(chord.key)) modifiers |= Qt::KeypadModifier;
  return QKeyEvent(type, qt_key_for(chord.key), modifiers, text_for(chord), autorepeat);
}

}  // namespace sv::ui
