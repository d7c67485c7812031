/*
 * Replaces a portable program's executable in place and later clears what the replacement left
 * beside it. swap_portable_executable writes the bytes to a .new sibling, moves the current file
 * aside to .old and renames .new into its place, so the executable's own path is changed by
 * renames alone. An .old file that cannot be deleted yet is left for start_portable_cleanup, which
 * retries on a detached thread through clean_portable_leftovers. The clean-up deletes .new as
 * well, so it must not overlap a swap of the same executable.
 */
#include "updater/handoff/portable.h"

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "core/fs/path_text.h"
#include "core/json/render.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/runtime/thread_name.h"
#include "updater/file_context.h"

#ifdef _WIN32
#include "os/win/installer.h"
#endif

namespace sv::updater {
namespace {

namespace target = core::log::target;

constexpr int kCleanupPasses = 10;
constexpr std::chrono::seconds kCleanupPause{1};

Result<void> write_new_executable(const std::filesystem::path& file, std::string_view bytes) {
  // Streams do not say why they failed, so the cause is read from errno. Clearing it first keeps
  // an older error from being reported, and EIO stands in when nothing set it.
  errno = 0;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing here flushes the last buffered bytes while a failure, such as a full disk, can still
  // be seen; the destructor would swallow it.
  if (out) out.close();
  if (!out) {
    const int code = errno != 0 ? errno : EIO;
    return fail(update_file_write_context(
        Error(std::error_code(code, std::generic_category()).message()), file));
  }
  return {};
}

// Removes the file; a missing one counts as removed.
bool remove_file(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
  return !error;
}

}  // namespace

std::filesystem::path build_sibling_path(const std::filesystem::path& path,
                                         std::string_view suffix) {
  std::filesystem::path sibling = path;
  // += extends the file name itself, where /= would add a path component.
  sibling += ".";
  sibling += std::string(suffix);
  return sibling;
}

bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  (void)std::filesystem::symlink_status(path, error);
  return !error;
}

Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
  return os::win::move_file_replacing(from, to);
#else
  std::error_code error;
  std::filesystem::rename(from, to, error);
  if (error) return fail(error.message());
  return {};
#endif
}

Result<void> swap_portable_executable(const std::filesystem::path& executable,
                                      std::string_view bytes, const RenameFile& rename) {
  const std::filesystem::path fresh = build_sibling_path(executable, "new");
  const std::filesystem::path old = build_sibling_path(executable, "old");
  SV_TRY(write_new_executable(fresh, bytes));
  (void)remove_file(old);

  // The new file is complete by now, so an earlier failure leaves the executable untouched.
  // Between this rename and the next one nothing is at the executable's path.
  if (auto aside = rename(executable, old); !aside) {
    (void)remove_file(fresh);
    return fail(std::move(aside).error().context("failed to move current executable to " +
                                                 core::fs::path_utf8(old)));
  }
  if (auto placed = rename(fresh, executable); !placed) {
    if (rename(old, executable)) {
      (void)remove_file(fresh);
    } else {
      // Neither copy is at the executable's path: the new one must stay.
      core::log::error(target::kUpdaterHandoffPortable,
                       "the executable could not be put back: the previous one is {}, the new "
                       "one {}",
                       core::fs::path_utf8(old), core::fs::path_utf8(fresh));
    }
    return fail(std::move(placed).error().context("failed to move new executable to " +
                                                  core::fs::path_utf8(executable)));
  }

  // The new executable is already in place, so a failed removal does not make the swap a failure.
  std::error_code still_running;
  std::filesystem::remove(old, still_running);
  if (still_running) {
    core::log::info(target::kUpdaterHandoffPortable,
                    "previous executable stays until next launch: {}", still_running.message());
  }
  return {};
}

void clean_portable_leftovers(const std::array<std::filesystem::path, 2>& leftovers,
                              const CleanupSleep& sleep) {
  for (int pass = 1; pass <= kCleanupPasses; ++pass) {
    int locked = 0;
    // Both paths are tried in each pass, so a locked one does not keep the other from going.
    for (const std::filesystem::path& path : leftovers) {
      if (path_exists(path) && !remove_file(path)) ++locked;
    }
    if (locked == 0) return;
    // Ten passes make nine pauses: no wait follows the last one.
    if (pass == kCleanupPasses) break;
    if (sleep) {
      sleep(kCleanupPause);
    } else {
      std::this_thread::sleep_for(kCleanupPause);
    }
  }
  core::log::warn(target::kUpdaterHandoffPortable,
                  "portable update leftovers are still locked: [{}, {}]",
                  core::json::render_text(core::fs::path_utf8(leftovers[0])),
                  core::json::render_text(core::fs::path_utf8(leftovers[1])));
}

void start_portable_cleanup(const std::filesystem::path& executable) {
  const std::array<std::filesystem::path, 2> leftovers = {build_sibling_path(executable, "old"),
                                                          build_sibling_path(executable, "new")};
  if (!path_exists(leftovers[0]) && !path_exists(leftovers[1])) return;
  try {
    // The paths are captured by value because the detached thread can outlive the caller's
    // argument.
    std::thread cleanup([leftovers] {
      core::runtime::name_current_thread("portable-cleanup");
      clean_portable_leftovers(leftovers);
    });
    cleanup.detach();
  } catch (const std::system_error& error) {
    core::log::warn(target::kUpdaterHandoffPortable, "portable update cleanup could not start: {}",
                    error.what());
  }
}

}  // namespace sv::updater
