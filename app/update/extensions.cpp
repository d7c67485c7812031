/*
 * Runs the extension pages' commands on the core runtime and hands failures back to the issuing
 * window. A command first passes its confirmation, if it has one, and then becomes a single
 * awaitable, either a catalogue refresh or an extension action, which a UiTask starts on behalf of
 * the issuer. Extension states are read separately, as a snapshot of the global updater.
 */
#include "app/update/extensions.h"

#include <QPointer>
#include <utility>

#include "app/bridge/ui_task.h"
#include "app/update/update_client.h"
#include "core/root/core_root.h"
#include "updater/extensions/actions.h"
#include "updater/updater.h"

namespace sv::app::update {
namespace {

namespace extensions = sv::updater::extensions;

// Both removals give the same action, since the confirmation is settled before this point. Refresh
// must not be passed in: it would come out as Remove, which is why run_command branches off first.
extensions::ExtensionAction action_of(ExtensionCommand command) {
  switch (command) {
    case ExtensionCommand::SwitchOff:
      return extensions::ExtensionAction::Disable;
    case ExtensionCommand::SwitchOn:
      return extensions::ExtensionAction::Enable;
    case ExtensionCommand::Install:
      return extensions::ExtensionAction::Install;
    case ExtensionCommand::Refresh:
    case ExtensionCommand::Remove:
    case ExtensionCommand::RemoveWithoutConfirmation:
      break;
  }
  return extensions::ExtensionAction::Remove;
}

// The refresh as a task of its own on the runtime, awaited.
asio::awaitable<Result<void>> refresh_catalogue(
    std::shared_ptr<extensions::ExtensionService> service) {
  // Taken before `service` is moved away; reading it through the moved-from pointer would
  // dereference null.
  const core::runtime::RuntimeHandle runtime = service->core->runtime;
  auto task = runtime.spawn(extensions::refresh_extension_catalog(std::move(service)));
  auto refreshed = co_await task.join();
  if (!refreshed) co_return fail(std::move(refreshed.error()));
  co_return Result<void>{};
}

void run_command(std::shared_ptr<extensions::ExtensionService> service, std::string id,
                 ExtensionCommand command, QObject* issuer, ExtensionCommandFailure on_failure) {
  const core::runtime::RuntimeHandle runtime = service->core->runtime;
  // Only the chosen branch is evaluated, so `service` is moved once. A refresh concerns the whole
  // catalogue and leaves `id` unused.
  asio::awaitable<Result<void>> operation =
      command == ExtensionCommand::Refresh
          ? refresh_catalogue(std::move(service))
          : extensions::spawn_extension_download(std::move(service), std::move(id),
                                                 action_of(command));
  // The phases have told the page of a success already.
  (void)bridge::UiTask::start(runtime, issuer, std::move(operation),
                              [on_failure = std::move(on_failure)](Result<void> done) {
                                if (!done && on_failure) on_failure(done.error());
                              });
}

}  // namespace

void extension_command_task(std::shared_ptr<extensions::ExtensionService> service, std::string id,
                            ExtensionCommand command,
                            std::optional<ui::OneShot<bool>::Receiver> confirmation,
                            QObject* issuer, ExtensionCommandFailure on_failure) {
  if (!confirmation) {
    run_command(std::move(service), std::move(id), command, issuer, std::move(on_failure));
    return;
  }
  confirmation->then(issuer, [service = std::move(service), id = std::move(id), command,
                              target = QPointer<QObject>(issuer),
                              on_failure = std::move(on_failure)](std::optional<bool> confirmed) {
    // An empty answer means that the dialog went away unanswered and counts like false. The
    // QPointer turns null when the issuer is destroyed, so no command starts for a closed window.
    if (!confirmed || !*confirmed || target.isNull()) return;
    // The captures are const in this lambda, so they are copied here, not moved.
    run_command(service, id, command, target.data(), on_failure);
  });
}

std::vector<extensions::ExtensionSnapshot> updater_extension_states() {
  // The shared pointer keeps the updater alive while its extension states are read.
  const std::shared_ptr<sv::updater::Updater> updater = updater_global();
  if (!updater) return {};
  return extensions::extension_states_snapshot(*updater->extensions);
}

}  // namespace sv::app::update
