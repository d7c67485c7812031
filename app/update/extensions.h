#pragma once

// The application's side of the extension actions: what the extension pages
// send (switch on or off, refresh, install or update, remove) runs as a task
// on the core runtime, after the user's confirmation when the page asks for
// one. The pages follow the progress through the extension states (the
// `platform::ExtensionState` entity tells them when to read them anew); a failure is
// handed back to the window that sent the command.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "ui/one_shot.h"
#include "updater/extensions/service.h"

namespace sv::app::update {

enum class ExtensionCommand : std::uint8_t {
  SwitchOff = 0,
  SwitchOn = 1,
  Refresh = 2,
  // Also the update: the install of the compatible catalogue build.
  Install = 3,
  Remove = 4,
  // Choosing the built-in recognition engine removes the installed model at
  // once.
  RemoveWithoutConfirmation = 5,
};

// Shows a failure in the window that sent the command.
using ExtensionCommandFailure = std::function<void(const Error&)>;

// Waits for `confirmation` when one is given and ends without doing anything
// unless the user confirms (a closed dialog declines); then runs the command
// for the extension `id`. A failure reaches `on_failure` on the UI thread
// while `issuer` lives; once it is gone the failure is dropped. Call it on
// the UI thread.
void extension_command_task(std::shared_ptr<sv::updater::extensions::ExtensionService> service,
                            std::string id, ExtensionCommand command,
                            std::optional<ui::OneShot<bool>::Receiver> confirmation,
                            QObject* issuer, ExtensionCommandFailure on_failure);

// The extension states of the running updater; none without an updater.
[[nodiscard]] std::vector<sv::updater::extensions::ExtensionSnapshot> updater_extension_states();

}  // namespace sv::app::update
