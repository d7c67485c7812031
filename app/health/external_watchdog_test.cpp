/*
 * Runs the watchdog in the probe executable against a state directory that each test prepares,
 * then checks the crash log and the launches it left. Most tests name a process that has already
 * ended, so the watchdog acts without a real crash; a relaunched probe only appends its arguments
 * and environment to the launches file. The probe waits for the children of its watchdog mode, so
 * these files are complete when watch() returns. The last two tests start real instances, and the
 * one that kills its instance has to poll.
 */
#include "app/health/external_watchdog.h"

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/health/crash_log.h"
#include "app/health/health_probe_client.h"
#include "app/health/relaunch.h"
#include "testing/temp_dir.h"

namespace sv::app::health {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

class ExternalWatchdogTest : public ::testing::Test {
 protected:
  std::filesystem::path state() { return dir_ / "state"; }
  std::filesystem::path marker() { return state() / "running.json"; }
  std::filesystem::path crash_log() { return state() / "last-crash.json"; }
  std::filesystem::path launches() { return dir_ / "launches"; }

  // The action "restart" tells a seeded record from the "unclean-exit" one that the watchdog adds
  // itself.
  CrashRecord recent(std::chrono::seconds age, std::uint32_t pid) {
    return {core::time::now_utc() - age, pid, "2.0.9", "idle", "main", "", "m", "restart"};
  }

  // Runs the watchdog of `watched` with the instance arguments `instance`.
  testing::ProbeResult watch(os::ProcessId watched, const Args& instance = {"--auto-launch"},
                             Args env = {}) {
    Args args = {"--watchdog", std::to_string(watched), marker().string(), crash_log().string()};
    args.insert(args.end(), instance.begin(), instance.end());
    // The relaunched probe reads this variable, so it has to pass through the watchdog to the
    // process it starts.
    env.push_back("SV_PROBE_LAUNCHES=" + launches().string());
    return testing::run_probe(args, env);
  }

  sv::testing::TempDir dir_;
};

TEST_F(ExternalWatchdogTest, AnInstanceThatEndedWithoutShuttingDownIsRelaunched) {
  const auto pid = testing::ended_process_id();
  running_marker_write(marker(), {pid, core::time::now_utc()});
  // The second argument holds a shell character, to show that the relaunch hands it on as one
  // unchanged argument.
  const auto run = watch(pid, {"--auto-launch", "x|y"});
  EXPECT_EQ(run.status, 0) << run.output;

  const auto log = crash_log_read(crash_log());
  ASSERT_EQ(log.crashes.size(), 1u);
  EXPECT_EQ(log.crashes[0].pid, pid);
  EXPECT_EQ(log.crashes[0].action, "unclean-exit");
  EXPECT_EQ(log.crashes[0].message, "the process ended without shutting down");
  EXPECT_FALSE(log.gave_up);

  const auto launched = testing::read_launches(launches());
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].args, (Args{"--auto-launch", "x|y", "--relaunched-after-crash", "1"}));
  // One crash is below the degraded count of three, so the relaunch gets no composition override.
  EXPECT_EQ(launched[0].composition, std::nullopt);
}

TEST_F(ExternalWatchdogTest, NothingIsRelaunchedAfterAnExitTheSystemMeant) {
  const auto pid = testing::ended_process_id();
  struct Case {
    std::string name;
    std::function<void()> prepare;
  };
  // Each case stops the watchdog at a check that comes before it writes the crash log, so neither
  // a log nor a launch may appear. The -1 must fail as a number that is not unsigned, not be
  // converted to some large id.
  const std::vector<Case> cases = {
      {"watchdog-stop written",
       [&] {
         running_marker_write(marker(), {pid, core::time::now_utc()});
         sv::testing::write_file(state() / "watchdog-stop", "1");
       }},
      {"marker removed", [] {}},
      {"marker names the next instance",
       [&] {
         running_marker_write(marker(), {pid + 1, core::time::now_utc()});
       }},
      {"marker without a pid", [&] { sv::testing::write_file(marker(), R"({"started": 1})"); }},
      {"marker with a negative pid", [&] { sv::testing::write_file(marker(), R"({"pid": -1})"); }},
  };
  for (const auto& c : cases) {
    // Clears what the previous case wrote; for "marker removed" this is the whole preparation.
    std::filesystem::remove_all(state());
    c.prepare();
    EXPECT_EQ(watch(pid).status, 0) << c.name;
    EXPECT_FALSE(std::filesystem::exists(crash_log())) << c.name;
    EXPECT_TRUE(testing::read_launches(launches()).empty()) << c.name;
  }
}

