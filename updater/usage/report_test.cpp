// The daily usage report on a running test core in the production
// environment, posting to the scripted server on virtual time.

#include "updater/usage/report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/paths/app_paths.h"
#include "core/root/core_root.h"
#include "testing/captured_log.h"
#include "testing/eventually.h"
#include "updater/check.h"
#include "updater/service.h"
#include "updater/updater_test_support.h"
#include "updater/usage/state.h"

namespace sv::updater::usage {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using sv::testing::HttpsServer;
using test_support::TestUi;

// A lower-case, hyphenated version-4 identifier, the form a stored state may keep. Situations that
// expect the identifier to survive store this one, and the posted dailyId is compared with it.
constexpr const char* kKeptDailyId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Routes only the usage path. Tests pass another status to set_routes between two reports to turn
// a refusing server into an accepting one.
json usage_answer(int status) { return {{"/api/v2/usage", {{"status", status}}}}; }

// Content together with modification time, so that rewriting the file with the very same bytes
// still shows as a change.
struct FileStamp {
  std::string bytes;
  timespec modified{};
};

// Runs the updater core with production paths against the scripted HTTPS server. The constructor
// picks the paths and SetUp does the rest, so each test starts without a state file and with a
// server that accepts reports.
class UsageReport : public test_support::UpdaterCore {
 protected:
  UsageReport() {
    core::paths::HostLocations host;
    host.local_app_data = temp_.path();
    // The `true` asks for the production environment. The base fixture's own paths are those of
    // development, where no report is made, so they are replaced here, before SetUp runs.
    paths_ = *core::paths::resolve_app_paths("SkelvoranTest", true, host);
  }

  void SetUp() override {
    // Listed out of order: the report sends them in the order of their ids.
    sv::testing::write_file(core::paths::extensions_dir_path(paths_) / "installed.json",
                            R"({"ocr-tiny": {"version": "1.1.0", "protocol": 2, "enabled": true},)"
                            R"( "ocr": {"version": "1.0.0", "protocol": 2, "enabled": false}})");
    // Runs after installed.json is written, so the extensions are already in place whenever the
    // base fixture's setup reads them.
    UpdaterCore::SetUp();
    server_.set_routes(usage_answer(204));
    // The API base is the scripted server itself, so the usage endpoint becomes its
    // "/api/v2/usage" route.
    updater_ = make_updater(server_, {.api_base = server_.url("")}, ui_);
  }

  [[nodiscard]] std::filesystem::path state_file() const {
    return core::paths::environment_data_dir(paths_) / "update-usage.json";
  }
  [[nodiscard]] json stored_state() const {
    // Parsing without exceptions: content that is no JSON gives a discarded value, which is
    // neither object nor array, so a test can fail with a message instead of a throw.
    return json::parse(sv::testing::read_file(state_file()), nullptr, false);
  }
  [[nodiscard]] FileStamp stamp() const {
    struct stat info {};
    // The time is read before the content. A failed stat marks the test as failed but still
    // returns a stamp, whose zero time then means nothing.
    EXPECT_EQ(::stat(state_file().c_str(), &info), 0);
    return {sv::testing::read_file(state_file()), info.st_mtim};
  }

  // Drives the task to its end, so the checks that follow see the file and the server log as the
  // finished report left them.
  Result<void> report() { return run(usage_report_task(updater_)); }

  // The bodies posted so far, parsed.
  [[nodiscard]] std::vector<json> posts() const {
    std::vector<json> bodies;
    // The log covers the whole test, so the result grows with each report. Tests compare sizes
    // with an earlier count or look at the last entry.
    for (const json& entry : server_.log()) {
      if (entry.value("method", "") == "POST")
        bodies.push_back(json::parse(entry["body"].get<std::string>()));
    }
    return bodies;
  }

