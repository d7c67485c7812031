/*
 * Starts the self-tests asked for on an existing panel and removes their generated images. The
 * bench runs alone, while the panel UI self-test and a demo stage can both start in one call.
 */
#include "app/selftest/list_selftests.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "app/clipboard/view/panel_view.h"
#include "app/selftest/list_bench.h"
#include "app/selftest/panel_demo_stages.h"
#include "app/probe/switches.h"

namespace sv::app::selftest {

void start_list_selftests(ListSelftestSource& selftest, std::span<const std::string> arguments,
                          const PanelUiSelftestParts& panel, std::function<void()> quit) {
  if (panel.panel == nullptr) return;
  if (selftest.bench) {
    // Moves the setup out of the source, so the bench can be started once per source.
    ListBenchSetup setup = std::move(*selftest.bench);
    setup.quit = std::move(quit);
    setup.exit_now = panel.exit_now;
    start_list_bench(panel.window, panel.panel->list(), std::move(setup));
    return;
  }
  if (selftest.panel_ui) start_panel_ui_selftest(panel);
  if (probe::has_selftest_argument(arguments, "--selftest-list-demo")) {
    if (auto stage = panel_demo_stage_from_environment()) {
      start_panel_demo_stage({.window = panel.window, .panel = panel.panel, .events = panel.events},
                             std::move(*stage));
    }
  }
}

void remove_list_selftest_assets(const ListSelftestSource& selftest) {
  // An empty path means there is no folder to remove.
  if (selftest.assets_dir.empty()) return;
  std::error_code error;
  // The error code overload keeps a failed removal from throwing; the result is ignored.
  std::filesystem::remove_all(selftest.assets_dir, error);
}

}  // namespace sv::app::selftest