TEST_F(ExternalWatchdogTest, ABadCommandLineEndsAtOnce) {
  const auto pid = testing::ended_process_id();
  // The marker names an ended process, so a command line that got past the argument checks would
  // lead to a crash record and a relaunch. The first two have fewer than the three values needed
  // after the mode; the others have a first value that is no process id.
  running_marker_write(marker(), {pid, core::time::now_utc()});
  for (const Args& args : {Args{"--watchdog"}, Args{"--watchdog", std::to_string(pid), marker()},
                           Args{"--watchdog", "x12", marker(), crash_log()},
                           Args{"--watchdog", "-5", marker(), crash_log()}}) {
    EXPECT_EQ(testing::run_probe(args, {"SV_PROBE_LAUNCHES=" + launches().string()}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(crash_log()));
  }
  EXPECT_TRUE(testing::read_launches(launches()).empty());
}

TEST_F(ExternalWatchdogTest, RepeatedEndsRelaunchDegradedThenGiveUp) {
  const auto pid = testing::ended_process_id();
  running_marker_write(marker(), {pid, core::time::now_utc()});
  // Two earlier ends within the window, one older that no longer counts.
  crash_log_write(crash_log(), {{recent(900s, 1), recent(200s, 2), recent(100s, 3)}, false});
  // The window is ten minutes (600 s), so the record aged 900 s drops out and those aged 200 s and
  // 100 s count. With the new end that makes three, the degraded count: the old mark "2" is
  // replaced by "3" and the degraded mark is added.
  EXPECT_EQ(watch(pid, {"--relaunched-after-crash", "2"}).status, 0);
  auto launched = testing::read_launches(launches());
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].args, (Args{"--relaunched-after-crash", "3", "--crash-degraded"}));
  EXPECT_EQ(launched[0].composition, "1");

  // The fourth within the window gives up, and the next start shows it.
  const auto fourth = testing::ended_process_id();
  running_marker_write(marker(), {fourth, core::time::now_utc()});
  EXPECT_EQ(watch(fourth, {"--relaunched-after-crash", "3", "--crash-degraded"}).status, 0);
  // The launches file is appended to across both runs, so a size still at one means that the
  // second run started nothing.
  EXPECT_EQ(testing::read_launches(launches()).size(), 1u);
  const auto log = crash_log_read(crash_log());
  // Three seeded records and two watched ends: the one outside the window stays in the log
  // although it is not counted, so the give-up comes at four, not five.
  ASSERT_EQ(log.crashes.size(), 5u);
  EXPECT_EQ(log.crashes.back().pid, fourth);
  EXPECT_EQ(log.crashes.back().action, "give-up");
  EXPECT_TRUE(log.gave_up);
}

TEST_F(ExternalWatchdogTest, AnOwnCrashRecordIsNotCountedTwice) {
  const auto pid = testing::ended_process_id();
  running_marker_write(marker(), {pid, core::time::now_utc()});
  // A record with the watched pid stands for an instance that logged its own crash before it died.
  // The watchdog then adds none, so the count passed on is 1, and the record keeps its action.
  crash_log_write(crash_log(), {{recent(5s, pid)}, false});
  EXPECT_EQ(watch(pid).status, 0);
  const auto log = crash_log_read(crash_log());
  ASSERT_EQ(log.crashes.size(), 1u);
  EXPECT_EQ(log.crashes[0].action, "restart");
  const auto launched = testing::read_launches(launches());
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].args, (Args{"--auto-launch", "--relaunched-after-crash", "1"}));
}

