// The companion against the scripted stand-in of the WeType extension
// (testing/wetype_peer.py): pairing, unpairing, restarts with their back-off,
// received items and the capture hook.

#include "core/wetype/service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColor>
#include <QImage>
#include <fstream>
#include <thread>

#include "core/clipboard/image_codec.h"
#include "core/clipboard/image_files.h"
#include "core/clipboard/image_formats.h"
#include "core/fs/atomic_file.h"
#include "core/json/node.h"
#include "core/paths/app_paths.h"
#include "core/root/capture.h"
#include "core/root/root_test_support.h"
#include "core/root/services.h"
#include "core/wetype/capture_hook.h"
#include "testing/captured_log.h"
#include "testing/eventually.h"
#include "testing/images.h"

namespace sv::core::wetype {
namespace {

using namespace std::chrono_literals;
using json::Document;
using ::testing::ElementsAre;

// The time for one start of the peer or one of its answers: the companion
// starts its extension at a lowered priority, so on a busy machine starting
// Python alone may take seconds.
bool eventually(const std::function<bool()>& ready) { return sv::testing::eventually(ready, 30s); }

// Virtual time for the restart back-off: each wait passes at once and is
// recorded, until `hold_after` waits have been made; further waits last
// until the supervisor is stopped.
class FakeClock final : public WeTypeClock {
 public:
  // Time stands still during a run unless a test calls advance(), so the supervisor measures a run
  // as lasting 0 s by default and no run counts as stable by accident.
  std::chrono::steady_clock::time_point now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // The lock is confined to the inner block, so it is released before the coroutine suspends;
  // holding it across the wait would block now(), waits() and advance(). A wait that passes at
  // once moves the clock by its full length, while a held one is neither recorded nor added to the
  // time.
  asio::awaitable<void> sleep(std::chrono::steady_clock::duration duration,
                              runtime::Notify& wake) override {
    {
      std::lock_guard lock(mutex_);
      // With hold_after at 2, the first two waits are recorded and pass, and the third stays
      // suspended until the wake is notified, with waits() still at two entries.
      if (waits_.size() < hold_after) {
        waits_.push_back(std::chrono::duration_cast<std::chrono::seconds>(duration));
        now_ += duration;
        co_return;
      }
    }
    co_await wake.notified();
  }
  void advance(std::chrono::seconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }
  std::vector<std::chrono::seconds> waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }
  // At 0 the very first back-off wait holds, so a test that expects a restart after a failure must
  // raise this. Set it before the core starts, since the tests write it without the lock that
  // sleep() reads it under.
  std::size_t hold_after = 0;

