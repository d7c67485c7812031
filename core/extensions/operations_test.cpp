// Installing, switching and removing extensions on a running core, with the
// scripted recognition engine as the text-recognition extension and a small
// program as the WeType companion.

#include "core/extensions/operations.h"

#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "core/fs/path_text.h"
#include "core/ocr/service.h"
#include "core/paths/app_paths.h"
#include "core/root/root_test_support.h"
#include "core/wetype/service.h"
#include "testing/captured_log.h"
#include "testing/eventually.h"

namespace sv::core::extensions {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using sv::testing::eventually;

// Runs each operation on a started core and looks at what it leaves behind: the registry in memory
// and on disk, the extension folders, the posted events, and the recognition or companion work
// that the operation frame stops and starts again. install, set_enabled and uninstall pass the
// coroutine to run and return its result, so a test can check the outcome on the next line. Work
// that an operation starts again may still be going on then, which is why such checks poll with
// eventually.
class ExtensionOperations : public root::test_support::RunningCore {
 protected:
  void SetUp() override {
    root::CoreOptions options;
    // With a delay this long, the sessions in these short tests come from the operations and from
    // explicit calls of ocr_session_start.
    options.ocr.delayed_start = 60s;
    start(std::move(options));
  }

  std::filesystem::path dir() const { return paths::extensions_dir_path(paths_); }
  // Builds the expected path by hand, for example ocr/1.0.0/skelvoran-ext-ocr below the extensions
  // folder, so that it can be held against what installed_extension_exe returns.
  std::filesystem::path exe(std::string_view id, std::string_view version) const {
    return dir() / id / version / ("skelvoran-ext-" + std::string(id));
  }
  // A downloaded build: a shell script that runs `command`, staged outside
  // the extensions folder with the mode a download gets.
  std::filesystem::path stage(const std::string& command) {
    // The counter gives each staged build of a test its own file, so a second build never
    // overwrites one that a refused installation left in place.
    const auto path = temp_.path() / ("staged-" + std::to_string(++staged_));
    // The "#!" at the start is what lets the script pass the check for a program.
    sv::testing::write_file(path, "#!/bin/sh\n" + command + "\n");
    ::chmod(path.c_str(), 0600);
    return path;
  }
  // The scripted engine, logging its requests to `log`.
  std::filesystem::path stage_engine(const std::filesystem::path& log,
                                     const std::string& arguments = "") {
    // exec replaces the shell with the engine, so the process the core started, with its pipes, is
    // the engine itself and not a shell waiting for it.
    return stage("exec " + std::string(SV_FAKE_OCR_ENGINE) + " --log " + fs::path_utf8(log) + " " +
                 arguments);
  }

  Result<void> install(std::string id, std::string version, std::filesystem::path staged) {
    const std::uint32_t protocol = *supported_protocol_version(id);
    return run(
        install_extension(root(), std::move(id), std::move(version), std::move(staged), protocol));
  }
  Result<void> set_enabled(std::string id, bool enabled) {
    return run(set_extension_enabled(root(), std::move(id), enabled));
  }
  Result<void> uninstall(std::string id) { return run(uninstall_extension(root(), std::move(id))); }
  // Turns success into a text too, so that a failed comparison prints the reason of the error.
  static std::string error_text(const Result<void>& result) {
    return result ? std::string("(ok)") : result.error().full();
  }

