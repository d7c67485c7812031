/*
 * Checks how a crash is counted, recorded and answered, and what the next start makes of the files
 * left behind. The first group calls the decision and start-up functions in this process with a
 * fixed time, preparing the crash log and marker beforehand and reading them back afterwards. The
 * second group lets a separate probe process crash for real and judges it by exit status, output,
 * state files and the list of launches it caused. Environment variables are shared by the whole
 * process, so tests that set them must clear them before the next case or test runs.
 */
#include "app/health/crash.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/health/health_probe_client.h"
#include "app/health/relaunch.h"
#include "core/log/log.h"
#include "core/version.h"
#include "testing/captured_log.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace sv::app::health {
namespace {

using core::time::UtcTime;
using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// Dereferences the parse result unchecked, so the text must be a valid time.
UtcTime utc(std::string_view text) { return *core::time::parse_rfc3339(text); }
// The fixed present of the in-process tests. It is passed in explicitly, so ages such as 599.9 s
// stay exact however slowly a test runs.
const UtcTime kNow = utc("2026-03-01T12:00:00Z");

// A negative age dates the record in the future: aged(-1h) is 13:00:00.
CrashRecord aged(std::chrono::nanoseconds age, std::string phase = "idle", std::uint32_t pid = 9) {
  return {kNow - age, pid, "2.0.9", std::move(phase), "main", "x.rs:1:1", "boom", "restart"};
}

// The window start variable would outlive a test and change the counts of the next one, so it is
// cleared on both sides: before, in case the caller's environment has it, and after, for the tests
// that set it.
class CrashStateTest : public ::testing::Test {
 protected:
  // The name is a string_view, which does not promise a terminating zero; the temporary string
  // supplies one and lives until the call returns.
  void SetUp() override { ::unsetenv(std::string(kCrashWindowStartVariable).c_str()); }
  void TearDown() override { ::unsetenv(std::string(kCrashWindowStartVariable).c_str()); }

  // Takes the paths from a plain command line, then sets the count and the degraded flag directly,
  // so the decision tests do not depend on how arguments are parsed.
  CrashContext context(std::uint32_t relaunch_count = 0, bool degraded = false) {
    auto c = crash_context_from(Args{"prog"}, dir_.path(), dir_ / "logs");
    c.relaunch_count = relaunch_count;
    c.degraded = degraded;
    return c;
  }
  // These two paths must match the ones the context derives from the data directory, or the tests
  // would prepare files that the code does not look at.
  std::filesystem::path crash_log() { return dir_ / "state" / "last-crash.json"; }
  std::filesystem::path marker() { return dir_ / "state" / "running.json"; }