  // Members are destroyed in reverse order: the reference to the updater goes first, then the UI
  // and the server it was made with.
  HttpsServer server_;
  TestUi ui_{runtime()};
  std::shared_ptr<Updater> updater_;
};

// Follows one installation through a refused post, the accepted retry, a second trigger on the
// same day and a report three days later. Each part builds on the file the one before it left, so
// their order matters.
TEST_F(UsageReport, AFirstRunReportsOnceAndRemembersTheAcceptedReport) {
  ASSERT_FALSE(std::filesystem::exists(state_file()));
  server_.set_routes(usage_answer(503));
  const Result<void> refused = report();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(), "usage endpoint answered 503 Service Unavailable");

  // The state of the day is saved before the post, with the week of
  // installation; the refused post leaves it pending.
  const json pending = stored_state();
  EXPECT_EQ(pending["version"], 1);
  EXPECT_EQ(pending["day"], "2026-03-01");
  EXPECT_TRUE(is_canonical_uuid_v4(pending["dailyId"].get<std::string>())) << pending;
  EXPECT_EQ(pending["firstPending"], true);
  // 2026-03-01 is a Sunday, the last day of the ISO week that began on Monday 2026-02-23, hence
  // week 9 and not 10.
  EXPECT_EQ(pending["installWeek"], "2026-W09");
  EXPECT_FALSE(pending.contains("lastSentDay")) << pending;
  const std::string daily_id = pending["dailyId"];

  server_.set_routes(usage_answer(204));
  ASSERT_TRUE(report());
  const std::vector<json> bodies = posts();
  ASSERT_EQ(bodies.size(), 2u);
  // Equal bodies include equal identifiers: the retry reads the saved pending state back instead
  // of drawing a new identifier.
  EXPECT_EQ(bodies[0], bodies[1]) << "a retry of the day is the same report";

  const std::vector<json> log = server_.log();
  const json& sent = log.back();
  EXPECT_EQ(sent["path"], "/api/v2/usage");
  // Compared as text, not as parsed JSON, so key order and compact form count too. Unlike the
  // state file, the body writes optional members without a value as null. The extensions come out
  // as "ocr", then "ocr-tiny", although installed.json lists them the other way round.
  EXPECT_EQ(sent["body"],
            R"({"dailyId":")" + daily_id +
                R"(","kind":"first","version":"2.0.9","system":"linux","arch":"x86_64",)"
                R"("language":"zh-CN","daysSinceLast":null,"installWeek":"2026-W09",)"
                R"("previousVersion":null,"extensions":[{"id":"ocr","version":"1.0.0",)"
                R"("enabled":false},{"id":"ocr-tiny","version":"1.1.0","enabled":true}]})");
  const json& headers = sent["headers"];
  EXPECT_EQ(headers.value("Content-Type", ""), "application/json");
  EXPECT_EQ(headers.value("Content-Length", ""),
            std::to_string(sent["body"].get<std::string>().size()));
  // HTTP client libraries may add such headers on their own, so their absence has to be checked
  // explicitly.
  EXPECT_FALSE(headers.contains("Content-Encoding")) << headers;
  EXPECT_FALSE(headers.contains("User-Agent")) << headers;
  EXPECT_FALSE(headers.contains("Expect")) << headers;

  // The whole object is compared, so a stray key would fail as well. Acceptance clears
  // firstPending and sets both lastSent members; day, identifier and install week stay as they
  // were saved before the post.
  EXPECT_EQ(stored_state(),
            json::parse(R"({"version":1,"day":"2026-03-01","dailyId":")" + daily_id +
                        R"(","firstPending":false,"lastSentDay":"2026-03-01",)"
                        R"("lastSentVersion":"2.0.9","installWeek":"2026-W09"})"));

  // Another trigger of the day finds nothing to report and leaves the file
  // as it is, down to its modification time.
  const FileStamp before = stamp();
  ASSERT_TRUE(report());
  EXPECT_EQ(posts().size(), 2u);
  const FileStamp after = stamp();
  EXPECT_EQ(after.bytes, before.bytes);
  // Seconds and nanoseconds both have to match: a rewrite within the same second would differ only
  // in tv_nsec.
  EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
  EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);

  // Three days later: a new identifier, and the days since the last report.
  clock_->advance(72h);
  ASSERT_TRUE(report());
  ASSERT_EQ(posts().size(), 3u);
  const json later = posts().back();
  EXPECT_EQ(later["kind"], "active");
  // From 2026-03-01 to 2026-03-04 is 3 days. The install week stays at W09 although the clock is
  // now in W10, and previousVersion stays null because the version has not changed since the last
  // accepted report.
  EXPECT_EQ(later["daysSinceLast"], 3);
  EXPECT_EQ(later["installWeek"], "2026-W09");
  EXPECT_EQ(later["previousVersion"], nullptr);
  EXPECT_NE(later["dailyId"], daily_id);
  EXPECT_EQ(stored_state()["day"], "2026-03-04");
  EXPECT_EQ(stored_state()["dailyId"], later["dailyId"]);
}

