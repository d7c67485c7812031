// The paste road as real processes on a private display with openbox: a
// running core capturing the X11 clipboard, a Tk text field as the
// application in front, and the road typing Ctrl+V with XTest.

#include "app/clipboard/desktop/paste.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QObject>

#include <string>
#include <vector>

#include "core/fs/fd.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/root/capture.h"
#include "core/root/root_test_support.h"
#include "os/process.h"
#include "os/x11/clipboard_changes.h"
#include "os/x11/clipboard_service.h"
#include "os/x11/host_services.h"
#include "os/x11/keyboard.h"
#include "os/x11/paste_desktop.h"
#include "os/x11/test_desktop.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"

namespace sv::app::clipboard {
namespace {

using namespace std::chrono_literals;
namespace root = core::root;
using os::x11::testing::TestDesktop;

// A Tk window with one entry field that prints its text whenever it changes.
constexpr const char* kFieldScript = R"(
wm title . [lindex $argv 0]
wm geometry . 400x60+50+50
entry .e -textvariable v -width 40
pack .e
focus -force .e
trace add variable v write {apply {{args} {puts "text:$::v"; flush stdout}}}
puts ready
flush stdout
)";

// A Tk field started on the desktop, with what it printed.
class Field {
 public:
  // The script sets the title from its first argument, so `title` is both the argument and the
  // search key. `xdotool search --sync` blocks until a window matches, which spares the tests a
  // sleep. The name is a regular expression anchored at both ends, so "paste target" cannot match
  // a longer title; titles should differ between fields alive together. Output without a number
  // parses to 0, which a test can check through `window()`.
  Field(TestDesktop& desktop, const std::filesystem::path& script, const std::string& title)
      : desktop_(desktop) {
    pid_ = desktop.start("wish", {core::fs::path_utf8(script), title}, true, &fd_);
    const auto found = desktop.run("xdotool", {"search", "--sync", "--name", "^" + title + "$"});
    window_ = static_cast<std::uint32_t>(std::strtoul(found.output.c_str(), nullptr, 10));
  }
  // Both guards leave the initial -1 alone, so a field whose process never started is destroyed
  // without closing or stopping anything.
  ~Field() {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) desktop_.stop(pid_);
  }
  [[nodiscard]] std::uint32_t window() const { return window_; }

  // Reads the field's output for `wait` and answers its last text.
  std::string text_after(std::chrono::milliseconds wait) {
    // The loop uses up the whole wait even when text has already arrived, because a later
    // keystroke could still change it. It ends early only when the pipe closes or reading fails.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      // The short poll keeps the loop returning to the deadline check while the field prints
      // nothing.
      if (::poll(&p, 1, 20) <= 0) continue;
      char buffer[1024];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    // The script prints one line for each change, so only the last one holds the current text:
    // "text:a" followed by "text:ab" answers "ab". The 5 is the length of "text:". A field that
    // never changed has no such line and answers an empty string. `output_` keeps growing over
    // calls, so text read earlier still counts.
    const auto at = output_.rfind("text:");
    if (at == std::string::npos) return {};
    const auto end = output_.find('\n', at);
    return output_.substr(at + 5, end - at - 5);
  }

 private:
  TestDesktop& desktop_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::uint32_t window_ = 0;
  std::string output_;
};

