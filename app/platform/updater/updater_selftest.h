#pragma once

// "--selftest-updater-ui": the update window as a person meets it, with
// the updater's current status and then a sample release.

#include "updater/state.h"

namespace sv::app::platform::updater {

// The sample release "9.9.9-selftest" offered to a copy with `current`'s
// version and install kind: English and Chinese notes and links under a
// reserved test domain.
[[nodiscard]] sv::updater::UpdateStatus selftest_sample_status(
    const sv::updater::UpdateStatus& current);

// Opens the update window with the current status, then shows the sample
// release in it. An update window already open only takes the sample
// release, so a repeated request raises that window. Nothing without an
// updater.
void updater_ui_selftest();

}  // namespace sv::app::platform::updater
