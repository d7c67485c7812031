#pragma once

// What the updater reaches and trusts: fixed when the program is built (CMake
// cache values, all empty by default, so no test build carries a production
// address), and in a self-test run of a development build optionally taken
// from a file instead.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace sv::updater {

struct UpdaterConfig {
  // Update manifest addresses, in the order to try them.
  std::vector<std::string> update_endpoints;
  // Base address of the API host (announcements, catalogue, feedback, usage).
  std::string api_base;
  // Base address of the download host, which also serves the announcement
  // snapshot; empty: announcements have no fallback source.
  std::string download_base;
  // The release page of a version is this text followed by the version.
  std::string release_page_base;
  // Hosts that announcement links may point to.
  std::vector<std::string> link_hosts;
  // The minisign public key of update packages, as standard Base64 of the
  // key file's text, trimmed of surrounding white space.
  std::string trusted_key;
  // A PEM file of the certificate authorities to trust; empty: the system's.
  std::string ca_file;
  // Plain http to a loopback address literal. Only a test configuration
  // sets it.
  bool allow_loopback_http = false;
  // How long the update client lets a download run below its least rate
  // before it gives it up as stalled; none: kStallWindow (updater/http.h).
  // Only a test
  // configuration sets it.
  std::optional<std::uint32_t> stall_window_seconds;

  friend bool operator==(const UpdaterConfig&, const UpdaterConfig&) = default;
};

// The values the program was built with.
[[nodiscard]] UpdaterConfig built_in_updater_config();

// Reads a test configuration: a JSON object with the members "updateEndpoints",
// "apiBase", "downloadBase", "releasePageBase", "linkHosts", "trustedKey", "caFile",
// "allowLoopbackHttp" and "stallWindowSeconds"; absent members are empty.
[[nodiscard]] Result<UpdaterConfig> read_updater_config_file(const std::filesystem::path& file);

// The configuration of this process: the built-in one, except in a
// development build run with SKELVORAN_SELFTEST=1, where the file named by
// SV_UPDATER_TEST_CONFIG replaces it (with a warning; a file that cannot be
// read leaves the built-in values, with a warning too). A release build never
// reads such a file.
[[nodiscard]] UpdaterConfig load_updater_config();

}  // namespace sv::updater