// Joins a running core, the X11 clipboard and the parts of a paste on one private display. Members
// are destroyed in reverse order, so `desktop_` stands first to outlast the service, keyboard and
// windows that were opened on its display.
class PasteRoadX11 : public root::test_support::RunningCore {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.error().empty()) << desktop_.error();
    // The self-capture test looks for a Debug message, which has to pass the level filter to reach
    // `log_`.
    core::log::set_max_level(core::log::Level::Debug);
    start();
    // One service is used for both the provider that writes and the watcher that listens, so the
    // watcher observes the paste's own writes.
    auto service = os::x11::ClipboardService::start({.display = desktop_.display()});
    ASSERT_TRUE(service) << service.error().full();
    service_ = std::move(*service);
    root::install_host_services(core(),
                                std::make_shared<os::x11::X11HostServices>(desktop_.display()));
    root::install_clipboard_provider(core(),
                                     std::make_shared<os::x11::X11ClipboardProvider>(service_));
    core::clipboard::WatcherTimings timings;
    // Short intervals let a capture finish well inside the pauses the tests make before they count
    // rows.
    timings.settle_interval = 20ms;
    timings.duplicate_window = 0ms;  // only the write-back guard may drop our own write
    timings.poll_interval = 50ms;
    auto watcher = root::start_capture(root(), os::x11::watcher_devices(service_), timings);
    ASSERT_TRUE(watcher) << watcher.error().full();
    watcher_ = std::move(*watcher);
    auto keyboard = os::x11::Keyboard::open(desktop_.display());
    ASSERT_TRUE(keyboard) << keyboard.error().full();
    keyboard_ = std::move(*keyboard);
    auto paste_desktop = os::x11::X11PasteDesktop::open(desktop_.display());
    ASSERT_TRUE(paste_desktop) << paste_desktop.error().full();
    paste_desktop_ = std::move(*paste_desktop);
    sv::testing::write_file(dir_.path() / "field.tcl", kFieldScript);
  }

  void TearDown() override {
    // The watcher was started on the core's root, so it has to go before the core shuts down.
    watcher_.reset();
    shut_down();
  }

  // Builds a road with a fake panel. Its `yield` records the request, destroys the panel window
  // unless it may stay, and answers before returning, with whatever `panel_visible_` holds. The
  // callbacks capture the fixture, so the road must not be used after the test ends.
  std::shared_ptr<PasteRoad> road(std::uint64_t target, PasteTimings timings = {}) {
    PastePanel panel{.yield =
                         [this](bool keep_visible, std::function<void(bool)> answer) {
                           yields_.push_back(keep_visible);
                           if (!keep_visible) panel_window_.reset();  // the panel hides
                           answer(panel_visible_);
                         },
                     .target = [target] { return std::optional<std::uint64_t>(target); },
                     .visible = [this] { return panel_window_ != nullptr; }};
    return std::make_shared<PasteRoad>(*keyboard_, *paste_desktop_, std::move(panel), timings);
  }

  // Starts the task and spins the Qt event loop until its callback stores a result, since the
  // answer may come later through that loop. `ui` holds on to what `start` returned during the
  // wait. After 10 seconds the expectation fails and the caller gets an error instead of blocking
  // forever.
  Result<void> run_host_task(clipboard::HostTask task) {
    std::optional<Result<void>> outcome;
    auto ui = std::move(task).start(&context_, [&](Result<void> r) { outcome.emplace(r); });
    EXPECT_TRUE(sv::testing::process_events_until([&] { return outcome.has_value(); }, 10000));
    return outcome.value_or(sv::fail("the task did not finish"));
  }

  // The id is placed in the SQL literal unescaped, as is the content in `count_of`, so neither may
  // contain a single quote.
  std::string use_count_of(const std::string& id) const {
    return query_text("SELECT use_count FROM clipboard_items WHERE id = '" + id + "'");
  }
  std::string count_of(const std::string& content) const {
    return query_text("SELECT count(*) FROM clipboard_items WHERE content = '" + content + "'");
  }

  TestDesktop desktop_;
  sv::testing::TempDir dir_;
  sv::testing::CapturedLog log_;
  QObject context_;
  std::shared_ptr<os::x11::ClipboardService> service_;
  std::unique_ptr<core::clipboard::ClipboardWatcher> watcher_;
  std::unique_ptr<os::x11::Keyboard> keyboard_;
  std::unique_ptr<os::x11::X11PasteDesktop> paste_desktop_;
  // Null means that the panel is hidden; the `visible` callback made by `road` reads just this.
  std::unique_ptr<os::x11::testing::PeerWindow> panel_window_;
  // The answer `yield` gives to the road. It is set apart from `panel_window_`, so a test without
  // a panel window has to set it to false itself.
  bool panel_visible_ = true;
  // The `keep_visible` argument of each yield in call order, so its length also shows how often
  // the road asked.
  std::vector<bool> yields_;
};