 private:
  std::mutex mutex_;
  std::chrono::steady_clock::time_point now_{};
  std::vector<std::chrono::seconds> waits_;
};

// Carries no "error" key; the test that needs an error in a State builds its own document.
Document state(bool paired, std::string self_name = "", Document devices = Document::array()) {
  return Document{{"tag", "State"},
                  {"paired", paired},
                  {"self_name", std::move(self_name)},
                  {"devices", std::move(devices)}};
}
// Wraps an event as one step of the peer's script, beside the other steps used here: "exit", "raw"
// and "close_stdout".
Document send(Document event) { return Document{{"send", std::move(event)}}; }
// The uin is the same as from_uin in the received events below, so items from this phone get the
// origin "wetype:1001" and its name can be looked up as "Pixel".
const Document kPhone = Document::array({Document{{"uin", 1001}, {"name", "Pixel"}}});

// Passing this computer's own device name as from_name turns the event into an own echo, although
// from_uin stays that of the phone.
Document received_text(std::string text, std::string from_name = "Pixel") {
  return Document{{"tag", "Received"},
                  {"from_uin", 1001},
                  {"from_name", std::move(from_name)},
                  {"content", Document{{"tag", "Text"}, {"text", std::move(text)}}}};
}
Document received_image(std::string path) {
  return Document{{"tag", "Received"},
                  {"from_uin", 1001},
                  {"from_name", "Pixel"},
                  {"content", Document{{"tag", "Image"}, {"path", std::move(path)}}}};
}

// A run that answers a pairing and an unpairing as the real extension does.
Document pairing_run(Document start) {
  // The PairResult goes out before the State that says paired, so a pairing can return success
  // while the status still shows unpaired; tests wait for the status afterwards. The answer to
  // Unpair is a State alone, and it still lists the phone.
  return Document{
      {"start", std::move(start)},
      {"on", Document{{"Pair", Document::array({send(Document{{"tag", "PairResult"}, {"ok", true}}),
                                                send(state(true, "Skelvoran · here", kPhone))})},
                      {"Unpair", Document::array({send(state(false, "", kPhone))})}}}};
}

// Runs a whole core with an extension installed as a shell script in the temporary directory. The
// clock's hold_after and reply_timeout_ must be set before a start_with_ call, because that call
// hands them to the core and the supervisor may begin at once. After that, tests observe the
// companion through its status, the waits recorded by the clock, the captured log and the peer's
// own log file.
class WeTypeCompanion : public root::test_support::RunningCore {
 protected:
  void start_with_peer(const std::vector<Document>& runs) {
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before the peer can be started.
    std::ofstream(script()) << Document{{"runs", runs}}.dump();
    // Debian's interpreter, as for every Python peer of the tests: a python3
    // found first on PATH may be a version manager's shim, which runs a row
    // of shells (each at the extension's lowered priority) before Python.
    start_with_program("exec /usr/bin/python3 " SV_WETYPE_PEER " --script " + script().string() +
                       " --log " + log_file().string() + " \"$@\"");
  }
  // Installs a shell script as the extension and starts the core.
  void start_with_program(const std::string& body) {
    // Everything the supervisor looks for must exist before start() is called. The version in
    // installed.json, 1.0.0, is also the name of the directory that holds the program.
    const auto dir = paths::extensions_dir_path(paths_);
    std::filesystem::create_directories(dir / "wetype" / "1.0.0");
    std::filesystem::create_directories(inbox());
    std::ofstream(dir / "installed.json")
        << R"({"wetype": {"version": "1.0.0", "protocol": 1, "enabled": true}})";
    const auto exe = dir / "wetype" / "1.0.0" / "skelvoran-ext-wetype.exe";
    // The stream has to be closed before the program is run: Linux refuses to execute a file that
    // is still open for writing. The #! line makes the script runnable in spite of its .exe name.
    std::ofstream(exe) << "#!/bin/sh\n" << body << "\n";
    ::chmod(exe.c_str(), 0755);
    root::CoreOptions options;
    // The clock is shared, not copied, so a test can still advance it and read its waits while the
    // supervisor uses it. The reply time-out on the next line is copied, and changing the
    // fixture's field later has no effect.
    options.wetype.clock = clock_;
    options.wetype.reply_timeout = reply_timeout_;
    start(std::move(options));
  }
  std::filesystem::path script() const { return temp_.path() / "peer.json"; }
  std::filesystem::path log_file() const { return temp_.path() / "peer.log"; }
  std::filesystem::path inbox() const {
    return paths::extensions_dir_path(paths_) / "wetype" / "state" / "inbox";
  }
  std::filesystem::path devices_file() const {
    return paths::extensions_dir_path(paths_) / "wetype" / "devices.json";
  }

