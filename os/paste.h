#pragma once

// The last step of a paste: the item is already on the clipboard; the
// window that was in front when the panel opened gets the foreground back
// and receives the paste keystroke (Ctrl+V). The window system is reached
// through PasteDesktop (os/x11/paste_desktop.h on X11) and the keystroke
// through the keyboard layer.
//
// A paste is only ever typed into the window it was meant for: when another
// window has come to the front in the meantime (a dialog, a notification
// that took the focus, the user switched), nothing is typed and the caller
// gets an error to show, so that a sensitive item never lands in the wrong
// application. Likewise nothing is typed once another program has taken the
// clipboard: the keystroke would paste that program's content.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/error.h"
#include "os/keyboard.h"

namespace sv::os {

// The window-system side of a paste. Window handles are the platform's.
class PasteDesktop {
 public:
  virtual ~PasteDesktop() = default;
  // The window in front now; nothing when no window has the focus.
  [[nodiscard]] virtual std::optional<std::uint64_t> foreground() = 0;
  // Whether the window belongs to this process (the panel, a dialog of it).
  [[nodiscard]] virtual bool is_own_window(std::uint64_t window) = 0;
  // Gives the foreground to the window and answers whether it took it.
  virtual bool activate(std::uint64_t window) = 0;
  // Whether this process still owns the clipboard, that is, whether the item
  // it put there is what a paste would insert.
  [[nodiscard]] virtual bool owns_clipboard() = 0;
};

// Ctrl down, V down, V up, Ctrl up.
[[nodiscard]] std::span<const KeyStep> paste_chord();
// The modifiers that must be up before a hotkey paste types: Ctrl, Shift,
// Alt and the Windows (Super) key.
[[nodiscard]] std::span<const KeyStep> paste_modifier_keys();

// Types the paste chord into `target`, the window that was in front when the
// panel opened (nothing for a hotkey paste, which types into whatever is in
// front). When the foreground is with one of this process's windows or with
// none, it is given back to the target first. When another window holds it,
// the target does not take it, or another program owns the clipboard by then,
// no key is sent and the error says so.
// Answers the window the chord went to.
Result<std::optional<std::uint64_t>> type_paste(KeyboardLayer& keyboard, PasteDesktop& desktop,
                                                std::optional<std::uint64_t> target);

}  // namespace sv::os
