#pragma once

// Downloading an update package: the body streamed to a file with a hard
// size limit, and the whole road of one selected release into a private
// update directory: download, read back, signature, package check. Nothing
// downloaded is run or opened as an archive before its signature verified.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "updater/http.h"
#include "updater/manifest.h"
#include "updater/target.h"

namespace sv::updater {

// The largest update package accepted: 200 MiB.
inline constexpr std::uint64_t kUpdatePackageLimit = 209'715'200;

// Where a download stands, after every piece written.
struct UpdateProgress {
  std::optional<std::uint64_t> total;  // the length the server announced
  std::optional<double> fraction;      // min(1, done / total) for a total above 0
  std::uint64_t done = 0;              // bytes written so far

  friend bool operator==(const UpdateProgress&, const UpdateProgress&) = default;
};
// The update window's name for the same record.
using DownloadProgress = UpdateProgress;

using UpdateProgressCallback = std::function<void(const UpdateProgress&)>;

// Streams the body of a GET for `url` into `file` (created or truncated) and
// answers the bytes written. In this order: a request that fails is "failed
// to download update" over the cause; a status outside 200 to 299 "download
// answered {status} {reason}"; an announced length above `limit` "update
// package is larger than {limit} bytes" before the file exists; then each
// piece is added to the running total before it is written, so the piece
// that would pass the limit fails the same way unwritten; a body that breaks
// off is "failed to download update"; the file is flushed to disk at the end,
// and a total that differs from the announced length is "download ended
// early: {done} of {total} bytes". A failure leaves the partial file for the
// caller to remove. `progress` (may be empty) hears of every piece written.
asio::awaitable<Result<std::uint64_t>> download_to_file(const HttpClient& client, std::string url,
                                                        std::filesystem::path file,
                                                        std::uint64_t limit,
                                                        UpdateProgressCallback progress);

// A downloaded and verified release package, handed over to the
// installation; the installation checks the file against it again.
struct DownloadedUpdate {
  std::filesystem::path directory;         // the update directory
  std::filesystem::path package;           // the package file in it
  std::string signature;                   // the release's signature text
  std::string public_key;                  // the trusted key it verified with
  std::array<unsigned char, 32> sha256{};  // of the package file's content
};
// The update status's name for the same record.
using VerifiedDownload = DownloadedUpdate;

struct ReleaseDownload {
  // Where the update directory is made; none: the system's temporary folder.
  std::optional<std::filesystem::path> temporary_dir;
  std::uint64_t limit = kUpdatePackageLimit;
  UpdateProgressCallback progress;
};

// The package of `release` for a copy of kind `kind`, verified with the
// trusted key `public_key`: a fresh private update directory
// "Skelvoran-{version}-updater-" + six random letters and digits in the
// temporary folder ("failed to create the update directory" over the cause),
// the download into "Skelvoran-{version}.download" in it, that file read
// back whole, the signature checked (bound to the release's version and
// platform key, verify_update_signature), the package checked and written
// under its final name, the download file removed. Any failure removes the
// update directory with all it holds; on success it holds the package file
// alone.
asio::awaitable<Result<DownloadedUpdate>> download_release_package(const HttpClient& client,
                                                                   const SelectedRelease& release,
                                                                   const InstallKind& kind,
                                                                   std::string public_key,
                                                                   ReleaseDownload options = {});

}  // namespace sv::updater