  sv::testing::TempDir dir_;
};

// A relaunch flag whose number is missing or unreadable still counts as one relaunch, while a
// readable 0 stays 0. 4294967296 is one more than a 32-bit count can hold and so falls back to 1
// as well.
TEST_F(CrashStateTest, ContextFromTheCommandLine) {
  ::unsetenv("SKELVORAN_SELFTEST");
  struct Case {
    Args args;
    std::uint32_t relaunch_count;
    bool degraded;
    bool restart_enabled;
    // Rows that leave this out run with the self-test gate closed.
    bool gate = false;
  };
  const std::vector<Case> cases = {
      {{"prog"}, 0, false, true},
      {{"prog", "--relaunched-after-crash", "3"}, 3, false, true},
      {{"prog", "--relaunched-after-crash"}, 1, false, true},
      {{"prog", "--relaunched-after-crash", "x", "--crash-degraded"}, 1, true, true},
      {{"prog", "--relaunched-after-crash", "0"}, 0, false, true},
      {{"prog", "--relaunched-after-crash", "4294967296"}, 1, false, true},
      {{"prog", "--watchdog"}, 0, false, true},
      {{"prog", "--selftest-smoke"}, 0, false, true},  // gate closed: an ordinary start
      {{"prog", "--selftest-smoke"}, 0, false, false, true},
      {{"prog", "--selftest-smoke", "--selftest-crash-restart"}, 0, false, true, true},
  };
  for (const auto& c : cases) {
    // The gate is opened for this one call and closed right after it, so the next row does not
    // inherit it.
    if (c.gate) ::setenv("SKELVORAN_SELFTEST", "1", 1);
    const auto got = crash_context_from(c.args, std::nullopt, std::nullopt);
    ::unsetenv("SKELVORAN_SELFTEST");
    EXPECT_EQ(got.relaunch_count, c.relaunch_count) << c.args.back();
    EXPECT_EQ(got.degraded, c.degraded) << c.args.back();
    EXPECT_EQ(got.restart_enabled, c.restart_enabled) << c.args.back();
    // Without a data directory none of the three state files has a path.
    EXPECT_FALSE(got.crash_log_path || got.running_marker_path || got.watchdog_stop_path);
  }

  // With a data directory, the state files go into its "state" folder, while the logs directory is
  // taken as given.
  const auto with_paths = crash_context_from(Args{"prog"}, std::filesystem::path("/data"),
                                             std::filesystem::path("/data/logs"));
  EXPECT_EQ(with_paths.crash_log_path, std::filesystem::path("/data/state/last-crash.json"));
  EXPECT_EQ(with_paths.running_marker_path, std::filesystem::path("/data/state/running.json"));
  EXPECT_EQ(with_paths.watchdog_stop_path, std::filesystem::path("/data/state/watchdog-stop"));
  EXPECT_EQ(with_paths.logs_dir, std::filesystem::path("/data/logs"));
}

// The start-up panic needs the restart self-test, the open gate and the
// variable set to exactly "1".
TEST_F(CrashStateTest, TheStartupPanicNeedsTheRestartSelftestAndTheVariable) {
  struct Case {
    Args args;
    // Null leaves the variable unset, which is a different case from setting it to "0".
    const char* gate;
    const char* panic;
    bool panics;
  };
  const Args restart{"prog", "--selftest-platform", "--selftest-crash-restart"};
  const std::vector<Case> cases = {
      {restart, "1", "1", true},      {restart, "1", nullptr, false},
      {restart, "1", "true", false},  {restart, "1", "0", false},
      {restart, nullptr, "1", false}, {{"prog", "--selftest-platform"}, "1", "1", false},
  };
  // setenv needs a real string, so a null value has to go through unsetenv.
  const auto set = [](const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  };
  for (const auto& c : cases) {
    set("SKELVORAN_SELFTEST", c.gate);
    set("SKELVORAN_SELFTEST_PANIC_AT_STARTUP", c.panic);
    EXPECT_EQ(selftest_panics_at_startup(c.args), c.panics)
        << (c.gate ? c.gate : "-") << " " << (c.panic ? c.panic : "-") << " " << c.args.back();
  }
  set("SKELVORAN_SELFTEST", nullptr);
  set("SKELVORAN_SELFTEST_PANIC_AT_STARTUP", nullptr);
}

// The count is the number of logged crashes inside the window plus the present one. Counts 1 and 2
// restart, 3 restarts degraded and 4 gives up. A start-up crash that follows another start-up
// crash within the window is degraded already at 2, and a context with restarts disabled still
// counts but takes no action.
TEST_F(CrashStateTest, DecisionCountsTheCrashesOfTheWindow) {
  struct Case {
    std::string name;
    std::vector<CrashRecord> earlier;
    CrashPhase phase;
    bool restart_enabled;
    CrashAction action;
    std::uint32_t count;
  };
  // In "old ones do not count", ages 600 s and 3600 s are out and 599.9 s is in, so the count is 1
  // + 1 = 2. In "start-up after another phase", the earlier start-up crash is 700 s old, which
  // leaves the idle one as the predecessor and gives a plain restart.
  const std::vector<Case> cases = {
      {"first crash", {}, CrashPhase::Idle, true, CrashAction::Restart, 1},
      {"second", {aged(100s)}, CrashPhase::Panel, true, CrashAction::Restart, 2},
      {"third", {aged(300s), aged(100s)}, CrashPhase::Idle, true, CrashAction::RestartDegraded, 3},
      {"fourth",
       {aged(300s), aged(200s), aged(100s)},
       CrashPhase::Idle,
       true,
       CrashAction::GiveUp,
       4},
      {"old ones do not count",
       {aged(600s), aged(3600s), aged(599900ms)},
       CrashPhase::Idle,
       true,
       CrashAction::Restart,
       2},
      {"future records count", {aged(-1h)}, CrashPhase::Idle, true, CrashAction::Restart, 2},
      {"start-up after start-up",
       {aged(10s, "startup")},
       CrashPhase::Startup,
       true,
       CrashAction::RestartDegraded,
       2},
      {"start-up after another phase",
       {aged(700s, "startup"), aged(10s, "idle")},
       CrashPhase::Startup,
       true,
       CrashAction::Restart,
       2},
      {"start-up after an old start-up",
       {aged(700s, "startup")},
       CrashPhase::Startup,
       true,
       CrashAction::Restart,
       1},
      {"restart disabled", {aged(100s)}, CrashPhase::Idle, false, CrashAction::None, 2},
  };
  for (const auto& c : cases) {
    // Records left by the previous row would add to this row's count.
    std::filesystem::remove(crash_log());
    // The flag starts as true, so the last check of the loop shows that a decision other than
    // giving up clears it.
    if (!c.earlier.empty()) crash_log_write(crash_log(), {c.earlier, true});
    auto ctx = context();
    ctx.restart_enabled = c.restart_enabled;

    const auto decision = crash_decide_at(&ctx, c.phase, kNow, "worker", "a.cpp:3:4", "bad");
    EXPECT_EQ(decision.action, c.action) << c.name;
    EXPECT_EQ(decision.count, c.count) << c.name;
    // A request exists exactly for the two restarting actions. The assertion stops the test on a
    // mismatch, before the optional is dereferenced below.
    const bool restarts =
        c.action == CrashAction::Restart || c.action == CrashAction::RestartDegraded;
    ASSERT_EQ(decision.request.has_value(), restarts) << c.name;
    if (restarts) {
      // For the third crash this is "thread 'worker' in phase idle: bad" with count 3 and the
      // degraded flag set.
      EXPECT_EQ(
          *decision.request,
          (RestartRequest{fmt::format("thread 'worker' in phase {}: bad", phase_name(c.phase)),
                          c.count, c.action == CrashAction::RestartDegraded}))
          << c.name;
    }

    // Records outside the window stay in the log although they are not counted: the row with three
    // earlier crashes of which one is recent ends with four records and a count of 2.
    const auto log = crash_log_read(crash_log());
    ASSERT_EQ(log.crashes.size(), c.earlier.size() + 1) << c.name;
    EXPECT_EQ(log.crashes.back(),
              (CrashRecord{kNow, os::current_process_id(), std::string(core::program_version()),
                           std::string(phase_name(c.phase)), "worker", "a.cpp:3:4", "bad",
                           std::string(action_name(c.action))}))
        << c.name;
    EXPECT_EQ(log.gave_up, c.action == CrashAction::GiveUp) << c.name;
  }
}

TEST_F(CrashStateTest, DecisionKeepsTheNewestTenRecords) {
  // Ages run from 70 minutes for pid 0 down to 61 minutes for pid 9, so the list is oldest first.
  // All are outside the window, which shows that the log is cut by number and not by age.
  std::vector<CrashRecord> old;
  for (std::uint32_t i = 0; i < 10; ++i)
    old.push_back(aged(1h + std::chrono::minutes(10 - i), "idle", i));
  crash_log_write(crash_log(), {old, false});
  const auto ctx = context();
  // What matters here is the effect on the log, not the decision itself.
  [[maybe_unused]] auto decision = crash_decide_at(&ctx, CrashPhase::Idle, kNow, "t", "", "m");
  const auto log = crash_log_read(crash_log());
  // Ten old records and the new one make eleven, so pid 0 is dropped and the new crash is last.
  ASSERT_EQ(log.crashes.size(), 10u);
  EXPECT_EQ(log.crashes.front().pid, 1u);
  EXPECT_EQ(log.crashes.back().at, kNow);
}

// With no log to count from, the earlier crashes are taken from the relaunch count, but just while
// the window start in the environment is recent enough.
TEST_F(CrashStateTest, WithoutACrashLogTheRelaunchCountCarriesTheWindow) {
  auto ctx = context(2);
  ctx.crash_log_path.reset();
  // No running window: the count starts again.
  EXPECT_EQ(crash_decide_at(&ctx, CrashPhase::Idle, kNow, "t", "", "m").count, 1u);

  ::setenv(std::string(kCrashWindowStartVariable).c_str(), "2026-03-01T11:58:20Z", 1);
  // The window began 100 s before the fixed time, so the two relaunches count: 2 + 1 = 3, which
  // means degraded.
  const auto decision = crash_decide_at(&ctx, CrashPhase::Idle, kNow, "t", "", "m");
  EXPECT_EQ(decision.count, 3u);
  EXPECT_EQ(decision.action, CrashAction::RestartDegraded);
  // Without a log path the decision writes nothing and does not create the folder either.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "state"));

  // A null context is accepted and gives no action. The window start is still set at this point,
  // yet the count is 1.
  const auto none = crash_decide_at(nullptr, CrashPhase::Idle, kNow, "t", "", "m");
  EXPECT_EQ(none.action, CrashAction::None);
  EXPECT_EQ(none.count, 1u);
}

// A start is accepted from the present itself back to less than 600 s ago. A future start is
// refused, unlike future crash records, which do count.
TEST_F(CrashStateTest, WindowStartFromTheEnvironment) {
  const auto variable = std::string(kCrashWindowStartVariable);
  struct Case {
    const char* value;
    std::optional<UtcTime> expected;
  };
  // 11:50:00.5 is 599.5 s back and still valid, and it is returned with its half second.
  // 13:58:20+02:00 is the same instant as 11:58:20Z.
  const std::vector<Case> cases = {
      {nullptr, std::nullopt},
      {"2026-03-01T11:58:20Z", utc("2026-03-01T11:58:20Z")},
      {"2026-03-01T13:58:20+02:00", utc("2026-03-01T11:58:20Z")},
      {"2026-03-01T11:50:00.5Z", utc("2026-03-01T11:50:00.5Z")},  // 599.5 s: 599 whole seconds
      {"2026-03-01T11:50:00Z", std::nullopt},                     // 600 s
      {"2026-03-01T11:48:20Z", std::nullopt},                     // 700 s
      {"2026-03-01T12:00:01Z", std::nullopt},                     // ahead of now
      {"2026-03-01T12:00:00Z", kNow},
      {"1678-01-01T00:00:00Z", std::nullopt},  // further back than the clock's difference reaches
      {"2261-12-31T23:59:59Z", std::nullopt},
      {"yesterday", std::nullopt},
      {"\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.value) {
      ::setenv(variable.c_str(), c.value, 1);
    } else {
      ::unsetenv(variable.c_str());
    }
    EXPECT_EQ(crash_window_start(kNow), c.expected) << (c.value ? c.value : "unset");
  }
}

// A marker with a foreign pid that the log does not know means an unclean end. It is logged,
// recorded and then replaced by the marker of the present process.
TEST_F(CrashStateTest, PreviousRunWithoutShutdownIsRecordedOnce) {
  // Has to exist before the check runs, because the warning is compared with the lines it
  // captured.
  sv::testing::CapturedLog logger;
  const auto ctx = context();
  running_marker_write(marker(), {4242, utc("2026-03-01T11:00:00.250Z")});

  // The return value concerns give-ups; an unclean end by itself returns nothing.
  EXPECT_EQ(previous_run_check(ctx, 5000, kNow), std::nullopt);
  auto log = crash_log_read(crash_log());
  ASSERT_EQ(log.crashes.size(), 1u);
  // The record carries the time of the check, as the moment when the previous run ended is not
  // known.
  EXPECT_EQ(log.crashes[0], unclean_exit_record(4242, kNow));
  EXPECT_EQ(log.crashes[0].action, "unclean-exit");
  EXPECT_EQ(running_marker_read(marker()), (Running{5000, kNow}));
  EXPECT_EQ(logger.lines(),
            Args{"WARN Skelvoran::health::crash the previous run (pid 4242, started 2026-03-01 "
                 "11:00:00.250 UTC) ended without shutting down: a native crash, a kill or a "
                 "power loss"});

  // A run whose crash is already in the log, the own pid, or no marker at all:
  // nothing new.
  for (const std::optional<std::uint32_t> previous :
       {std::optional<std::uint32_t>(4242), std::optional<std::uint32_t>(5000),
        std::optional<std::uint32_t>()}) {
    // Each round prepares its own marker, because the check leaves one for pid 5000 behind. The
    // advanced time in the last expectation shows that the marker is rewritten even when nothing
    // is recorded.
    std::filesystem::remove(marker());
    if (previous) running_marker_write(marker(), {*previous, kNow});
    EXPECT_EQ(previous_run_check(ctx, 5000, kNow + 1s), std::nullopt);
    EXPECT_EQ(crash_log_read(crash_log()).crashes.size(), 1u);
    EXPECT_EQ(running_marker_read(marker()), (Running{5000, kNow + 1s}));
  }
  // None of the three rounds added a warning.
  EXPECT_EQ(logger.lines().size(), 1u);
}

// The give-up flag in the log carries the report from the crashed run to the next normal start,
// which consumes it by clearing it.
TEST_F(CrashStateTest, AGiveUpIsReportedOnceByANormalStart) {
  CrashRecord give_up = aged(60s, "panel");
  give_up.action = "give-up";
  // Replaces the time set by age, so that the expected log line also shows a fraction of a second.
  give_up.at = utc("2026-03-01T11:59:00.250Z");
  crash_log_write(crash_log(), {{aged(90s), give_up}, true});

  // A relaunch leaves it for the next normal start.
  EXPECT_EQ(previous_run_check(context(1), 5000, kNow), std::nullopt);
  EXPECT_TRUE(crash_log_read(crash_log()).gave_up);

  sv::testing::CapturedLog logger;
  // Returns the logs directory for the caller to show. The relaunch above has already left a
  // marker with pid 5000, so this check sees its own pid and adds no unclean-exit line.
  EXPECT_EQ(previous_run_check(context(), 5000, kNow), dir_ / "logs");
  EXPECT_FALSE(crash_log_read(crash_log()).gave_up);
  EXPECT_EQ(logger.lines(),
            Args{"WARN Skelvoran::health::crash the previous run crashed more than 3 times "
                 "within 10 minutes and was not restarted; last crash at 2026-03-01 "
                 "11:59:00.250 UTC in phase panel on thread 'main' at x.rs:1:1: boom"});
  // The flag is cleared by now, so a second normal start reports nothing.
  EXPECT_EQ(previous_run_check(context(), 5000, kNow), std::nullopt);

  // Without a logs directory there is no dialog, but the flag is cleared.
  crash_log_write(crash_log(), {{}, true});
  auto no_logs = context();
  no_logs.logs_dir.reset();
  EXPECT_EQ(previous_run_check(no_logs, 5000, kNow), std::nullopt);
  EXPECT_FALSE(crash_log_read(crash_log()).gave_up);
}

// Three things must hold together: the run is degraded, a logged crash happened on the thread
// "clipboard-watcher", and that crash is inside the window. Each of the last three rows takes one
// of them away.
TEST_F(CrashStateTest, CaptureStaysOffOnlyAfterAWatcherCrashInADegradedRun) {
  CrashRecord watcher = aged(100s);
  watcher.thread = "clipboard-watcher";
  CrashRecord old_watcher = aged(700s);
  old_watcher.thread = "clipboard-watcher";
  struct Case {
    std::vector<CrashRecord> records;
    bool degraded;
    bool expected;
  };
  // In the first row the watcher crash is not the newest record, so the whole window is searched
  // and not just its last entry.
  const std::vector<Case> cases = {
      {{aged(50s), watcher}, true, true},
      {{aged(50s), watcher}, false, false},
      {{aged(50s), old_watcher}, true, false},
      {{aged(50s)}, true, false},
  };
  for (const auto& c : cases) {
    crash_log_write(crash_log(), {c.records, false});
    const auto ctx = context(3, c.degraded);
    EXPECT_EQ(watcher_crash_degraded(&ctx, kNow), c.expected);
  }
  EXPECT_FALSE(watcher_crash_degraded(nullptr, kNow));
}

// ---- Relaunch through a real process ---------------------------------------

class CrashRelaunchTest : public ::testing::Test {
 protected:
  std::filesystem::path crash_log() { return dir_ / "state" / "last-crash.json"; }
  std::filesystem::path launches() { return dir_ / "launches"; }
  // Runs the probe with "crash" as its first argument, which is why the launches recorded below
  // start with that word too. The two added variables point it to this test's own folder, so its
  // state files and launches can be read afterwards.
  testing::ProbeResult crash(const Args& args, Args env = {}) {
    env.push_back("SV_PROBE_DATA_DIR=" + dir_.path().string());
    env.push_back("SV_PROBE_LAUNCHES=" + launches().string());
    Args all = {"crash"};
    all.insert(all.end(), args.begin(), args.end());
    return testing::run_probe(all, env);
  }
  sv::testing::TempDir dir_;
};

// Follows one real crash from the exit status through the log and the watchdog file to the
// arguments and environment of the new process.
TEST_F(CrashRelaunchTest, AFirstCrashRelaunchesWithTheCountAndTheWindowStart) {
  const auto before = core::time::now_utc();
  const auto run = crash({"a"}, {"SV_PROBE_PHASE=idle"});
  // The probe ends with 70 when it was relaunched; the give-up and no-restart tests below expect
  // 0.
  EXPECT_EQ(run.status, 70) << run.output;
  EXPECT_NE(run.output.find("crash #1 within 10 minutes in phase idle: restart"), std::string::npos)
      << run.output;
  // The probe tries to relaunch twice, and the second attempt is refused, so one crash leads to
  // one new process.
  EXPECT_NE(run.output.find("second relaunch: the restart was already started"), std::string::npos)
      << run.output;

  const auto log = crash_log_read(crash_log());
  ASSERT_EQ(log.crashes.size(), 1u);
  EXPECT_EQ(log.crashes[0].thread, "probe-thread");
  EXPECT_EQ(log.crashes[0].action, "restart");
  EXPECT_NE(run.output.find(fmt::format("restarted as pid ")), std::string::npos);
  // The stop file names the crashed process and not its successor, so it must equal the pid in the
  // crash record.
  EXPECT_EQ(sv::testing::read_file(dir_ / "state" / "watchdog-stop"),
            std::to_string(log.crashes[0].pid));

  const auto launched = testing::read_launches(launches());
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].args, (Args{"crash", "a", "--relaunched-after-crash", "1"}));
  EXPECT_EQ(launched[0].composition, std::nullopt);
  ASSERT_TRUE(launched[0].window_start);
  EXPECT_TRUE(launched[0].window_start->ends_with("+00:00")) << *launched[0].window_start;
  const auto start = core::time::parse_rfc3339(*launched[0].window_start);
  ASSERT_TRUE(start);
  // The start comes back from text that may hold just milliseconds. Without cutting `before` to
  // the same precision, 09.2507 written as 09.250 would seem to lie before it.
  EXPECT_GE(*start, std::chrono::floor<std::chrono::milliseconds>(before));
}

