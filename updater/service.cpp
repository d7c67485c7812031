/*
 * Runs the updater's background loop: it sweeps old update folders, waits a few seconds, then
 * wakes hourly to look for a release and, while a downloaded one waits, every minute to offer it
 * for silent installation. spawn_update_service starts the loop as a task and leaves its stop
 * signal in the Updater; updater_stop_service takes the signal out, sets its flag and wakes the
 * loop, which ends when a timed wait finds the flag set. A failed check, download or installation
 * is logged and the loop goes on.
 */
#include "updater/service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/root/core_root.h"
#include "updater/check.h"
#include "updater/extensions/actions.h"
#include "updater/handoff/handoff.h"
#include "updater/handoff/portable.h"
#include "updater/updater.h"
#include "updater/usage/report.h"

namespace sv::updater {
namespace {

using std::chrono::steady_clock;
namespace target = core::log::target;

constexpr std::chrono::seconds kFirstCheckDelay{8};
constexpr std::chrono::seconds kTickPeriod{3'600};
// How often a release that waits downloaded is offered to the silent
// installation.
constexpr std::chrono::seconds kInstallTickPeriod{60};
// The least time between two checks that completed.
constexpr std::chrono::seconds kCheckInterval{21'600};
constexpr std::chrono::seconds kStaleDirectoryAge{86'400};

// The service's periodic timer: due at once the first time, then once per
// period from then on; ticks missed while the service was busy are skipped,
// not made up.
class TickTimer {
 public:
  explicit TickTimer(steady_clock::duration period) : period_(period) {}

  [[nodiscard]] steady_clock::time_point due(steady_clock::time_point now) const {
    return next_.value_or(now);
  }
  void served(steady_clock::time_point now) {
    // The first tick sets the rhythm; later ones move by whole periods, so delays do not shift it.
    // With a period of 3600 s and a tick due at 3600 s but served at 9000 s, the next is due at
    // 10800 s and the one at 7200 s is dropped.
    if (!next_) {
      next_ = now + period_;
      return;
    }
    do {
      *next_ += period_;
    } while (*next_ <= now);
  }

 private:
  steady_clock::duration period_;
  std::optional<steady_clock::time_point> next_;
};

// Waits until `deadline`; false when the service was stopped first.
asio::awaitable<bool> wait_until(UpdateClock& clock, steady_clock::time_point deadline,
                                 ServiceStop& stop) {
  while (!stop.stopped && clock.now() < deadline) co_await clock.sleep_until(deadline, stop.wake);
  // Asked again after the loop, so a stop that arrives together with the deadline still wins.
  co_return !stop.stopped;
}

bool checked_recently(const std::optional<core::time::UtcTime>& last_check,
                      core::time::UtcTime now) {
  // A last check later than now, as after the clock was set back, does not count as recent, so it
  // cannot hold back checks.
  return last_check && *last_check <= now && now - *last_check < kCheckInterval;
}

bool silent_install_pending(const Updater& updater) {
  std::lock_guard lock(updater.state_mutex);
  return updater.state.selected && updater.state.silent_ready;
}

asio::awaitable<void> download_silently(std::shared_ptr<Updater> updater, std::string version) {
  auto downloaded = co_await download_and_verify_update(updater, std::move(version), {});
  if (!downloaded) {
    core::log::warn(target::kUpdater, "silent update download failed: {}",
                    downloaded.error().message());
  }
}

// The check of an hourly tick and what follows it; true when the check
// completed.
asio::awaitable<bool> automatic_check(std::shared_ptr<Updater> updater, const ServiceStop& stop) {
  auto checked = co_await check_for_updates(updater, true);
  if (!checked) {
    core::log::warn(target::kUpdater, "automatic update check failed: {}",
                    checked.error().message());
    // False leaves last_check as it was, so the next hourly tick tries again instead of waiting
    // out the interval.
    co_return false;
  }
  if (stop.stopped) co_return true;
  if (silent_install_pending(*updater)) {
    // A package already downloaded waits for its installation.
    if (checked->details && !checked->details->downloaded) {
      co_await download_silently(updater, checked->details->version);
    }
  } else {
    co_await prompt_for_update(updater, std::move(*checked));
  }
  co_return true;
}

// The minute branch: the silent installation as a task of its own, awaited.
asio::awaitable<void> install_silently(std::shared_ptr<Updater> updater) {
  auto task = [](std::shared_ptr<Updater> held) -> asio::awaitable<Result<void>> {
    co_await install_update_silently(std::move(held));
    co_return Result<void>{};
  };
  auto installed = co_await updater->core->runtime.spawn(task(updater)).join();
  if (!installed) {
    core::log::warn(target::kUpdater, "silent update task failed: {}", installed.error().message());
  }
}

std::optional<std::filesystem::path> temporary_folder(const Updater& updater) {
  if (updater.temporary_dir) return updater.temporary_dir;
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return std::nullopt;
  return folder;
}

// When the directory `path` was last changed, if it is a directory of this
// user and not a link.
std::optional<core::time::UtcTime> own_directory_modified(const std::filesystem::path& path) {
#ifdef _WIN32
  // The temporary folder is the user's own: its entries are the user's.
  std::error_code error;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) {
    return std::nullopt;
  }
  const auto written = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  return std::chrono::time_point_cast<core::time::UtcTime::duration>(
      std::chrono::file_clock::to_sys(written));
#else
  // One look at the entry itself.
  struct stat info {};
  // In a shared temporary folder the directories of other users can match the name, so the owner
  // must be this user.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    return std::nullopt;
  }
  return core::time::UtcTime(std::chrono::seconds(info.st_mtim.tv_sec) +
                             std::chrono::nanoseconds(info.st_mtim.tv_nsec));
#endif
}

}  // namespace

asio::awaitable<void> run_update_service(std::shared_ptr<Updater> updater,
                                         std::shared_ptr<ServiceStop> stop) {
  UpdateClock& clock = *updater->clock;
  // The sweep is awaited, so it is over before the first delay begins; its result is dropped, and
  // a failed sweep does not keep the service from going on.
  if (auto folder = temporary_folder(*updater)) {
    auto sweep = [folder = *folder, now = clock.utc_now()]() -> Result<std::size_t> {
      return remove_stale_update_directories(folder, now);
    };
    (void)co_await updater->core->runtime.spawn_blocking(std::move(sweep));
  }
  if (updater->kind.variant == InstallKind::Variant::Portable && !updater->executable.empty()) {
    start_portable_cleanup(updater->executable);
  }
  if (!co_await wait_until(clock, clock.now() + kFirstCheckDelay, *stop)) co_return;

  TickTimer hourly(kTickPeriod);
  TickTimer minute(kInstallTickPeriod);
  std::optional<core::time::UtcTime> last_check;
  while (true) {
    // Asked anew each round, since the minute timer counts only while a release waits downloaded.
    // Its due time may by then lie in the past, and the wait returns at once.
    const bool install_waits = downloaded_update_version(*updater).has_value();
    const steady_clock::time_point now = clock.now();
    const steady_clock::time_point deadline =
        install_waits ? std::min(hourly.due(now), minute.due(now)) : hourly.due(now);
    if (!co_await wait_until(clock, deadline, *stop)) co_return;

    if (clock.now() >= hourly.due(clock.now())) {
      // The hourly work comes first when both timers are due; the minute timer is not marked as
      // served and gets its turn in the next round if a release still waits.
      hourly.served(clock.now());
      extensions::start_catalogue_refresh_if_due(updater->extensions, clock.now());
      if (checked_recently(last_check, clock.utc_now())) {
        // The day's usage report is due at every wake, checked or not.
        usage::spawn_usage_report(updater);
        continue;
      }
      // The time is taken after the check, while the ticks are counted from before it. A check
      // that takes 5 s is 21595 s old six ticks later, under the 21600 s interval, so the next one
      // comes at the seventh tick.
      if (co_await automatic_check(updater, *stop)) last_check = clock.utc_now();
      continue;
    }
    minute.served(clock.now());
    co_await install_silently(updater);
  }
}

void spawn_update_service(const std::shared_ptr<Updater>& updater) {
  std::lock_guard lock(updater->service_mutex);
  // A set `service` means the loop was started and not stopped, so a second call does nothing.
  // Each start makes a new signal, so a restart cannot undo the stop of an earlier loop.
  if (updater->service) return;
  auto stop = std::make_shared<ServiceStop>();
  updater->service = stop;
  // Both pointers are parameters, which a coroutine keeps in its own frame; captures would live in
  // the lambda, which is gone once this function returns.
  auto task = [](std::shared_ptr<Updater> held,
                 std::shared_ptr<ServiceStop> signal) -> asio::awaitable<Result<void>> {
    co_await run_update_service(std::move(held), std::move(signal));
    co_return Result<void>{};
  };
  (void)updater->core->runtime.spawn(task(updater, std::move(stop)));
}

void updater_stop_service(Updater& updater) {
  std::shared_ptr<ServiceStop> stop;
  {
    std::lock_guard lock(updater.service_mutex);
    // Taking the signal out under the lock lets only one caller stop the loop, and lets the
    // service be started again.
    stop = std::exchange(updater.service, nullptr);
  }
  if (!stop) return;
  // Set before the wake, because a woken loop goes back to waiting if it finds the flag unset.
  stop->stopped = true;
  stop->wake.notify_one();
}

asio::awaitable<void> prompt_for_update(std::shared_ptr<Updater> updater, UpdateStatus status) {
  if (!status.details) co_return;
  const std::string version = status.details->version;
  // Each version is offered once, also across restarts.
  if (core::root::settings_snapshot(*updater->core).update.prompted_version == version) co_return;
  // A failed save is only logged and the prompt still shown; the version may then be offered again
  // at a later check.
  if (auto persisted = co_await persist_update_setting(updater, "promptedVersion", version);
      !persisted) {
    core::log::warn(target::kUpdater, "persist prompted update version failed: {}",
                    persisted.error().message());
  }
  updater->ui.ui_prompt_update(status);
}

std::optional<std::string> downloaded_update_version(const Updater& updater) {
  std::lock_guard lock(updater.state_mutex);
  const UpdaterShared& state = updater.state;
  if (!state.selected || !state.silent_ready || !state.download) return std::nullopt;
  return core::text::semver_text(state.selected->version);
}

std::size_t remove_stale_update_directories(const std::filesystem::path& folder,
                                            core::time::UtcTime now) {
  std::size_t removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::filesystem::path& path = it->path();
    const std::string name = core::fs::path_utf8(path.filename());
    // Both parts must match: "Skelvoran-2.1.0-updater-x" is looked at further,
    // "Skelvoran-2.1.0-portable.zip" is left alone.
    if (!name.starts_with("Skelvoran-") || name.find("-updater-") == std::string::npos) continue;
    const std::optional<core::time::UtcTime> modified = own_directory_modified(path);
    // A directory dated in the future is kept, and so is one exactly 86400 s old; only an older
    // one goes.
    if (!modified || *modified > now || now - *modified <= kStaleDirectoryAge) continue;
    // Has its own error code, because a failed removal put into `error` would end the walk.
    std::error_code not_removed;
    std::filesystem::remove_all(path, not_removed);
    if (!not_removed) ++removed;
  }
  if (removed > 0) {
    core::log::info(target::kUpdater, "removed {} stale update director(ies)", removed);
  }
  return removed;
}

}  // namespace sv::updater
