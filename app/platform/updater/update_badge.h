#pragma once

// The panel header's update badge follows the `UpdateState` entity: it
// offers the new version of a status with details while the user may be
// asked about it.

#include "app/clipboard/header.h"
#include "updater/state.h"

namespace sv::app::platform::updater {

[[nodiscard]] clipboard::UpdateOffer update_offer_of(const sv::updater::UpdateStatus& status);

// Shows the current state in `header` and every later one, while both
// live; nothing without the `UpdateStateHost`.
void follow_update_badge(clipboard::Header& header);

}  // namespace sv::app::platform::updater
