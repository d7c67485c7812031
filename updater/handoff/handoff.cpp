/*
 * Turns a downloaded release into the running version, by starting its installer or by swapping
 * the executable in place. Both public install calls take the install lock and meet in
 * install_downloaded_update, which snapshots the selected download under the state mutex, builds a
 * HandoffContext and branches on the install kind. Package checks run on a blocking thread and
 * come before the wind-down, so a refused package leaves the program running. Once the wind-down
 * has begun, both paths end by asking the main thread to exit, even when a launch fails. An error
 * from the kind-specific part comes back to be stored as the failed version.
 */
#include "updater/handoff/handoff.h"

#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"
#include "core/json/node.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/paths/app_paths.h"
#include "core/paths/state_file.h"
#include "core/root/core_root.h"
#include "core/runtime/notify.h"
#include "core/text/semver.h"
#include "core/time/rfc3339.h"
#include "os/process.h"
#include "updater/download.h"
#include "updater/file_context.h"
#include "updater/handoff/arguments.h"
#include "updater/handoff/portable.h"
#include "updater/package.h"
#include "updater/service.h"
#include "updater/signature.h"
#include "updater/updater.h"

#ifdef _WIN32
#include "os/win/installer.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include "core/fs/fd.h"
#endif

namespace sv::updater {
namespace {

namespace target = core::log::target;

// Also used when the installer did not start: the process still ends in order, after trying to
// start the current version again.
constexpr std::int32_t kHandoffExitCode = 0;

// The installer, held open from its check until it has been started: others
// may read it meanwhile, but on Windows neither write, rename nor delete it.
class HeldPackage {
 public:
  // Opens the path once; later reads go through this handle, so the bytes that get hashed belong
  // to the file opened here.
  [[nodiscard]] static Result<HeldPackage> open(const std::filesystem::path& path) {
#ifdef _WIN32
    SV_TRY(os::win::SharedReadFile file, os::win::SharedReadFile::open(path));
    return HeldPackage(std::move(file));
#else
    // O_CLOEXEC keeps the descriptor out of programs this process executes while the package is
    // still held.
    core::fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
      return fail(
          Error(core::fs::errno_text()).context("failed to open " + core::fs::path_utf8(path)));
    }
    return HeldPackage(path, std::move(fd));
#endif
  }

  [[nodiscard]] Result<std::string> read_all() const {
#ifdef _WIN32
    return file_.read_all();
#else
    std::string content;
    char buffer[64 * 1024];
    // pread takes its own offset and leaves the file position alone, so every call reads from the
    // start. Short reads just move the offset: 100,000 bytes may arrive as 65,536, then 34,464,
    // then 0.
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd_.get(), buffer, sizeof buffer, at);
      // An interrupted read delivered nothing, so the same offset is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(read_file_context(Error(core::fs::errno_text()), path_));
      // Zero bytes mean the end of the file; an empty file gives an empty string, not an error.
      if (n == 0) return content;
      content.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
#endif
  }

 private:
#ifdef _WIN32
  explicit HeldPackage(os::win::SharedReadFile file) : file_(std::move(file)) {}
  os::win::SharedReadFile file_;
#else
  HeldPackage(std::filesystem::path path, core::fs::UniqueFd fd)
      : path_(std::move(path)), fd_(std::move(fd)) {}
  std::filesystem::path path_;
  core::fs::UniqueFd fd_;
#endif
};

