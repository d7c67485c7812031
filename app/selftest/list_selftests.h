#pragma once

// The list self-tests on the panel once it exists: the list bench, the panel
// UI self-test and the stages of the list demo. Each ends the process itself
// (the self-test modes end a run that hangs).

#include <functional>
#include <span>
#include <string>

#include "app/selftest/launch_modes.h"
#include "app/selftest/panel_ui_selftest.h"

namespace sv::app::selftest {

// Starts what `selftest` and the command line ask for on `panel`; the list
// bench is taken out of `selftest`. `quit` is the orderly end of the bench.
void start_list_selftests(ListSelftestSource& selftest, std::span<const std::string> arguments,
                          const PanelUiSelftestParts& panel, std::function<void()> quit);

// The generated images of a list self-test are made for this run alone.
void remove_list_selftest_assets(const ListSelftestSource& selftest);

}  // namespace sv::app::selftest
