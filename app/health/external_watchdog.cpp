#include "app/health/external_watchdog.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>
#include <thread>

#include "app/health/crash.h"
#include "app/health/crash_log.h"
#include "app/health/display_loss.h"
#include "app/health/relaunch.h"
#include "app/probe/switches.h"
#include "core/fs/guarded_read.h"
#include "core/json/node.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "os/process.h"

namespace sv::app::health {

namespace {

// Records in the window at which the watchdog relaunches degraded, and gives up.
constexpr std::size_t kDegradedCount = 3;
constexpr std::size_t kGiveUpCount = 4;
// How long the watchdog waits for a lost display to come back.
constexpr std::chrono::minutes kDisplayWaitLimit{10};

std::mutex g_child_lock;
std::optional<os::ChildProcess> g_child;

// True when the running marker still names `pid`.
bool marker_names(const std::filesystem::path& marker, os::ProcessId pid) {
  auto text = core::fs::read_guarded_file(marker, core::fs::kMaxStateFileBytes);
  if (!text) return false;
  auto document = core::json::parse_document(*text);
  if (!document || !document->is_object()) return false;
  const auto member = document->find("pid");
  return member != document->end() && member->is_number_unsigned() &&
         member->get<std::uint64_t>() == pid;
}

// After the watched instance lost its display: once a display answers, the
// program starts again as it was, counting no crash. A new instance that
// starts meanwhile (it writes the running marker) ends the wait.
void relaunch_on_display(const std::filesystem::path& marker,
                         std::span<const std::string> arguments) {
  const auto another_instance = [&marker] {
    std::error_code ignored;
    return std::filesystem::exists(marker, ignored);
  };
  if (!wait_for_display(display_answers, another_instance, kDisplayWaitLimit)) {
    core::log::warn(core::log::target::kCrash,
                    "external watchdog: the display did not come back; not relaunching");
    return;
  }
  auto executable = os::current_executable_path();
  if (!executable) return;
  auto child =
      os::spawn_process(*executable, std::vector<std::string>(arguments.begin(), arguments.end()));
  if (child) {
    core::log::warn(core::log::target::kCrash,
                    "external watchdog relaunched pid {} after the display came back",
                    child->pid());
  } else {
    core::log::error(core::log::target::kCrash, "external watchdog could not relaunch the app: {}",
                     child.error().full());
  }
}

}  // namespace

void spawn_external_watchdog() {
  if (probe::any_selftest_argument() && !probe::has_selftest_argument("--selftest-watchdog")) {
    return;
  }
  const auto* context = crash_context();
  if (context == nullptr || !context->running_marker_path || !context->crash_log_path) return;
  auto executable = os::current_executable_path();
  if (!executable) return;

  std::vector<std::string> arguments = {
      std::string(kWatchdogMode), std::to_string(os::current_process_id()),
      context->running_marker_path->string(), context->crash_log_path->string()};
  const auto own = os::current_arguments();
  if (!own.empty()) arguments.insert(arguments.end(), own.begin() + 1, own.end());

  auto child = os::spawn_process(*executable, arguments);
  if (!child) {
    core::log::warn(core::log::target::kCrash, "external crash watchdog could not start: {}",
                    child.error().full());
    return;
  }
  std::lock_guard lock(g_child_lock);
  g_child = *child;
  core::log::debug(core::log::target::kCrash, "external crash watchdog started");
}

void stop_external_watchdog() {
  std::lock_guard lock(g_child_lock);
  if (auto child = std::exchange(g_child, std::nullopt)) child->terminate_and_wait();
}

void external_watchdog_main(std::span<const std::string> arguments) {
  if (arguments.size() < 3) return;
  os::ProcessId watched = 0;
  const auto& pid_text = arguments[0];
  const auto [end, ec] =
      std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), watched);
  if (ec != std::errc() || end != pid_text.data() + pid_text.size()) return;
  const std::filesystem::path marker = arguments[1];
  const std::filesystem::path crash_log_path = arguments[2];
  const auto collected = arguments.subspan(3);

  os::wait_for_process_exit(watched);
  std::this_thread::sleep_for(kWatchdogSettle);

  // An exit or restart that the system started itself.
  std::error_code ignored;
  if (std::filesystem::exists(marker.parent_path() / kWatchdogStopFile, ignored)) return;
  if (take_display_lost_note(marker, watched)) {
    relaunch_on_display(marker, collected);
    return;
  }
  // An orderly exit removed the marker; a new instance rewrote it.
  if (!marker_names(marker, watched)) return;

  CrashLog log = crash_log_read(crash_log_path);
  const auto now = core::time::now_utc();
  const auto of_watched = [&](const CrashRecord& r) { return r.pid == watched; };
  // An instance that recorded its own crash before it died is counted once.
  if (std::none_of(log.crashes.begin(), log.crashes.end(), of_watched)) {
    log.crashes.push_back(unclean_exit_record(watched, now));
  }
  const auto count = crash_records_in_window(log.crashes, now).size();
  const bool give_up = count >= kGiveUpCount;
  if (give_up) {
    std::find_if(log.crashes.begin(), log.crashes.end(), of_watched)->action =
        std::string(action_name(CrashAction::GiveUp));
    // The next normal start reports the give-up, as after an in-process one.
    log.gave_up = true;
  }
  crash_log_trim(log);
  crash_log_write(crash_log_path, log);
  if (give_up) {
    core::log::warn(core::log::target::kCrash,
                    "external watchdog restart limit reached within ten minutes");
    return;
  }

  auto executable = os::current_executable_path();
  if (!executable) return;
  const bool degraded = count == kDegradedCount;
  const bool was_degraded =
      std::find(collected.begin(), collected.end(), kCrashDegraded) != collected.end();
  auto child = os::spawn_process(
      *executable, relaunch_arguments(collected, static_cast<std::uint32_t>(count), degraded),
      direct_composition_change(degraded, was_degraded));
  if (child) {
    core::log::warn(core::log::target::kCrash, "external watchdog relaunched pid {} (#{})",
                    child->pid(), count);
  } else {
    core::log::error(core::log::target::kCrash, "external watchdog could not relaunch the app: {}",
                     child.error().full());
  }
}

}  // namespace sv::app::health