std::vector<std::string> own_arguments(const Updater& updater) {
  // A preset list is taken as it is, even when empty, and holds no program name.
  if (updater.process_arguments) return *updater.process_arguments;
  std::vector<std::string> arguments = os::current_arguments();
  // The first entry is the program itself and must not be passed on as an argument. The check
  // matters because erasing from an empty vector is undefined.
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

// Clears the silent mark of the selected release when it has `version`.
void clear_silent_mark(Updater& updater, std::string_view version) {
  std::lock_guard lock(updater.state_mutex);
  UpdaterShared& state = updater.state;
  // The selection may have moved on since the attempt began; comparing the version keeps the mark
  // of another release intact.
  if (state.selected && core::text::semver_text(state.selected->version) == version) {
    state.silent_ready = false;
  }
}

// The two mutexes are taken one after the other, never nested, and both are free again before the
// status is published.
void record_failed_version(Updater& updater, const std::string& version) {
  {
    std::lock_guard lock(updater.failed_version_mutex);
    updater.failed_install_version = version;
  }
  clear_silent_mark(updater, version);
  publish_update_status(updater);
}

// The downloaded package of the selected release, with the release its
// signature must be bound to.
struct ReadyDownload {
  DownloadedUpdate download;
  ReleaseBinding release;
};

// The downloaded package of the selected release of text `version`.
Result<ReadyDownload> ready_download(const Updater& updater, std::string_view version) {
  // Download and release binding are copied under one lock, so they describe the same moment and
  // later changes to the selection do not reach the running attempt.
  std::lock_guard lock(updater.state_mutex);
  const UpdaterShared& state = updater.state;
  if (!state.selected || core::text::semver_text(state.selected->version) != version) {
    return fail("no update is ready");
  }
  if (!state.download) return fail("update is not downloaded");
  return ReadyDownload{*state.download,
                       ReleaseBinding{std::string(version), state.selected->target_key}};
}

// Opens the installer, reads it whole and checks it against its download.
Result<HeldPackage> check_installer(const DownloadedUpdate& download) {
  // The handle that was hashed is the one returned, so the caller can keep holding the very file
  // that passed.
  SV_TRY(HeldPackage held, HeldPackage::open(download.package));
  SV_TRY(const std::string bytes, held.read_all());
  if (sha256(bytes) != download.sha256) return fail("installer changed after verification");
  // The digest only shows that the file is unchanged; this shows that it begins like a Windows
  // executable. A file shorter than two bytes fails here too.
  if (!bytes.starts_with("MZ")) return fail("installer is not a Windows program");
  return held;
}

// Check and record come first because their errors can still return to a working program. After
// the wind-down there is no way back, so both outcomes of the launch end in the exit request.
asio::awaitable<Result<void>> installer_handoff(const HandoffContext& context,
                                                const DownloadedUpdate& download) {
  Updater& updater = *context.updater;
  // The download is captured by value because the check runs on another thread. The shared_ptr
  // lets the coroutine close the file at a chosen point with reset().
  auto check = [download]() -> Result<std::shared_ptr<HeldPackage>> {
    SV_TRY(HeldPackage held, check_installer(download));
    return std::make_shared<HeldPackage>(std::move(held));
  };
  SV_CO_TRY(std::shared_ptr<HeldPackage> held,
            co_await updater.core->runtime.spawn_blocking(std::move(check)));
  // Written before anything is stopped, so a record that cannot be written ends the attempt with
  // the program still running.
  SV_CO_TRY(write_handoff_record(context, "nsis"));
  co_await handoff_stop_input_and_core(context);

  // For example "/S /R /UPDATE /ARGS --auto-launch" for a silent attempt, and "/P /R /UPDATE
  // /ARGS" for an interactive one without arguments.
  const std::string parameters = installer_arguments(context.restart_arguments, context.silent);
  core::log::info(target::kUpdaterHandoff, "starting installer {} {}",
                  core::fs::path_utf8(download.package), parameters);
  auto launched = updater.launcher->launch_installer(download.package, parameters, context.silent);
  // Dropped only after the launch call has returned; releasing it earlier would let the file be
  // exchanged between its check and its start.
  held.reset();

  const HandoffHost& host = updater.handoff;
  if (launched) {
    // Each step is awaited before the next, and the exit request comes last because it ends the
    // process that runs them.
    co_await host.handoff_remove_tray();
    co_await host.handoff_release_instance();
    host.updater_handoff_to_main_thread(kHandoffExitCode);
    co_return Result<void>{};
  }
  core::log::error(target::kUpdaterHandoff,
                   "installer did not start, restarting the current version: {}",
                   launched.error().full());
  // After a silent attempt the record stays: the next start finds the
  // version unchanged and asks the user instead.
  if (!context.silent) handoff_remove_file_logged(*updater.core);
  co_await host.handoff_remove_tray();
  co_await host.handoff_release_instance();
  // The core is already down, so the current version can only come back as a new process. It is
  // started after the instance has been released, and a failure here is logged without replacing
  // the launch error.
  if (auto restarted =
          updater.launcher->start_program(updater.executable, context.restart_arguments);
      !restarted) {
    core::log::error(target::kUpdaterHandoff, "restart after a failed update failed: {}",
                     restarted.error().full());
  }
  host.updater_handoff_to_main_thread(kHandoffExitCode);
  // Returned although the exit is already requested, so that the caller still records the version
  // as failed.
  co_return fail(std::move(launched).error().context("the installer did not start"));
}

asio::awaitable<Result<void>> portable_handoff(const HandoffContext& context,
                                               const ReadyDownload& ready) {
  Updater& updater = *context.updater;
  // The package is read once, and both the signature check and the unpacking use that buffer, so a
  // later change on disk cannot come between them. The swap is last: an earlier failure leaves the
  // old executable untouched.
  auto swap = [ready, executable = updater.executable]() -> Result<void> {
    const DownloadedUpdate& download = ready.download;
    auto bytes = core::fs::read_guarded_file(download.package, kUpdatePackageLimit);
    if (!bytes) return fail(read_file_context(std::move(bytes.error()), download.package));
    SV_TRY(verify_update_signature(*bytes, download.signature, download.public_key, ready.release));
    SV_TRY(const std::string executable_bytes, extract_portable_executable(*bytes));
    return swap_portable_executable(executable, executable_bytes);
  };
  SV_CO_TRY(co_await updater.core->runtime.spawn_blocking(std::move(swap)));
  core::log::info(target::kUpdaterHandoff, "replaced {} with {}",
                  core::fs::path_utf8(updater.executable), context.to);
  // Here the record follows the swap, so a refused package leaves none behind.
  SV_CO_TRY(write_handoff_record(context, "portable"));

  co_await handoff_stop_input_and_core(context);
  const HandoffHost& host = updater.handoff;
  co_await host.handoff_remove_tray();
  co_await host.handoff_release_instance();
  // The new executable is already in place, so a failed start is logged and the attempt still
  // counts as a success.
  if (auto started = updater.launcher->start_program(updater.executable, context.restart_arguments);
      !started) {
    core::log::error(target::kUpdaterHandoff, "start the updated executable failed: {}",
                     started.error().full());
  }
  host.updater_handoff_to_main_thread(kHandoffExitCode);
  co_return Result<void>{};
}

// The kind-specific steps of an attempt. The installer was checked against
// its bound signature at download (where it may have come out of a ZIP
// archive) and is held to the digest taken then; the portable package is
// checked against its signature once more.
asio::awaitable<Result<void>> handoff_by_kind(const HandoffContext& context,
                                              const ReadyDownload& ready) {
  switch (context.updater->kind.variant) {
    case InstallKind::Variant::Nsis:
      co_return co_await installer_handoff(context, ready.download);
    case InstallKind::Variant::Portable:
      co_return co_await portable_handoff(context, ready);
    case InstallKind::Variant::MacApp:
    case InstallKind::Variant::Unmanaged:
      break;
  }
  // Reached before anything is stopped, for example as "Unmanaged cannot install updates here".
  co_return fail(debug_text(context.updater->kind) + " cannot install updates here");
}

// What the bounded core shutdown shares with the task that runs it.
struct ShutdownOutcome {
  std::mutex mutex;
  // Empty until the shutdown has returned, then its success or its error.
  std::optional<Result<void>> result;
  core::runtime::Notify done;
};

}  // namespace