  // Every command the peer received, and every start, as compact JSON.
  std::vector<std::string> logged() const {
    // A log that does not exist yet gives an empty list, so counts are 0 until the peer first
    // writes.
    std::vector<std::string> lines;
    std::ifstream in(log_file());
    for (std::string line; std::getline(in, line);) {
      // Parsing and dumping again removes differences in spacing, so prefixes can be compared as
      // text: the shell's {"start": []} becomes {"start":[]} and matches the prefix used by
      // starts().
      lines.push_back(json::parse_document(line)->dump());
    }
    return lines;
  }
  // Prefixes for a tag should include its closing quote, as in {"tag":"Pair", so that a longer tag
  // with the same beginning is not counted.
  std::size_t count_logged(std::string_view prefix) const {
    std::size_t n = 0;
    for (const auto& line : logged()) n += line.starts_with(prefix) ? 1 : 0;
    return n;
  }
  std::size_t starts() const { return count_logged(R"({"start")"); }
  bool logged_line(const std::string& line) const {
    const auto lines = logged();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  WeTypeStatus status() { return wetype_status(core()); }
  bool ready() { return core().wetype.ready.load(); }
  void wait_ready() {
    ASSERT_TRUE(eventually([&] { return ready(); }));
  }
  // Waits for the back-off wait after each of the first `runs` runs in turn:
  // every run is a start of the peer, which gets its own time.
  bool runs_ended(std::size_t runs) {
    // Needs hold_after to be at least `runs`: a held wait is never recorded, so asking for more
    // would run into the time limit and return false.
    for (std::size_t n = 1; n <= runs; ++n) {
      if (!eventually([&] { return clock_->waits().size() >= n; })) return false;
    }
    return true;
  }
  Result<void> pair(std::string code) { return run(wetype_pair(core(), std::move(code))); }
  Result<void> unpair() { return run(wetype_unpair(core())); }
  // Turns success into text as well, so that one string comparison checks either result and a
  // failed check prints the actual error.
  std::string error_text(const Result<void>& result) {
    return result ? std::string("(ok)") : result.error().full();
  }

  void stop_companion() {
    // The root is a parameter and not a capture, because parameters are copied into the
    // coroutine's frame and so keep the root alive across the wait. The wrapper also gives
    // wetype_stop, which returns nothing, the Result that run() is used with here.
    auto body = [](std::shared_ptr<root::CoreRoot> on) -> asio::awaitable<Result<void>> {
      co_await wetype_stop(*on);
      co_return Result<void>{};
    };
    ASSERT_TRUE(run(body(root())));
  }

  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  // Long enough for an answer of the peer whose turn comes late; only the
  // test of the time-out shortens it.
  std::chrono::milliseconds reply_timeout_ = 30s;
  sv::testing::CapturedLog log_;
};

TEST_F(WeTypeCompanion, PairsAndUnpairs) {
  start_with_peer({pairing_run(Document::array({send(state(false))}))});
  wait_ready();
  EXPECT_TRUE(status().running);
  EXPECT_FALSE(status().paired);

  ASSERT_EQ(error_text(pair("12 34")), "(ok)");
  // The successful PairResult has already ended pair(); the paired status comes with the State
  // sent after it, hence the wait.
  ASSERT_TRUE(eventually([&] { return status().paired; }));
  EXPECT_EQ(status().self_name, "Skelvoran · here");
  EXPECT_EQ(status().devices, (std::vector<WeTypeDevice>{{"Pixel", 1001}}));
  EXPECT_TRUE(logged_line(
      Document{{"tag", "Pair"}, {"code", "12 34"}, {"device_name", wetype_device_name()}}.dump()));
  EXPECT_TRUE(wetype_device_name().starts_with("Skelvoran · "));
  // Nothing waits for the file itself, so this relies on the phone names being on disk by the time
  // the status shows the pairing.
  EXPECT_EQ(fs::read_file(devices_file()).value_or(""), "{\n  \"1001\": \"Pixel\"\n}");

  EXPECT_EQ(error_text(pair("1")), "WeType is already paired");
  // Still one Pair command: the second pairing was refused before anything was sent to the
  // process.
  EXPECT_EQ(count_logged(R"({"tag":"Pair")"), 1u);

  ASSERT_EQ(error_text(unpair()), "(ok)");
  // Checked without waiting, unlike after pairing: the State that says unpaired is itself the
  // answer to Unpair, so the status must be replaced before the waiter is completed.
  EXPECT_FALSE(status().paired);
  EXPECT_TRUE(logged_line(R"({"tag":"Unpair"})"));
  // Unpairing keeps the phone names.
  EXPECT_EQ(core().wetype.devices.name_of(1001), "Pixel");

  stop_companion();
  EXPECT_EQ(status().running, false);
  EXPECT_EQ(status().error, std::nullopt);
}

TEST_F(WeTypeCompanion, UnansweredPairingAndUnpairingRestartTheProcess) {
  // The peer never answers; each operation waits its whole time-out.
  reply_timeout_ = 400ms;
  start_with_peer({Document{{"start", Document::array({send(state(false))})}}});
  wait_ready();

  // Only one operation at a time.
  auto waiting = runtime().spawn(wetype_pair(core(), "1"));
  // Once the peer has logged the command, the first pairing surely holds the operation permit;
  // calling unpair() earlier could let it take the permit instead.
  ASSERT_TRUE(eventually([&] { return count_logged(R"({"tag":"Pair")") == 1; }));
  EXPECT_EQ(error_text(unpair()), "WeType operation already pending");
  EXPECT_EQ(error_text(pair("2")), "WeType operation already pending");

  EXPECT_EQ(error_text(waiting.wait()), "WeType pairing timed out");
  // Both conditions are needed: ready() alone may still be true from the old process, and a start
  // is logged before the new process has sent its State. As hold_after is 0, a back-off wait would
  // hold here, so a second start also shows that this restart skipped the back-off.
  ASSERT_TRUE(eventually([&] { return starts() == 2 && ready(); }));

  EXPECT_EQ(error_text(unpair()), "WeType unpair timed out or process stopped");
  ASSERT_TRUE(eventually([&] { return starts() == 3 && ready(); }));
  // A clean restart leaves no error behind and keeps the back-off untouched.
  EXPECT_EQ(status().error, std::nullopt);
  EXPECT_TRUE(clock_->waits().empty());
}

TEST_F(WeTypeCompanion, AnswersCompleteWaitersAsTheyArrive) {
  // A refusal without a reason gives the general message "WeType operation failed", while the
  // State below fails the unpairing with its own error text. Neither is a failure of the process,
  // which is why the test ends with a single start.
  const Document failed_pair = Document{{"tag", "PairResult"}, {"ok", false}};
  Document run{
      {"start", Document::array({send(state(false))})},
      {"on",
       Document{{"Pair", Document::array({send(failed_pair)})},
                {"Unpair", Document::array({send(Document{{"tag", "State"},
                                                          {"paired", true},
                                                          {"self_name", "x"},
                                                          {"devices", Document::array()},
                                                          {"error", "phone unreachable"}})})}}}};
  start_with_peer({run});
  wait_ready();
  EXPECT_EQ(error_text(pair("1")), "WeType operation failed");
  EXPECT_EQ(error_text(unpair()), "phone unreachable");
  EXPECT_EQ(status().error, "phone unreachable");
  EXPECT_EQ(starts(), 1u);
}

TEST_F(WeTypeCompanion, ProcessStoppingDuringPairingFailsIt) {
  start_with_peer({Document{{"start", Document::array({send(state(false))})},
                            {"on", Document{{"Pair", Document::array({Document{{"exit", 3}}})}}}}});
  wait_ready();
  // The waiter is completed when the process ends; otherwise this would wait the whole 30 s and
  // report a time-out.
  EXPECT_EQ(error_text(pair("1")), "WeType process stopped");
}

TEST_F(WeTypeCompanion, RestartsAfterFailuresWithGrowingBackOff) {
  // Nine waits are enough to see the doubling reach its cap and stay there; the tenth holds the
  // supervisor still, so the status can be checked without a further restart changing it.
  clock_->hold_after = 9;
  // A program that ends at once (a shell, which starts faster than the
  // scripted peer).
  start_with_program("echo '{\"start\": []}' >> " + log_file().string() + "; exit 1");
  // The tenth run has failed once its wait holds.
  ASSERT_TRUE(runs_ended(9));
  // The tenth wait is held and therefore missing from waits(), so the end of that run has to be
  // recognised by the start count and the status.
  ASSERT_TRUE(eventually([&] { return starts() == 10 && !status().running; }));
  // Failures 1 to 6 double the wait from 1 s to 32 s; the seventh would give 64 s and is cut to 60
  // s, as are the eighth and ninth.
  EXPECT_THAT(clock_->waits(), ElementsAre(1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s));
  EXPECT_FALSE(status().running);
  // The program exits with code 1, but what is reported is the end of its output, the same text as
  // when a process closes stdout and lives on.
  EXPECT_EQ(status().error, "extension closed stdout");
  EXPECT_THAT(log_.warnings(),
              ::testing::Contains("WeType process failed: extension closed stdout"));
  // The supervisor sits in a held wait at this point, so stopping has to notify its wake or this
  // call would not return. An ordinary stop also clears the error of the last failure.
  stop_companion();
  EXPECT_EQ(status().error, std::nullopt);
}

TEST_F(WeTypeCompanion, StableRunResetsTheBackOff) {
  clock_->hold_after = 5;
  const Document crash{{"start", Document::array({Document{{"exit", 1}}})}};
  // The fourth run lasts (on the clock) a minute: it ends at the pairing
  // that follows the clock's advance.
  const Document lasting{{"start", Document::array({send(state(false))})},
                         {"on", Document{{"Pair", Document::array({Document{{"exit", 1}}})}}}};
  start_with_peer({crash, crash, crash, lasting, crash});
  ASSERT_TRUE(runs_ended(3));
  // The three crashing runs never send a State, so readiness can come from the fourth run alone.
  wait_ready();
  // Must follow wait_ready(), so that the minute falls inside the fourth run and not before its
  // start. With 61 s the run is past the 60 s of kStableRun.
  clock_->advance(61s);
  ASSERT_EQ(error_text(pair("1")), "WeType process stopped");
  ASSERT_TRUE(runs_ended(5));
  // The three crashes give 1, 2 and 4 s. The fourth run was long enough to reset the count, so its
  // own failure waits 1 s again instead of 8 s, and the fifth run's failure waits 2 s.
  EXPECT_THAT(clock_->waits(), ElementsAre(1s, 2s, 4s, 1s, 2s));
}

TEST_F(WeTypeCompanion, BrokenEventsEndTheRunWithTheirReason) {
  // Each case becomes the start of one run, so the failures in the log are expected in the order
  // of this table.
  const struct {
    Document action;
    std::string error;
  } cases[] = {
      {send(Document{{"tag", "state"}}), "unknown variant `state`"},
      {send(Document{{"tag", "State"}, {"paired", true}, {"self_name", ""}}),
       "missing field `devices`"},
      {Document{{"raw", "00000000"}}, "invalid extension frame length"},
      {Document{{"close_stdout", true}}, "extension closed stdout"},
      // Stored, but before the first State it cannot be acknowledged.
      {send(received_text("early")), "WeType process is not ready"},
  };
  std::vector<Document> runs;
  for (const auto& c : cases) runs.push_back(Document{{"start", Document::array({c.action})}});
  clock_->hold_after = std::size(cases);
  start_with_peer(runs);
  // The result is kept and checked after the warnings are gathered, so that a time-out prints the
  // whole log.
  const bool done = runs_ended(std::size(cases));
  std::vector<std::string> failures;
  for (const auto& warning : log_.warnings()) {
    // 23 is the length of the prefix "WeType process failed: ", its last space included.
    if (warning.starts_with("WeType process failed: ")) failures.push_back(warning.substr(23));
  }
  ASSERT_TRUE(done) << ::testing::PrintToString(log_.lines());
  ASSERT_EQ(failures.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Compares the beginning alone, so an error may go on with further detail after the expected
    // text.
    EXPECT_TRUE(failures[i].starts_with(cases[i].error)) << failures[i];
  }
}

// QColor::fromRgba reads the value as 0xAARRGGBB in spite of the parameter's name: 0xff0000ff is
// opaque blue and 0xff00ff00 opaque green. The size of 3 x 2 is what the stored item's width and
// height are checked against.
std::string png_bytes(std::uint32_t rgba) {
  QImage pixels(3, 2, QImage::Format_RGBA8888);
  pixels.fill(QColor::fromRgba(rgba));
  return *clipboard::encode_png(pixels);
}

TEST_F(WeTypeCompanion, ReceivedTextAndImageBecomeItemsAndAreAcknowledged) {
  std::filesystem::create_directories(inbox());
  std::ofstream(inbox() / "a.png", std::ios::binary) << png_bytes(0xff0000ff);
  std::ofstream(inbox() / "photo.jpg", std::ios::binary)
      << sv::testing::jpeg_bytes(7, 5, QColor(30, 90, 200));
  start_with_peer({pairing_run(Document::array(
      {send(state(true, "me", kPhone)), send(received_text("hello from the phone")),
       send(received_image("{state}/inbox/photo.jpg")), send(received_image("{state}/inbox/a.png")),
       // Own echo: stored nowhere, still acknowledged.
       send(received_text("mine", wetype_device_name())), send(received_text(" \n\t ")),
       send(received_text(std::string(kWeTypeTextLimit + 1, 'x')))}))});
  // Six events follow the State: one text, two images, the own echo, the blank text and the text
  // one byte over the limit. All are acknowledged, but just the first three become items. Waiting
  // for the sixth acknowledgement means every event has been handled before the database is read.
  ASSERT_TRUE(eventually([&] { return count_logged(R"({"tag":"Acknowledge"})") == 6; }));
  EXPECT_EQ(query_text("SELECT group_concat(kind || ':' || origin_device_id, ' ') FROM "
                       "(SELECT * FROM clipboard_items ORDER BY kind)"),
            "image:wetype:1001 image:wetype:1001 text:wetype:1001");
  EXPECT_EQ(query_text("SELECT content FROM clipboard_items WHERE kind = 'text'"),
            "hello from the phone");
  // The photo is stored as a PNG of its pixels.
  EXPECT_EQ(query_text("SELECT group_concat(width || 'x' || height, ' ') FROM "
                       "(SELECT * FROM clipboard_items WHERE kind = 'image' ORDER BY width)"),
            "3x2 7x5");
  const auto photo = fs::read_file(clipboard::origin_image_path(
      core().clipboard_images_dir.get(),
      query_text("SELECT content FROM clipboard_items WHERE width = 7")));
  ASSERT_TRUE(photo);
  EXPECT_EQ(clipboard::png_dimensions(*photo), (std::pair<std::uint32_t, std::uint32_t>(7, 5)));
  // The inbox files are gone once their pixels are stored, so the database's own copy is the one
  // that remains.
  EXPECT_FALSE(std::filesystem::exists(inbox() / "a.png"));
  EXPECT_FALSE(std::filesystem::exists(inbox() / "photo.jpg"));
  EXPECT_EQ(core().wetype.devices.name_for_origin("wetype:1001"), "Pixel");
  // The last stored item went to the clipboard.
  EXPECT_TRUE(eventually([&] { return clipboard_->get().png.has_value(); }));
  // Texts that are not stored count as handled, not as errors: the run was never ended by them.
  EXPECT_EQ(starts(), 1u);
}

TEST_F(WeTypeCompanion, InboxRefusesLinksFoldersAndOtherPlaces) {
  std::filesystem::create_directories(inbox() / "sub");
  std::ofstream(temp_.path() / "outside.png", std::ios::binary) << png_bytes(0xff00ff00);
  std::filesystem::create_symlink(temp_.path() / "outside.png", inbox() / "link.png");
  std::filesystem::create_directory(inbox() / "dir.png");
  std::ofstream(inbox() / "sub" / "x.png", std::ios::binary) << png_bytes(0xff00ff00);
  // The last path resolves to wetype/1.0.0/skelvoran-ext-wetype.exe, a file that does exist, so it
  // is refused for its place and not for being absent. The file in "sub" is a valid PNG, which
  // shows that an image must lie directly in the inbox.
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {"{state}/inbox/link.png", "WeType inbox symlink rejected"},
      {"{state}/inbox/dir.png", "WeType image is not a file"},
      {"{state}/inbox/sub/x.png", "WeType image is outside inbox"},
      {"{state}/inbox/sub/../../inbox/../../1.0.0/skelvoran-ext-wetype.exe",
       "WeType image is outside inbox"},
  };
  std::vector<Document> runs;
  for (const auto& c : cases) {
    runs.push_back(Document{{"start", Document::array({send(state(true, "me", kPhone)),
                                                       send(received_image(c.path))})}});
  }
  clock_->hold_after = std::size(cases);
  start_with_peer(runs);
  ASSERT_TRUE(runs_ended(std::size(cases)));
  std::vector<std::string> failures;
  for (const auto& warning : log_.warnings()) {
    if (warning.starts_with("WeType process failed: ")) failures.push_back(warning.substr(23));
  }
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.error);
  // Each refusal ends its run, so there is exactly one failure for each case, in the order of the
  // table.
  EXPECT_EQ(failures, expected);
  // A refused image is not acknowledged, not stored and not deleted, neither in the inbox nor at
  // the target of the link.
  EXPECT_EQ(count_logged(R"({"tag":"Acknowledge"})"), 0u);
  EXPECT_EQ(query_text("SELECT count(*) FROM clipboard_items"), "0");
  EXPECT_TRUE(std::filesystem::exists(inbox() / "sub" / "x.png"));
  EXPECT_TRUE(std::filesystem::exists(temp_.path() / "outside.png"));
}

