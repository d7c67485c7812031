// Announcement checks on a running test core in the production
// environment, against the scripted server, on virtual time and a time zone
// set through TZ.

#include "updater/announcement/service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/paths/app_paths.h"
#include "core/root/core_root.h"
#include "testing/captured_log.h"
#include "testing/eventually.h"
#include "testing/scoped_env.h"
#include "updater/check.h"
#include "updater/updater_test_support.h"

namespace sv::updater::announcement {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using sv::testing::HttpsServer;
using test_support::TestUi;

// The API request of version 2.0.9 in Chinese.
const std::string kApiRoute = std::string("/api/v1/announcements?app_version=2.0.9&platform=") +
                              std::string(kAnnouncementPlatform) + "&locale=zh-CN";
constexpr const char* kSnapshotRoute = "/skelvoran/announcements.json";
constexpr const char* kEventsRoute = "/api/v1/announcement-events";

// Builds one item as the server would publish it. The Chinese texts carry stray blanks on purpose,
// so that the prompt tests can see them trimmed.
json published_item(const std::string& id, const std::string& repeat, bool link = false) {
  json item = {{"id", id},
               {"level", "info"},
               {"title", {{"zh-CN", " 标题 "}, {"en-US", "Title"}}},
               {"body", {{"zh-CN", "第一行\n第二行 "}, {"en-US", "Body"}}},
               {"match", {{"platforms", {std::string(kAnnouncementPlatform)}}}},
               {"repeat", repeat}};
  if (link) {
    // The port is spelled out although 443 is the https default; the link test expects the address
    // to be opened without it.
    item["action"] = {{"label", {{"zh-CN", "查看详情"}, {"en-US", "Details"}}},
                      {"url", "https://news.skelvoran.example:443/spring"}};
  }
  return item;
}

// The inner document is dumped to text first, because the scripted route takes the body as a list
// of string pieces.
json document_answer(const std::vector<json>& items) {
  return {{"pieces", {json{{"schema", 1}, {"items", items}}.dump()}}};
}

std::vector<std::string> prompt_labels(const AnnouncementPrompt& prompt) {
  std::vector<std::string> labels;
  for (const PromptButton& button : prompt.buttons) labels.push_back(button.label);
  return labels;
}

// Runs whole checks against a local server and a scripted user interface. Tests move clock_ to get
// past the throttle or into another day, and pass a fresh gate to act as a restarted process,
// while the state file stays in place between checks.
class AnnouncementChecks : public test_support::UpdaterCore {
 protected:
  // The constructor runs before SetUp, so the production paths are in place when
  // UpdaterCore::SetUp is called. They sit under the temporary directory, which keeps the state
  // file away from the real user folder.
  AnnouncementChecks() {
    core::paths::HostLocations host;
    host.local_app_data = temp_.path();
    paths_ = *core::paths::resolve_app_paths("SkelvoranTest", true, host);
  }

  void SetUp() override {
    UpdaterCore::SetUp();
    // Both bases name the same server, so API and snapshot requests differ only by their path.
    updater_ = make_updater(server_,
                            {.api_base = server_.url(""),
                             .download_base = server_.url(""),
                             .link_hosts = {"skelvoran.example"}},
                            ui_);
  }

  // Serves `items` from the API (and the events), nothing from the snapshot.
  void serve(const std::vector<json>& items) const {
    server_.set_routes({{kApiRoute, document_answer(items)}, {kEventsRoute, {{"status", 204}}}});
  }

  // One check as the updater starts it, on `gate` (the process's own when
  // none: a restart has a gate of its own).
  Result<void> check(std::shared_ptr<AnnouncementGate> gate = nullptr, bool snapshot = true) {
    // Dereferenced unchecked: SetUp always gives an API base, so the sources exist.
    AnnouncementSources sources = *announcement_sources(updater_->config);
    if (!snapshot) sources.snapshot.reset();
    // local_day is left at its default, local_calendar_day, so the TZ variable decides the day in
    // these tests.
    return run(run_announcement_check({
        .core = updater_->core,
        .gate = gate ? gate : updater_->announcement_gate,
        .ui = updater_->ui,
        .config = updater_->config,
        .sources = std::move(sources),
        .running_version = updater_->running_version,
        .clock = updater_->clock,
    }));
  }

