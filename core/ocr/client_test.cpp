// The client against real child processes: the scripted recognition engine
// and the raw-frame stand-in extension, each started through a small shell
// script (a batch file on Windows), as the client passes no arguments.

#include "core/ocr/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "core/fs/path_text.h"
#include "testing/captured_log.h"
#include "testing/eventually.h"
#include "testing/platform_skips.h"
#include "testing/temp_dir.h"

namespace sv::core::ocr {
namespace {

using namespace std::chrono_literals;
using sv::testing::eventually;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// How a child ended: by itself with status 0, or by the client's kill (a
// signal; on Windows the exit code 1 that ending its job gives).
bool exited_cleanly(int status) {
#ifdef _WIN32
  return status == 0;
#else
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED has to be tested first.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}
bool killed(int status) {
#ifdef _WIN32
  return status == 1;
#else
  // Accepts an end by any signal, not just SIGKILL.
  return WIFSIGNALED(status);
#endif
}

// Each test has its own directory for start scripts and for the request log that its engines
// share. A process held in a test body is dropped before the fixture goes, so its child is dealt
// with while dir_ still exists.
class OcrClient : public ::testing::Test {
 protected:
  // An executable that starts `program` with `arguments`.
  std::filesystem::path script(const std::string& program, const std::string& arguments) {
    // The counter keeps names apart, so one test can prepare several scripts before it runs the
    // first.
    const std::string name = "engine-" + std::to_string(++scripts_);
#ifdef _WIN32
    const std::filesystem::path path = dir_.path() / (name + ".cmd");
    const auto windows_program = std::filesystem::absolute(program).make_preferred();
    // The leading "@" stops the batch file from echoing the command to standard output, which
    // carries the reply frames.
    sv::testing::write_file(path,
                            "@\"" + fs::path_utf8(windows_program) + "\" " + arguments + "\r\n");
#else
    const std::filesystem::path path = dir_.path() / name;
    // exec replaces the shell with the program, so the pid, exit status and memory counters the
    // client sees are the program's and not a waiting shell's.
    sv::testing::write_file(path, "#!/bin/sh\nexec " + program + " " + arguments + "\n");
    ::chmod(path.c_str(), 0755);
#endif
    return path;
  }
  std::filesystem::path engine(const std::string& arguments) {
    return script(SV_FAKE_OCR_ENGINE, "--log \"" + fs::path_utf8(log_file()) + "\" " + arguments);
  }
  // Passes no log file, so requests to this program never show up in logged().
  std::filesystem::path raw(const std::string& actions) {
    return script(SV_FAKE_EXTENSION, actions);
  }
  std::filesystem::path log_file() const { return dir_.path() / "requests.log"; }
  // A log that was never created reads as no lines, which the frame limit test relies on.
  std::vector<std::string> logged() const {
    std::vector<std::string> lines;
    std::ifstream in(log_file());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // A failed start is recorded and gives null without ending the test, so callers assert the
  // pointer before using it.
  static std::unique_ptr<ExtensionProcess> spawn(const std::filesystem::path& exe,
                                                 std::chrono::milliseconds timeout = 60s) {
    auto process = spawn_extension_process(exe, timeout);
    EXPECT_TRUE(process) << process.error().full();
    return process ? std::move(*process) : nullptr;
  }

  sv::testing::TempDir dir_;
  int scripts_ = 0;
};

const RecognizeRequest kJob{"job-1", "/images/ab.png"};

TEST_F(OcrClient, ExchangesOneRequestAfterAnotherWithOneProcess) {
  auto process = spawn(engine(""));
  ASSERT_TRUE(process);
  EXPECT_EQ(extension_request(*process, ProbeRequest{}),
            Response(ProbeResponse{{OcrSupport::Kind::Available, {"en-US"}}}));
  auto reply = extension_request(*process, kJob);
  ASSERT_TRUE(reply) << reply.error().full();
  const auto& recognized = std::get<RecognizeResponse>(*reply);
  EXPECT_EQ(recognized.job_id, "job-1");
  EXPECT_EQ(recognized.outcome.lines.at(0).text, "text of ab.png");
  // The log names only the last part of the path, "ab.png", and its order shows that the exchanges
  // ran one after the other.
  EXPECT_THAT(logged(), ElementsAre("Probe", "Recognize ab.png"));
  // value_or(0) makes a counter that cannot be read fail the test as well.
  EXPECT_TRUE(helper_peak_memory_bytes(*process->child()).value_or(0) > 0);
}

// Each row breaks the exchange at another point: no reply, a reply cut short, a bad length, or a
// body that does not decode. The expected text shows which stage reported the failure, and each
// must end in the same torn-down state.
TEST_F(OcrClient, AFailedRequestClosesTheInputForEveryLaterOne) {
  struct Case {
    std::string name;
    std::filesystem::path exe;
    std::string error;
  };
  const std::vector<Case> cases{
      {"exits on the request", engine("--mode crash"), "extension helper closed stdout"},
      {"stops inside a reply", raw("out-hex:0a000000417a sleep:300"),
       "failed to fill whole buffer"},
      {"zero length", raw("out-hex:00000000 sleep:60000"), "invalid extension frame length"},
      {"too long", raw("out-hex:01046000 sleep:60000"), "invalid extension frame length"},
      {"not a reply", raw("out-hex:090000007b22746167223a317d sleep:60000"),
       "invalid type: integer `1`, expected variant identifier at line 1 column 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto process = spawn(c.exe);
    ASSERT_TRUE(process);
    auto failed = extension_request(*process, kJob);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().full(), c.error);
    // The child has been ended, also where it would have run on.
    EXPECT_TRUE(process->child()->poll().has_value());
    // Counted after the failure, because the crashing engine may have logged the first request and
    // the rows share one log.
    const std::size_t requests = logged().size();
    // Another request variant is refused as well, since torn_down_ is checked before the exchange
    // is touched.
    auto again = extension_request(*process, ProbeRequest{});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().full(), "extension input closed");
    EXPECT_EQ(logged().size(), requests);  // nothing reached a child
  }
}

TEST_F(OcrClient, ARequestThatGetsNoReplyInTimeFailsAndKillsTheChild) {
  // The short time-out replaces the 60 s default, so the hanging engine costs the test little.
  auto process = spawn(engine("--mode hang"), 300ms);
  ASSERT_TRUE(process);
  const auto start = std::chrono::steady_clock::now();
  auto reply = extension_request(*process, kJob);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().full(), "timed out waiting on channel");
  // Only the lower bound is checked; an upper one would depend on how busy the machine is.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  const std::optional<int> status = process->child()->poll();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(killed(*status));
  EXPECT_EQ(extension_request(*process, kJob).error().full(), "extension input closed");
}

// The client pairs replies with requests by order alone, so a probe reply to a recognize request
// comes back as a success and the process stays usable.
TEST_F(OcrClient, AReplyOfTheOtherVariantIsReturnedAsItCame) {
  auto process = spawn(engine("--mode probe"));
  ASSERT_TRUE(process);
  EXPECT_EQ(extension_request(*process, kJob),
            Response(ProbeResponse{{OcrSupport::Kind::Disabled, {}}}));
}

TEST_F(OcrClient, ARequestAboveTheFrameLimitNeverReachesTheChild) {
  auto process = spawn(engine(""));
  ASSERT_TRUE(process);
  // The path alone takes the encoded request over the limit. The write then fails before a reply
  // is awaited, and that error tears the process down like any other.
  auto reply = extension_request(*process, RecognizeRequest{"j", std::string(6292480, 'p')});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().full(), "extension frame too large");
  EXPECT_THAT(logged(), IsEmpty());
  EXPECT_TRUE(process->child()->poll().has_value());
}

