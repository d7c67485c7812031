#pragma once

// What the UI start prepares for the self-tests that run the panel on a data
// source of their own: the generated image files of the synthetic records,
// the in-memory source (synthetic rows for the list bench, the sample
// fixture for the panel UI self-test and the list demo) and the private
// folders in the temporary directory they work in.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/clipboard/fixture_source.h"
#include "app/clipboard/synthetic.h"
#include "app/selftest/list_bench.h"
#include "core/error.h"

namespace sv::app::selftest {

// A new folder "<prefix>-XXXXXX" in the system's temporary folder, readable
// by this user only: a fixed name there could be taken, or pointed
// elsewhere, by anyone on the machine.
[[nodiscard]] Result<std::filesystem::path> make_private_temp_dir(std::string_view prefix);

// Writes the images of the synthetic records under `dir` ("thumbs",
// "originals", "icons"; files of the right size are kept) and answers them.
[[nodiscard]] Result<clipboard::SyntheticAssets> prepare_synthetic_assets(
    const std::filesystem::path& dir);

// The panel's data source of a list self-test.
struct ListSelftestSource {
  std::shared_ptr<clipboard::FixtureSource> source;
  std::optional<ListBenchSetup> bench;  // "--selftest-list-bench"
  bool panel_ui = false;                // "--selftest-panel-ui" on the sample fixture
};

// None unless `list_selftest_requested`. Failures to write the assets or
// to read the sample fixture degrade to empty lists, logged.
[[nodiscard]] std::optional<ListSelftestSource> list_selftest_source(
    std::span<const std::string> arguments);

}  // namespace sv::app::selftest