  [[nodiscard]] std::filesystem::path state_file() const {
    return core::paths::environment_data_dir(paths_) / "announcements.json";
  }
  // Parsing with exceptions off turns a malformed file into a discarded value, which fails the
  // comparison instead of throwing.
  [[nodiscard]] json stored_state() const {
    return json::parse(sv::testing::read_file(state_file()), nullptr, false);
  }
  // The logged path includes the query. Counting kApiRoute therefore also proves that the version,
  // platform and locale were sent in that order and without an os.
  [[nodiscard]] std::size_t requests_to(const std::string& path) const {
    std::size_t count = 0;
    for (const json& entry : server_.log()) count += entry.value("path", "") == path;
    return count;
  }
  // The event bodies received so far, once `count` have arrived.
  [[nodiscard]] std::vector<std::string> events(std::size_t count) const {
    // Events are sent by detached tasks and may arrive after the check has returned, hence the
    // wait. EXPECT is used because ASSERT cannot stand in a function that returns a value. On a
    // timeout the bodies received so far are still returned.
    EXPECT_TRUE(sv::testing::eventually([&] { return requests_to(kEventsRoute) >= count; }));
    std::vector<std::string> bodies;
    for (const json& entry : server_.log()) {
      if (entry.value("path", "") == kEventsRoute) bodies.push_back(entry["body"]);
    }
    return bodies;
  }

  // Pins the local day to UTC so that the expected dates do not depend on the machine. Declared
  // first, it is destroyed last of these members, and TZ stays set while the others go away.
  sv::testing::ScopedEnv time_zone_{"TZ", "UTC0"};
  HttpsServer server_;
  TestUi ui_{runtime()};
  std::shared_ptr<Updater> updater_;
};

TEST_F(AnnouncementChecks, AOnceAnnouncementIsShownOnceAndRemembered) {
  serve({published_item("spring", "once")});
  ASSERT_TRUE(check());

  const std::vector<AnnouncementPrompt> shown = ui_.announcements();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].id, "spring");
  EXPECT_EQ(shown[0].title, "标题");
  EXPECT_EQ(shown[0].body, "第一行\n第二行");
  EXPECT_EQ(prompt_labels(shown[0]), std::vector<std::string>{"知道了"});
  // Compared as text, not as parsed JSON, so key order and spacing of the file are fixed too.
  EXPECT_EQ(sv::testing::read_file(state_file()),
            R"({"version":1,"dismissed":[],"shown":{"spring":"2026-03-01"},)"
            R"("lastShownDay":"2026-03-01"})");
  // "Got it" answers Closed: nothing beyond "shown".
  EXPECT_EQ(events(1), std::vector<std::string>{R"({"id":"spring","event":"shown"})"});
  // events() gives only the bodies, so the header is looked up in the raw log.
  const std::vector<json> log = server_.log();
  const auto event = std::find_if(log.begin(), log.end(), [](const json& entry) {
    return entry.value("path", "") == kEventsRoute;
  });
  ASSERT_NE(event, log.end());
  EXPECT_EQ((*event)["headers"].value("Content-Type", ""), "application/json");

  // Later in the process, even on another day, nothing more happens.
  clock_->advance(48h);
  // 48 hours are past both the throttle and the one-a-day rule, so only the gate's shown flag can
  // stop this check before it fetches.
  const std::size_t fetched = requests_to(kApiRoute);
  ASSERT_TRUE(check());
  EXPECT_EQ(requests_to(kApiRoute), fetched);

  // A restart on a later day: a once announcement is never due again.
  ASSERT_TRUE(check(std::make_shared<AnnouncementGate>()));
  // The fresh gate lets the request through; it is the stored "shown" entry that keeps the prompt
  // away.
  EXPECT_EQ(requests_to(kApiRoute), fetched + 1);
  EXPECT_EQ(ui_.announcements().size(), 1u);
}

