/*
 * Feeds the update window a made-up release and the updater a made-up idle time, so that both can
 * be tried on demand. The sample starts as a copy of the live status and reaches the window
 * through the same call as the real one. The idle override is a file-local optional that the
 * setter writes and the rule reads.
 */
#include "app/update/updater_selftest.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/update/update_client.h"
#include "app/update/update_window.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "os/idle.h"

namespace sv::app::update {
namespace {

constexpr std::string_view kSelftestVersion = "9.9.9-selftest";
constexpr std::string_view kSelftestDate = "2026-10-03T00:00:00Z";
constexpr std::string_view kSelftestBase = "https://updates.example.test/skelvoran/";

// English before the ruler, Chinese after it, as the release manifest
// carries them.
constexpr std::string_view kSelftestNotes =
    "## What's new\n"
    "- **Faster search** across long histories\n"
    "- Pinned items stay on top after a restart\n"
    "- The update window shows these `release notes`\n"
    "  - with [links](https://updates.example.test/notes) by their label\n"
    "- Dark theme colours are easier on the eyes\n"
    "- Fixes for pasting into terminal windows\n"
    "<hr>\n"
    "## 新功能\n"
    "- **搜索更快**，历史记录再多也不卡顿\n"
    "- 固定的条目在重启后仍保持置顶\n"
    "- 更新窗口会显示这份`更新说明`\n"
    "  - 其中的[链接](https://updates.example.test/notes)只显示文字\n"
    "- 深色主题的配色更柔和\n"
    "- 修复了粘贴到终端窗口时的问题\n";

// The self-test's idle time; none until a test sets it.
std::optional<std::chrono::milliseconds> selftest_idle;

}  // namespace

sv::updater::UpdateStatus selftest_sample_status(const sv::updater::UpdateStatus& current) {
  sv::updater::UpdateStatus sample = current;
  const std::string version(kSelftestVersion);
  // Only `details` is replaced; the rest of the copied status stays. The base ends in a slash, so
  // the parts join directly, the page path ending in "releases/9.9.9-selftest".
  sample.details = sv::updater::UpdateDetails{
      .current_version = current.current_version,
      .version = version,
      .name = version,
      .download_url = std::string(kSelftestBase) + "Skelvoran-" + version + "-setup.exe",
      .release_page_url = std::string(kSelftestBase) + "releases/" + version,
      .published_at = std::string(kSelftestDate),
      .notes = std::string(kSelftestNotes),
      .downloaded = false,
  };
  return sample;
}

void updater_ui_selftest() {
  // Holding the shared pointer keeps the updater alive until the function returns.
  const std::shared_ptr<sv::updater::Updater> updater = updater_global();
  if (!updater) {
    core::log::warn(core::log::target::kPlatformUpdater,
                    "--selftest-updater-ui needs the updater, which is not running");
    return;
  }
  // One snapshot serves both calls below, so the sample names the same current version as the
  // status shown before it.
  const sv::updater::UpdateStatus current = sv::updater::update_status_snapshot(*updater);
  if (update_window_host() == nullptr) (void)show_update_window_global(current);
  (void)show_update_window_global(selftest_sample_status(current));
}

void set_selftest_idle_time(std::chrono::seconds idle) {
  core::log::info(core::log::target::kPlatformUpdater, "selftest: the user is idle for {} s",
                  idle.count());
  // Seconds widen to milliseconds without loss: 600 s is stored as 600000 ms. Nothing clears the
  // value again.
  selftest_idle = idle;
}

IdleRule program_idle_rule() {
  // Captures nothing and reads the override at each call, so a rule handed out earlier still sees
  // a later setting.
  return []() -> sv::updater::IdleTime {
    // Tests presence, not the amount: an override of 0 s still replaces the system's answer.
    if (selftest_idle) return selftest_idle;
    return os::user_idle_time();
  };
}

}  // namespace sv::app::update
