/*
 * Drives run_selftest_modes with fake services, so that waits of up to 900 seconds pass at once.
 * Harness records show, quit and exit calls in one list and stores the delayed steps in another; a
 * test calls run, changes the fake state if it wants to, and then lets a step run. The expected
 * result is the exact order of calls and, in most tests, the exact log lines. The self-test gate
 * and the OCR switch are environment variables, so guard objects set them for the length of a
 * scope.
 */
#include "app/selftest/selftest_modes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/captured_log.h"
#include "testing/scoped_env.h"

namespace sv::app::selftest {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The panel and the application as a record of what the steps did; the
// steps that wait are kept until the test lets their time pass.
class Harness {
 public:
  // Opens the self-test gate, which run() reads from the environment, so a Harness must exist
  // before run is called. The variable belongs to the whole process; the destructor clears it for
  // the next test.
  Harness() { sv::testing::set_env("SKELVORAN_SELFTEST", "1"); }
  ~Harness() { sv::testing::set_env("SKELVORAN_SELFTEST", nullptr); }
  // The callbacks hold this, so a copy would leave them pointing at the original, and its
  // destructor would close the gate early.
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Builds the services and starts the steps. ocr_status is copied at this point and must be set
  // beforehand; frames, visible and the other plain values are read through this when a step asks,
  // so a test can still change them after run.
  void run(std::vector<std::string> switches, bool with_panel = true) {
    // Arguments begin with the program path, as on a real command line.
    switches.insert(switches.begin(), "skelvoran");
    SelftestModeServices services{
        .arguments = std::move(switches),
        .context = &context,
        .after = [this](
                     milliseconds delay,
                     std::function<void()> step) { waiting.emplace_back(delay, std::move(step)); },
        .now = [this] { return clock; },
        .ocr_status = ocr_status,
        .panel = std::nullopt,
        .quit = [this] { calls.push_back("quit"); },
        .exit_now = [this](int code) { calls.push_back("exit " + std::to_string(code)); },
    };
    if (with_panel) {
      services.panel = SelftestPanel{
          .events = &events,
          .show =
              [this] {
                calls.push_back("show");
                // Sent from within show itself, so the smoke check sees it only if it subscribed
                // first.
                if (reports_shown) events.emit_event(panel::PanelEvent::Shown);
              },
          .frames = [this] { return frames; },
          .visible = [this] { return visible; },
          .foreground = [this] { return foreground; },
          .phantom_activations = [this] { return phantom; },
          .styled = [this] { return styled; },
      };
    }
    run_selftest_modes(std::move(services));
  }

  std::vector<milliseconds> delays() const {
    std::vector<milliseconds> out;
    for (const auto& [delay, step] : waiting) out.push_back(delay);
    return out;
  }
  // Runs the waiting step of that delay.
  void pass(milliseconds delay) {
    // Runs each step with this delay and leaves it in the list, without moving the clock. The step
    // must not schedule another one, because growing the vector would break this loop; polling
    // steps go through pass_next.
    for (auto& [waited, step] : waiting) {
      if (waited == delay) step();
    }
  }

  // Runs the oldest waiting step after its delay has passed on the clock.
  void pass_next() {
    // The step is taken out of the list before it runs, because it may append the next poll. The
    // clock moves first, so the step sees the time at which its timer would fire. The list must
    // not be empty.
    auto [delay, step] = std::move(waiting.front());
    waiting.erase(waiting.begin());
    clock += delay;
    step();
  }