TEST_F(PasteRoadX11, APasteLandsInTheFieldThatWasInFrontAndIsNotCapturedAgain) {
  Field field(desktop_, dir_.path() / "field.tcl", "paste target");
  ASSERT_NE(field.window(), 0u);
  ASSERT_TRUE(desktop_.focus(field.window()));
  // The panel opens over the field and takes the foreground.
  panel_window_ = std::make_unique<os::x11::testing::PeerWindow>(desktop_.display(), "panel");
  ASSERT_TRUE(desktop_.focus(panel_window_->id()));

  const core::db::ClipboardItem item = insert_text("pasted through the road");
  PlatformHost host(root(), road(field.window()), {});
  ASSERT_TRUE(run_host_task(host.paste_item(clipboard::SharedText(item.id), false, std::nullopt)));
  // The count is read after the paste, so whatever the paste itself added is included and only a
  // later capture could change it.
  const std::string uses = use_count_of(item.id);

  EXPECT_EQ(yields_, std::vector<bool>{false});  // not pinned: the panel hid
  EXPECT_EQ(field.text_after(2s), "pasted through the road");
  EXPECT_EQ(paste_desktop_->foreground(), field.window());
  // The watcher saw our own write and dropped it: still one item, no use more.
  const std::string own_change =
      "clipboard change: owner Some(\"" + os::current_executable_path()->string() + "\")";
  // Waiting for the logged change proves that the watcher saw the write. Without it the checks
  // below could pass merely because nothing had been noticed yet.
  ASSERT_TRUE(os::x11::testing::eventually([&] {
    const auto lines = log_.messages(core::log::Level::Debug);
    return std::find(lines.begin(), lines.end(), own_change) != lines.end();
  }));
  // A change that was wrongly accepted would need a moment to reach the database; 200 ms is well
  // above the 20 ms settle interval.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(count_of(item.content), "1");
  EXPECT_EQ(use_count_of(item.id), uses);
}

TEST_F(PasteRoadX11, APinnedPanelStaysAndTheForegroundGoesBackToTheField) {
  Field field(desktop_, dir_.path() / "field.tcl", "pinned target");
  ASSERT_TRUE(desktop_.focus(field.window()));
  panel_window_ = std::make_unique<os::x11::testing::PeerWindow>(desktop_.display(), "panel");
  ASSERT_TRUE(desktop_.focus(panel_window_->id()));

  const core::db::ClipboardItem item = insert_text("pinned paste");
  // The pinned callback is what turns the yield into one that keeps the panel. Its window then
  // still has the focus, so the road must bring the field forward before it types.
  PlatformHost host(root(), road(field.window()), {.pinned = [] { return true; }, .request = {}});
  ASSERT_TRUE(run_host_task(host.paste_item(clipboard::SharedText(item.id), false, std::nullopt)));
  EXPECT_EQ(yields_, std::vector<bool>{true});
  EXPECT_NE(panel_window_, nullptr);
  EXPECT_EQ(field.text_after(2s), "pinned paste");
  EXPECT_EQ(paste_desktop_->foreground(), field.window());
}

TEST_F(PasteRoadX11, NoKeystrokeWhenAnotherWindowCameToTheFront) {
  Field field(desktop_, dir_.path() / "field.tcl", "meant target");
  Field intruder(desktop_, dir_.path() / "field.tcl", "intruder");
  // The road is aimed at `field` while `intruder` holds the focus and no panel is open, so the
  // window in front is neither the panel nor the target.
  ASSERT_TRUE(desktop_.focus(intruder.window()));
  panel_visible_ = false;

  const core::db::ClipboardItem item = insert_text("sensitive text");
  PlatformHost host(root(), road(field.window()), {});
  const auto pasted = run_host_task(host.paste_item(clipboard::SharedText(item.id), false, {}));
  ASSERT_FALSE(pasted);
  EXPECT_TRUE(pasted.error().full().starts_with("another window came to the front"))
      << pasted.error().full();
  // Keys sent by XTest go to the focused window, so a stray paste would show up in the intruder;
  // it gets half a second to appear.
  EXPECT_EQ(intruder.text_after(500ms), "");
  EXPECT_EQ(field.text_after(0ms), "");
  EXPECT_EQ(paste_desktop_->foreground(), intruder.window());
}