TEST_F(AnnouncementChecks, ChecksWithinAMinuteAskOnce) {
  // With no items nothing is shown, so the shown flag stays unset and only the throttle decides
  // whether a check asks.
  serve({});
  ASSERT_TRUE(check());
  clock_->advance(59s);
  ASSERT_TRUE(check());
  EXPECT_EQ(requests_to(kApiRoute), 1u);
  // Now 60 s after the first check. The skipped one at 59 s did not move the last check time; had
  // it done so, only 1 s would have passed and this check would be skipped as well.
  clock_->advance(1s);
  ASSERT_TRUE(check());
  EXPECT_EQ(requests_to(kApiRoute), 2u);
  EXPECT_FALSE(std::filesystem::exists(state_file())) << "nothing shown, nothing saved";
}

TEST_F(AnnouncementChecks, ARestartTheSameDayShowsNothingMore) {
  serve({published_item("first", "daily")});
  ASSERT_TRUE(check());
  ASSERT_EQ(ui_.announcements().size(), 1u);
  // Kept to prove below that the second check does not rewrite the file.
  const std::string saved = sv::testing::read_file(state_file());

  // "second" has never been shown and would be due by itself, so only the one-a-day rule can hold
  // it back.
  serve({published_item("first", "daily"), published_item("second", "once")});
  clock_->advance(2h);
  // The clock stands at 12:00 on the same day and the gate is new: the stored lastShownDay is what
  // ends this check.
  ASSERT_TRUE(check(std::make_shared<AnnouncementGate>()));
  EXPECT_EQ(ui_.announcements().size(), 1u);
  EXPECT_EQ(sv::testing::read_file(state_file()), saved);
}

TEST_F(AnnouncementChecks, TheSnapshotStandsInForAnApiThatIsDown) {
  // The API route is left out, so the server answers it with 404 and the check turns to the
  // snapshot.
  server_.set_routes({{kSnapshotRoute, document_answer({published_item("snap", "once")})},
                      {kEventsRoute, {{"status", 204}}}});
  sv::testing::CapturedLog log;
  ASSERT_TRUE(check());
  EXPECT_TRUE(
      log.has_line("DEBUG skelvoran_updater::announcement announcement api unavailable, "
                   "trying snapshot: announcement source answered 404 Not Found"))
      << ::testing::PrintToString(log.lines());
  ASSERT_EQ(ui_.announcements().size(), 1u);
  EXPECT_EQ(ui_.announcements()[0].id, "snap");
  EXPECT_EQ(requests_to(kSnapshotRoute), 1u);
}

TEST_F(AnnouncementChecks, BothSourcesDownEndTheCheckWithTheLastError) {
  // The API answers 500 and the snapshot, having no route, 404. The two codes tell which source's
  // error the check returns.
  server_.set_routes({{kApiRoute, {{"status", 500}}}});
  sv::testing::CapturedLog log;
  const Result<void> both = check();
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().full(), "announcement source answered 404 Not Found");
  EXPECT_TRUE(log.has_line("announcement check skipped: announcement source answered 404"));

  // Without a snapshot the API's error ends it; a minute later it tries again.
  clock_->advance(60s);
  // Still the same gate. The failed check set its last check time but not its shown flag, so after
  // 60 s it may ask again.
  const Result<void> api_only = check(nullptr, false);
  ASSERT_FALSE(api_only);
  EXPECT_EQ(api_only.error().full(), "announcement source answered 500 Internal Server Error");
  // The one request is from the first check; the second had no snapshot to ask.
  EXPECT_EQ(requests_to(kSnapshotRoute), 1u);
  EXPECT_TRUE(ui_.announcements().empty());
  EXPECT_FALSE(std::filesystem::exists(state_file()));
}

TEST_F(AnnouncementChecks, AStateOfAnotherVersionIsReplaced) {
  // If this file were honoured, "spring" would count as dismissed and shown, and no prompt would
  // appear.
  sv::testing::write_file(
      state_file(), R"({"version":2,"dismissed":["spring"],"shown":{"spring":"2026-02-01"}})");
  serve({published_item("spring", "once")});
  ASSERT_TRUE(check());
  ASSERT_EQ(ui_.announcements().size(), 1u);
  // Nothing of the old file survives: the dismissal is gone and the shown day is today's.
  EXPECT_EQ(stored_state(), json::parse(R"({"version":1,"dismissed":[],)"
                                        R"("shown":{"spring":"2026-03-01"},)"
                                        R"("lastShownDay":"2026-03-01"})"));
}

