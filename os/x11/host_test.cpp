// Host queries against a private X server: the desktop's properties are
// set by the test the way a window manager would set them.

#include "os/x11/host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "core/fs/path_text.h"
#include "os/x11/clipboard_service.h"
#include "os/x11/host_records.h"
#include "os/x11/host_services.h"
#include "os/x11/piped_child.h"
#include "os/x11/test_capture.h"
#include "testing/temp_dir.h"
#include "testing/xvfb.h"

namespace sv::os::x11 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

// The kernel's link for this very process, so the expected values hold wherever the tests are
// built.
fs::path own_executable() { return fs::read_symlink("/proc/self/exe"); }

TEST(HostRecords, PropertiesAndProcNamesReadOnlyTheirOwnForms) {
  // On a little-endian machine 0x92 0x10 reads as 0x1092, which is 4242. The explicit length 5 is
  // needed because the text contains zero bytes.
  const std::string pid_bytes("\x92\x10\x00\x00\x07", 5);  // 4242 and a partial item
  EXPECT_EQ(property_first_cardinal(32, pid_bytes), 4242u);
  EXPECT_THAT(property_items32(32, pid_bytes), ElementsAre(4242u));
  EXPECT_EQ(property_first_cardinal(8, pid_bytes), std::nullopt);
  EXPECT_EQ(property_first_cardinal(32, "\x01\x02\x03"), std::nullopt);

  // 4294967296 is 2 to the power of 32, the first value that no longer fits. "+1" shows that a
  // sign is refused as well, although it would be a number elsewhere.
  const std::pair<std::string_view, std::optional<std::uint32_t>> entries[] = {
      {"31337", 31337},
      {"0", 0},
      {"self", std::nullopt},
      {"", std::nullopt},
      {"+1", std::nullopt},
      {"12a", std::nullopt},
      {"4294967296", std::nullopt},
  };
  for (const auto& [name, pid] : entries) EXPECT_EQ(proc_entry_pid(name), pid) << name;

  EXPECT_TRUE(process_name_matches("Firefox-ESR", false, "firefox-esr"));
  EXPECT_TRUE(process_name_matches("gnome-terminal-", true, "gnome-terminal-"));
  // A command name is cut at 15 bytes: it cannot tell a longer name.
  EXPECT_FALSE(process_name_matches("gnome-terminal-", true, "gnome-terminal-server"));
  // Equal strings still do not match here: the length of the wanted name alone rules out a
  // comparison with a command name.
  EXPECT_FALSE(process_name_matches("gnome-terminal-server", true, "gnome-terminal-server"));

  EXPECT_EQ(socket_link_inode("socket:[5489172]"), 5489172u);
  EXPECT_EQ(socket_link_inode("pipe:[5489171]"), std::nullopt);
  EXPECT_EQ(socket_link_inode("socket:[]"), std::nullopt);
}

// Root window properties belong to the server and not to a connection, so a test's values could
// reach the next test on the same display. TearDown therefore deletes the two that the tests set.
class X11Host : public sv::testing::XvfbSuite<::testing::Test> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb_->name().empty()) << xvfb_->error();
    connection_ = Connection::open(xvfb_->name()).value();
  }
  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp, in which case no connection was made.
    if (!connection_) return;
    for (const char* name : {"_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST"}) {
      xcb_delete_property(connection_->get(), connection_->root(), connection_->atom(name));
    }
    // xcb buffers the deletions, so they are sent before the fixture gives up its connection.
    connection_->flush();
  }

  // A window of ours with an optional title and _NET_WM_PID.
  xcb_window_t window(std::string_view title, std::optional<std::uint32_t> pid) {
    // The window's client is this process whatever pid is passed, which lets a test set the
    // property against the server's own record. The requests may stay buffered; set_root_windows
    // flushes the same connection, and the server handles them in order.
    const xcb_window_t w = connection_->create_window(XCB_EVENT_MASK_NO_EVENT);
    if (!title.empty()) {
      xcb_change_property(connection_->get(), XCB_PROP_MODE_REPLACE, w,
                          connection_->atom("_NET_WM_NAME"), connection_->atom("UTF8_STRING"), 8,
                          static_cast<std::uint32_t>(title.size()), title.data());
    }
    if (pid) {
      xcb_change_property(connection_->get(), XCB_PROP_MODE_REPLACE, w,
                          connection_->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &*pid);
    }
    return w;
  }

  void set_root_windows(std::string_view property, const std::vector<xcb_window_t>& windows) {
    // Replace mode discards the previous list, so a test can call this again to change the active
    // window. The length counts 32-bit items, not bytes.
    xcb_change_property(connection_->get(), XCB_PROP_MODE_REPLACE, connection_->root(),
                        connection_->atom(property), XCB_ATOM_WINDOW, 32,
                        static_cast<std::uint32_t>(windows.size()), windows.data());
    connection_->flush();
  }

  std::unique_ptr<Connection> connection_;
};

