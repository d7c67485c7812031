#pragma once

// The update hand-off: a downloaded and verified release turned into the
// running version. An installed copy checks its installer once more, leaves
// the hand-off record, winds the program down and starts the setup program;
// a portable copy checks and unpacks its package, swaps its executable in
// place, leaves the record, winds down and starts the new executable. Both
// then end the process with code 0. Every attempt holds the updater's
// install lock, so at most one runs at a time.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/error.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::updater {

class Updater;

// The record of a hand-off in the environment data directory, read by the
// next start.
inline constexpr std::string_view kHandoffRecordFile = "update-handoff.json";

// A silent attempt needs the user away this long.
inline constexpr std::chrono::seconds kSilentInstallIdle{600};
// The longest the core's shutdown may hold up a hand-off.
inline constexpr std::chrono::seconds kCoreShutdownTimeout{3};

// One install attempt, built before its kind-specific steps.
struct HandoffContext {
  // The updater, with the executable, the core, the host, the launcher and
  // the clock of the attempt.
  std::shared_ptr<Updater> updater;
  // The process's arguments through restart_arguments with `silent`.
  std::vector<std::string> restart_arguments;
  std::string from;  // the running version
  std::string to;    // the version being installed
  bool silent = false;
};

// The path of the hand-off record.
[[nodiscard]] std::filesystem::path handoff_record_path(const core::root::CoreRoot& core);

// Writes the record {version 1, from, to, `kind`, at = now} as indented JSON
// through its "json.tmp" sibling; its folder is created first ("failed to
// create {folder}"); a failed write is "failed to write {path}".
[[nodiscard]] Result<void> write_handoff_record(const HandoffContext& context,
                                                std::string_view kind);

// Removes the record; any failure, a missing file included, is only the
// WARN line "remove {path} failed: {error}".
void handoff_remove_file_logged(const core::root::CoreRoot& core);

// Stops the update service, asks the application to stop its input and
// shuts the core down within kCoreShutdownTimeout on the updater's clock; a
// failed or late shutdown is only a WARN line. Never fails.
asio::awaitable<void> handoff_stop_input_and_core(const HandoffContext& context);

// Installs the selected release of text `version` whose package is
// downloaded: "no update is ready" when another or none is selected,
// "update is not downloaded" without its package. A failure from the
// install-kind check on makes `version` the failed version, clears its
// silent mark and publishes the status. The caller holds the install lock.
asio::awaitable<Result<void>> install_downloaded_update(std::shared_ptr<Updater> updater,
                                                        std::string version, bool silent);

// The update window's install: install_downloaded_update under the install
// lock, silent off.
asio::awaitable<Result<void>> install_update(std::shared_ptr<Updater> updater, std::string version);

// The minute task of the update service: for the release that waits
// downloaded and cleared for silent installation, under the install lock,
// when it is still that release: an unwritable program directory clears the
// silent mark, publishes and prompts instead; otherwise, once the user has
// been idle for kSilentInstallIdle, installs it silently. A failure is the
// WARN line "silent update install failed: {error}".
asio::awaitable<void> install_update_silently(std::shared_ptr<Updater> updater);

}  // namespace sv::updater