// One logged crash, 50 s old, makes this the second, so the relaunch is a plain one. The degraded
// flag and the composition variable of the crashing run must therefore not be passed on.
TEST_F(CrashRelaunchTest, AHealthyRelaunchOfADegradedRunTurnsCompositionBackOn) {
  const auto now = core::time::now_utc();
  crash_log_write(
      crash_log(),
      {{CrashRecord{now - 50s, 1, "2.0.9", "idle", "main", "", "m", "restart-degraded"}}, false});
  // Written with "+00:00", the form the relaunch uses, so that the texts can be compared directly
  // at the end.
  const auto window_start = core::time::format_rfc3339(now - 100s, core::time::UtcSuffix::PlusZero);
  const auto run =
      crash({"a", "--relaunched-after-crash", "1", "--crash-degraded", "b"},
            {"SV_PROBE_PHASE=panel", std::string(kCrashWindowStartVariable) + "=" + window_start,
             std::string(kDirectCompositionOffVariable) + "=1"});
  EXPECT_EQ(run.status, 70) << run.output;
  const auto launched = testing::read_launches(launches());
  ASSERT_EQ(launched.size(), 1u);
  // The old relaunch arguments are removed and the new count is appended. The ordinary arguments
  // "a" and "b" keep their order, although the old flags stood between them.
  EXPECT_EQ(launched[0].args, (Args{"crash", "a", "b", "--relaunched-after-crash", "2"}));
  EXPECT_EQ(launched[0].composition, std::nullopt);
  // The window keeps the start of the first crash of the chain.
  EXPECT_EQ(launched[0].window_start, window_start);
}