// A process that only waits, to stand for another application.
struct Sleeper {
  // The 60 seconds only need to outlast the test, since the destructor ends the process earlier.
  Sleeper() : child(spawn_piped("/bin/sleep", {"60"}).value()) {}
  // The wait after the kill reaps the child, so no zombie entry stays in /proc for later tests to
  // come across.
  ~Sleeper() {
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
  }
  PipedChild child;
};

TEST_F(X11Host, ForegroundAppIsTheActiveWindowsProcess) {
  // Without the root property there is no active window, and the answer is empty rather than this
  // process.
  EXPECT_EQ(foreground_app(*connection_), std::nullopt);
  const AppRef self = app_for_path(own_executable());
  EXPECT_EQ(self.name, "os_tests");
  EXPECT_EQ(self.platform, core::db::Platform::Linux);

  const Sleeper other;
  // This process created the window, but its _NET_WM_PID names the sleeper. The expected answer
  // shows that the property goes before the server's record.
  set_root_windows("_NET_ACTIVE_WINDOW", {window("other", other.child.pid)});
  // The path differs from the "/bin/sleep" that was started because /proc/<pid>/exe holds the
  // resolved path; this expects a system where /bin links to /usr/bin.
  EXPECT_EQ(foreground_app(*connection_), app_for_path("/usr/bin/sleep"));
  // Without _NET_WM_PID the server names the window's client: this process.
  set_root_windows("_NET_ACTIVE_WINDOW", {window("mine", std::nullopt)});
  EXPECT_EQ(foreground_app(*connection_), self);

  // The path need not exist: it is taken as it is, and the active window set above is ignored.
  EXPECT_EQ(source_app_for_path(*connection_, std::string("/opt/tool/bin/tool.sh")),
            app_for_path("/opt/tool/bin/tool.sh"));
  EXPECT_EQ(source_app_for_path(*connection_, std::nullopt), self);
}

TEST_F(X11Host, ClipboardOwnerIsNamedByItsProcess) {
  EXPECT_EQ(clipboard_owner_path(*connection_), std::nullopt);
  const sv::testing::TempDir dir;
  sv::testing::write_file(dir / "text", "owned");
  // With -quiet xclip stays in the foreground, so the process that connected remains the owner and
  // no heir has to be found.
  const PipedChild xclip =
      spawn_piped("/usr/bin/xclip", {"-quiet", "-display", xvfb_->name(), "-selection", "clipboard",
                                     "-i", core::fs::path_utf8(dir / "text")})
          .value();
  std::optional<std::string> owner;
  // xclip takes the selection some time after it starts. The loop allows 200 tries of 25 ms, about
  // 5 seconds.
  for (int i = 0; i < 200 && !owner; ++i) {
    owner = clipboard_owner_path(*connection_);
    if (!owner) std::this_thread::sleep_for(25ms);
  }
  EXPECT_EQ(owner, "/usr/bin/xclip");

  auto service = ClipboardService::start({.display = xvfb_->name()}).value();
  // Writing through the service makes this process the owner in place of xclip, which the next
  // query must notice.
  ASSERT_TRUE(service->open_backend().value()->write_text("mine"));
  EXPECT_EQ(clipboard_owner_path(*connection_), core::fs::path_utf8(own_executable()));
  ::kill(xclip.pid, SIGTERM);
  ::waitpid(xclip.pid, nullptr, 0);
}

xcb_window_t selection_owner(Connection& connection, xcb_atom_t selection) {
  const XcbPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection.get(), xcb_get_selection_owner(connection.get(), selection), nullptr));
  return owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
}

