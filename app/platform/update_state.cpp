/*
 * Holds the updater's last status and extension text for the views, and the function that opens
 * the update window. The first entity of each kind installs itself as the global, and the QPointer
 * goes back to null when that entity dies.
 */
#include "app/platform/update_state.h"

#include <QPointer>
#include <utility>

namespace sv::app::platform {
namespace {

// Both live on the UI thread, as their entities do.
QPointer<UpdateState> installed_update_state;
QPointer<ExtensionState> installed_extension_state;
UpdateWindowOpener installed_window_opener;

}  // namespace

UpdateState::UpdateState(sv::updater::UpdateStatus status, QObject* parent)
    : QObject(parent), status_(std::move(status)) {
  // A second instance made while the first lives does not replace it.
  if (!installed_update_state) installed_update_state = this;
}

UpdateState::~UpdateState() = default;

void UpdateState::set_status(sv::updater::UpdateStatus status) {
  // Stored before the signal, so observers that read status() see the new value.
  status_ = std::move(status);
  Q_EMIT changed();
}

ExtensionState::ExtensionState(QObject* parent) : QObject(parent) {
  if (!installed_extension_state) installed_extension_state = this;
}

ExtensionState::~ExtensionState() = default;

void ExtensionState::set_text(std::string text) {
  text_ = std::move(text);
  Q_EMIT changed();
}

std::optional<std::string> update_badge_version(const sv::updater::UpdateStatus& status) {
  // A version is offered only if details exist, prompting is allowed, the target wants a prompt
  // and the version is not empty.
  if (!status.details || !status.prompt_allowed ||
      !sv::updater::update_status_wants_prompt(status.target) || status.details->version.empty()) {
    return std::nullopt;
  }
  return status.details->version;
}

UpdateState* update_state_host() { return installed_update_state.data(); }
ExtensionState* extension_state_global() { return installed_extension_state.data(); }

void install_update_window_opener(UpdateWindowOpener opener) {
  installed_window_opener = std::move(opener);
}

const UpdateWindowOpener& update_window_opener() { return installed_window_opener; }

}  // namespace sv::app::platform
