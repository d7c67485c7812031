#pragma once

// The portable copy's update: its executable replaced in place by the one
// of the update package, and the clean-up of what a replacement leaves
// beside it: Skelvoran.exe.new (a write that did not finish) and
// Skelvoran.exe.old (the previous executable, which cannot go while it runs).

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/error.h"

namespace sv::updater {

// The path with its file name followed by "." and `suffix`.
[[nodiscard]] std::filesystem::path build_sibling_path(const std::filesystem::path& path,
                                                       std::string_view suffix);

// Whether the file system answers metadata for the path (links not followed).
[[nodiscard]] bool path_exists(const std::filesystem::path& path);

// A rename that replaces the target; the swap's only way of moving files.
using RenameFile =
    std::function<Result<void>(const std::filesystem::path&, const std::filesystem::path&)>;

// The system's rename: MoveFileExW with replacing on Windows, rename(2)
// elsewhere; its error is the system's message.
[[nodiscard]] Result<void> rename_replacing(const std::filesystem::path& from,
                                            const std::filesystem::path& to);

// Puts `bytes` in place of `executable`:
//   1. the bytes to the new sibling ("failed to write {new sibling}");
//   2. a stale old sibling removed, failures ignored;
//   3. the executable renamed to the old sibling; on failure the new
//      sibling goes and the swap fails with "failed to move current
//      executable to {old sibling}";
//   4. the new sibling renamed to the executable; on failure the old
//      executable is renamed back and the swap fails with "failed to move new
//      executable to {executable}". The new sibling is removed only once the
//      old executable is back; when that rename fails too, the new sibling
//      is the only copy of the program left: it stays, and an ERROR line
//      names both paths;
//   5. the old sibling removed; while the old program still runs from it
//      this fails, which is only the INFO line "previous executable stays
//      until next launch: {error}".
[[nodiscard]] Result<void> swap_portable_executable(const std::filesystem::path& executable,
                                                    std::string_view bytes,
                                                    const RenameFile& rename = rename_replacing);

// Waits between two passes of the clean-up.
using CleanupSleep = std::function<void(std::chrono::milliseconds)>;

// The body of the "portable-cleanup" thread: up to ten passes, one second
// apart, each removing whichever of `leftovers` exists; ends silently once
// a pass finds nothing it could not remove, else after the tenth pass with
// the WARN line "portable update leftovers are still locked: {paths}".
void clean_portable_leftovers(const std::array<std::filesystem::path, 2>& leftovers,
                              const CleanupSleep& sleep = {});

// Starts the "portable-cleanup" thread for the old and the new sibling of
// `executable` when either exists, detached; when the thread cannot be
// started: WARN "portable update cleanup could not start: {error}".
void start_portable_cleanup(const std::filesystem::path& executable);

}  // namespace sv::updater
