#pragma once

// The update service: one long-running task on the core runtime. At its
// start it removes the update directories that earlier runs left behind;
// 8 seconds later, and then at every hourly tick, it checks the channel
// (automatically), at most once in six hours after a check that completed;
// a tick without a check still starts the day's usage report.
// A release cleared for silent installation is downloaded in the
// background and, while it waits downloaded, offered to the silent
// installation every minute; any other is offered to the user once per
// version. A portable copy starts the clean-up of what its last update left
// beside the executable.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "core/time/rfc3339.h"
#include "updater/state.h"

namespace sv::updater {

class Updater;
struct ServiceStop;

// The service task; it ends once `stop` is raised.
asio::awaitable<void> run_update_service(std::shared_ptr<Updater> updater,
                                         std::shared_ptr<ServiceStop> stop);

// Starts the service on the core runtime and keeps its stop signal in the
// updater; nothing when one is running already.
void spawn_update_service(const std::shared_ptr<Updater>& updater);

// Takes the running service's stop signal out of the updater and stops the
// task at its next wait (after the step it is in); nothing when none runs.
void updater_stop_service(Updater& updater);

// The prompt after an automatic check: for a status with a release whose
// version is not the settings' `promptedVersion`, records that version
// (a failure is only the WARN line "persist prompted update version failed:
// {error}") and hands the status to the application's prompt.
asio::awaitable<void> prompt_for_update(std::shared_ptr<Updater> updater, UpdateStatus status);

// The version text of the selected release while it is cleared for silent
// installation and its package is downloaded; otherwise none.
[[nodiscard]] std::optional<std::string> downloaded_update_version(const Updater& updater);

// Removes every directory of `folder` whose name starts with "Skelvoran-"
// and contains "-updater-" (update and extension downloads), that belongs
// to this user, is no link and was last modified more than 24 hours before
// `now`; whatever cannot be read or removed is passed over. Logs INFO
// "removed {count} stale update director(ies)" when any went, and answers
// their count.
std::size_t remove_stale_update_directories(const std::filesystem::path& folder,
                                            core::time::UtcTime now);

}  // namespace sv::updater