// One stored state (or none) and what a trigger on 2026-03-01 makes of it.
struct UsageSituation {
  // Shown through SCOPED_TRACE, so that a failure inside the loop names its situation.
  const char* name;
  std::optional<std::string> stored;  // none: no file
  // What the server answers to the post. Only 204 counts as accepted; even 200 is an error.
  int status = 204;
  // The post: none when nothing is due.
  std::optional<json> posted;  // the members checked of it
  // Whether the posted identifier must be kKeptDailyId. False demands a different one, drawn
  // because the stored identifier or the whole state was unusable.
  bool keeps_daily_id = true;
  std::string error;  // empty: the report succeeds
  json state_after;   // members checked of the file afterwards
};

std::string stored_state_of(const std::string& day, const std::string& id,
                            const std::string& tail) {
  // `tail` is pasted straight behind the last member, so it must be empty or begin with a comma.
  // firstPending is false here, which is why a readable state built this way reports as "active".
  return R"({"version":1,"day":")" + day + R"(","dailyId":")" + id + R"(","firstPending":false)" +
         tail + "}";
}

TEST_F(UsageReport, EachStoredSituationGivesItsReport) {
  const std::string kept = kKeptDailyId;
  // With version 2.0.8 last reported today and 2.0.9 running, a second post is due, with
  // daysSinceLast 0. A last report dated 2026-03-05 lies after the clock's day, so no count is
  // sent and acceptance sets the date back to 2026-03-01. A malformed identifier is replaced but
  // the history is kept: 2026-02-28 still gives 1 day. A version 2 state or broken JSON loses
  // everything and starts over as "first".
  const UsageSituation situations[] = {
      {"updated and started on the day of the last report",
       stored_state_of(
           "2026-03-01", kept,
           R"(,"lastSentDay":"2026-03-01","lastSentVersion":"2.0.8","installWeek":"2026-W01")"),
       204,
       json{{"kind", "active"},
            {"daysSinceLast", 0},
            {"previousVersion", "2.0.8"},
            {"installWeek", "2026-W01"}},
       true, "", json{{"lastSentVersion", "2.0.9"}, {"installWeek", "2026-W01"}}},
      {"a last report dated in the future",
       stored_state_of("2026-03-01", kept,
                       R"(,"lastSentDay":"2026-03-05","lastSentVersion":"2.0.9")"),
       204,
       json{{"kind", "active"},
            {"daysSinceLast", nullptr},
            {"previousVersion", nullptr},
            {"installWeek", nullptr}},
       true, "", json{{"lastSentDay", "2026-03-01"}}},
      {"the array form, reported today already",
       R"([1,"2026-03-01","0f8fad5b-d9cb-469f-a165-70867728950e",false,"2026-03-01","2.0.9",null])",
       204, std::nullopt, true, "", json::array()},
      {"an identifier in upper case",
       stored_state_of("2026-03-01", "0F8FAD5B-D9CB-469F-A165-70867728950E",
                       R"(,"lastSentDay":"2026-02-28","lastSentVersion":"2.0.9")"),
       500, json{{"kind", "active"}, {"daysSinceLast", 1}}, false,
       "usage endpoint answered 500 Internal Server Error", json{{"lastSentDay", "2026-02-28"}}},
      {"an identifier in braces",
       stored_state_of("2026-03-01", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                       R"(,"lastSentDay":"2026-02-28","lastSentVersion":"2.0.9")"),
       500, json{{"kind", "active"}}, false, "usage endpoint answered 500 Internal Server Error",
       json{{"lastSentDay", "2026-02-28"}}},
      {"an identifier without hyphens",
       stored_state_of("2026-03-01", "0f8fad5bd9cb469fa16570867728950e",
                       R"(,"lastSentDay":"2026-02-28","lastSentVersion":"2.0.9")"),
       500, json{{"kind", "active"}}, false, "usage endpoint answered 500 Internal Server Error",
       json{{"lastSentDay", "2026-02-28"}}},
      {"an identifier of version 1",
       stored_state_of("2026-03-01", "c232ab00-9414-11ec-b3c8-9f6bdeced846",
                       R"(,"lastSentDay":"2026-02-28","lastSentVersion":"2.0.9")"),
       500, json{{"kind", "active"}}, false, "usage endpoint answered 500 Internal Server Error",
       json{{"lastSentDay", "2026-02-28"}}},
      {"a state of version 2",
       R"({"version":2,"day":"2026-03-01","dailyId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
       R"("firstPending":false,"lastSentDay":"2026-03-01","lastSentVersion":"2.0.9"})",
       204, json{{"kind", "first"}, {"daysSinceLast", nullptr}, {"installWeek", "2026-W09"}}, false,
       "", json{{"version", 1}, {"firstPending", false}, {"installWeek", "2026-W09"}}},
      {"content that is no state", "{\"version\":1,", 204, json{{"kind", "first"}}, false, "",
       json{{"firstPending", false}, {"lastSentDay", "2026-03-01"}}},
      {"an answer 200 instead of 204",
       stored_state_of("2026-03-01", kept,
                       R"(,"lastSentDay":"2026-02-27","lastSentVersion":"2.0.9")"),
       200, json{{"kind", "active"}, {"daysSinceLast", 2}}, true, "usage endpoint answered 200 OK",
       json{{"lastSentDay", "2026-02-27"}}},
  };

  for (const UsageSituation& situation : situations) {
    SCOPED_TRACE(situation.name);
    // Clears what the previous situation left behind, so that no row depends on its place in the
    // table.
    std::filesystem::remove(state_file());
    if (situation.stored) sv::testing::write_file(state_file(), *situation.stored);
    server_.set_routes(usage_answer(situation.status));
    // The server log runs on through all situations, so the post is counted against this number
    // and not against zero.
    const std::size_t posted_before = posts().size();

    // Created just before the report, so the lines compared below are those of this one situation.
    sv::testing::CapturedLog log;
    const Result<void> reported = report();
    if (situation.error.empty()) {
      // The streamed message is evaluated only when the expectation fails, so error() is not asked
      // of a successful result.
      EXPECT_TRUE(reported) << reported.error().full();
    } else {
      ASSERT_FALSE(reported);
      EXPECT_EQ(reported.error().full(), situation.error);
      // Comparing the whole list demands exactly one line: a failure is logged once, and nothing
      // else is.
      EXPECT_EQ(log.lines(), std::vector<std::string>{"DEBUG skelvoran_updater::usage update usage "
                                                      "report skipped: " +
                                                      situation.error});
    }

    const std::vector<json> bodies = posts();
    const json state = stored_state();
    // Rules out the discarded value of a failed parse. An array is allowed because the array-form
    // situation posts nothing and its file stays an array.
    ASSERT_TRUE(state.is_object() || state.is_array()) << sv::testing::read_file(state_file());
    if (!situation.posted) {
      EXPECT_EQ(bodies.size(), posted_before);
      // Byte for byte the stored text: with nothing due, the array form is not converted to the
      // object form. The checks further down index the state by key, which an array does not
      // support, so the loop moves on here.
      EXPECT_EQ(sv::testing::read_file(state_file()), *situation.stored);
      continue;
    }
    ASSERT_EQ(bodies.size(), posted_before + 1);
    const json& body = bodies.back();
    // Only the members a situation names are compared; the exact body is pinned by the first-run
    // test.
    for (const auto& [key, value] : situation.posted->items()) {
      EXPECT_EQ(body[key], value) << key << " in " << body;
    }
    // Compares two truth values, so it fails both when a good identifier is replaced and when a
    // bad one is kept.
    EXPECT_EQ(body["dailyId"] == kept, situation.keeps_daily_id) << body;
    // The identifier posted is the one saved, before the post.
    EXPECT_EQ(state["dailyId"], body["dailyId"]);
    EXPECT_TRUE(is_canonical_uuid_v4(state["dailyId"].get<std::string>())) << state;
    EXPECT_EQ(state["day"], "2026-03-01");
    for (const auto& [key, value] : situation.state_after.items()) {
      EXPECT_EQ(state[key], value) << key << " in " << state;
    }
  }
}

