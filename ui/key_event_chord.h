#pragma once

// Qt key events and key chords: the one place where Qt's keys and modifiers
// meet the program's key chords (core/settings/key_chord.h). Ctrl is the main
// command modifier ("secondary"), Meta the logo key ("super"). Shifted
// punctuation and digits are read as the key that carries them on a US
// layout, so Shift+1 is "shift-1" whichever symbol Qt names.

#include <QKeyEvent>
#include <optional>

#include "core/settings/key_chord.h"

namespace sv::ui {

using core::settings::Key;
using core::settings::KeyChord;

// The chord of a key press; nothing for keys no chord names (a bare
// modifier, dead keys, keys outside the table).
[[nodiscard]] std::optional<KeyChord> chord_from_qt(int qt_key, Qt::KeyboardModifiers modifiers);
[[nodiscard]] std::optional<KeyChord> chord_from_key_event(const QKeyEvent& event);

// A key event that reads back as `chord`: the key press (or release) that
// the keyboard hook forwards to a window that does not hold the focus.
[[nodiscard]] QKeyEvent key_event_for_chord(QEvent::Type type, const KeyChord& chord,
                                            bool autorepeat = false);

}  // namespace sv::ui