std::filesystem::path handoff_record_path(const core::root::CoreRoot& core) {
  return core::paths::environment_data_dir(core.paths) / kHandoffRecordFile;
}

Result<void> write_handoff_record(const HandoffContext& context, std::string_view kind) {
  const std::filesystem::path path = handoff_record_path(*context.updater->core);
  if (path.has_parent_path()) {
    std::error_code error;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
      return fail(update_file_create_context(Error(error.message()), path.parent_path()));
    }
  }
  core::json::Document record = core::json::Document::object();
  // A fixed number, unlike the release versions in "from" and "to".
  record["version"] = 1;
  record["from"] = context.from;
  record["to"] = context.to;
  record["kind"] = std::string(kind);
  record["at"] = core::time::format_rfc3339(context.updater->clock->utc_now());
  auto written = core::paths::replace_file(path, record.dump(2));
  if (!written) {
    // Its temporary file is named by replace_file's own message; a failed
    // rename names the record itself.
    const Error& error = written.error();
    // Such an error already has the promised wording; more context would say it twice.
    if (error.message().starts_with("failed to write ")) return fail(std::move(written).error());
    return fail(update_file_write_context(std::move(written).error(), path));
  }
  return {};
}

void handoff_remove_file_logged(const core::root::CoreRoot& core) {
  const std::filesystem::path path = handoff_record_path(core);
  std::error_code error;
  // remove() returns false without an error for a missing file, so that case is given an error of
  // its own to be logged.
  if (!std::filesystem::remove(path, error) && !error) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
  }
  if (error) {
    core::log::warn(target::kUpdaterHandoff, "remove {} failed: {}", core::fs::path_utf8(path),
                    error.message());
  }
}