TEST_F(PasteRoadX11, NoKeystrokeWhenAnotherProgramTookTheClipboardBeforeIt) {
  Field field(desktop_, dir_.path() / "field.tcl", "clipboard taken");
  ASSERT_TRUE(desktop_.focus(field.window()));
  sv::testing::write_file(dir_.path() / "other", "someone else's");
  // While the panel hides, another program takes the clipboard.
  PastePanel panel{.yield =
                       [&](bool, std::function<void(bool)> answer) {
                         // An X11 selection is served by its owner on request, so this xclip has
                         // to keep running; `-quiet` keeps it in the foreground as a process of
                         // the desktop.
                         desktop_.start("xclip", {"-quiet", "-selection", "clipboard", "-i",
                                                  core::fs::path_utf8(dir_.path() / "other")});
                         // Starting xclip does not mean it owns the clipboard yet. Reading the
                         // text back before answering makes sure that the change of owner comes
                         // before the road continues.
                         EXPECT_TRUE(os::x11::testing::eventually([&] {
                           return desktop_.run("xclip", {"-o", "-selection", "clipboard"}).output ==
                                  "someone else's";
                         }));
                         answer(false);
                       },
                   .target = [&] { return std::optional<std::uint64_t>(field.window()); },
                   .visible = [] { return false; }};
  auto taken = std::make_shared<PasteRoad>(*keyboard_, *paste_desktop_, std::move(panel));
  const core::db::ClipboardItem item = insert_text("meant to be pasted");
  PlatformHost host(root(), taken, {});
  const auto pasted = run_host_task(host.paste_item(clipboard::SharedText(item.id), false, {}));
  ASSERT_FALSE(pasted);
  EXPECT_EQ(pasted.error().full(), "another program took the clipboard; the item was not pasted");
  EXPECT_THAT(log_.messages(core::log::Level::Info),
              ::testing::Contains("paste not typed: another program took the clipboard"));
  // The field had the focus throughout, so an unwanted Ctrl+V would have pasted the other
  // program's text here.
  EXPECT_EQ(field.text_after(500ms), "");
}

TEST_F(PasteRoadX11, APanelThatDropsItsAnswerCountsAsHiddenAndThePasteGoesOn) {
  Field field(desktop_, dir_.path() / "field.tcl", "unanswered target");
  ASSERT_TRUE(desktop_.focus(field.window()));
  // Assigning null destroys the callback without calling it. The road has to notice this, or the
  // host task would never finish.
  PastePanel panel{.yield = [](bool, std::function<void(bool)> answer) { answer = nullptr; },
                   .target = [&] { return std::optional<std::uint64_t>(field.window()); },
                   .visible = [] { return false; }};
  auto silent = std::make_shared<PasteRoad>(*keyboard_, *paste_desktop_, std::move(panel));
  const core::db::ClipboardItem item = insert_text("pasted without an answer");
  PlatformHost host(root(), silent, {});
  ASSERT_TRUE(run_host_task(host.paste_item(clipboard::SharedText(item.id), false, std::nullopt)));
  EXPECT_EQ(field.text_after(2s), "pasted without an answer");
}

TEST_F(PasteRoadX11, TheModifierWaitEndsWhenTheKeysAreUp) {
  // The target 0 is unused, since only the modifier wait runs. 300 ms at 15 ms per poll leaves
  // room for about 20 polls, so the held-key case ends quickly.
  const auto quick = road(0, {.after_hide = 50ms, .modifier_wait = 300ms, .modifier_poll = 15ms});
  auto wait = [&] {
    std::optional<bool> released;
    quick->wait_modifiers_released(&context_, [&](bool up) { released = up; });
    EXPECT_TRUE(sv::testing::process_events_until([&] { return released.has_value(); }));
    return released.value_or(false);
  };
  EXPECT_TRUE(wait());
  // The key stays down on the display until the matching keyup, so the second wait runs to its
  // limit and answers false.
  ASSERT_EQ(desktop_.run("xdotool", {"keydown", "shift"}).status, 0);
  EXPECT_FALSE(wait());
  ASSERT_EQ(desktop_.run("xdotool", {"keyup", "shift"}).status, 0);
  EXPECT_TRUE(wait());
}