  QObject context;
  panel::PanelEvents events;
  // Starts at the clock's epoch and moves only in pass_next, which makes the deadline test exact.
  std::chrono::steady_clock::time_point clock;
  std::function<void(std::function<void(Result<core::ocr::OcrStatus>)>)> ocr_status;
  std::vector<std::pair<milliseconds, std::function<void()>>> waiting;
  std::vector<std::string> calls;
  bool reports_shown = true;
  std::uint64_t frames = 0;
  bool visible = true;
  // An arbitrary window id; the check compares it for equality with the id read before the show.
  std::uint64_t foreground = 0x600001;
  std::uint64_t phantom = 0;
  bool styled = true;
};

// Either missing half, the shown event or the frames, must end in exit 1. The info line with both
// values comes first in each case, and the error line follows on failure.
TEST(SmokeSelftest, NeedsAShownPanelThatDrewAFrame) {
  const struct {
    const char* name;
    bool shown;
    std::uint64_t frames;
    const char* info;
    const char* end;
  } cases[] = {
      {"shown and drawn", true, 4, "smoke selftest: panel shown=true frames=4", "quit"},
      {"shown without frames", true, 0, "smoke selftest: panel shown=true frames=0", "exit 1"},
      {"frames without shown", false, 2, "smoke selftest: panel shown=false frames=2", "exit 1"},
  };
  for (const auto& c : cases) {
    testing::CapturedLog log;
    Harness harness;
    harness.reports_shown = c.shown;
    harness.run({"--selftest-smoke"});
    EXPECT_THAT(harness.calls, ElementsAre("show")) << c.name;
    ASSERT_THAT(harness.delays(), ElementsAre(kPanelCheckWait)) << c.name;
    // Set after run, as the frames are read once the wait is over and not at the show.
    harness.frames = c.frames;
    harness.pass(kPanelCheckWait);
    EXPECT_THAT(harness.calls, ElementsAre("show", c.end)) << c.name;
    std::vector<std::string> expected{std::string("INFO Skelvoran::selftest ") + c.info};
    if (std::string_view(c.end) != "quit") {
      expected.emplace_back(
          "ERROR Skelvoran::selftest smoke selftest failed: the panel never showed a frame");
    }
    EXPECT_EQ(log.lines(), expected) << c.name;
  }
}

// The failure is immediate: with no panel there is nothing to watch, so no step may be left
// waiting.
TEST(SmokeSelftest, WithoutThePanelFailsAtOnce) {
  testing::CapturedLog log;
  Harness harness;
  harness.run({"--selftest-smoke"}, false);
  EXPECT_THAT(harness.calls, ElementsAre("exit 1"));
  EXPECT_THAT(harness.waiting, IsEmpty());
  EXPECT_THAT(log.lines(),
              ElementsAre("ERROR Skelvoran::selftest smoke selftest: the panel was not created"));
}

TEST(SmokeSelftest, EndsAProbeRunLongBeforeItsLimit) {
  testing::CapturedLog log;
  Harness harness;
  harness.frames = 1;
  harness.run({"--selftest-platform", "--selftest-smoke"});
  // The order follows run(), which starts the smoke check before the platform limit, and not the
  // order of the switches.
  EXPECT_THAT(harness.delays(), ElementsAre(kPanelCheckWait, kPlatformSelftestLimit));
  harness.pass(kPanelCheckWait);
  EXPECT_THAT(harness.calls, ElementsAre("show", "quit"));
}

// Breaks one condition per case and leaves the other three intact, so each is shown to be enough
// for a failure.
TEST(PanelInvariantsSelftest, ChecksTheShownPanelAfterTheWait) {
  const struct {
    const char* name;
    void (*change)(Harness&);
    const char* info;
    const char* end;
  } cases[] = {
      {"all hold", [](Harness&) {}, "visible=true foreground_kept=true phantom=0 styled=true",
       "quit"},
      {"hidden", [](Harness& h) { h.visible = false; },
       "visible=false foreground_kept=true phantom=0 styled=true", "exit 1"},
      {"took the foreground", [](Harness& h) { h.foreground = 0x800003; },
       "visible=true foreground_kept=false phantom=0 styled=true", "exit 1"},
      {"phantom activation", [](Harness& h) { h.phantom = 2; },
       "visible=true foreground_kept=true phantom=2 styled=true", "exit 1"},
      {"styling lost", [](Harness& h) { h.styled = false; },
       "visible=true foreground_kept=true phantom=0 styled=false", "exit 1"},
  };
  for (const auto& c : cases) {
    testing::CapturedLog log;
    Harness harness;
    harness.run({"--selftest-panel-invariants"});
    // The window in front is read before the show.
    EXPECT_THAT(harness.calls, ElementsAre("show")) << c.name;
    ASSERT_THAT(harness.delays(), ElementsAre(kPanelCheckWait)) << c.name;
    // Applied between the show and the check: the window in front was already stored as 0x600001,
    // so 0x800003 counts as a stolen foreground.
    c.change(harness);
    harness.pass(kPanelCheckWait);
    EXPECT_THAT(harness.calls, ElementsAre("show", c.end)) << c.name;
    EXPECT_THAT(log.lines(), ElementsAre(std::string("INFO Skelvoran::selftest panel invariants "
                                                     "selftest: ") +
                                         c.info))
        << c.name;
  }
}

// The platform limit ends with quit and the list limit with exit 4. The panel exists in these
// runs, but the platform switch alone must not show it.
TEST(SelftestModes, TimeLimitsAndTheUpdateTestThatCannotRun) {
  {
    testing::CapturedLog log;
    Harness harness;
    harness.run({"--selftest-platform"});
    ASSERT_THAT(harness.delays(), ElementsAre(kPlatformSelftestLimit));
    harness.pass(kPlatformSelftestLimit);
    EXPECT_THAT(harness.calls, ElementsAre("quit"));
    EXPECT_THAT(log.lines(),
                ElementsAre("WARN Skelvoran::selftest platform selftest ran for 900s; quitting"));
  }
  // All three switches start the same limit, though only the first two make run() show the panel.
  for (const char* list :
       {"--selftest-list-demo", "--selftest-panel-ui", "--selftest-list-bench"}) {
    testing::CapturedLog log;
    Harness harness;
    harness.run({list});
    ASSERT_THAT(harness.delays(), ElementsAre(kListSelftestLimit)) << list;
    harness.pass(kListSelftestLimit);
    // The demo and the panel UI self-test open the panel; the bench its own way.
    std::vector<std::string> expected;
    if (std::string_view(list) != "--selftest-list-bench") expected.emplace_back("show");
    expected.emplace_back("exit 4");
    EXPECT_EQ(harness.calls, expected) << list;
    EXPECT_THAT(log.lines(),
                ElementsAre("WARN Skelvoran::selftest list selftest ran for 300s; quitting"));
  }
  {
    testing::CapturedLog log;
    Harness harness;
    harness.run({"--selftest-update-e2e"});
    // The step has no wait, so the exit is recorded before run returns.
    EXPECT_THAT(harness.calls, ElementsAre("exit 1"));
    EXPECT_THAT(log.lines(), ElementsAre("ERROR Skelvoran::selftest self-update e2e requires the "
                                         "e2e-overrides feature"));
  }
}

// The gate is closed again after the Harness has opened it. Every switch is then ignored, even the
// update test, which would otherwise exit at once.
TEST(SelftestModes, DoNothingBehindAClosedGate) {
  Harness harness;
  sv::testing::set_env("SKELVORAN_SELFTEST", nullptr);
  harness.run({"--selftest-smoke", "--selftest-platform", "--selftest-update-e2e",
               "--selftest-panel-invariants", "--selftest-list-demo"});
  EXPECT_THAT(harness.calls, IsEmpty());
  EXPECT_THAT(harness.waiting, IsEmpty());
}

// The OCR demo acceptance: the status is read until the queue drains, then
// judged; every read here answers at once from a list of statuses.
class OcrDemoEnv {
 public:
  // Kept apart from Harness so that a test can also start the demo without the variable.
  OcrDemoEnv() { sv::testing::set_env("SV_OCR_DEMO_VERIFY", "1"); }
  ~OcrDemoEnv() { sv::testing::set_env("SV_OCR_DEMO_VERIFY", nullptr); }
  OcrDemoEnv(const OcrDemoEnv&) = delete;
  OcrDemoEnv& operator=(const OcrDemoEnv&) = delete;
};

// Derives the remaining fields so that they agree: a total of 2 with 1 pending gives 1 recognised
// and running true, while 0 pending gives running false.
core::ocr::OcrStatus ocr_demo_status(std::int64_t total, std::int64_t with_text,
                                     std::int64_t pending, bool enabled = true) {
  return {.enabled = enabled,
          .total_images = total,
          .recognized = total - pending,
          .with_text = with_text,
          .failed = 0,
          .pending = pending,
          .running = pending != 0};
}

// The three failing cases each break one part of the condition: an image without text, no images
// at all, and recognition switched off although every image has text.
TEST(OcrDemoAcceptance, JudgesTheStatusOnceTheQueueHasDrained) {
  const std::string passed =
      "OcrStatus { enabled: true, total_images: 2, recognized: 2, with_text: 2, failed: 0, "
      "pending: 0, running: false }";
  struct Case {
    const char* name;
    std::vector<core::ocr::OcrStatus> statuses;
    const char* end;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"drains, then passes",
       {ocr_demo_status(2, 0, 2), ocr_demo_status(2, 1, 1), ocr_demo_status(2, 2, 0)},
       "quit",
       "INFO Skelvoran::selftest OCR demo acceptance passed: " + passed},
      {"an image without text",
       {ocr_demo_status(2, 1, 0)},
       "exit 1",
       "ERROR Skelvoran::selftest OCR demo acceptance failed: OcrStatus { enabled: true, "
       "total_images: 2, recognized: 2, with_text: 1, failed: 0, pending: 0, running: false }"},
      {"no images, empty queue",
       {ocr_demo_status(0, 0, 0)},
       "exit 1",
       "ERROR Skelvoran::selftest OCR demo acceptance failed: OcrStatus { enabled: true, "
       "total_images: 0, recognized: 0, with_text: 0, failed: 0, pending: 0, running: false }"},
      {"recognition switched off",
       {ocr_demo_status(2, 2, 0, false)},
       "exit 1",
       "ERROR Skelvoran::selftest OCR demo acceptance failed: OcrStatus { enabled: false, "
       "total_images: 2, recognized: 2, with_text: 2, failed: 0, pending: 0, running: false }"},
  };
  for (const auto& c : cases) {
    testing::CapturedLog log;
    OcrDemoEnv env;
    Harness harness;
    std::size_t reads = 0;
    harness.ocr_status = [&](std::function<void(Result<core::ocr::OcrStatus>)> done) {
      // Past the end of the list the last status is repeated, which keeps the index in range; the
      // count of reads below still exposes a read too many.
      done(c.statuses[std::min(reads++, c.statuses.size() - 1)]);
    };
    harness.run({"--selftest-ocr-demo"}, false);
    // Each unfinished status leaves one poll waiting. The first case has two of them, so it takes
    // two passes and three reads; the others finish on the first read, inside run.
    while (!harness.waiting.empty()) {
      EXPECT_EQ(harness.waiting.front().first, kOcrDemoPoll) << c.name;
      harness.pass_next();
    }
    EXPECT_EQ(reads, c.statuses.size()) << c.name;
    EXPECT_THAT(harness.calls, ElementsAre(c.end)) << c.name;
    EXPECT_THAT(log.lines(), ElementsAre(c.line)) << c.name;
  }
}