  // A log that does not exist yet gives no lines, so a test can poll before the engine has written
  // its first one.
  std::vector<std::string> lines_of(const std::filesystem::path& log) const {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> entries(const std::filesystem::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    // A directory iterator has no fixed order, and ElementsAre compares in order.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The session changes on other threads, so its flag is read under the service's mutex.
  bool session_running() {
    std::lock_guard lock(core().ocr.mutex);
    return core().ocr.session.running;
  }

  int staged_ = 0;
};

TEST_F(ExtensionOperations, AFirstInstallationIsEnabledWithAnExecutableOfMode0755) {
  const auto staged = stage("exit 0");
  ASSERT_EQ(error_text(install("ocr", "1.0.0", staged)), "(ok)");
  // The three values are the version, the protocol and the enabled flag. No earlier entry exists
  // to take the flag from, so it is on.
  EXPECT_EQ(core().extensions.installed_map(), (InstalledMap{{"ocr", {"1.0.0", 2, true}}}));
  EXPECT_EQ(installed_extension_exe(core().extensions, "ocr"), exe("ocr", "1.0.0"));
  struct stat info {};
  ASSERT_EQ(::stat(exe("ocr", "1.0.0").c_str(), &info), 0);
  // The staged script had mode 0600, so 0755 must have been set on the copy. The mask drops the
  // file type, which st_mode also carries.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_EQ(sv::testing::read_file(exe("ocr", "1.0.0")), "#!/bin/sh\nexit 0\n");
  // The staged file is taken over; no temporary file is left.
  EXPECT_FALSE(std::filesystem::exists(staged));
  EXPECT_THAT(entries(dir() / "ocr"), ElementsAre("1.0.0", "state"));
  // The temporary file of the copy is made in this same folder, so one left behind would show up
  // here.
  EXPECT_THAT(entries(dir() / "ocr" / "1.0.0"), ElementsAre("skelvoran-ext-ocr"));
  EXPECT_THAT(events_->names(), ::testing::Contains("ExtensionsChanged"));
}

TEST_F(ExtensionOperations, EnginesExcludeOneAnother) {
  ASSERT_EQ(error_text(install("ocr", "1.0.0", stage("exit 0"))), "(ok)");
  ASSERT_EQ(error_text(install("ocr-tiny", "1.0.0", stage("exit 0"))), "(ok)");
  ASSERT_EQ(error_text(install("ocr-small", "2.0.0", stage("exit 0"))), "(ok)");
  // The third installation drops "ocr-tiny", because both are engines, but keeps "ocr", which does
  // not count as one although it belongs to the text-recognition family.
  EXPECT_EQ(core().extensions.installed_map(),
            (InstalledMap{{"ocr", {"1.0.0", 2, true}}, {"ocr-small", {"2.0.0", 2, true}}}));
  EXPECT_FALSE(std::filesystem::exists(dir() / "ocr-tiny"));
  EXPECT_TRUE(std::filesystem::exists(exe("ocr", "1.0.0")));
  // Reads the registry from disk again: the file and the map in memory must agree.
  EXPECT_EQ(load_installed_extensions(dir()), core().extensions.installed_map());
}

TEST_F(ExtensionOperations, AnUpdateKeepsTheEnabledFlagAndStateAndRemovesTheOldVersion) {
  ASSERT_EQ(error_text(install("ocr-medium", "1.2.0", stage("exit 0"))), "(ok)");
  ASSERT_EQ(error_text(set_enabled("ocr-medium", false)), "(ok)");
  sv::testing::write_file(dir() / "ocr-medium" / "state" / "model.bin", "kept");

  ASSERT_EQ(error_text(install("ocr-medium", "1.3.0", stage("exit 0"))), "(ok)");
  // The switched-off flag comes from the entry of 1.2.0. Without that, an update would turn an
  // extension on again that the user had switched off.
  EXPECT_EQ(core().extensions.installed_map(), (InstalledMap{{"ocr-medium", {"1.3.0", 2, false}}}));
  EXPECT_THAT(entries(dir() / "ocr-medium"), ElementsAre("1.3.0", "state"));
  EXPECT_EQ(sv::testing::read_file(dir() / "ocr-medium" / "state" / "model.bin"), "kept");

  // The same version again replaces the executable and removes no folder.
  ASSERT_EQ(error_text(install("ocr-medium", "1.3.0", stage("exit 7"))), "(ok)");
  EXPECT_EQ(sv::testing::read_file(exe("ocr-medium", "1.3.0")), "#!/bin/sh\nexit 7\n");
  // The old and the new version share one folder here. A clean-up that did not compare the
  // versions first would delete the executable it had just put in place.
  EXPECT_THAT(entries(dir() / "ocr-medium"), ElementsAre("1.3.0", "state"));
}

TEST_F(ExtensionOperations, RefusedArgumentsChangeNothing) {
  const auto staged = stage("exit 0");
  const struct {
    std::string id;
    std::string version;
    std::string error;
  } cases[] = {
      {"ocr", "1.0.0/../x", "unexpected character '/' after patch version number"},
      {"ocr", "v1.0.0", "unexpected character 'v' while parsing major version number"},
      {"ocr", "..", "unexpected character '.' while parsing major version number"},
      {"ocr", "", "empty string, expected a semver version"},
      {"foo", "1.0.0", "unknown extension: foo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " " + c.version);
    EXPECT_EQ(error_text(install(c.id, c.version, staged)), c.error);
  }
  // install_extension checks the id and the version before it enters the operation frame, and only
  // the frame posts ExtensionsChanged.
  EXPECT_THAT(events_->names(), IsEmpty());  // refused before any work
  // This call and the next pass those checks and fail inside the frame, so they do post the event.
  // That is why the events are cleared further down.
  EXPECT_EQ(error_text(install("ocr", "1.0.0", temp_.path())), "staged extension is not a file");
  EXPECT_EQ(error_text(install("ocr", "1.0.0", temp_.path() / "missing")),
            "staged extension is not a file");
  // The staged file is opened and checked before the first folder is made, so a refusal leaves no
  // empty folder.
  EXPECT_FALSE(std::filesystem::exists(dir() / "ocr"));
  EXPECT_TRUE(std::filesystem::exists(staged));

  // A known id is looked up in the registry inside the frame; an unknown one is refused before it.
  EXPECT_EQ(error_text(set_enabled("wetype", true)), "extension is not installed: wetype");
  EXPECT_EQ(error_text(set_enabled("foo", true)), "unknown extension: foo");
  events_->clear();
  // Removing what is not installed is no error and is told all the same.
  EXPECT_EQ(error_text(uninstall("ocr-tiny")), "(ok)");
  EXPECT_THAT(events_->names(), ElementsAre("ExtensionsChanged"));
  // An uninstallation checks the id inside the frame, but still before it writes the registry or
  // removes a folder of that name.
  EXPECT_EQ(error_text(uninstall("foo")), "unknown extension: foo");
  EXPECT_TRUE(core().extensions.installed_map().empty());
}

// Staged files that are no program, or too big to be one, are refused with
// their reason before anything is copied; the staged file stays.
TEST_F(ExtensionOperations, RefusedFilesChangeNothing) {
  const auto empty = temp_.path() / "empty";
  sv::testing::write_file(empty, "");
  const auto text = temp_.path() / "text";
  sv::testing::write_file(text, "not a program\n");
  // Two GiB of holes: refused by its size, without reading it.
  const auto huge = temp_.path() / "huge";
  // The literal is split because a hex escape takes in every hex digit that follows, and the E of
  // "ELF" is one. With this start, only the size is left as a reason to refuse the file.
  sv::testing::write_file(huge,
                          "\x7f"
                          "ELF");
  // 2 GiB is four times the limit of 512 MiB, and the size is compared before the first bytes are
  // read.
  std::filesystem::resize_file(huge, std::uintmax_t{2} << 30);
  const struct {
    std::filesystem::path staged;
    const char* error;
  } cases[] = {
      {empty, "staged extension is empty"},
      {text, "staged extension is not an executable"},
      {huge, "staged extension is larger than 512 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.staged.filename().string());
    EXPECT_EQ(error_text(install("ocr", "1.0.0", c.staged)), c.error);
    EXPECT_TRUE(std::filesystem::exists(c.staged));
  }
  EXPECT_TRUE(core().extensions.installed_map().empty());
  EXPECT_FALSE(std::filesystem::exists(dir() / "ocr" / "1.0.0" / "skelvoran-ext-ocr"));
}

// Sets or clears the immutable flag of `path`; false where the file system or
// the process's privileges do not allow it.
bool set_immutable(const std::filesystem::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  // Changes the one bit and keeps the folder's other flags, which is why they are read first. If
  // that read failed, the next line writes nothing back.
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

// The staged file cannot be deleted (its folder is immutable) after the
// installation took effect: the installation reports success and the clean-up
// failure is logged.
TEST_F(ExtensionOperations, AFailedCleanUpAfterTheInstallationIsLoggedNotReported) {
  // Has to exist before the installation, which logs the warning while it runs.
  sv::testing::CapturedLog log;
  const auto folder = temp_.path() / "download";
  std::filesystem::create_directory(folder);
  const auto staged = folder / "staged";
  sv::testing::write_file(staged, "#!/bin/sh\nexit 0\n");
  // Setting the flag needs a privilege and a file system that knows it, so the test is skipped
  // where either is lacking.
  if (!set_immutable(folder, true)) GTEST_SKIP() << "no immutable flag here";
  // An immutable folder keeps its entries but still lets them be read: the copy succeeds and only
  // the removal of the staged file fails.
  const auto result = install("ocr", "1.0.0", staged);
  // Cleared before the checks, since the temporary folder could not be removed while the flag is
  // set.
  set_immutable(folder, false);
  EXPECT_EQ(error_text(result), "(ok)");
  EXPECT_EQ(core().extensions.installed_map(), (InstalledMap{{"ocr", {"1.0.0", 2, true}}}));
  // The text joins the prefix from clean_up with the message from file_error. The system's reason,
  // which follows the path, is not part of the expected text.
  EXPECT_TRUE(log.has_line("extension installed, but clean-up failed: failed to remove " +
                           fs::path_utf8(staged)));
}

TEST_F(ExtensionOperations, RecognitionPausesForTheChangeAndResumesWithTheNewEngine) {
  const auto old_log = temp_.path() / "old.log";
  const auto new_log = temp_.path() / "new.log";
  ASSERT_EQ(error_text(install("ocr", "1.0.0", stage_engine(old_log, "--mode hang"))), "(ok)");
  const auto image = insert_image(2, 2);
  ocr::ocr_session_start(core());
  // The old engine logs the request and then never answers, so from here on the installation has
  // to interrupt a recognition that is under way.
  ASSERT_TRUE(eventually([&] { return !lines_of(old_log).empty(); }));  // in flight
  {
    std::lock_guard lock(core().ocr.probe_cache_mutex);
    // Plants a probe result, so that the check further down can tell whether the installation
    // forgot it.
    core().ocr.probe_cache = ocr::OcrSupport{ocr::OcrSupport::Kind::Available, {"en-US"}};
  }

  // The new build answers every image with a failure, so its answer tells
  // which engine wrote the result.
  ASSERT_EQ(error_text(install("ocr", "1.1.0", stage_engine(new_log, "--mode failed"))), "(ok)");
  // Both conditions are needed: a session that is not running may not have started yet, and a line
  // in the log only shows that the request arrived, not that its answer was stored.
  ASSERT_TRUE(eventually([&] { return !session_running() && !lines_of(new_log).empty(); }));
  // One line means that the old engine was not asked again. The interrupted image was left to the
  // new one.
  EXPECT_THAT(lines_of(old_log), ElementsAre("Recognize " + image.content));
  EXPECT_EQ(query_text("SELECT status FROM image_texts WHERE item_id = '" + image.id + "'"),
            "failed");
  {
    std::lock_guard lock(core().ocr.probe_cache_mutex);
    EXPECT_FALSE(core().ocr.probe_cache.has_value());
  }
  {
    std::lock_guard lock(core().ocr.mutex);
    // A pause that was not released would keep recognition from starting.
    EXPECT_EQ(core().ocr.session.pause_count, 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(dir() / "ocr" / "1.0.0"));

  // Switched off, recognition does not start again.
  ASSERT_EQ(error_text(set_enabled("ocr", false)), "(ok)");
  // A new image gives recognition something to do, so that a session that stays away is due to the
  // switch and not to a lack of work.
  insert_image(3, 3);
  ocr::ocr_session_start(core());
  EXPECT_FALSE(session_running());
  // Despite its name, this also reports false for an extension that is installed but switched off.
  EXPECT_FALSE(ocr_extension_installed(core().extensions));
}

TEST_F(ExtensionOperations, TheCompanionStopsForTheChangeAndRemovalStartsItAfresh) {
  // A companion that runs until its input ends.
  ASSERT_EQ(error_text(install("wetype", "1.0.0", stage("exec cat >/dev/null"))), "(ok)");
  // Nothing in the test starts the companion: the operation frame does so at the end of the
  // installation.
  ASSERT_TRUE(eventually([&] { return wetype::wetype_status(core()).running; }));

  wetype::WeTypeService& service = core().wetype;
  // The device, the status and the markers are filled with values that differ from a fresh
  // service, so that the checks after the removal show that each was reset.
  ASSERT_TRUE(service.devices.merge({{1001, "Pixel"}}));
  ASSERT_TRUE(std::filesystem::exists(dir() / "wetype" / "devices.json"));
  {
    std::lock_guard lock(service.status_mutex);
    service.status.self_name = "Skelvoran · here";
    service.status.paired = true;
  }
  for (sync::ReceivedMarker* marker : {&service.received, &service.sent}) {
    // Each marker has a mutex of its own, separate from the one for the status.
    std::lock_guard lock(marker->mutex);
    marker->last = sync::RecentItem{"hash", std::chrono::steady_clock::now()};
  }
  events_->clear();

  ASSERT_EQ(error_text(uninstall("wetype")), "(ok)");
  EXPECT_FALSE(std::filesystem::exists(dir() / "wetype"));
  // Compared with a default status as a whole, so the name and the paired flag set above must both
  // be gone.
  EXPECT_EQ(wetype::wetype_status(core()), wetype::WeTypeStatus{});
  EXPECT_EQ(service.devices.name_of(1001), std::nullopt);
  EXPECT_FALSE(service.received.last.has_value());
  EXPECT_FALSE(service.sent.last.has_value());
  // The frame asks for the companion to be started after a removal too, but by then the registry
  // has no entry for it.
  EXPECT_FALSE(service.slot.has_value());  // not started again
  const auto names = events_->names();
  EXPECT_THAT(names, ::testing::Contains("WeTypeChanged"));
  // WeTypeChanged is posted by the work itself and ExtensionsChanged by the frame after the work
  // has returned, so the order is fixed.
  EXPECT_EQ(names.back(), "ExtensionsChanged");
}

}  // namespace
}  // namespace sv::core::extensions