TEST_F(AnnouncementChecks, DailyLaterComesBackAndDontRemindNever) {
  // The item is daily and has a link, so one prompt covers the action button and both daily
  // buttons.
  serve({published_item("tips", "daily", true)});
  ui_.set_announcement_answer(PromptOutcome::Closed);  // "Later"
  ASSERT_TRUE(check());
  ASSERT_EQ(ui_.announcements().size(), 1u);
  EXPECT_EQ(prompt_labels(ui_.announcements()[0]),
            (std::vector<std::string>{"查看详情", "不再提醒", "稍后"}));
  // "Later" answers Closed, which reports nothing beyond "shown".
  EXPECT_EQ(events(1).size(), 1u);

  // The next local day, after a restart: offered again, and dismissed.
  clock_->advance(24h);
  ui_.set_announcement_answer(PromptOutcome::Dismissed);
  // Needs a new gate, because the first one stays marked as shown for its whole life.
  ASSERT_TRUE(check(std::make_shared<AnnouncementGate>()));
  ASSERT_EQ(ui_.announcements().size(), 2u);
  // Three in all: "shown" from the first day, then "shown" and "dismissed" from the second.
  std::vector<std::string> sent = events(3);
  std::sort(sent.begin(), sent.end());  // detached: in any order
  EXPECT_EQ(sent, (std::vector<std::string>{R"({"id":"tips","event":"dismissed"})",
                                            R"({"id":"tips","event":"shown"})",
                                            R"({"id":"tips","event":"shown"})"}));
  EXPECT_EQ(stored_state()["dismissed"], json::array({"tips"}));
  // The item has a link, but neither answer was a click on it.
  EXPECT_TRUE(ui_.opened_links().empty());

  clock_->advance(24h);
  // A new day and a new gate would let a daily item through; the stored dismissal stops it.
  ASSERT_TRUE(check(std::make_shared<AnnouncementGate>()));
  EXPECT_EQ(ui_.announcements().size(), 2u) << "never again";
}

TEST_F(AnnouncementChecks, TheLinkButtonSendsClickedAndOpensTheLink) {
  serve({published_item("news", "once", true)});
  ui_.set_announcement_answer(PromptOutcome::Clicked);
  ASSERT_TRUE(check());
  ASSERT_EQ(ui_.announcements().size(), 1u);
  // A once item with an action offers "Close" where one without an action offers "Got it".
  EXPECT_EQ(prompt_labels(ui_.announcements()[0]), (std::vector<std::string>{"查看详情", "关闭"}));
  std::vector<std::string> sent = events(2);
  std::sort(sent.begin(), sent.end());  // detached: in any order
  EXPECT_EQ(sent, (std::vector<std::string>{R"({"id":"news","event":"clicked"})",
                                            R"({"id":"news","event":"shown"})"}));
  EXPECT_TRUE(sv::testing::eventually([&] { return !ui_.opened_links().empty(); }));
  EXPECT_EQ(ui_.opened_links(), std::vector<std::string>{"https://news.skelvoran.example/spring"});
  // A click is no dismissal, so the list stays empty.
  EXPECT_EQ(stored_state()["dismissed"], json::array());
}

TEST_F(AnnouncementChecks, AFailedSaveShowsAndSendsNothing) {
  // A folder where the state file belongs: the rename over it fails.
  std::filesystem::create_directories(state_file() / "occupied");
  // The item is due, so the check gets as far as the save and fails there, before the prompt.
  serve({published_item("spring", "once")});
  const Result<void> checked = check();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message(), "save announcement state");
  EXPECT_TRUE(ui_.announcements().empty());

  // Shown since start stays set: a later check asks nothing.
  clock_->advance(2min);
  // Two minutes are past the throttle, so the shown flag alone ends this check. Ending early
  // counts as success although the check before it failed.
  ASSERT_TRUE(check());
  EXPECT_EQ(requests_to(kApiRoute), 1u);
  EXPECT_EQ(requests_to(kEventsRoute), 0u);
}

