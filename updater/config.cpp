/*
 * Settles the updater's settings for the process from one of two sources: the values compiled in,
 * or, where SV_UPDATER_TEST_CONFIG_FILE is defined, a JSON file named in the environment. The
 * Record specialisation ties JSON member names to struct fields, and read_updater_config_file
 * parses through it. The sources are not merged: a file that reads well replaces the built-in set
 * whole, and one that fails leaves it whole. Both roads trim the trusted key.
 */
#include "updater/config.h"

#include <cstdlib>
#include <string_view>

#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"
#include "core/json/record.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/text/utf8.h"

namespace sv::core::json {
template <>
struct Record<updater::UpdaterConfig> {
  using R = updater::UpdaterConfig;
  static constexpr std::string_view name = "UpdaterConfig";
  static constexpr auto fields =
      std::tuple{field("updateEndpoints", "update_endpoints", &R::update_endpoints),
                 field("apiBase", "api_base", &R::api_base),
                 field("downloadBase", "download_base", &R::download_base),
                 field("releasePageBase", "release_page_base", &R::release_page_base),
                 field("linkHosts", "link_hosts", &R::link_hosts),
                 field("trustedKey", "trusted_key", &R::trusted_key),
                 field("caFile", "ca_file", &R::ca_file),
                 field("allowLoopbackHttp", "allow_loopback_http", &R::allow_loopback_http),
                 field("stallWindowSeconds", "stall_window_seconds", &R::stall_window_seconds)};
};
}  // namespace sv::core::json

namespace sv::updater {
namespace {

// Far above any real configuration.
constexpr std::uint64_t kMaxConfigFileBytes = 64 * 1024;

}  // namespace

// Defined in the file that CMake writes from config_values.cpp.in.
UpdaterConfig built_in_config_values();

UpdaterConfig built_in_updater_config() {
  UpdaterConfig config = built_in_config_values();
  config.trusted_key = std::string(core::text::trim_unicode_whitespace(config.trusted_key));
  return config;
}

Result<UpdaterConfig> read_updater_config_file(const std::filesystem::path& file) {
  SV_TRY(const std::string text, core::fs::read_guarded_file(file, kMaxConfigFileBytes));
  SV_TRY(UpdaterConfig read, core::json::read_text<UpdaterConfig>(text));
  read.trusted_key = std::string(core::text::trim_unicode_whitespace(read.trusted_key));
  return read;
}

UpdaterConfig load_updater_config() {
#ifdef SV_UPDATER_TEST_CONFIG_FILE
  const char* selftest = std::getenv("SKELVORAN_SELFTEST");
  const char* file = std::getenv("SV_UPDATER_TEST_CONFIG");
  // Both variables have to be set, and SKELVORAN_SELFTEST has to be exactly "1": "0" or "true"
  // keeps the built-in values. The null test comes first because a string_view must not be built
  // from a null pointer.
  if (selftest != nullptr && std::string_view(selftest) == "1" && file != nullptr && *file != 0) {
    auto config = read_updater_config_file(file);
    if (config) {
      core::log::warn(core::log::target::kUpdater, "the updater uses the test configuration of {}",
                      file);
      return std::move(*config);
    }
    // Reached only when the read failed; control then falls through to the built-in values below.
    core::log::warn(core::log::target::kUpdater, "ignoring the updater test configuration {}: {}",
                    file, config.error().full());
  }
#endif
  return built_in_updater_config();
}

}  // namespace sv::updater
