#pragma once

// The hand-off command loop: the UI thread's side of the updater's
// `HandoffHost` handle, which an installation asks to stop input, remove the
// tray icon, release the single instance and finally end the process; and
// the rehearsal of that hand-off that a self-test verb starts. The hand-off
// is one-way: after StopInput the hotkeys, hooks and panel stay off, and
// after Exit the process ends with the code it was given.

#include <QObject>
#include <cstdint>
#include <functional>

#include "core/runtime/runtime.h"
#include "os/hotkeys.h"
#include "os/keyboard.h"
#include "updater/handles.h"

namespace sv::app::update {

// A hide command for the panel, from the program's own UI.
void hide_panel_for_handoff();

// What the steps reach of the desktop glue; each may be empty or answer
// none where the process has no such part.
struct HandoffPlatform {
  std::function<os::Hotkeys*()> hotkeys;
  std::function<os::KeyboardLayer*()> keyboard;
  std::function<void()> hide_panel = hide_panel_for_handoff;
  std::function<void()> remove_tray;
  std::function<void()> release_instance;
  // The application's orderly quit: its quit hooks, then the UI loop ends.
  std::function<void()> quit;
};

// Set once the hand-off has taken the process over: the core's shutdown at
// quit is the installation's, not the quit hook's.
[[nodiscard]] bool update_handed_off();
// The code the hand-off ends the process with; 0 until it asks for one.
[[nodiscard]] std::int32_t update_handoff_exit_code();

// One command, on the UI thread; each step is logged at INFO under
// Skelvoran::platform::updater and acknowledged once done.
void handle_handoff_command(sv::updater::HandoffCommand command, const HandoffPlatform& platform);

// Runs the loop until every sender of `receiver` is gone.
void spawn_handoff_command_loop(const core::runtime::RuntimeHandle& runtime,
                                sv::updater::HandoffReceiver receiver, QObject* context,
                                HandoffPlatform platform);

// The rehearsal of the self-test verb "--selftest-handoff=": when the
// updater runs, the installer hand-off with `code` as its exit code: the
// three steps, each awaited, the probe event "handoff" with "switched" true,
// 2 seconds, then the exit. Without an updater the WARN line "the updater is
// not running; no handoff to rehearse".
void handoff_rehearsal(std::int32_t code);

}  // namespace sv::app::update