// POSIX TZ offsets count westward, so "XST-8" lies eight hours east of UTC. The inner ScopedEnv
// overrides the fixture's zone for this test only.
TEST_F(AnnouncementChecks, TheLocalCalendarDayDecides) {
  // UTC+8: the clock's start, 10:00 UTC, is 18:00 there.
  sv::testing::ScopedEnv east("TZ", "XST-8");
  serve({published_item("tips", "daily")});
  // 10:00 UTC plus 5:59 is 15:59 UTC, which is 23:59 on 2026-03-01 in the local zone.
  clock_->advance(5h + 59min);  // 23:59 local
  ASSERT_TRUE(check());
  ASSERT_EQ(ui_.announcements().size(), 1u);
  EXPECT_EQ(stored_state()["lastShownDay"], "2026-03-01");

  clock_->advance(1min);  // 00:00 local, still 2026-03-01 in UTC
  // At 16:00 UTC the local date is already 2026-03-02, so the daily item is due again one minute
  // later. The new gate has no last check time and does not throttle.
  ASSERT_TRUE(check(std::make_shared<AnnouncementGate>()));
  ASSERT_EQ(ui_.announcements().size(), 2u);
  EXPECT_EQ(stored_state()["shown"]["tips"], "2026-03-02");
}

TEST_F(AnnouncementChecks, AnUpdateCheckStartsOne) {
  // Goes in through the update check instead of run_announcement_check, to cover the wiring
  // between the two.
  serve({published_item("spring", "once")});
  (void)run(check_for_updates(updater_, false));
  // The announcement check is a detached task, so the prompt may come after the update check has
  // returned.
  EXPECT_TRUE(sv::testing::eventually([&] { return ui_.announcements().size() == 1; }));
}

// The same updater on a core of the development environment.
class DevAnnouncementChecks : public test_support::UpdaterCore {
 protected:
  HttpsServer server_;
  TestUi ui_{runtime()};
};

TEST_F(DevAnnouncementChecks, TouchNothing) {
  ASSERT_FALSE(paths_.production);
  // A due item is served, so a check started by mistake would leave a request, a prompt and a file
  // to be found.
  server_.set_routes({{kApiRoute, document_answer({published_item("spring", "once")})}});
  auto updater = make_updater(server_, {.api_base = server_.url("")}, ui_);
  (void)run(check_for_updates(updater, false));
  // The update check makes requests of its own, so the log is searched for the announcement route
  // instead of being expected empty.
  for (const json& entry : server_.log()) {
    EXPECT_NE(entry.value("path", ""), kApiRoute);
  }
  EXPECT_FALSE(
      std::filesystem::exists(core::paths::environment_data_dir(paths_) / "announcements.json"));
  EXPECT_TRUE(ui_.announcements().empty());
}

TEST(AnnouncementState, PruningKeepsTheNewestTwoHundred) {
  Remembered state;
  for (int i = 0; i < 200; ++i) {
    // Only id-000 and id-001 get the early day; the other 198 are newer.
    state.shown[fmt::format("id-{:03}", i)] = i < 2 ? "2026-01-05" : "2026-02-01";
    state.dismissed.push_back(fmt::format("d-{:03}", i));
  }
  state.shown["aaa"] = "2026-01-05";  // 201 entries now; the earliest day's smallest id goes
  // "new" makes 202 entries, so two must go. Three share the earliest day, and by id "aaa" and
  // "id-000" come before "id-001", which stays.
  record_shown(state, "new", "2026-03-01");
  EXPECT_EQ(state.shown.size(), 200u);
  EXPECT_FALSE(state.shown.contains("aaa"));
  EXPECT_FALSE(state.shown.contains("id-000"));
  EXPECT_TRUE(state.shown.contains("id-001"));
  EXPECT_EQ(state.shown.at("new"), "2026-03-01");
  EXPECT_EQ(state.last_shown_day, "2026-03-01");

  record_dismissed(state, "d-005");  // already there: nothing changes
  EXPECT_EQ(state.dismissed.size(), 200u);
  EXPECT_EQ(state.dismissed.front(), "d-000");
  // The 201st dismissal pushes out the front entry, d-000; the list runs from oldest to newest.
  record_dismissed(state, "fresh");
  EXPECT_EQ(state.dismissed.size(), 200u);
  EXPECT_EQ(state.dismissed.front(), "d-001");
  EXPECT_EQ(state.dismissed.back(), "fresh");
}

