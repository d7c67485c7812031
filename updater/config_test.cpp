/*
 * Checks where the updater's configuration comes from: the built-in values of a test build, a JSON
 * file read directly, and the choice load_updater_config makes from two environment variables. The
 * last test branches on SV_UPDATER_TEST_CONFIG_FILE, so it holds in builds with and without the
 * file road.
 */
#include "updater/config.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/captured_log.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace sv::updater {
namespace {

TEST(UpdaterConfig, TheTestBuildCarriesNoAddressOrKey) {
  EXPECT_EQ(built_in_updater_config(), UpdaterConfig{});
}

TEST(UpdaterConfig, ReadsATestConfiguration) {
  sv::testing::TempDir dir;
  sv::testing::write_file(dir / "updater.json", R"({
    "updateEndpoints": ["https://127.0.0.1:4443/latest.json"],
    "apiBase": "https://127.0.0.1:4443",
    "downloadBase": "https://127.0.0.1:4444",
    "trustedKey": "  a2V5\n",
    "caFile": "/tmp/cert.pem",
    "allowLoopbackHttp": true,
    "stallWindowSeconds": 2,
    "unknown": 1
  })");
  const auto config = read_updater_config_file(dir / "updater.json");
  ASSERT_TRUE(config) << config.error().full();
  EXPECT_EQ(config->update_endpoints,
            std::vector<std::string>{"https://127.0.0.1:4443/latest.json"});
  EXPECT_EQ(config->api_base, "https://127.0.0.1:4443");
  EXPECT_EQ(config->download_base, "https://127.0.0.1:4444");
  // In the raw string the \n is a JSON escape. The parser turns it into a real newline, and the
  // trim then removes it along with the two leading spaces.
  EXPECT_EQ(config->trusted_key, "a2V5");
  EXPECT_EQ(config->ca_file, "/tmp/cert.pem");
  EXPECT_TRUE(config->allow_loopback_http);
  EXPECT_EQ(config->stall_window_seconds, 2U);
  // "linkHosts" is absent from the file and stays empty, while the member "unknown" does not make
  // the read fail.
  EXPECT_TRUE(config->link_hosts.empty());

  sv::testing::write_file(dir / "bad.json", R"({"caFile": 5})");
  // A number where a string belongs is an error, not a field left empty.
  EXPECT_FALSE(read_updater_config_file(dir / "bad.json"));
  EXPECT_FALSE(read_updater_config_file(dir / "missing.json"));
}

TEST(UpdaterConfig, ASelfTestRunOfADevelopmentBuildTakesTheNamedFile) {
  sv::testing::TempDir dir;
  sv::testing::write_file(dir / "updater.json", R"({"apiBase": "https://127.0.0.1:1"})");
  const std::string file = (dir / "updater.json").string();
  sv::testing::ScopedEnv named("SV_UPDATER_TEST_CONFIG", file.c_str());
  sv::testing::CapturedLog log;
  {
    sv::testing::ScopedEnv off("SKELVORAN_SELFTEST", "0");
    EXPECT_EQ(load_updater_config(), built_in_updater_config());
  }
  EXPECT_TRUE(log.lines().empty());

  sv::testing::ScopedEnv on("SKELVORAN_SELFTEST", "1");
#ifndef SV_UPDATER_TEST_CONFIG_FILE
  // A release build has no such path.
  EXPECT_EQ(load_updater_config(), built_in_updater_config());
  EXPECT_TRUE(log.lines().empty());
#else
  EXPECT_EQ(load_updater_config().api_base, "https://127.0.0.1:1");
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{
                "WARN skelvoran_updater the updater uses the test configuration of " + file});

  log.clear();
  sv::testing::write_file(dir / "updater.json", "{");
  // The lone "{" is broken JSON, so the result is the built-in set.
  EXPECT_EQ(load_updater_config(), built_in_updater_config());
  ASSERT_EQ(log.warnings().size(), 1U);
  // Searching with rfind from position 0 can match only at the start, so the parser's own wording
  // after the colon stays open.
  EXPECT_EQ(log.warnings()[0].rfind("ignoring the updater test configuration " + file + ": ", 0),
            0U);
#endif
}

}  // namespace
}  // namespace sv::updater