TEST_F(UsageReport, AnInstallationWithoutStateThatWasSetUpBeforeReportsAsActive) {
  // There is no state file, so the completed onboarding is what tells this installation from a new
  // one. Its week of installation is unknown and must not be filled with the current week.
  patch_settings(R"({"onboarding": {"completed": true}, "appearance": {"language": "en-US"}})");
  ASSERT_TRUE(report());
  ASSERT_EQ(posts().size(), 1u);
  const json body = posts()[0];
  EXPECT_EQ(body["kind"], "active");
  EXPECT_EQ(body["language"], "en-US");
  EXPECT_EQ(body["daysSinceLast"], nullptr);
  EXPECT_EQ(body["installWeek"], nullptr);
  // In the file an unknown week is a missing key, while the posted body above carries null.
  EXPECT_FALSE(stored_state().contains("installWeek")) << stored_state();
}

TEST_F(UsageReport, ABuildWithoutUsageEndpointTouchesNothing) {
  TestUi plain_ui(runtime());
  // An empty configuration has no API base. The core still runs in the production environment, so
  // the missing endpoint alone must stop both the spawned and the awaited report.
  auto plain = make_updater(server_, {}, plain_ui);
  spawn_usage_report(plain);
  EXPECT_TRUE(run(usage_report_task(plain)));
  EXPECT_FALSE(std::filesystem::exists(state_file()));
  EXPECT_TRUE(posts().empty());
}

