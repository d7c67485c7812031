// The update check against the scripted server of testing/https_server.py,
// on a running test core whose settings take the stamp.

#include "updater/check.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "testing/captured_log.h"
#include "testing/eventually.h"
#include "updater/minisign_test_support.h"
#include "updater/service.h"
#include "updater/updater_test_support.h"

namespace sv::updater {
namespace {

using nlohmann::json;
using sv::testing::HttpsServer;
using test_support::kInstallerKey;
using test_support::manifest_of;
using test_support::release_routes;
using test_support::TestUi;
using test_support::UpdaterSetup;

// The manifest of 2.1.0 for an installed copy, padded with notes to `size`
// bytes when given.
std::string release_manifest(std::optional<std::size_t> size = std::nullopt) {
  json manifest = manifest_of("2.1.0", {{kInstallerKey, "https://dl.test/setup-2.1.0.exe"}});
  if (!size) return manifest.dump();
  // The empty field goes in before measuring, so its name, quotes and comma are already counted in
  // `bare`. Each 'n' then adds exactly one byte, as it needs no JSON escape.
  manifest["notes"] = "";
  const std::size_t bare = manifest.dump().size();
  // `size` must be at least `bare`; a smaller one would wrap round in the unsigned subtraction and
  // ask for a huge string.
  manifest["notes"] = std::string(*size - bare, 'n');
  return manifest.dump();
}

// A check's outcome as one text: "update {version}", "no update" or the
// error's full text.
std::string outcome_of(const Result<UpdateStatus>& checked) {
  if (!checked) return checked.error().full();
  // A release that is selected but published without details would read as "no update" here, so
  // this suits statuses answered by a check, not those sent to the window.
  return checked->details ? "update " + checked->details->version : "no update";
}

// The updater's own lines, as CapturedLog::lines gives them.
std::vector<std::string> updater_lines(const sv::testing::CapturedLog& log) {
  std::vector<std::string> lines;
  for (std::string& line : log.lines()) {
    // Matches the plain target and its sub-targets such as skelvoran_updater::channel, and leaves
    // out what other parts of the core log during the check.
    if (line.find(" skelvoran_updater") != std::string::npos) lines.push_back(std::move(line));
  }
  return lines;
}

std::size_t requests_of(const HttpsServer& server) {
  std::size_t count = 0;
  // Log entries without a "method" are not requests and are skipped. The log grows over the
  // server's life, so tests that reuse a server compare counts before and after.
  for (const json& entry : server.log()) count += entry.contains("method") ? 1 : 0;
  return count;
}

// Runs the coroutines to completion on the test core, so the tests can read as straight-line code.
// Status and progress messages reach the window's loop separately, which is why a test calls
// settle before it looks at what the TestUi received.
class UpdateCheck : public test_support::UpdaterCore {
 protected:
  Result<UpdateStatus> check(const std::shared_ptr<Updater>& updater, bool automatic) {
    return run(check_for_updates(updater, automatic));
  }

  // Waits until the loop has taken every message posted so far: an idle
  // question is answered after them.
  void settle(const std::shared_ptr<Updater>& updater) {
    // The updater is a parameter and not a capture: parameters are copied into the coroutine
    // frame, while captures live in the lambda object, which a coroutine does not keep alive.
    auto ask = [](std::shared_ptr<Updater> held) -> asio::awaitable<Result<IdleTime>> {
      co_return co_await held->ui.ui_idle_time();
    };
    (void)run(ask(updater));
  }