TEST_F(PasteRoadX11, AQuickPasteWaitsForTheModifiersAndRunsOneAtATime) {
  Field field(desktop_, dir_.path() / "field.tcl", "hotkey target");
  ASSERT_TRUE(desktop_.focus(field.window()));
  panel_visible_ = false;
  insert_text("older");
  insert_text("newest");
  // The default timings are needed here: the 300 ms limit used in the neighbouring tests would run
  // out while Shift is still held below.
  const auto quick = road(0);
  ASSERT_EQ(desktop_.run("xdotool", {"keydown", "shift"}).status, 0);
  int ended = 0;
  quick_paste_task(root(), quick, &context_, 0, [&] { ++ended; });
  // A second press while the first runs is dropped at once.
  quick_paste_task(root(), quick, &context_, 1, [&] { ++ended; });
  // The dropped press calls its end callback before `quick_paste_task` returns, so the count is 1
  // while the first press is still waiting.
  EXPECT_EQ(ended, 1);
  // The condition is never true, so this runs the event loop for the full 300 ms and gives the
  // waiting paste a chance to go wrong.
  sv::testing::process_events_until([] { return false; }, 300);
  EXPECT_EQ(field.text_after(0ms), "");  // Shift is still held
  ASSERT_EQ(desktop_.run("xdotool", {"keyup", "shift"}).status, 0);
  ASSERT_TRUE(sv::testing::process_events_until([&] { return ended == 2; }));
  // Slot 0 is the item inserted last; seeing "older" or slot 1's text would mean that the wrong
  // press won.
  EXPECT_EQ(field.text_after(1s), "newest");
}

TEST_F(PasteRoadX11, AQuickPasteLeavesTheItemWhenTheModifiersStayAndAnEmptySlotIsQuiet) {
  Field field(desktop_, dir_.path() / "field.tcl", "held target");
  ASSERT_TRUE(desktop_.focus(field.window()));
  panel_visible_ = false;
  const core::db::ClipboardItem item = insert_text("stays on the clipboard");
  // The short wait makes the task give up soon, as Ctrl is released only after it has ended.
  const auto quick = road(0, {.after_hide = 50ms, .modifier_wait = 300ms, .modifier_poll = 15ms});
  ASSERT_EQ(desktop_.run("xdotool", {"keydown", "ctrl"}).status, 0);
  bool ended = false;
  quick_paste_task(root(), quick, &context_, 0, [&] { ended = true; });
  ASSERT_TRUE(sv::testing::process_events_until([&] { return ended; }));
  ASSERT_EQ(desktop_.run("xdotool", {"keyup", "ctrl"}).status, 0);
  EXPECT_THAT(log_.messages(core::log::Level::Warn),
              ::testing::Contains("quick paste left item " + item.id +
                                  " on the clipboard: modifier keys are still held"));
  EXPECT_EQ(field.text_after(300ms), "");

  // The first half has already logged a warning, so the empty slot is judged by the count staying
  // the same. Slot 40 is past the single item stored.
  const auto warnings = log_.messages(core::log::Level::Warn).size();
  ended = false;
  quick_paste_task(root(), quick, &context_, 40, [&] { ended = true; });
  ASSERT_TRUE(sv::testing::process_events_until([&] { return ended; }));
  EXPECT_EQ(log_.messages(core::log::Level::Warn).size(), warnings);
  EXPECT_EQ(field.text_after(300ms), "");
}

TEST_F(PasteRoadX11, WithoutACoreEveryRequestFails) {
  PlatformHost host(nullptr, road(0), {});
  const clipboard::SharedText id("x");
  // Elements of an initializer list are const, so `auto` copies each task to have one that can be
  // moved into `run_host_task`. The four tasks cover pasting and copying, each by item and by
  // action text, and all must end with the error instead of hanging.
  for (auto task : {host.paste_item(id, false, {}),
                    host.paste_action_text(id, core::ops::action_source::Selection{"a"}),
                    host.copy_item(id, true, {}),
                    host.copy_action_text(id, core::ops::action_source::ImageText{})}) {
    const auto outcome = run_host_task(std::move(task));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().full(), "skelvoran-core is not running");
  }
}

}  // namespace
}  // namespace sv::app::clipboard