TEST_F(WeTypeCompanion, CapturedTextIsSentOncePerWindowAndNeverEchoed) {
  start_with_peer({pairing_run(
      Document::array({send(state(true, "me", kPhone)), send(received_text("from the phone"))}))});
  // The acknowledgement shows that the phone's text has been stored, so the lookup of its item
  // below finds a row and the echo check has something to compare with.
  ASSERT_TRUE(eventually([&] { return count_logged(R"({"tag":"Acknowledge"})") == 1; }));
  const auto hook = [&](const db::ClipboardItem& item) {
    root::wetype_capture_hook(core(), item, true);
  };
  const auto a = insert_text("text A");
  const auto b = insert_text("text B");
  hook(a);
  hook(a);  // within the window: not again
  hook(b);
  // The sent marker remembers one hash. A is sent and marked, its repeat is skipped, B replaces
  // the mark, and so A counts as new again.
  hook(a);  // the marker holds B only
  // What the phone just sent is not sent back.
  auto echoed = find(query_text("SELECT id FROM clipboard_items WHERE content = 'from the phone'"));
  ASSERT_TRUE(echoed);
  hook(*echoed);
  auto sensitive = insert_text("secret");
  sensitive.is_sensitive = true;
  hook(sensitive);
  hook(insert_files({"/tmp/x"}));
  hook(insert_text(std::string(kWeTypeTextLimit + 1, 'y')));
  hook(insert_text(std::string(kWeTypeTextLimit, 'z')));  // the limit itself is sent
  const auto last = insert_text("last");
  hook(last);
  // Commands reach the peer in the order they were queued, so once "last" is logged, anything sent
  // before it is logged too and the list below is complete.
  ASSERT_TRUE(eventually([&] { return logged_line(R"({"tag":"SendText","text":"last"})"); }));
  std::vector<std::string> sent;
  for (const auto& line : logged()) {
    // Cutting at 40 characters keeps the long text comparable: {"tag":"SendText","text":" takes
    // 26, which leaves 14 of the z's. The short lines, at most 34 characters, stay whole.
    if (line.starts_with(R"({"tag":"SendText")")) sent.push_back(line.substr(0, 40));
  }
  EXPECT_THAT(sent, ElementsAre(R"({"tag":"SendText","text":"text A"})",
                                R"({"tag":"SendText","text":"text B"})",
                                R"({"tag":"SendText","text":"text A"})",
                                std::string(R"({"tag":"SendText","text":")") + std::string(14, 'z'),
                                R"({"tag":"SendText","text":"last"})"));
}