  std::string stamp_now() const {
    // Equals the stamp of the last check as long as the clock has not been advanced since.
    return core::time::format_rfc3339(clock_->utc_now(), core::time::UtcSuffix::PlusZero);
  }
};

TEST_F(UpdateCheck, TriesTheEndpointsInOrder) {
  // Each route stands for one kind of answer. "/missing.json" is left out on purpose, so that
  // asking for it gives the 404. "/stall" announces 1000 bytes, sends one and then hangs, which
  // forces the time-out while the body is being read and not while connecting. "/exact.json" and
  // "/over.json" differ by a single byte, 1048576 against 1048577, to pin the limit as inclusive.
  HttpsServer server(json{
      {"/latest.json", {{"pieces", {release_manifest()}}}},
      {"/old.json",
       {{"pieces", {manifest_of("2.0.9", {{kInstallerKey, "https://dl.test/a"}}).dump()}}}},
      {"/none", {{"status", 204}}},
      {"/error", {{"status", 500}, {"pieces", {"oops"}}}},
      {"/broken", {{"pieces", {"not a manifest"}}}},
      {"/stall", {{"length", 1000}, {"pieces", {"{"}}, {"stall", true}}},
      {"/exact.json", {{"pieces", {release_manifest(kManifestBodyLimit)}}}},
      {"/over.json", {{"pieces", {release_manifest(kManifestBodyLimit + 1)}}}},
  });
  // Addresses outside the scripted server that refuse the connection. Their case expects zero
  // requests because the server never hears of them.
  const std::string unreachable_a = "https://127.0.0.1:1/latest.json";
  const std::string unreachable_b = "https://127.0.0.1:2/latest.json";

  // One row gives the endpoints in order and what must be seen from outside: the outcome, the log
  // lines and the number of requests. The request count proves that an endpoint after a final
  // verdict was not asked, which the outcome alone would not show.
  struct Case {
    const char* what;
    std::vector<std::string> endpoints;  // paths on the server, or whole addresses
    std::string outcome;                 // the start of outcome_of's text
    // The starts of the updater's log lines; {0} and {1} stand for the
    // endpoints' addresses.
    std::vector<std::string> lines;
    std::size_t requests;
    std::chrono::milliseconds timeout = kManifestRequestTimeout;
  };
  const std::string channel = "skelvoran_updater::channel";
  // Rows that end in "no update" get there by different ways: a 204, a manifest with nothing
  // newer, and a 404 that outweighs the time-out before it. The last row has a good first
  // endpoint, yet expects no request and no log line, because all addresses are parsed before the
  // first one is asked.
  const Case cases[] = {
      {"404, then a manifest",
       {"/missing.json", "/latest.json"},
       "update 2.1.0",
       {"INFO " + channel + " update manifest {0} does not exist"},
       2},
      {"204 stops", {"/none", "/latest.json"}, "no update", {}, 1},
      {"a manifest that is not newer stops", {"/old.json", "/latest.json"}, "no update", {}, 1},
      {"a time-out, then 404",
       {"/stall", "/missing.json"},
       "no update",
       {"WARN " + channel +
            " update manifest {0} unusable: failed to read response: Timeout was reached",
        "INFO " + channel + " update manifest {1} does not exist",
        "INFO " + channel + " no 2.x release has been published yet"},
       2,
       std::chrono::milliseconds(2000)},
      {"500 and 500",
       {"/error", "/error"},
       "failed to check for updates: endpoint answered 500 Internal Server Error",
       {"WARN " + channel +
            " update manifest {0} unusable: endpoint answered 500 Internal Server Error",
        "WARN " + channel +
            " update manifest {1} unusable: endpoint answered 500 Internal Server Error"},
       2},
      {"500, then a manifest",
       {"/error", "/latest.json"},
       "update 2.1.0",
       {"WARN " + channel +
        " update manifest {0} unusable: endpoint answered 500 Internal Server Error"},
       2},
      {"a body that is no manifest",
       {"/broken"},
       "failed to check for updates: invalid update manifest: ",
       {"WARN " + channel + " update manifest {0} unusable: invalid update manifest: "},
       1},
      {"both unreachable",
       {unreachable_a, unreachable_b},
       "failed to check for updates: request failed: ",
       {"WARN " + channel + " update manifest {0} unusable: request failed: ",
        "WARN " + channel + " update manifest {1} unusable: request failed: "},
       0},
      {"a body of exactly the limit", {"/exact.json"}, "update 2.1.0", {}, 1},
      {"a body one byte over the limit",
       {"/over.json"},
       "failed to check for updates: response is larger than 1048576 bytes",
       {"WARN " + channel + " update manifest {0} unusable: response is larger than 1048576 bytes"},
       1},
      {"an endpoint that does not parse",
       {"/latest.json", "not a url"},
       "invalid update endpoint: ",
       {},
       0},
  };

  // Lives outside the loop because all cases share the core's settings. A failed case must leave
  // the previous stamp: "500 and 500" expects the one made by the time-out case before it,
  // although the clock has moved on.
  std::optional<std::string> stamped;
  for (const Case& c : cases) {
    UpdaterSetup setup;
    for (const std::string& endpoint : c.endpoints) {
      // A leading slash marks a path on the server; anything else, such as "not a url", is passed
      // through untouched.
      setup.endpoints.push_back(endpoint.starts_with("/") ? server.url(endpoint) : endpoint);
    }
    TestUi ui(runtime());
    setup.manifest_timeout = c.timeout;
    auto updater = make_updater(server, setup, ui);
    // Without this step a stamp wrongly written by a failed check would equal the previous one and
    // go unnoticed.
    clock_->advance(std::chrono::seconds(1));
    const std::size_t before = requests_of(server);
    // Capture begins after the updater is made, so lines from its construction cannot upset the
    // count.
    sv::testing::CapturedLog log(core::log::Level::Info);

    const auto checked = check(updater, false);
    const std::string outcome = outcome_of(checked);
    // rfind with position 0 tests for a prefix. The tail of some errors comes from the JSON parser
    // or the network library, and the table leaves it out.
    EXPECT_EQ(outcome.rfind(c.outcome, 0), 0U) << c.what << ": " << outcome;
    const std::vector<std::string> lines = updater_lines(log);
    // An ASSERT, because the loop below indexes c.lines by the positions of `lines`; with unequal
    // sizes it could read past the end.
    ASSERT_EQ(lines.size(), c.lines.size()) << c.what << ": " << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The pattern is known at run time alone, hence fmt::runtime. A row with one endpoint passes
      // an empty second argument, which its patterns do not use.
      const std::string expected =
          fmt::format(fmt::runtime(c.lines[i]), setup.endpoints.at(0),
                      setup.endpoints.size() > 1 ? setup.endpoints[1] : "");
      EXPECT_EQ(lines[i].rfind(expected, 0), 0U) << c.what << ": " << lines[i];
    }
    EXPECT_EQ(requests_of(server) - before, c.requests) << c.what;

    // Only a verdict is stamped and published.
    settle(updater);
    // Evaluated before the clock moves again, so it is the time of this very check.
    if (checked) stamped = stamp_now();
    EXPECT_EQ(update_settings().last_checked_at, stamped) << c.what;
    EXPECT_EQ(ui.statuses().size(), checked ? 1U : 0U) << c.what;
  }
}

TEST_F(UpdateCheck, StampsTheCheckInUtcWithAnOffset) {
  HttpsServer server(json{{"/latest.json", {{"pieces", {release_manifest()}}}}});
  TestUi ui(runtime());
  auto updater = make_updater(server, {.endpoints = {server.url("/latest.json")}}, ui);
  // The odd amount shows that milliseconds survive: 8250 ms after the clock's start at 10:00:00
  // gives 10:00:08.250. The suffix is a numeric offset and not "Z".
  clock_->advance(std::chrono::milliseconds(8'250));
  ASSERT_TRUE(check(updater, false));
  EXPECT_EQ(update_settings().last_checked_at, "2026-03-01T10:00:08.250+00:00");
}

TEST_F(UpdateCheck, OnlyAnAutomaticCheckClearsAReleaseForASilentInstallation) {
  HttpsServer server(json{{"/latest.json", {{"pieces", {release_manifest()}}}}});
  // Reads the flag under the mutex that guards the state, as decide_silent_install writes it under
  // the same one.
  const auto silent_ready = [](const Updater& updater) {
    std::lock_guard lock(updater.state_mutex);
    return updater.state.silent_ready;
  };
  struct Case {
    const char* what;
    std::optional<std::string> failed_install_version;
    std::optional<std::filesystem::path> executable;
    bool silent;
  };
  // The flag needs both conditions, so each failing row breaks one of them. "2.0.10" differs from
  // the selected 2.1.0 and therefore does not block it. The last row names a program in a folder
  // "gone" that this test does not create, so the write probe cannot succeed.
  const Case cases[] = {
      {"a writable program folder", std::nullopt, std::nullopt, true},
      {"another version failed", "2.0.10", std::nullopt, true},
      {"this version failed", "2.1.0", std::nullopt, false},
      {"a folder that takes no file", std::nullopt, temp_ / "gone" / "Skelvoran.exe", false},
  };
  for (const Case& c : cases) {
    TestUi ui(runtime());
    auto updater = make_updater(server,
                                {.endpoints = {server.url("/latest.json")},
                                 .executable = c.executable,
                                 .failed_install_version = c.failed_install_version},
                                ui);
    // A manual check comes first to show that selecting a release does not set the flag by itself,
    // even where all conditions hold.
    ASSERT_TRUE(check(updater, false)) << c.what;
    EXPECT_FALSE(silent_ready(*updater)) << c.what;
    const auto checked = check(updater, true);
    ASSERT_TRUE(checked) << c.what;
    EXPECT_EQ(silent_ready(*updater), c.silent) << c.what;
    // The answered snapshot still has its details in the silent case; the published status checked
    // below does not.
    ASSERT_TRUE(checked->details) << c.what;

    // A manual check of the same release leaves the flag as it is.
    ASSERT_TRUE(check(updater, false)) << c.what;
    EXPECT_EQ(silent_ready(*updater), c.silent) << c.what;

    // What is about to install itself is published without details.
    settle(updater);
    // Three checks in this case, manual, automatic and manual, each publish once. The last is the
    // one inspected, so the omission of details has to outlast a later manual check.
    const std::vector<UpdateStatus> published = ui.statuses();
    ASSERT_EQ(published.size(), 3U) << c.what;
    EXPECT_EQ(published.back().details.has_value(), !c.silent) << c.what;
  }
}

TEST_F(UpdateCheck, AnUnmanagedBuildTellsOfAReleaseOnlyWithANotifyKey) {
  // The manifest offers two platforms, so the download address shows which key was used: the
  // archive for the notify key, the installer for an installed copy.
  HttpsServer server(json{
      {"/latest.json",
       {{"pieces",
         {manifest_of("2.1.0", {{kInstallerKey, "https://dl.test/setup.exe"},
                                {"linux-x86_64", "https://dl.test/skelvoran-2.1.0.tar.gz"}})
              .dump()}}}},
  });
  // Linux: one request, the release's details, and no asking to install.
  TestUi linux_ui(runtime());
  auto on_linux = make_updater(server,
                               {.kind = InstallKind::unmanaged(),
                                .endpoints = {server.url("/latest.json")},
                                .notify_key = "linux-x86_64"},
                               linux_ui);
  const auto told = check(on_linux, true);
  ASSERT_TRUE(told) << told.error().full();
  EXPECT_EQ(requests_of(server), 1U);
  ASSERT_TRUE(told->details);
  EXPECT_EQ(told->details->version, "2.1.0");
  EXPECT_EQ(told->details->download_url, "https://dl.test/skelvoran-2.1.0.tar.gz");
  // The window may tell of the release, but must not offer to install it.
  EXPECT_FALSE(told->prompt_allowed);
  settle(on_linux);
  ASSERT_EQ(linux_ui.statuses().size(), 1U);
  EXPECT_TRUE(linux_ui.statuses()[0].details);

  // Windows: nothing is asked, and the check is still stamped and published.
  TestUi windows_ui(runtime());
  auto on_windows = make_updater(
      server, {.kind = InstallKind::unmanaged(), .endpoints = {server.url("/latest.json")}},
      windows_ui);
  // Moves the clock away from the first updater's stamp, so that the comparison below can be met
  // by a new stamp alone.
  clock_->advance(std::chrono::seconds(5));
  const auto quiet = check(on_windows, true);
  ASSERT_TRUE(quiet) << quiet.error().full();
  // Still the one request made by the first updater; the second has an endpoint configured but
  // does not ask it.
  EXPECT_EQ(requests_of(server), 1U);
  EXPECT_FALSE(quiet->details);
  EXPECT_EQ(update_settings().last_checked_at, stamp_now());
  settle(on_windows);
  EXPECT_EQ(windows_ui.statuses().size(), 1U);
}

TEST_F(UpdateCheck, ABuildWithoutEndpointsSaysSoOnceAndAManualCheckFails) {
  HttpsServer server;
  TestUi ui(runtime());
  auto updater = make_updater(server, {}, ui);
  sv::testing::CapturedLog log(core::log::Level::Info);
  // Two checks on the same updater, because the flag that silences the second line belongs to the
  // updater.
  ASSERT_TRUE(check(updater, true));
  ASSERT_TRUE(check(updater, true));
  EXPECT_EQ(
      updater_lines(log),
      std::vector<std::string>{
          "INFO skelvoran_updater this build has no update endpoint; updates are not checked"});
  // The automatic check returns before the stamp, so the setting stays unset and does not suggest
  // that a check took place.
  EXPECT_EQ(update_settings().last_checked_at, std::nullopt);

  // A manual check does not take the early return. It walks the empty list, finds neither a
  // verdict nor an error, and fails with the fixed cause.
  const auto manual = check(updater, false);
  ASSERT_FALSE(manual);
  EXPECT_EQ(manual.error().full(), "failed to check for updates: no update endpoint");
  // The update window tells it from a failure to reach a server.
  EXPECT_TRUE(check_found_no_endpoint(manual.error()));
  EXPECT_TRUE(server.log().empty());
}

// Adds a release signed with a key pair made for the test. The updater trusts the public half, so
// the real verification runs on the downloaded bytes.
class ReleaseDownloadOfUpdater : public UpdateCheck {
 protected:
  // A selected 2.1.0 whose installer the server has, signed with `keys_`.
  std::shared_ptr<Updater> selected(const HttpsServer& server, TestUi& ui) {
    auto updater = make_updater(
        server, {.endpoints = {server.url("/latest.json")}, .public_key = keys_.public_key()}, ui);
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(check(updater, false));
    return updater;
  }

  std::vector<std::filesystem::path> update_directories() const {
    std::vector<std::filesystem::path> found;
    // Lists the direct children of the temporary directory and does not filter them, so a leftover
    // of another kind would also show up in the tests below.
    for (const auto& entry : std::filesystem::directory_iterator(temp_dir())) {
      found.push_back(entry.path());
    }
    return found;
  }

  const test_support::MinisignKeys keys_;
  // 2 + 5000 = 5002 bytes, the number the progress test expects at the end.
  const std::string package_ = "MZ" + std::string(5000, 'x');
};

TEST_F(ReleaseDownloadOfUpdater, KeepsTheVerifiedPackageWithTheSelectedRelease) {
  const std::string signature = keys_.sign_release(package_, "2.1.0", kInstallerKey);
  HttpsServer server;
  // Set after construction because the routes are built from the server itself. The package is cut
  // into 3000 and 2002 bytes, so the download has to join several pieces.
  server.set_routes(release_routes(
      server, "2.1.0", signature, {{"pieces", {package_.substr(0, 3000), package_.substr(3000)}}}));
  TestUi ui(runtime());
  auto updater = selected(server, ui);
  // Starts after the check that selected the release, which leaves the download's line as the sole
  // one expected.
  sv::testing::CapturedLog log(core::log::Level::Info);

  // Reports go through the window's message loop, as in real use, so the test has to settle before
  // it reads them.
  UpdateProgressCallback progress = [updater](const UpdateProgress& reported) {
    updater->ui.send_download_progress(reported);
  };
  const auto details = run(download_and_verify_update(updater, "2.1.0", progress));
  ASSERT_TRUE(details) << details.error().full();
  EXPECT_TRUE(details->downloaded);
  // The answer could be right while the shared state is not, so the stored selection is looked at
  // as well.
  EXPECT_TRUE(update_status_snapshot(*updater).details->downloaded);

  const std::vector<std::filesystem::path> directories = update_directories();
  ASSERT_EQ(directories.size(), 1U);
  const std::filesystem::path package = directories[0] / "Skelvoran-2.1.0-installer.exe";
  EXPECT_EQ(sv::testing::read_file(package), package_);
  EXPECT_EQ(updater_lines(log), std::vector<std::string>{"INFO skelvoran_updater update 2.1.0 "
                                                         "downloaded to " +
                                                         package.string()});
  settle(updater);
  ASSERT_FALSE(ui.progress().empty());
  // The number of reports depends on how the bytes arrive, so just the last is fixed: 5002 bytes
  // and a fraction of 1.0.
  EXPECT_EQ(ui.progress().back(), (DownloadProgress{5002, 1.0, 5002}));

  // Found again, the same release keeps it.
  ASSERT_TRUE(check(updater, false));
  // The second check sets the same version again, which must not throw away the package already on
  // disk.
  EXPECT_TRUE(update_status_snapshot(*updater).details->downloaded);
}

TEST_F(ReleaseDownloadOfUpdater, AReleaseReplacedMeanwhileLeavesNoPackage) {
  const std::string signature = keys_.sign_release(package_, "2.1.0", kInstallerKey);
  HttpsServer server;
  server.set_routes(release_routes(server, "2.1.0", signature, {{"pieces", {package_}}}));
  TestUi ui(runtime());
  auto updater = selected(server, ui);

  // The selection is 2.1.0, so asking for 2.0.10 fails at the lookup, before a download could
  // create a directory.
  EXPECT_EQ(run(download_and_verify_update(updater, "2.0.10", {})).error().full(),
            "the selected update is no longer current");
  EXPECT_TRUE(update_directories().empty());

  // A check selects another release while the package downloads.
  SelectedRelease newer = *selected_release_for(*updater, "2.1.0");
  newer.version = *core::text::parse_semver("2.1.1");
  // Called from inside the download, this replaces the selection after the first lookup passed and
  // before the package is stored, without needing a second thread or exact timing.
  UpdateProgressCallback replace = [updater, newer](const UpdateProgress&) {
    set_update_state(*updater, newer);
  };
  // The download itself succeeds, as it works on its own copy of 2.1.0; the refusal comes when the
  // package is to be stored. The same message as above shows that both lookups fail alike.
  EXPECT_EQ(run(download_and_verify_update(updater, "2.1.0", replace)).error().full(),
            "the selected update is no longer current");
  // Here a directory did exist, so this proves the removal, which is awaited before the error is
  // answered.
  EXPECT_TRUE(update_directories().empty());
  EXPECT_EQ(update_status_snapshot(*updater).details->version, "2.1.1");
  // The package of 2.1.0 must not be credited to the release that took its place.
  EXPECT_FALSE(update_status_snapshot(*updater).details->downloaded);
}

}  // namespace
}  // namespace sv::updater