TEST(AnnouncementState, LoadingGivesTheFreshStateForAnythingUnfit) {
  sv::testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "announcements.json";
  // The file does not exist yet, which gives the fresh state as well.
  EXPECT_EQ(load_announcement_state(file), Remembered{});
  // The flag tells whether the content is kept. An unknown key is ignored and the array form is
  // read by position. A missing or different version, a day that is no calendar date (February has
  // no 30th) or broken JSON gives the fresh state.
  const std::vector<std::pair<std::string, bool>> files = {
      {R"({"version":1,"shown":{"a":"2026-03-01"},"extra":true})", true},
      {R"([1,["x"],{"a":"2026-03-01"},"2026-03-01"])", true},
      {R"({"shown":{"a":"2026-03-01"}})", false},
      {R"({"version":2,"shown":{"a":"2026-03-01"}})", false},
      {R"({"version":1,"shown":{"a":"March"}})", false},
      {R"({"version":1,"lastShownDay":"2026-02-30"})", false},
      {"{", false},
  };
  for (const auto& [text, kept] : files) {
    sv::testing::write_file(file, text);
    const Remembered loaded = load_announcement_state(file);
    EXPECT_EQ(loaded != Remembered{}, kept) << text;
  }

  // A bare file name has an empty parent path, so there is no directory to create.
  EXPECT_EQ(save_announcement_state("announcements.json", {}).error().message(),
            "announcement state has no parent directory");
  // A regular file stands where the directory should be, so creating the directory fails.
  sv::testing::write_file(dir.path() / "plain", "");
  EXPECT_EQ(
      save_announcement_state(dir.path() / "plain" / "announcements.json", {}).error().message(),
      "create announcement state directory");
}

TEST(AnnouncementPromptButtons, ByRepeatActionAndLanguage) {
  struct ButtonCase {
    bool daily;
    bool action;
    core::InterfaceLanguage language;
    std::vector<std::string> labels;
  };
  using core::InterfaceLanguage;
  // Covers both repeat rules with and without an action. The action's label, when there is one,
  // comes first in either language.
  const std::vector<ButtonCase> cases = {
      {true, true, InterfaceLanguage::EnUS, {"Details", "Don't remind me", "Later"}},
      {true, false, InterfaceLanguage::EnUS, {"Don't remind me", "Later"}},
      {false, true, InterfaceLanguage::EnUS, {"Details", "Close"}},
      {false, false, InterfaceLanguage::EnUS, {"Got it"}},
      {true, true, InterfaceLanguage::ZhCN, {"详情", "不再提醒", "稍后"}},
      {false, false, InterfaceLanguage::ZhCN, {"知道了"}},
  };
  for (const ButtonCase& c : cases) {
    Announcement item;
    item.id = "x";
    item.daily = c.daily;
    // The texts are listed Chinese first, then English. U+3000 is a blank outside ASCII, so a trim
    // that knows only ASCII blanks would leave it in the title.
    item.title = {" 标题 ", " Title\u3000"};
    if (c.action) item.action = AnnouncementAction{{" 详情", "Details "}, "https://a.example/"};
    const AnnouncementPrompt prompt = build_announcement_prompt(item, c.language);
    EXPECT_EQ(prompt_labels(prompt), c.labels);
    EXPECT_EQ(prompt.title, c.language == InterfaceLanguage::EnUS ? "Title" : "标题");
    if (c.action) {
      EXPECT_EQ(prompt.buttons.front().kind, ButtonKind::Action);
    }
  }
}

TEST(AnnouncementQuery, FormEncodedInOrder) {
  // The version has both a pre-release and a build part: "-" and "." pass unchanged, while "+"
  // must become "%2B".
  const core::text::SemVer version = *core::text::parse_semver("2.1.0-rc.1+b.7");
  // A known build number puts os between platform and locale; kApiRoute above shows the query
  // without one.
  EXPECT_EQ(announcement_query_url("https://api.example/api/v1/announcements", version, 22631,
                                   core::InterfaceLanguage::EnUS),
            "https://api.example/api/v1/announcements?app_version=2.1.0-rc.1%2Bb.7&platform=" +
                std::string(kAnnouncementPlatform) + "&os=22631&locale=en-US");
}

}  // namespace
}  // namespace sv::updater::announcement
