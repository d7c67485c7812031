/*
 * Keeps the panel header's update offer in step with the updater's status.
 */
#include "app/platform/updater/update_badge.h"

#include <QPointer>

#include "app/platform/updater/update_state.h"

namespace sv::app::platform::updater {

clipboard::UpdateOffer update_offer_of(const sv::updater::UpdateStatus& status) {
  return {.pending_version = status.details ? std::optional(status.details->version) : std::nullopt,
          .check_passed = status.prompt_allowed};
}

void follow_update_badge(clipboard::Header& header) {
  UpdateState* state = update_state_host();
  // Without an installed state the header is left untouched and nothing is connected.
  if (state == nullptr) return;
  const auto show = [&header, guard = QPointer<UpdateState>(state)] {
    if (guard) header.set_update_offer(update_offer_of(guard->status()));
  };
  // Shows the current status at once, since `changed` reports only later ones.
  show();
  QObject::connect(state, &UpdateState::changed, &header, show);
}

}  // namespace sv::app::platform::updater
