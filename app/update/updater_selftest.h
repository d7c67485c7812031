#pragma once

// "--selftest-updater-ui": the update window as a person meets it, with
// the updater's current status and then a sample release.

#include <chrono>

#include "app/update/update_host.h"
#include "updater/state.h"

namespace sv::app::update {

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

// "--selftest-idle=<seconds>": from then on the updater hears that the user
// has been idle this long, so that a test reaches the silent installation
// without ten idle minutes. UI thread only, as the idle rule is.
void set_selftest_idle_time(std::chrono::seconds idle);

// The idle rule of the program: the self-test's answer once one is set, the
// system's otherwise.
[[nodiscard]] IdleRule program_idle_rule();

}  // namespace sv::app::update
