/*
 * Tests how the program decides at startup whether to hand over to an elevated instance, and how
 * it registers itself to start at log-on. In-memory services take the system's place: they append
 * the changes asked of them to a list of strings, so a test can compare the exact calls and their
 * order, while plain flags choose the outcome. The settings that drive a relaunch come from a real
 * file in a temporary directory. Results are read from return values, the recorded calls and the
 * captured log.
 */
#include "app/platform/autostart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/paths/app_identifier.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace sv::app::platform {
namespace {

using ::testing::ElementsAre;

// The reader answers a plain bool, so absent, malformed and explicitly false settings look alike
// to its caller.
TEST(EarlySettings, ReadsRunAsAdminOrFalse) {
  struct Case {
    const char* text;
    bool run_as_admin;
  };
  // The text with one closing brace too few already holds a complete runAsAdmin of true, yet
  // expects false: a value counts only once the whole text has parsed. Two equal members that both
  // say true give false as well, so no duplicate is picked as the winner.
  const Case cases[] = {
      {R"({"general":{"runAsAdmin":true}})", true},
      {R"({"general":{"runAsAdmin":false,"autoStart":true},"appearance":{}})", false},
      {R"({"general":{"runAsAdmin":true,"other":[1,2]},"x":null})", true},
      {R"({})", false},
      {R"({"general":{}})", false},
      // The sequence form of both objects.
      {R"([[true]])", true},
      {R"({"general":[true]})", true},
      // A member twice, a wrong type or broken text: false.
      {R"({"general":{"runAsAdmin":true},"general":{"runAsAdmin":true}})", false},
      {R"({"general":{"runAsAdmin":true,"runAsAdmin":true}})", false},
      {R"({"general":{"runAsAdmin":"yes"}})", false},
      {R"({"general":true})", false},
      {R"({"general":{"runAsAdmin":true})", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(read_early_settings(c.text), c.run_as_admin) << c.text;
}

// Records what the start asks of elevation.
class FakeElevation final : public os::ElevationService {
 public:
  bool elevated = false;
  bool relaunch_starts = false;
  std::vector<std::string> calls;

  bool available() const override { return true; }
  bool process_is_elevated() override { return elevated; }
  Result<void> create_admin_task(std::string_view task,
                                 const std::filesystem::path& executable) override {
    // Recorded before the failure is returned, so a test sees both the request and how its caller
    // copes with the refusal.
    calls.push_back("create " + std::string(task) + " " + executable.string());
    return fail("schtasks /Create failed: denied");
  }
  Result<void> remove_admin_task(std::string_view task) override {
    calls.push_back("remove " + std::string(task));
    return {};
  }
  bool run_admin_task(std::string_view task, const std::filesystem::path&,
                      std::span<const std::string> arguments) override {
    // Joins the task and its arguments into one string. The executable is left out, so the tests
    // do not check which path is passed here.
    std::string call = "run " + std::string(task);
    for (const auto& argument : arguments) call += " " + argument;
    calls.push_back(call);
    return relaunch_starts;
  }
};

class EarlyRelaunch : public ::testing::Test {
 protected:
  // Pass a named vector that outlives the use of the result: core_host.cpp fills the same field
  // from a span, so the input may only view the strings.
  EarlyRelaunchInput input(std::vector<std::string>& arguments) {
    return {.identifier = std::string(core::paths::kDefaultAppIdentifier),
            .arguments = arguments,
            .self_test = false,
            .portable = false,
            .settings_file = settings_,
            .executable = std::filesystem::path("/opt/skelvoran/skelvoran")};
  }
  void write_settings(std::string_view text) { testing::write_file(settings_, text); }

  testing::TempDir dir_;
  // Built from dir_, so it must be declared after it. The fixture writes no file here; a test
  // calls write_settings() first.
  std::filesystem::path settings_ = dir_ / "config" / "settings.json";
  FakeElevation elevation_;
  testing::CapturedLog log_;
};

TEST_F(EarlyRelaunch, RunsTheTaskAndEndsThisProcess) {
  write_settings(R"({"general":{"runAsAdmin":true}})");
  std::vector<std::string> arguments{"skelvoran", "--auto-launch"};
  elevation_.relaunch_starts = true;
  EXPECT_TRUE(early_admin_relaunch(elevation_, input(arguments)));
  // Only the words after the program name are passed on, so two arguments become the single
  // "--auto-launch".
  EXPECT_THAT(elevation_.calls, ElementsAre("run SkelvoranAdmin --auto-launch"));
  EXPECT_THAT(log_.messages(core::log::Level::Info), ElementsAre("relaunched as administrator"));
}

TEST_F(EarlyRelaunch, DeclinedRelaunchRunsUnelevated) {
  write_settings(R"({"general":{"runAsAdmin":true}})");
  std::vector<std::string> arguments{"skelvoran"};
  // relaunch_starts is still false, so the task run is refused; the false returned here tells the
  // caller to carry on in this process.
  EXPECT_FALSE(early_admin_relaunch(elevation_, input(arguments)));
  EXPECT_THAT(
      log_.messages(core::log::Level::Warn),
      ElementsAre("the administrator relaunch was cancelled or failed; running unelevated"));
}

TEST_F(EarlyRelaunch, CasesThatStayInThisProcess) {
  struct Case {
    const char* name;
    const char* settings;
    std::vector<std::string> arguments;
    bool self_test;
    bool portable;
  };
  const Case cases[] = {
      {"setting off", R"({"general":{"runAsAdmin":false}})", {"skelvoran"}, false, false},
      {"general twice",
       R"({"general":{"runAsAdmin":true},"general":{}})",
       {"skelvoran"},
       false,
       false},
      {"already relaunched",
       R"({"general":{"runAsAdmin":true}})",
       {"skelvoran", "--skelvoran-admin-restarted"},
       false,
       false},
      {"self-test run", R"({"general":{"runAsAdmin":true}})", {"skelvoran"}, true, false},
      {"portable", R"({"general":{"runAsAdmin":true}})", {"skelvoran"}, false, true},
  };
  // The fake would accept a relaunch, so a row that wrongly reached it would return true and leave
  // a "run" call, failing both expectations below.
  elevation_.relaunch_starts = true;
  for (const Case& c : cases) {
    elevation_.calls.clear();
    write_settings(c.settings);
    // The row is const and input() wants a modifiable vector; the copy lives until the end of the
    // iteration, past the call that uses it.
    std::vector<std::string> arguments = c.arguments;
    EarlyRelaunchInput in = input(arguments);
    in.self_test = c.self_test;
    in.portable = c.portable;
    EXPECT_FALSE(early_admin_relaunch(elevation_, in)) << c.name;
    EXPECT_TRUE(elevation_.calls.empty()) << c.name;
  }
}

TEST_F(EarlyRelaunch, ElevatedProcessRewritesTheTask) {
  write_settings(R"({"general":{"runAsAdmin":true}})");
  elevation_.elevated = true;
  std::vector<std::string> arguments{"skelvoran"};
  // An elevated process does not relaunch: it writes the task again and returns false. The list
  // holds just the create call, so no run was attempted, and the refused creation becomes a
  // warning instead of stopping the start.
  EXPECT_FALSE(early_admin_relaunch(elevation_, input(arguments)));
  EXPECT_THAT(elevation_.calls, ElementsAre("create SkelvoranAdmin /opt/skelvoran/skelvoran"));
  EXPECT_THAT(log_.messages(core::log::Level::Warn),
              ElementsAre("admin task SkelvoranAdmin not synced at startup: schtasks /Create "
                          "failed: denied"));
}

// A start-at-log-on service in memory, with a failure to switch.
class MemoryAutostart final : public os::AutostartService {
 public:
  bool on = false;
  // Makes enable() fail after recording the call and leaves `on` as it was; disable() still
  // succeeds.
  bool broken = false;
  std::vector<std::string> calls;
  Result<void> enable(const os::AutostartEntry& entry) override {
    calls.push_back("enable " + entry.name);
    if (broken) return fail("RegSetValueExW: Access is denied.");
    on = true;
    return {};
  }
  Result<void> disable(const os::AutostartEntry& entry) override {
    calls.push_back("disable " + entry.name);
    on = false;
    return {};
  }
  Result<bool> is_enabled(const os::AutostartEntry&) override { return on; }
};

TEST(SetAutostart, LogsTheOutcome) {
  testing::CapturedLog log;
  MemoryAutostart service;
  const os::AutostartEntry entry{.name = "Skelvoran", .command = {}, .executable = {}};
  set_autostart(service, entry, true);
  set_autostart(service, entry, false);
  service.broken = true;
  set_autostart(service, entry, true);
  EXPECT_THAT(log.lines(),
              ElementsAre("INFO Skelvoran::platform::autostart autostart on (Skelvoran)",
                          "INFO Skelvoran::platform::autostart autostart off (Skelvoran)",
                          "ERROR Skelvoran::platform::autostart autostart could not be turned on: "
                          "RegSetValueExW: Access is denied."));
}

TEST(AutostartIsEnabled, AnswersTheRegistrationOrNothing) {
  MemoryAutostart service;
  EXPECT_EQ(autostart_is_enabled(service, "com.gwenlarch.skelvoran"), false);
  service.on = true;
  EXPECT_EQ(autostart_is_enabled(service, "com.gwenlarch.skelvoran"), true);
  struct Unreadable final : os::AutostartService {
    Result<void> enable(const os::AutostartEntry&) override { return {}; }
    Result<void> disable(const os::AutostartEntry&) override { return {}; }
    Result<bool> is_enabled(const os::AutostartEntry&) override { return fail("no access"); }
  } unreadable;
  testing::CapturedLog log;
  // A state that cannot be read is logged and answered with nothing, which keeps it distinct from
  // the false of an entry known to be off.
  EXPECT_EQ(autostart_is_enabled(unreadable, "com.gwenlarch.skelvoran"), std::nullopt);
  EXPECT_THAT(log.messages(core::log::Level::Error),
              ElementsAre("autostart state could not be read: no access"));
}

TEST(StartAtLogon, SettingOrSystemWins) {
  struct Case {
    const char* name;
    bool setting;
    bool onboarded;
    bool system;
    std::vector<std::string> calls;
    std::optional<bool> followed;
  };
  // In the third row the entry is enabled again although the system already has it, and the
  // callback gets true. The second row starts from the same system state but is onboarded, so the
  // setting counts and the entry is removed.
  const Case cases[] = {
      {"on is applied", true, false, false, {"enable Skelvoran"}, std::nullopt},
      {"off after onboarding is applied", false, true, true, {"disable Skelvoran"}, std::nullopt},
      // Before the onboarding the system's entry is kept and the setting follows it.
      {"system on before onboarding", false, false, true, {"enable Skelvoran"}, true},
      {"both off", false, false, false, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    MemoryAutostart service;
    service.on = c.system;
    core::settings::Settings settings = core::settings::settings_default();
    settings.general.auto_start = c.setting;
    settings.onboarding.completed = c.onboarded;
    // Stays empty unless the callback runs, so "not called" differs from "called with false".
    std::optional<bool> followed;
    start_at_logon(service, core::paths::kDefaultAppIdentifier, settings,
                   [&](bool enabled) { followed = enabled; });
    // The fake does not record is_enabled(), so an empty list means that nothing was changed, not
    // that the state went unread.
    EXPECT_EQ(service.calls, c.calls) << c.name;
    EXPECT_EQ(followed, c.followed) << c.name;
  }
}

TEST(AutostartRegistration, NamesThisExecutable) {
  const auto entry = autostart_registration(core::paths::kDefaultAppIdentifier, false);
  ASSERT_TRUE(entry) << entry.error().full();
  EXPECT_EQ(entry->name, "Skelvoran");
  EXPECT_EQ(entry->command, entry->executable.string() + " --auto-launch");
  // An identifier other than the default gets ".admin" appended, unlike the default one, whose
  // task is SkelvoranAdmin in the tests above.
  EXPECT_EQ(admin_task_name("other"), "other.admin");
}

}  // namespace
}  // namespace sv::app::platform
