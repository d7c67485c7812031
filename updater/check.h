#pragma once

// The update check, the same for the update window and the update service,
// and the download of the selected release that both of them start.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "updater/download.h"
#include "updater/state.h"

namespace sv::updater {

class Updater;

// The largest manifest body read: 1 MiB.
inline constexpr std::uint64_t kManifestBodyLimit = 1'048'576;
// The cause of a failed check in a build without update endpoints.
inline constexpr std::string_view kNoUpdateEndpoint = "no update endpoint";

// First starts the day's usage report (usage::spawn_usage_report) and an
// announcement check (announcement::announcement_endpoints), then
// fetches the channel manifest from the endpoints in their order, each
// request within the updater's manifest time-out (10 s):
//   - a request that fails, a status that is neither 2xx nor 404, and a body
//     that cannot be read (at most kManifestBodyLimit bytes) or parsed make
//     the endpoint unusable: WARN "update manifest {url} unusable: {error
//     with its causes}" under skelvoran_updater::channel, next endpoint;
//   - 404: INFO "update manifest {url} does not exist", next endpoint;
//   - 204: no update, and no further endpoint is asked;
//   - another 2xx: the release selected from the manifest, or none.
// When no endpoint gave a verdict, a 404 seen means no update (INFO "no 2.x
// release has been published yet"); otherwise the check fails with "failed
// to check for updates" over the last endpoint's error, or over "no update
// endpoint" for an empty list. A failed check changes nothing.
//
// The verdict goes through set_update_state; an automatic check then sets
// the selected release's silent flag: whether the program's directory can
// be written and the version is not the one whose installation failed. Then
// `lastCheckedAt` is stamped with the current UTC time (a failure is only
// the WARN line "persist update check timestamp failed: {error}"), the
// status published and its snapshot answered.
//
// An Unmanaged build without a notify key asks no endpoint and goes straight
// to the stamp. An automatic check of a build without endpoints ends at once
// with the status as it stands, saying so once at INFO "this build has no
// update endpoint; updates are not checked".
asio::awaitable<Result<UpdateStatus>> check_for_updates(std::shared_ptr<Updater> updater,
                                                        bool automatic);

// Whether a check failed because this build has no update endpoint: it
// checks nothing, and no network was asked.
[[nodiscard]] bool check_found_no_endpoint(const Error& error);

// Downloads and verifies the package of the selected release, whose version
// text must be `version` before and after the download (else "the selected
// update is no longer current", and the downloaded update directory is
// removed), keeps the verified download with it (INFO "update {version}
// downloaded to {package}") and answers its details. `progress` (may be
// empty) hears of every piece written.
asio::awaitable<Result<UpdateDetails>> download_and_verify_update(std::shared_ptr<Updater> updater,
                                                                  std::string version,
                                                                  UpdateProgressCallback progress);

}  // namespace sv::updater