TEST_F(UsageReport, AStateFileThatCannotBeReadStopsTheReport) {
  // A directory in the file's place makes reading fail without the file being absent. Broken
  // content starts a new state, but a read failure must end the report before anything is posted
  // or overwritten.
  std::filesystem::create_directories(state_file());
  sv::testing::CapturedLog log;
  const Result<void> reported = report();
  ASSERT_FALSE(reported);
  EXPECT_EQ(reported.error().message(), "read usage state");
  EXPECT_TRUE(posts().empty());
  EXPECT_TRUE(std::filesystem::is_directory(state_file()));
  ASSERT_EQ(log.lines().size(), 1u);
  // Only the beginning is compared, since the cause after it is the system's own text. rfind from
  // position 0 gives 0 exactly when the line starts with the prefix.
  EXPECT_EQ(log.lines()[0].rfind("DEBUG skelvoran_updater::usage update usage report skipped: "
                                 "read usage state: ",
                                 0),
            0u)
      << log.lines()[0];
}

// The report holds `usage_lock` from reading the state to recording the answer. The second task
// therefore finds the day already reported; without the lock both could read a due state and post
// twice.
TEST_F(UsageReport, TriggersAtOnceReportOnce) {
  // Both are spawned before either is waited for, so that they can overlap.
  auto first = runtime().spawn(usage_report_task(updater_));
  auto second = runtime().spawn(usage_report_task(updater_));
  EXPECT_TRUE(first.wait());
  EXPECT_TRUE(second.wait());
  EXPECT_EQ(posts().size(), 1u);
  EXPECT_EQ(stored_state()["firstPending"], false);
}

