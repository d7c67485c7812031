/*
 * Turns tray events into commands and carries them from a blocking queue to the sender, one loop
 * per kind of event.
 */
#include "os/tray.h"

namespace sv::os {

std::optional<TrayCommand> tray_command_of(const TrayIconEvent& event) {
  if (event.kind == TrayIconEventKind::Click && event.button == TrayButton::Left &&
      event.released) {
    return TrayCommand::Click;
  }
  return std::nullopt;
}

std::optional<TrayCommand> tray_command_of_menu_id(std::string_view id) {
  if (id == kTrayPreferenceId) return TrayCommand::Preference;
  if (id == kTrayExitId) return TrayCommand::Exit;
  return std::nullopt;
}

void tray_icon_bridge_loop(TrayEventQueue<TrayIconEvent>& events, const TrayCommandSend& send) {
  // Events queued before the close are still delivered, as pop returns nothing only once the queue
  // is drained.
  while (const auto event = events.pop()) {
    // An event without a command is skipped; only a refused send ends the loop.
    if (const auto command = tray_command_of(*event); command && !send(*command)) return;
  }
}

void tray_menu_bridge_loop(TrayEventQueue<std::string>& events, const TrayCommandSend& send) {
  while (const auto id = events.pop()) {
    if (const auto command = tray_command_of_menu_id(*id); command && !send(*command)) return;
  }
}

}  // namespace sv::os