// Covers the ends that are not a verdict on the images, then the demo without verification.
TEST(OcrDemoAcceptance, FailsWithoutCoreOnAReadErrorAndPastTheDeadline) {
  {
    testing::CapturedLog log;
    OcrDemoEnv env;
    Harness harness;
    // ocr_status is left empty here, which stands for a process without a core.
    harness.run({"--selftest-ocr-demo"}, false);
    EXPECT_THAT(harness.calls, ElementsAre("exit 1"));
    EXPECT_THAT(log.lines(), ElementsAre("ERROR Skelvoran::selftest OCR demo has no core"));
  }
  {
    testing::CapturedLog log;
    OcrDemoEnv env;
    Harness harness;
    harness.ocr_status = [](std::function<void(Result<core::ocr::OcrStatus>)> done) {
      // A failed read is final: the single exit in the calls shows that it is not tried again.
      done(sv::fail("database is locked"));
    };
    harness.run({"--selftest-ocr-demo"}, false);
    EXPECT_THAT(harness.calls, ElementsAre("exit 1"));
    EXPECT_THAT(
        log.lines(),
        ElementsAre("ERROR Skelvoran::selftest OCR demo status failed: database is locked"));
  }
  {
    testing::CapturedLog log;
    OcrDemoEnv env;
    Harness harness;
    std::size_t reads = 0;
    // The queue never moves. The polls add 100 ms each, so after 1200 of them the clock stands
    // exactly on the 120 s deadline; that read is no longer before it and fails, which makes 1201
    // reads.
    harness.ocr_status = [&](std::function<void(Result<core::ocr::OcrStatus>)> done) {
      ++reads;
      done(ocr_demo_status(2, 0, 2));
    };
    harness.run({"--selftest-ocr-demo"}, false);
    while (!harness.waiting.empty()) harness.pass_next();
    // One read at the start and one after each poll up to the deadline.
    EXPECT_EQ(reads, kOcrDemoDeadline / kOcrDemoPoll + 1);
    EXPECT_THAT(harness.calls, ElementsAre("exit 1"));
    EXPECT_THAT(log.lines(),
                ElementsAre("ERROR Skelvoran::selftest OCR demo queue did not drain: OcrStatus { "
                            "enabled: true, total_images: 2, recognized: 0, with_text: 0, "
                            "failed: 0, pending: 2, running: true }"));
  }
  {
    // Without SV_OCR_DEMO_VERIFY=1 the demo only shows its images.
    testing::CapturedLog log;
    Harness harness;
    // ocr_status is empty here as well, so the missing exit shows that the acceptance was not
    // entered at all.
    harness.run({"--selftest-ocr-demo"}, false);
    EXPECT_THAT(harness.calls, IsEmpty());
  }
}

}  // namespace
}  // namespace sv::app::selftest