TEST_F(UsageReport, TheUpdateCheckAndEveryWakeOfTheServiceTrigger) {
  // Refused reports stay due, so every trigger posts.
  server_.set_routes(usage_answer(500));
  // The check itself fails, yet it must have triggered a report. That report runs on its own on
  // the runtime, hence the polling for its post.
  ASSERT_FALSE(run(check_for_updates(updater_, false)));  // no update endpoint
  ASSERT_TRUE(sv::testing::eventually([&] { return posts().size() == 1; }));

  spawn_update_service(updater_);
  // Waits until the service sleeps towards this point before the clock moves; advancing earlier
  // could pass before the sleep begins. The points add up the advances: 8s, then 8s + 1h, then 8s
  // + 2h.
  ASSERT_TRUE(clock_->wait_for_sleep(8s));
  clock_->advance(8s);  // the first tick checks
  ASSERT_TRUE(sv::testing::eventually([&] { return posts().size() == 2; }));
  ASSERT_TRUE(clock_->wait_for_sleep(8s + 1h));
  clock_->advance(1h);  // checked recently: only the report
  ASSERT_TRUE(sv::testing::eventually([&] { return posts().size() == 3; }));
  ASSERT_TRUE(clock_->wait_for_sleep(8s + 2h));
  // Stopped while it sleeps towards the next wake, so the stop has to end a pending sleep; the
  // clock is not advanced again.
  updater_stop_service(*updater_);
  // A count of 1 leaves only the fixture's pointer: the service and the reports it started have
  // let go of the updater.
  EXPECT_TRUE(sv::testing::eventually([&] { return updater_.use_count() == 1; }, 30s));
}

// The base fixture unchanged, without the production paths that UsageReport sets.
class UsageReportOff : public test_support::UpdaterCore {};

TEST_F(UsageReportOff, ADevelopmentCoreOrABuildWithoutEndpointTouchesNothing) {
  HttpsServer server(usage_answer(204));
  TestUi dev_ui(runtime());
  TestUi prod_ui(runtime());
  // The fixture's core runs in the development environment.
  ASSERT_FALSE(core().paths.production);
  // This updater has a usage endpoint, so only the development environment can keep it from
  // reporting.
  auto dev = make_updater(server, {.api_base = server.url("")}, dev_ui);
  const std::filesystem::path file =
      core::paths::environment_data_dir(paths_) / "update-usage.json";
  // Content that a running report would replace with a new state, so finding it unchanged at the
  // end shows that nothing was written.
  sv::testing::write_file(file, "not a state");
  spawn_usage_report(dev);
  EXPECT_TRUE(run(usage_report_task(dev)));

  EXPECT_EQ(usage_endpoint(UpdaterConfig{}), std::nullopt);
  UpdaterConfig with_base;
  // The base ends in a slash and kUsagePath begins with one; the endpoint must contain just one of
  // them.
  with_base.api_base = "https://api.test/";
  EXPECT_EQ(usage_endpoint(with_base), "https://api.test/api/v2/usage");

  // Looks at the whole log and not only at posts: no request of any kind may have arrived.
  EXPECT_TRUE(server.log().empty());
  EXPECT_EQ(sv::testing::read_file(file), "not a state");
}

}  // namespace
}  // namespace sv::updater::usage