TEST_F(WeTypeCompanion, NothingIsSentUnlessRunningAndPaired) {
  start_with_peer({pairing_run(Document::array({send(state(false))}))});
  wait_ready();
  root::wetype_capture_hook(core(), insert_text("not paired"), true);
  ASSERT_EQ(error_text(pair("1")), "(ok)");
  ASSERT_TRUE(eventually([&] { return status().paired; }));
  root::wetype_capture_hook(core(), insert_text("no sequence"), false);
  root::wetype_capture_hook(core(), insert_text("paired"), true);
  ASSERT_TRUE(eventually([&] { return logged_line(R"({"tag":"SendText","text":"paired"})"); }));
  // "paired" was offered last, so its arrival with a count of 1 shows that the two earlier texts
  // were dropped and not merely late.
  EXPECT_EQ(count_logged(R"({"tag":"SendText")"), 1u);
  stop_companion();
  // Cleared after the stop, so that a warning found below can come from the hook alone: a copy
  // made while the companion is stopped is skipped silently.
  log_.clear();
  root::wetype_capture_hook(core(), insert_text("stopped"), true);
  EXPECT_TRUE(log_.warnings().empty());
}

// The WeType desktop program exchanges the clipboard with the phone itself:
// while it runs, nothing is sent, what the phone sends is stored but not
// written to the clipboard, and its own clipboard changes are not captured.
TEST_F(WeTypeCompanion, WhileTheDesktopProgramRunsItKeepsTheClipboardExchange) {
  // Set before the start, because the phone's text arrives right after the first State. The odd
  // capitals check that the program's name is matched without regard to case.
  host_->set_running_processes({"explorer.exe", "WeType_Server.EXE"});
  start_with_peer({pairing_run(
      Document::array({send(state(true, "me", kPhone)), send(received_text("from the phone"))}))});
  ASSERT_TRUE(eventually([&] { return count_logged(R"({"tag":"Acknowledge"})") == 1; }));
  EXPECT_EQ(query_text("SELECT content FROM clipboard_items"), "from the phone");
  EXPECT_FALSE(clipboard_->get().text.has_value());

  // Created once and asked again at the end, after the surroundings have changed: the answer must
  // follow the present state and not the one at creation.
  const auto steps = root::root_capture_steps(root());
  const clipboard::ChangeOrigin desktop_program{
      std::filesystem::path("C:/Program Files/Tencent/WeType/wetype_server.exe"), std::nullopt};
  const clipboard::ChangeOrigin other_program{std::filesystem::path("/usr/bin/gedit"),
                                              std::nullopt};
  EXPECT_TRUE(steps->is_companion_change(desktop_program));
  EXPECT_FALSE(steps->is_companion_change(other_program));

  root::wetype_capture_hook(core(), insert_text("held back"), true);
  // Once the desktop program has ended, the next copy goes to the phone.
  host_->set_running_processes({"explorer.exe"});
  root::wetype_capture_hook(core(), insert_text("sent"), true);
  ASSERT_TRUE(eventually([&] { return logged_line(R"({"tag":"SendText","text":"sent"})"); }));
  // The text held back earlier is not queued for later; one SendText in all has reached the peer.
  EXPECT_EQ(count_logged(R"({"tag":"SendText")"), 1u);

  stop_companion();
  EXPECT_FALSE(steps->is_companion_change(desktop_program));
}

TEST_F(WeTypeCompanion, StartUpReadsTheDeviceCacheAndStartsNothingWithoutTheExtension) {
  std::filesystem::create_directories(devices_file().parent_path());
  // The cache is read although no extension is installed, so items received earlier can still show
  // the name of their phone.
  std::ofstream(devices_file()) << R"({"1001": "Pixel", "7": "Old phone"})";
  start();
  EXPECT_EQ(core().wetype.devices.name_for_origin("wetype:7"), "Old phone");
  EXPECT_FALSE(core().wetype.slot.has_value());
  // Refused at once, without waiting out the reply time-out, as there is no process that could
  // answer.
  EXPECT_EQ(error_text(pair("1")), "WeType process is not ready");
  for (const auto& line : log_.lines()) EXPECT_EQ(line.find("WeType"), std::string::npos) << line;
}

}  // namespace
}  // namespace sv::core::wetype