// A copy by a program that forks into the background, once its child owns
// the selection.
void copy_and_leave(Connection& connection, const std::string& display, const fs::path& executable,
                    std::string_view selection, const fs::path& text) {
  const xcb_atom_t atom = connection.atom(selection == "clipboard" ? "CLIPBOARD" : "PRIMARY");
  // The earlier owner is remembered because it stays in place until the new child takes over.
  // Without the comparison, a second copy would be reported as done while the first child still
  // owned the selection.
  const xcb_window_t before = selection_owner(connection, atom);
  // A fatal assertion leaves only this helper, so the calling test goes on to its own
  // expectations.
  ASSERT_TRUE(testing::copy_and_fork_away(display, executable, selection, text));
  // 400 tries of 10 ms give the child about 4 seconds to take the selection.
  for (int i = 0; i < 400; ++i) {
    const xcb_window_t owner = selection_owner(connection, atom);
    if (owner != XCB_WINDOW_NONE && owner != before) return;
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << executable << " did not take " << selection;
}

TEST_F(X11Host, AClipboardOwnerThatForkedAwayIsNamedByTheProcessServingIt) {
  const sv::testing::TempDir dir;
  sv::testing::write_file(dir / "text", "left behind");
  // A second program of its own path, to tell the two children apart.
  const fs::path other = dir / "othercopy";
  fs::copy_file("/usr/bin/xclip", other);
  X11HostServices services(xvfb_->name());
  const Sleeper front;
  // A different program is in front, so an answer that fell back to the active window would name
  // sleep and fail the test.
  set_root_windows("_NET_ACTIVE_WINDOW", {window("front", front.child.pid)});

  // The clipboard's child started before the other one: not the newest
  // orphaned connection but the one after the ended copier is its heir.
  copy_and_leave(*connection_, xvfb_->name(), "/usr/bin/xclip", "clipboard", dir / "text");
  copy_and_leave(*connection_, xvfb_->name(), other, "primary", dir / "text");
  // Both children now hold connections whose named processes have ended. If the first copier had
  // pid 500 and its child 501, and the second pair had 510 and 511, the distances from 500 are 1
  // and 11, so the clipboard's child is found first.
  EXPECT_EQ(clipboard_owner_path(*connection_), "/usr/bin/xclip");
  // Not the window in front.
  const std::optional<core::root::AppInfo> source =
      services.source_app_for_path(services.clipboard_owner_path());
  ASSERT_TRUE(source);
  EXPECT_EQ(source->id, "/usr/bin/xclip");

  // Now the other program owns CLIPBOARD while its earlier child still serves PRIMARY. That older
  // child has a lower pid than the new copier, so its distance wraps to a large number and the new
  // child comes before it.
  copy_and_leave(*connection_, xvfb_->name(), other, "clipboard", dir / "text");
  EXPECT_EQ(clipboard_owner_path(*connection_), core::fs::path_utf8(other));

  // A program that owns the clipboard through its own window is named
  // itself, whatever connections others left behind.
  auto service = ClipboardService::start({.display = xvfb_->name()}).value();
  ASSERT_TRUE(service->open_backend().value()->write_text("mine"));
  // The owner's process is alive and has an executable, so the search for an heir is not reached.
  EXPECT_EQ(clipboard_owner_path(*connection_), core::fs::path_utf8(own_executable()));

  // Taking PRIMARY as well ends the last child.
  xcb_set_selection_owner(connection_->get(), connection_->create_window(XCB_EVENT_MASK_NO_EVENT),
                          connection_->atom("PRIMARY"), XCB_CURRENT_TIME);
  connection_->flush();
}

TEST_F(X11Host, RunningAppsAreTheTitledClientWindowsOnceEach) {
  EXPECT_THAT(running_apps(*connection_), ::testing::IsEmpty());
  const Sleeper other;
  const auto self = static_cast<std::uint32_t>(::getpid());
  // The list covers the cases in turn: an untitled window is dropped although its process runs,
  // two windows of one program count once, and the last pid lies above the highest that Linux
  // hands out, so it has no /proc entry.
  set_root_windows("_NET_CLIENT_LIST",
                   {window("", other.child.pid), window("first", self), window("second", self),
                    window("sleeper", other.child.pid), window("gone", 999999999)});
  // The sleeper comes second because its first window does not count without a title; its place
  // comes from the fourth window.
  EXPECT_THAT(running_apps(*connection_),
              ElementsAre(app_for_path(fs::canonical(own_executable())),
                          app_for_path(fs::canonical("/usr/bin/sleep"))));
}

TEST(Executables, PickedPathsAreChecked) {
  const sv::testing::TempDir dir;
  sv::testing::write_file(dir / "notes.txt", "text");
  const fs::path tool = dir / "tool";
  sv::testing::write_file(tool, "#!/bin/sh\n");
  // The execute permission is what separates this file from notes.txt, which is a regular file
  // without it.
  fs::permissions(tool, fs::perms::owner_all);
  fs::create_symlink(tool, dir / "link");
  struct Case {
    fs::path path;
    std::string error;
  };
  // The directory passes the existence and access checks and is refused for not being a regular
  // file, hence the same message as for the text file.
  for (const Case& c : {Case{dir / "missing", "app path does not exist"},
                        Case{dir / "notes.txt", "please choose an executable"},
                        Case{dir.path(), "please choose an executable"}}) {
    const Result<AppRef> app = app_for_executable(core::fs::path_utf8(c.path));
    ASSERT_FALSE(app) << c.path;
    EXPECT_EQ(app.error().full(), c.error);
  }
  const AppRef expected = app_for_path(fs::canonical(tool));
  // The link is picked but the target is named: id, name and path come from the resolved file.
  EXPECT_EQ(app_for_executable(core::fs::path_utf8(dir / "link")).value(), expected);
  EXPECT_EQ(expected.name, "tool");
}

TEST(Executables, IdsNameExistingFiles) {
  const sv::testing::TempDir dir;
  sv::testing::write_file(dir / "app.bin", "x");
  // The "." part stays in the path, so the id differs from the canonical one. The test can thus
  // tell an id kept as given from one that was normalized.
  const std::string id = core::fs::path_utf8(dir / "." / "app.bin");
  const std::optional<AppRef> app = app_for_id(id);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->id, id);
  // The extension is not part of the name. The file has no execute permission either, which
  // app_for_id does not ask for.
  EXPECT_EQ(app->name, "app");
  EXPECT_EQ(app_for_id(core::fs::path_utf8(dir / "missing")), std::nullopt);
  EXPECT_EQ(app_for_id("relative/app.bin"), std::nullopt);
}

