#pragma once

// What the UI start prepares for the self-tests that run the panel on a data
// source of their own: the generated image files of the synthetic records,
// the in-memory source (synthetic rows for the list bench, the sample
// fixture for the panel UI self-test and the list demo), the throw-away
// core of the core list, and the private folders in the temporary
// directory they work in.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/bridge/core_event_bridge.h"
#include "app/clipboard/source/fixture_source.h"
#include "app/clipboard/source/synthetic.h"
#include "app/selftest/list_bench.h"
#include "core/error.h"
#include "core/paths/app_paths.h"
#include "core/root/events.h"
#include "core/root/core_root.h"
#include "core/runtime/runtime.h"

namespace sv::app::selftest {

// A new folder "<prefix>-XXXXXX" in the system's temporary folder, readable
// by this user only: a fixed name there could be taken, or pointed
// elsewhere, by anyone on the machine.
[[nodiscard]] Result<std::filesystem::path> make_private_temp_dir(std::string_view prefix);

// Writes the images of the synthetic records under `dir` ("thumbs",
// "originals", "icons"; files of the right size are kept) and answers them.
[[nodiscard]] Result<clipboard::SyntheticAssets> prepare_synthetic_assets(
    const std::filesystem::path& dir);

// The throw-away core of "--selftest-core-list": a core of its own in a
// private folder, which goes when the core has shut down.
class SelftestCore {
 public:
  SelftestCore() = default;
  SelftestCore(const SelftestCore&) = delete;
  SelftestCore& operator=(const SelftestCore&) = delete;
  ~SelftestCore() { (void)shutdown(); }

  // Shuts the core down, then removes the folder, also when the shutdown
  // failed (the error is answered and logged); later calls do nothing.
  Result<void> shutdown();

  [[nodiscard]] const std::shared_ptr<core::root::CoreRoot>& root() const { return root_; }
  [[nodiscard]] core::runtime::RuntimeHandle runtime() const { return runtime_->handle(); }
  // The Qt bridge of the core list's core; none for a core with another sink.
  [[nodiscard]] bridge::CoreEventBridge* events() const { return bridge_.get(); }
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }

 private:
  friend Result<std::shared_ptr<SelftestCore>> start_private_core(
      const std::filesystem::path& dir, const core::paths::AppPaths& paths,
      std::shared_ptr<core::root::CoreEventSink> events, core::root::CoreOptions options);
  friend Result<std::shared_ptr<SelftestCore>> start_selftest_core(
      const clipboard::SyntheticAssets& assets);

  std::mutex mutex_;
  std::filesystem::path dir_;
  // The sink outlives the core that posts to it.
  std::shared_ptr<core::root::CoreEventSink> events_;
  std::shared_ptr<bridge::CoreEventBridge> bridge_;
  std::unique_ptr<core::runtime::Runtime> runtime_;
  std::shared_ptr<core::root::CoreRoot> root_;
};

// Starts a runtime and a core in self-test mode with `options` on `paths`,
// which lie in the private folder `dir`, with `events` as its event sink.
// The core owns
// `dir` from the call on: it removes it when it has shut down, and a failed
// start leaves nothing behind.
[[nodiscard]] Result<std::shared_ptr<SelftestCore>> start_private_core(
    const std::filesystem::path& dir, const core::paths::AppPaths& paths,
    std::shared_ptr<core::root::CoreEventSink> events, core::root::CoreOptions options = {});

// How many synthetic records the throw-away core is seeded with.
inline constexpr std::uint64_t kSelftestCoreItems = 24;

// Starts a core in a new private folder ("local" and "logs" in it, and the
// files its file records name in "files") and captures the synthetic
// records 0 to 23 into it, as copies would be. A failure leaves nothing
// behind.
[[nodiscard]] Result<std::shared_ptr<SelftestCore>> start_selftest_core(
    const clipboard::SyntheticAssets& assets);

// The panel's data source of a list self-test.
struct ListSelftestSource {
  clipboard::SourceHandle source;
  std::optional<ListBenchSetup> bench;  // "--selftest-list-bench"
  bool panel_ui = false;                // "--selftest-panel-ui" on the sample fixture
  // "--selftest-core-list": the core behind `source`.
  std::shared_ptr<SelftestCore> core;
  // The private folder of the generated images; goes at exit.
  std::filesystem::path assets_dir;
};

// None unless `list_selftest_requested` or "--selftest-core-list". Failures
// to write the assets, to start the throw-away core or to read the sample
// fixture degrade (empty lists, the sample fixture), logged.
[[nodiscard]] std::optional<ListSelftestSource> list_selftest_source(
    std::span<const std::string> arguments);

}  // namespace sv::app::selftest