asio::awaitable<void> handoff_stop_input_and_core(const HandoffContext& context) {
  Updater& updater = *context.updater;
  updater_stop_service(updater);
  core::log::info(target::kUpdaterHandoff, "update handoff: stopping input");
  // This wait has no time limit here; only the core's shutdown below is bounded.
  co_await updater.handoff.handoff_stop_input();

  core::log::info(target::kUpdaterHandoff, "update handoff: shutting down the core");
  auto outcome = std::make_shared<ShutdownOutcome>();
  // The lambda captures nothing: its parameters live in the coroutine's frame, while captures
  // would die with this function when the wait is given up.
  auto shutdown = [](std::shared_ptr<Updater> held,
                     std::shared_ptr<ShutdownOutcome> shared) -> asio::awaitable<Result<void>> {
    // The result is stored before the notification, so a woken waiter finds it.
    Result<void> result = co_await held->core_shutdown(held->core);
    {
      std::lock_guard lock(shared->mutex);
      shared->result = std::move(result);
    }
    shared->done.notify_one();
    co_return Result<void>{};
  };
  (void)updater.core->runtime.spawn(shutdown(context.updater, outcome));

  UpdateClock& clock = *updater.clock;
  // Fixed once, so waking early does not lengthen the wait.
  const auto deadline = clock.now() + kCoreShutdownTimeout;
  std::optional<Result<void>> result;
  while (true) {
    {
      std::lock_guard lock(outcome->mutex);
      // A moved-from optional still counts as filled, so the result may be taken only once; the
      // loop ends as soon as it was.
      result = std::move(outcome->result);
    }
    // The result is looked at first, so a shutdown that finishes right at the deadline still
    // counts as finished.
    if (result || clock.now() >= deadline) break;
    co_await clock.sleep_until(deadline, outcome->done);
  }
  if (!result) {
    // The shutdown is abandoned; the hand-off goes on.
    core::log::warn(target::kUpdaterHandoff, "core shutdown before update timed out");
  } else if (!*result) {
    core::log::warn(target::kUpdaterHandoff, "core shutdown before update failed: {}",
                    result->error().message());
  }
}

asio::awaitable<Result<void>> install_downloaded_update(std::shared_ptr<Updater> updater,
                                                        std::string version, bool silent) {
  // An error here returns before record_failed_version: a request that does not match the
  // selection says nothing against the release.
  SV_CO_TRY(const ReadyDownload ready, ready_download(*updater, version));
  // Lives in this coroutine's frame until the steps that take it by reference have finished.
  HandoffContext context{
      .updater = updater,
      .restart_arguments = restart_arguments(own_arguments(*updater), silent),
      .from = core::text::semver_text(updater->running_version),
      .to = version,
      .silent = silent,
  };
  core::log::info(target::kUpdater, "installing update {} ({})", version,
                  debug_text(updater->kind));
  auto handed_off = co_await handoff_by_kind(context, ready);
  if (!handed_off) record_failed_version(*updater, version);
  co_return handed_off;
}

asio::awaitable<Result<void>> install_update(std::shared_ptr<Updater> updater,
                                             std::string version) {
  // Held until the install has ended. The version is compared with the selection only after the
  // lock is gained, so a change during the wait is noticed.
  auto guard = co_await updater->install_lock.lock();
  co_return co_await install_downloaded_update(std::move(updater), std::move(version), false);
}

asio::awaitable<void> install_update_silently(std::shared_ptr<Updater> updater) {
  const std::optional<std::string> version = downloaded_update_version(*updater);
  if (!version) co_return;
  auto guard = co_await updater->install_lock.lock();
  // The first look was taken without the lock; another attempt or a new selection may have changed
  // the answer during the wait.
  if (downloaded_update_version(*updater) != version) co_return;

  // Probed before the idle time, so the user is prompted about an unwritable folder even while at
  // work.
  if (!probe_update_dir_writable(updater->kind, updater->executable)) {
    clear_silent_mark(*updater, *version);
    publish_update_status(*updater);
    co_await prompt_for_update(updater, update_status_snapshot(*updater));
    co_return;
  }
  const IdleTime idle = co_await updater->ui.ui_idle_time();
  // An unknown idle time counts as not idle. 599.999 seconds are too few and 600 are enough; the
  // mark stays set, so a later run can try again.
  if (!idle || *idle < kSilentInstallIdle) co_return;

  // The failed version is already recorded by the call, which leaves only the log line.
  if (auto installed = co_await install_downloaded_update(updater, *version, true); !installed) {
    core::log::warn(target::kUpdater, "silent update install failed: {}",
                    installed.error().message());
  }
}

}  // namespace sv::updater