TEST_F(OcrClient, DroppingLetsAChildEndByItselfAndKillsOneThatDoesNot) {
  {
    auto process = spawn(engine(""));
    ASSERT_TRUE(process);
    ASSERT_TRUE(extension_request(*process, ProbeRequest{}));
    // This share keeps the child object alive past the reset, so its end status can still be read.
    auto child = process->child();
    process.reset();
    // The destructor has already seen the exit, so the status must be there at once, without
    // waiting.
    const std::optional<int> status = child->poll();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(exited_cleanly(*status)) << *status;
  }
  {
    // This child sleeps on and pays no heed to its closed input, so the destructor has to use up
    // the grace time and then kill it.
    auto process = spawn(raw("sleep:60000"));
    ASSERT_TRUE(process);
    auto child = process->child();
    const auto start = std::chrono::steady_clock::now();
    process.reset();
    EXPECT_GE(std::chrono::steady_clock::now() - start, kExtensionStopGrace);
    const std::optional<int> status = child->poll();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(killed(*status)) << *status;
  }
}

#ifndef _WIN32
// Whether the process has ended (a zombie nobody reaps counts as ended).
bool process_gone(pid_t pid) {
  // Signal 0 delivers nothing and only checks whether the pid can be signalled.
  if (::kill(pid, 0) != 0) return true;
  const std::string stat = sv::testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  // The state letter follows the command name in parentheses. In "812 (sleep) Z 1" the match is at
  // 10, so the letter is read at 12. An empty or unreadable file has no match and counts as gone.
  const auto state = stat.find(") ");
  return state == std::string::npos || stat.compare(state + 2, 1, "Z") == 0;
}
#endif