TEST_F(ExternalWatchdogTest, AHealthyRelaunchOfADegradedRunDropsTheDegradedMarks) {
  const auto pid = testing::ended_process_id();
  running_marker_write(marker(), {pid, core::time::now_utc()});
  // Imitates a degraded run by both its mark and its environment variable. With no crash log the
  // count is 1, so the relaunch must drop the mark and also unset the variable, which the child
  // would otherwise inherit.
  EXPECT_EQ(watch(pid, {"a", "--relaunched-after-crash", "3", "--crash-degraded"},
                  {std::string(kDirectCompositionOffVariable) + "=1"})
                .status,
            0);
  const auto launched = testing::read_launches(launches());
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].args, (Args{"a", "--relaunched-after-crash", "1"}));
  EXPECT_EQ(launched[0].composition, std::nullopt);
}

// ---- With a real instance --------------------------------------------------

std::vector<os::ProcessId> watchdogs_of(const std::filesystem::path& dir) {
  std::vector<os::ProcessId> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    // The arguments in cmdline are separated by NUL bytes, which the string keeps, so both
    // searches cover the whole command line. The directory appears in the marker path and keeps
    // out watchdogs of other tests. A process that has ended meanwhile reads as empty and is
    // skipped.
    const std::string cmdline{std::istreambuf_iterator<char>(in), {}};
    if (cmdline.find("--watchdog") != std::string::npos &&
        cmdline.find(dir.string()) != std::string::npos) {
      out.push_back(static_cast<os::ProcessId>(std::stoul(name)));
    }
  }
  return out;
}

// Polls for about ten seconds (1000 waits of 10 ms), then checks once more after the last wait.
bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

TEST_F(ExternalWatchdogTest, AKilledInstanceIsRelaunchedByItsWatchdog) {
  auto instance = os::spawn_process(
      SV_HEALTH_PROBE, {"instance", "--auto-launch"},
      {{{"SV_PROBE_DATA_DIR", dir_.path().string()}, {"SV_PROBE_LAUNCHES", launches().string()}}});
  ASSERT_TRUE(instance);
  // Both must be there before the kill: without the marker the watchdog would take the end for an
  // orderly one, and without the watchdog nobody would relaunch.
  ASSERT_TRUE(wait_until([&] {
    return running_marker_read(marker()).has_value() && !watchdogs_of(dir_.path()).empty();
  }));
  ::kill(static_cast<pid_t>(instance->pid()), SIGKILL);
  ::waitpid(static_cast<pid_t>(instance->pid()), nullptr, 0);

  ASSERT_TRUE(wait_until([&] { return !testing::read_launches(launches()).empty(); }));
  const auto launched = testing::read_launches(launches());
  // The probe checks for the relaunch marks before its mode, so this second "instance" records its
  // launch and ends instead of running on.
  EXPECT_EQ(launched[0].args, (Args{"instance", "--auto-launch", "--relaunched-after-crash", "1"}));
  // The watchdog writes the log before it relaunches, so the log is complete once a launch is
  // seen.
  const auto log = crash_log_read(crash_log());
  ASSERT_EQ(log.crashes.size(), 1u);
  EXPECT_EQ(log.crashes[0].pid, instance->pid());
  EXPECT_EQ(log.crashes[0].action, "unclean-exit");
}

TEST_F(ExternalWatchdogTest, AnOrderlyShutdownStopsTheWatchdog) {
  auto run = testing::run_probe({"shutdown"}, {"SV_PROBE_DATA_DIR=" + dir_.path().string(),
                                               "SV_PROBE_LAUNCHES=" + launches().string()});
  EXPECT_EQ(run.status, 0) << run.output;
  // No polling here: marker and watchdog must already be gone when the probe has exited.
  EXPECT_FALSE(std::filesystem::exists(marker()));
  EXPECT_TRUE(watchdogs_of(dir_.path()).empty());
  EXPECT_FALSE(std::filesystem::exists(crash_log()));
  EXPECT_TRUE(testing::read_launches(launches()).empty());
}

}  // namespace
}  // namespace sv::app::health
