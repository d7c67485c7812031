// The recognition service and its operations on a running core, with the
// scripted engine installed as the extension "ocr": the engine's program
// under the extension's executable name, its arguments in the file beside
// it that it reads when started without any.

#include "core/ocr/service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "core/extensions/registry.h"
#include "core/fs/file_copy.h"
#include "core/fs/path_text.h"
#include "core/ocr/operations.h"
#include "core/paths/app_paths.h"
#include "core/root/root_test_support.h"
#include "testing/captured_log.h"
#include "testing/eventually.h"
#include "testing/platform_skips.h"

namespace sv::core::ocr {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using sv::testing::eventually;

// Virtual time: every sleep passes at once and is recorded.
class FakeClock final : public OcrClock {
 public:
  // The session sleeps on its own thread while the test reads the total from another, so each
  // method here takes the mutex.
  std::chrono::steady_clock::time_point now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::lock_guard lock(mutex_);
    // The time and the total move together: code that measures by now() sees the wait as passed,
    // and the test can check the sum afterwards.
    now_ += duration;
    slept_ += duration;
  }
  std::chrono::milliseconds slept() {
    std::lock_guard lock(mutex_);
    return slept_;
  }

 private:
  std::mutex mutex_;
  std::chrono::steady_clock::time_point now_{};
  std::chrono::milliseconds slept_{0};
};