// A helper starts a process in the background, answers with a frame it
// cannot have sent, and stays. The failed request ends it with its whole
// process group; a process that left the group keeps the helper's output
// open, and dropping the helper stops waiting for that output after a while.
TEST_F(OcrClient, AFailedHelperEndsWithWhatItStartedAndItsOutputIsNotAwaitedForever) {
  SV_SKIP_WITHOUT_PROCESS_GROUPS();
#ifndef _WIN32
  struct Case {
    std::string starts;  // the start of the background command
    bool leaves_the_group;
  };
  // setsid puts the background command in a new session and so in a new process group, out of
  // reach of a kill aimed at the helper's group.
  for (const Case& c : {Case{"", false}, Case{"setsid ", true}}) {
    SCOPED_TRACE(c.starts);
    sv::testing::CapturedLog log;
    // Both rows use this path, so the script deletes the file first; otherwise its wait loop could
    // accept the pid from the row before.
    const std::filesystem::path pid_file = dir_.path() / "background.pid";
    const std::filesystem::path exe = dir_.path() / ("helper-" + std::to_string(++scripts_));
    const std::string pids = fs::path_utf8(pid_file);
    // The background process tells its pid once it is in place.
    sv::testing::write_file(exe, "#!/bin/sh\nrm -f " + pids + "\n" + c.starts +
                                     "sh -c 'echo $$ > " + pids +
                                     "; exec sleep 60' &\nwhile [ ! -s " + pids +
                                     " ]; do sleep 0.01; done\n"
                                     "head -c 4 >/dev/null\nprintf '\\377\\377\\377\\377'\n"
                                     "exec sleep 60\n");
    ::chmod(exe.c_str(), 0755);
    auto process = spawn(exe);
    ASSERT_TRUE(process);
    auto reply = extension_request(*process, ProbeRequest{});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().full(), "invalid extension frame length");
    // Needs no waiting: the script answers only once the pid file has content.
    const pid_t background = std::stoi(sv::testing::read_file(pid_file));

    // Dropped on another thread, so that an endless join shows up as a failed expectation below
    // instead of blocking at this point.
    auto dropped = std::async(std::launch::async, [&] { process.reset(); });
    EXPECT_TRUE(eventually([&] { return dropped.wait_for(0s) == std::future_status::ready; }));
    if (c.leaves_the_group) {
      // Confirms that the process really outlived the group kill, without which this row would
      // prove nothing about the open output.
      EXPECT_FALSE(process_gone(background));
    } else {
      // Polled, because a signalled process may take a moment to disappear.
      EXPECT_TRUE(eventually([&] { return process_gone(background); }));
    }
    const auto warnings = log.warnings();
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string& line) {
                              return line.find("stayed open after it was ended") !=
                                     std::string::npos;
                            }),
              c.leaves_the_group ? 1 : 0);
    ::kill(background, SIGKILL);
    // The kill above ends the last process that could hold the output open, so even a drop that
    // was still waiting can finish before the next row.
    dropped.wait();
  }
#endif
}

TEST_F(OcrClient, AKillFromAnotherThreadFailsThePendingRequest) {
  auto process = spawn(engine("--mode hang"));
  ASSERT_TRUE(process);
  // The kill comes once the engine holds the request.
  std::thread killer([this, child = process->child()] {
    (void)sv::testing::eventually([&] { return !logged().empty(); });
    // The owner is blocked in extension_request at this point. The child's death ends its output,
    // so the pipe thread's read fails and wakes the owner well before the 60 s time-out.
    extensions::kill_extension_child(*child);
  });
  auto reply = extension_request(*process, kJob);
  // Joined before the assertion: a failing ASSERT returns from the test, and destroying a joinable
  // std::thread ends the whole program.
  killer.join();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().full(), "extension helper closed stdout");
}

TEST_F(OcrClient, AProgramThatCannotStartGivesNoProcess) {
  // Calls the function directly, because the fixture's spawn would record the expected error as a
  // failure.
  auto process = spawn_extension_process(dir_.path() / "missing");
  ASSERT_FALSE(process);
#ifdef _WIN32
  // ERROR_FILE_NOT_FOUND, whose text is the system's (Wine's differs from Windows').
  EXPECT_THAT(process.error().full(), ::testing::HasSubstr("(os error 2)"));
#else
  EXPECT_THAT(process.error().full(), ::testing::HasSubstr("No such file or directory"));
#endif
}

}  // namespace
}  // namespace sv::core::ocr
