#pragma once

// The mouse triggers on the UI side: the mouse sink that turns the hook's
// events into panel commands, the desktop's hook thread, the outside-click
// watch that follows the panel, and `apply_mouse_triggers`, which applies
// the trigger settings of a Shortcuts section.

#include "app/platform/desktop.h"
#include "app/triggers/keys.h"
#include "core/settings/shortcuts.h"
#include "os/mouse.h"

namespace sv::app::triggers {

inline constexpr std::string_view kMouseTarget = "Skelvoran::platform::mouse";

// The panel command a hook event asks for: a trigger toggles the panel
// (source "mouse-button"), a click on the panel gives it the keyboard, a
// click outside and the foreground leaving hide it (source "outside-click").
void send_mouse_hook_event(const os::MouseHookEvent& event);

// Platform start, mouse hook sink: the sink and this desktop's hook thread.
void install_mouse_hook(platform::Desktop& desktop);

// The panel shows or hides: the outside-click watch follows. A failure to
// start the hook is logged on the show ("mouse hook is unavailable: ") and
// ignored on the hide.
void mouse_watch_panel(bool visible);

// The Win+V takeover and the double tap through the keyboard layer, then
// the mouse trigger button; each logged.
void apply_mouse_triggers(DesktopKeys& keys, const core::settings::Shortcuts& shortcuts);

}  // namespace sv::app::triggers
