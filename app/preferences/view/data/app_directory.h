#pragma once

// Opening the program's own folders in the file manager: the data directory
// (the data page's and the storage card's buttons) and the logs directory
// (the diagnostics section's).

namespace sv::app::preferences::view {

class Preferences;

// On the core's blocking pool: the data directory in use, or with `logs`
// the logs directory, is created when missing and handed to the desktop's
// opener. A failure is logged at WARN "could not open preference
// directory: " with the error; nothing is shown. Nothing without a core.
void open_app_directory(Preferences& view, bool logs);

}  // namespace sv::app::preferences::view