// Fixture for a running core with the scripted engine. The engine's request log in the temporary
// directory is what tests read to learn what a helper was asked, and the rows in `image_texts`
// show what the service made of the answers.
class OcrSession : public root::test_support::RunningCore {
 protected:
  // Installs the scripted engine with `arguments` as "ocr" and starts the
  // core.
  void start_with_engine(const std::string& arguments, bool enabled = true) {
    // The record and the program must be on disk before the core starts, because the start-up
    // already checks whether "ocr" is ready.
    install_engine(arguments, enabled);
    start_with_engine_installed();
  }
  void start_with_engine_installed() {
    root::CoreOptions options;
    options.ocr.clock = clock_;
    options.ocr.delayed_start = delayed_start_;
    start(std::move(options));
    wait_idle();  // the session of the start-up clean-up's pause, if any
  }
  // The engine's program is linked (or copied) once; a new install
  // rewrites only its arguments.
  void install_engine(const std::string& arguments, bool enabled = true) {
    const std::filesystem::path exe = install_record(enabled);
    if (!std::filesystem::exists(exe)) {
      std::error_code linked;
      // A hard link cannot cross file systems, so a failed link falls back to a copy, and only a
      // failed copy fails the test.
      std::filesystem::create_hard_link(SV_FAKE_OCR_ENGINE, exe, linked);
      if (linked) {
        const std::error_code copied = fs::copy_file_replacing(SV_FAKE_OCR_ENGINE, exe);
        ASSERT_FALSE(copied) << copied.message();
      }
    }
    // One argument per line: "--mode hang" becomes the two lines "--mode" and "hang". The log path
    // is written as a line of its own and not split, so it may contain spaces.
    std::string lines = "--log\n" + fs::path_utf8(log_file()) + "\n";
    std::istringstream words(arguments);
    for (std::string word; words >> word;) lines += word + "\n";
    sv::testing::write_file(exe.parent_path() / "arguments.txt", lines);
  }
#ifndef _WIN32
  // Installs a shell script with this body as "ocr".
  void install_helper(const std::string& body, bool enabled = true) {
    const std::filesystem::path exe = install_record(enabled);
    std::filesystem::remove(exe);  // a link to the engine's program stays as it is
    sv::testing::write_file(exe, "#!/bin/sh\n" + body);
    ::chmod(exe.c_str(), 0755);
  }
#endif
  // Records "ocr" 1.0.0 as installed; the path of its executable.
  std::filesystem::path install_record(bool enabled) {
    const std::filesystem::path dir = paths::extensions_dir_path(paths_);
    std::filesystem::create_directories(dir / "ocr" / "1.0.0");
    // The whole record is rewritten, which leaves "ocr" as the only installed extension.
    sv::testing::write_file(
        dir / "installed.json",
        std::string(R"({"ocr": {"version": "1.0.0", "protocol": 2, "enabled": )") +
            (enabled ? "true" : "false") + "}}");
    // The path is returned whether or not the file exists yet; the callers put the program there.
    return dir / "ocr" / "1.0.0" / *extensions::extension_exe_file_name("ocr");
  }
  std::filesystem::path log_file() const { return temp_.path() / "requests.log"; }
  std::vector<std::string> logged() const {
    std::vector<std::string> lines;
    // A log that does not exist yet reads as no lines, which is how tests see that no helper was
    // asked. Nothing here empties the log, so its lines add up over reinstalls and restarts within
    // a test.
    std::ifstream in(log_file());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool running() {
    std::lock_guard lock(core().ocr.mutex);
    return core().ocr.session.running;
  }
  void wait_idle() {
    // Called right after ocr_session_start, this relies on `running` being set before that call
    // returns; otherwise it would see an idle service and return too early.
    ASSERT_TRUE(eventually([&] { return !running(); }));
  }
  OcrStatus stats() { return *run(ocr_stats(root())); }
  std::string status_of(const db::ClipboardItem& item) {
    // Joins status, attempts and text, as in "done/1/text of x" or "failed/3/" with no text. An
    // image without a row gives the empty string, which the tests take as nothing written.
    return query_text(
        "SELECT status || '/' || attempts || '/' || text FROM image_texts WHERE "
        "item_id = '" +
        item.id + "'");
  }

  // One clock serves every start within a test, so slept() adds up over restarts.
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  // Long enough to keep the delayed start out of tests that are not about it. A test that wants it
  // sets a shorter delay before starting the core.
  std::chrono::milliseconds delayed_start_{60000};
  sv::testing::CapturedLog log_;
};

TEST_F(OcrSession, RecognisesTheImagesNewestFirstWithOneHelper) {
  start_with_engine("");
  const auto a = insert_image(2, 2);
  const auto b = insert_image(3, 3);
  // A text item between the images must show up neither in the log nor in the counts, which stay
  // at three.
  insert_text("no image");
  const auto c = insert_image(4, 4);
  ocr_session_start(core());
  wait_idle();
  EXPECT_THAT(logged(), ElementsAre("Recognize " + c.content, "Recognize " + b.content,
                                    "Recognize " + a.content));
  EXPECT_EQ(status_of(c), "done/1/text of " + c.content);
  EXPECT_EQ(stats(), (OcrStatus{true, 3, 3, 3, 0, 0, false}));
  // One helper for the session, started once.
  const auto infos = log_.messages(log::Level::Info);
  EXPECT_EQ(std::count_if(infos.begin(), infos.end(),
                          [](const std::string& m) { return m.rfind("OCR engine: ", 0) == 0; }),
            1);
  EXPECT_THAT(events_->names(), Contains("OcrChanged"));
}

TEST_F(OcrSession, APauseAndAnInterruptWriteNothing) {
  // The engine holds each answer until it is stopped.
  start_with_engine("--mode hang");
  const auto image = insert_image(2, 2);
  ocr_session_start(core());
  // Waiting for the logged request makes sure the pause meets a helper at work and not a session
  // that has yet to start one.
  ASSERT_TRUE(eventually([&] { return !logged().empty(); }));  // in flight
  // The coroutine takes the root as a parameter, so its own frame keeps the root alive until the
  // pause is held.
  OcrPause pause = *run([](std::shared_ptr<root::CoreRoot> r) -> asio::awaitable<Result<OcrPause>> {
    co_return co_await ocr_pause(*r);
  }(root()));
  // No waiting is needed, since ocr_pause returns only once the session has ended.
  EXPECT_FALSE(running());
  EXPECT_EQ(query_text("SELECT count(*) FROM image_texts"), "0");
  ocr_session_start(core());  // only remembered while paused
  EXPECT_FALSE(running());
  // Replaced while paused, when no helper runs, so the next one is sure to read the new arguments.
  install_engine("");  // the next helper answers
  pause.release();
  wait_idle();
  // The image was sent twice but counts one attempt, because the interrupted exchange left no
  // trace in the table.
  EXPECT_EQ(status_of(image), "done/1/text of " + image.content);

  install_engine("--mode hang");
  const auto second = insert_image(3, 3);
  ocr_session_start(core());
  // The third line of the log: the first image held and then answered gave two, and this request
  // is the next.
  ASSERT_TRUE(eventually([&] { return logged().size() == 3; }));
  ocr_interrupt(core());
  wait_idle();
  EXPECT_EQ(status_of(second), "");
  // Unlike the release of a pause, an interrupt starts no new session, so the image is still
  // waiting here.
  EXPECT_EQ(stats().pending, 1);
}

TEST_F(OcrSession, EngineFaultsBackOffAndUseUpNoAttempt) {
  EXPECT_EQ(ocr_backoff(1), 2s);
  EXPECT_EQ(ocr_backoff(2), 4s);
  EXPECT_EQ(ocr_backoff(4), 16s);
  EXPECT_EQ(ocr_backoff(5), 30s);
  // A very large count must stay at the 30 s ceiling and not overflow the doubling.
  EXPECT_EQ(ocr_backoff(UINT32_MAX), 30s);

  start_with_engine("--mode crash");
  const auto image = insert_image(2, 2);
  ocr_session_start(core());
  wait_idle();
  EXPECT_EQ(logged(), std::vector<std::string>(kMaxHelperFailures, "crash"));
  // Six faults give only five waits, 60 s in all: the sixth ends the session without another
  // sleep.
  EXPECT_EQ(clock_->slept(), 2s + 4s + 8s + 16s + 30s);
  EXPECT_EQ(status_of(image), "");  // still pending, with all its attempts
  EXPECT_THAT(log_.warnings(),
              Contains("OCR session stopped: the recognition engine failed 6 times in a row"));
}

// A helper that leaves a process of its own running in the background, then
// answers with a frame it cannot have sent and stays: each failure ends it
// with what it started, so the back-off and the give-up run as for a crash.
TEST_F(OcrSession, AHelperThatLeavesAChildBehindFailsLikeACrash) {
  SV_SKIP_WITHOUT_PROCESS_GROUPS();
#ifndef _WIN32
  // The background sleep inherits the script's output and would keep that pipe open if only the
  // script were killed. `head` holds the answer back until four bytes have come in, and `exec`
  // turns the shell itself into a sleep, so the helper does not exit by itself after the bad
  // answer.
  install_helper("( sleep 60 ) &\necho crash >> " + fs::path_utf8(log_file()) +
                 "\nhead -c 4 >/dev/null\nprintf '\\377\\377\\377\\377'\nexec sleep 60\n");
  start_with_engine_installed();
  const auto image = insert_image(2, 2);
  ocr_session_start(core());
  wait_idle();
  EXPECT_EQ(logged(), std::vector<std::string>(kMaxHelperFailures, "crash"));
  EXPECT_EQ(clock_->slept(), 2s + 4s + 8s + 16s + 30s);
  EXPECT_EQ(status_of(image), "");
  EXPECT_THAT(log_.warnings(),
              Contains("OCR session stopped: the recognition engine failed 6 times in a row"));
#endif
}

TEST_F(OcrSession, AnEngineThatCannotStartUsesUpNoAttempt) {
  // Installed in place of the engine: a file that is no program, and on
  // POSIX without the execute permission.
  sv::testing::write_file(install_record(true), "no program");
  start_with_engine_installed();
  const auto image = insert_image(2, 2);
  ocr_session_start(core());
  wait_idle();
  const auto warnings = log_.warnings();
  // The program never runs and so logs no request; the faults are counted by their warnings
  // instead, one for each failed start.
  EXPECT_EQ(std::count_if(
                warnings.begin(), warnings.end(),
                [](const std::string& m) { return m.rfind("OCR helper start failed: ", 0) == 0; }),
            static_cast<long>(kMaxHelperFailures));
  EXPECT_EQ(status_of(image), "");
}

TEST_F(OcrSession, FailuresTheEngineReportsGiveTheImageUpAfterThree) {
  start_with_engine("--mode failed");
  const auto image = insert_image(2, 2);
  ocr_session_start(core());
  wait_idle();
  // One session sends the image three times: after the first and second failure its row still
  // matches the queue query, and with the third attempt it drops out.
  EXPECT_EQ(logged(), std::vector<std::string>(3, "Recognize " + image.content));
  EXPECT_EQ(status_of(image), "failed/3/");
  const OcrStatus status = stats();
  EXPECT_EQ(status.failed, 1);
  EXPECT_EQ(status.pending, 0);
  EXPECT_EQ(clock_->slept(), 0ms);  // the engine worked: no back-off
}

TEST_F(OcrSession, AReplyForAnotherJobIsAHelperFault) {
  start_with_engine("--mode wrong-id");
  const auto image = insert_image(2, 2);
  ocr_session_start(core());
  wait_idle();
  // The engine did answer, but for another job. That is handled like a crash, with six tries and
  // no row, and not like a failure the engine reports, which would use up attempts.
  EXPECT_EQ(logged().size(), kMaxHelperFailures);
  EXPECT_EQ(status_of(image), "");
}

TEST_F(OcrSession, TheDelayedStartRunsOnceWhenImagesWait) {
  // Long enough to find the start still pending below, short enough to wait for.
  delayed_start_ = 1500ms;
  start_with_engine("");
  {
    std::lock_guard lock(core().ocr.delayed_start_mutex);
    EXPECT_FALSE(core().ocr.delayed_start);  // nothing pending
  }
  const auto image = insert_image(2, 2);
  // The image has to exist before the core starts, because the check for waiting images belongs to
  // the start-up.
  shut_down();
  start_with_engine("");
  {
    std::lock_guard lock(core().ocr.delayed_start_mutex);
    EXPECT_TRUE(core().ocr.delayed_start);
  }
  EXPECT_THAT(logged(), IsEmpty());
  // Waits for the row first: until the delay has passed no session runs, and wait_idle alone would
  // return at once.
  ASSERT_TRUE(eventually([&] { return status_of(image) != ""; }));
  wait_idle();
  EXPECT_THAT(logged(), ElementsAre("Recognize " + image.content));
  std::lock_guard lock(core().ocr.delayed_start_mutex);
  EXPECT_FALSE(core().ocr.delayed_start);
}

TEST_F(OcrSession, AfterShutdownNothingStarts) {
  start_with_engine("");
  // Keeps the root, and the service in it, alive beyond the shutdown, so that the late call meets
  // a closed service and not a destroyed one.
  const std::shared_ptr<root::CoreRoot> kept = root();
  insert_image(2, 2);
  shut_down();
  ocr_session_start(*kept);
  EXPECT_FALSE(kept->ocr.session.running);
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(OcrSession, TheViewerRequestsAnItemAndReadsItsLinesOnceDone) {
  start_with_engine("");
  const auto image = insert_image(2, 2);
  insert_image(3, 3);
  // No lines are stored yet, so the answer is empty, and the call itself asks for the item and
  // gets a session going. The newer image would come first by queue order, which makes the request
  // visible in the log.
  auto first = run(image_text_lines(root(), image.id));
  ASSERT_TRUE(first) << first.error().full();
  EXPECT_FALSE(first->has_value());
  wait_idle();
  // The requested (older) image went first.
  ASSERT_FALSE(logged().empty());
  EXPECT_EQ(logged().front(), "Recognize " + image.content);
  auto lines = run(image_text_lines(root(), image.id));
  ASSERT_TRUE(lines && lines->has_value());
  EXPECT_EQ((*lines)->at(0).text, "text of " + image.content);

  execute("UPDATE image_texts SET lines = '[]'");
  // A done image with no lines gives an empty list, which differs from the missing value of an
  // image that has no result.
  EXPECT_EQ(run(image_text_lines(root(), image.id))->value(), std::vector<TextLine>{});
  execute("UPDATE image_texts SET status = 'failed', attempts = 3");
  // Three failed attempts mean given up: there is no value and, as checked below, no new request
  // either.
  EXPECT_FALSE(run(image_text_lines(root(), image.id))->has_value());
  std::lock_guard lock(core().ocr.mutex);
  EXPECT_FALSE(core().ocr.session.requested_item.has_value());
}

TEST_F(OcrSession, ClearingResultsRecognisesEveryImageAgain) {
  start_with_engine("");
  insert_image(2, 2);
  insert_image(3, 3);
  ocr_session_start(core());
  wait_idle();
  ASSERT_EQ(stats().recognized, 2);
  ASSERT_TRUE(run(ocr_clear_results(root())));
  wait_idle();
  // Two requests from the first session and two after the clearing, which starts a session without
  // the test asking for one.
  EXPECT_EQ(logged().size(), 4u);
  EXPECT_EQ(stats().recognized, 2);
}

TEST_F(OcrSession, TheProbeAsksAHelperOnceAndCachesTheAnswer) {
  start_with_engine("");
  const OcrSupport available{OcrSupport::Kind::Available, {"en-US"}};
  EXPECT_EQ(run(ocr_probe(root())), available);
  EXPECT_EQ(run(ocr_probe(root())), available);
  // Two probes but one logged request: the second answer came from the cache.
  EXPECT_THAT(logged(), ElementsAre("Probe"));
  ocr_forget_probe(core());
  EXPECT_EQ(run(ocr_probe(root())), available);
  EXPECT_EQ(logged().size(), 2u);
}

TEST_F(OcrSession, AProbeAnsweredWronglyFailsAndIsNotCached) {
  start_with_engine("--probe-recognize");
  auto probe = run(ocr_probe(root()));
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error().full(), "unexpected OCR probe response");
  // With the cache left empty, a later probe asks a helper again instead of repeating the failure.
  std::lock_guard lock(core().ocr.probe_cache_mutex);
  EXPECT_FALSE(core().ocr.probe_cache.has_value());
}

TEST_F(OcrSession, WithoutAReadyEngineTheProbeAnswersFromTheRecord) {
  start_with_engine("", false);
  EXPECT_EQ(run(ocr_probe(root())), (OcrSupport{OcrSupport::Kind::Disabled, {}}));
  EXPECT_THAT(logged(), IsEmpty());
  EXPECT_FALSE(stats().enabled);
}

TEST(OcrEngineChoice, PrefersTheFirstReadyEngineAndNeedsTheHost) {
  sv::testing::TempDir dir;
  const auto place = [&](const std::string& id) {
    std::filesystem::create_directories(dir.path() / id / "1.0.0");
    sv::testing::write_file(dir.path() / id / "1.0.0" / ("skelvoran-ext-" + id + ".exe"), "");
  };
  const auto record = [](bool enabled) {
    return extensions::InstalledExtension{"1.0.0", 2, enabled};
  };
  // All four programs are on disk, so only the records decide the choice.
  for (const std::string id : {"ocr", "ocr-tiny", "ocr-small", "ocr-medium"}) place(id);
  const auto choice = [&](extensions::InstalledMap installed) -> std::string {
    extensions::ExtensionRegistry registry(dir.path(), std::move(installed));
    auto exe = ocr_engine_exe(registry);
    return exe ? exe->parent_path().parent_path().filename().string() : "none";
  };
  // "ocr-medium" is ready as well, but "ocr-small" comes before it.
  EXPECT_EQ(
      choice({{"ocr", record(true)}, {"ocr-small", record(true)}, {"ocr-medium", record(true)}}),
      "ocr-small");
  EXPECT_EQ(choice({{"ocr", record(true)}, {"ocr-tiny", record(false)}}), "ocr");
  // A ready "ocr-tiny" does not help while "ocr" itself is disabled.
  EXPECT_EQ(choice({{"ocr", record(false)}, {"ocr-tiny", record(true)}}), "none");
}

}  // namespace
}  // namespace sv::core::ocr