TEST_F(CrashRelaunchTest, TheThirdCrashRelaunchesDegradedAndTheFourthGivesUp) {
  const auto now = core::time::now_utc();
  auto recent = [&](std::chrono::seconds age) {
    return CrashRecord{now - age, 1, "2.0.9", "idle", "main", "", "m", "restart"};
  };
  // Two recent crashes make the first probe run the third and, since that run adds its own record,
  // the second probe run the fourth.
  crash_log_write(crash_log(), {{recent(300s), recent(100s)}, false});
  auto run = crash({}, {"SV_PROBE_PHASE=panel"});
  EXPECT_EQ(run.status, 70) << run.output;
  auto launched = testing::read_launches(launches());
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].args, (Args{"crash", "--relaunched-after-crash", "3", "--crash-degraded"}));
  // A degraded relaunch passes the composition variable on as "1", along with its argument.
  EXPECT_EQ(launched[0].composition, "1");

  // The first run has left this file. It is removed so that finding it after the second run could
  // be blamed on the give-up alone.
  std::filesystem::remove(dir_ / "state" / "watchdog-stop");
  run = crash({}, {"SV_PROBE_PHASE=panel"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("crash #4 within 10 minutes in phase panel: give-up"),
            std::string::npos)
      << run.output;
  // The one launch is still that of the third crash; giving up starts nothing.
  EXPECT_EQ(testing::read_launches(launches()).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "state" / "watchdog-stop"));
  const auto log = crash_log_read(crash_log());
  EXPECT_TRUE(log.gave_up);
  EXPECT_EQ(log.crashes.back().action, "give-up");
}

// A self-test run records its crash with the action "none" and ends with 0, unless the restart
// self-test is also requested.
TEST_F(CrashRelaunchTest, ASelftestRunRestartsOnlyWhenAsked) {
  auto run = crash({"--selftest-smoke"}, {"SKELVORAN_SELFTEST=1"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(crash_log_read(crash_log()).crashes.back().action, "none");
  EXPECT_TRUE(testing::read_launches(launches()).empty());

  // Empties the history, so the second run counts its crash as the first.
  std::filesystem::remove(crash_log());
  run = crash({"--selftest-smoke", "--selftest-crash-restart"},
              {"SKELVORAN_SELFTEST=1", "SV_PROBE_PHASE=idle"});
  EXPECT_EQ(run.status, 70) << run.output;
  EXPECT_EQ(testing::read_launches(launches()).size(), 1u);
}

}  // namespace
}  // namespace sv::app::health