TEST(Executables, NamesWithoutStemOrNotUtf8) {
  // A leading dot does not start an extension, so the stem is the whole ".hidden". "/" has no file
  // name and thus no stem, and the full text takes its place.
  EXPECT_EQ(app_for_path("/usr/bin/.hidden").name, ".hidden");
  EXPECT_EQ(app_for_path("/").name, "/");
  const AppRef odd = app_for_path("/opt/t\xE9st");
  // The byte E9 begins a longer sequence that "s" does not continue, so it becomes the replacement
  // character EF BF BD. The stem is then not valid UTF-8, and the name falls back to the id.
  EXPECT_EQ(odd.id, "/opt/t\xEF\xBF\xBDst");
  EXPECT_EQ(odd.name, odd.id);
}

TEST(Executables, RunningProcessesByExecutableName) {
  // The running test binary serves as the process to be found.
  EXPECT_TRUE(is_process_running("os_tests"));
  EXPECT_TRUE(is_process_running("OS_TESTS"));
  EXPECT_FALSE(is_process_running("os_x11_test"));
  EXPECT_FALSE(is_process_running("wetype_server.exe"));
}

TEST(PlatformOpener, TargetsReachXdgOpenAsOneArgumentWithoutAShell) {
  const sv::testing::TempDir dir;
  const fs::path record = dir / "arguments";
  const fs::path opener = dir / "xdg-open";
  // Records how many arguments it got and the first, then publishes them.
  const std::string quoted = "'" + core::fs::path_utf8(record) + "'";
  // The script writes to a temporary name and then renames it, so the loop below never sees a
  // half-written record. mv is called by its full path because PATH holds nothing but the test
  // folder.
  sv::testing::write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > " + quoted +
                                      ".tmp\n/bin/mv " + quoted + ".tmp " + quoted + "\n");
  fs::permissions(opener, fs::perms::owner_all);
  // Only the fake opener is found; the search path comes back at the end.
  struct SearchPath {
    std::string saved = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // A destructor restores the variable even when a fatal assertion leaves the test early; later
    // tests in this process share the environment.
    ~SearchPath() { ::setenv("PATH", saved.c_str(), 1); }
  } search_path;
  ::setenv("PATH", dir.path().c_str(), 1);
  X11HostServices host;

  // Through a shell, the space would split this target and the semicolon would start the touch
  // command, creating "ran". Unchanged, it is one argument.
  const std::string target =
      "https://example.test/a b;touch '" + core::fs::path_utf8(dir / "ran") + "'";
  ASSERT_TRUE(host.open_with_platform(target));
  // The opener runs on its own after the call returns, so the record is awaited for up to 500
  // times 10 ms, about 5 seconds.
  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(10ms);
  // The first line is the argument count and the second the argument itself, so a split target
  // would show in both.
  EXPECT_EQ(sv::testing::read_file(record), "1\n" + target + "\n");
  EXPECT_FALSE(fs::exists(dir / "ran"));

  // xdg-open would take these for options.
  for (const std::string bad : {"", "--help", "-x"}) {
    const Result<void> opened = host.open_with_platform(bad);
    ASSERT_FALSE(opened) << bad;
  }
  EXPECT_EQ(host.open_with_platform("--help").error().full(),
            "cannot open a target that begins with '-'");
}

}  // namespace
}  // namespace sv::os::x11
