/*
 * Tests the verdict, the result line, the refusal of a portable copy and the first wait, without a
 * core or an open window. Ends stands in for the application: its callbacks record how a script
 * ended and count the scheduled steps without running them, so the bodies of the scripts are not
 * exercised here. CapturedLog supplies the lines to compare.
 */
#include "app/selftest/window_scripts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/preferences/window.h"
#include "testing/captured_log.h"

namespace sv::app::selftest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The application as a record of how the script ended and what it left
// waiting.
struct Ends {
  // The callbacks hold a pointer to this object, so it must outlive the services it hands out.
  // portable_data_dir is set even when it answers none, which keeps refuse_portable_copy from
  // looking beside the test's executable.
  WindowScriptServices services(std::optional<std::filesystem::path> portable = std::nullopt) {
    return {.core = nullptr,
            .context = &context,
            .after = [this](std::chrono::milliseconds, std::function<void()>) { ++waiting; },
            .portable_data_dir = [portable] { return portable; },
            .quit = [this] { calls.push_back("quit"); },
            .exit_now = [this](int code) { calls.push_back("exit " + std::to_string(code)); }};
  }
  QObject context;
  std::vector<std::string> calls;
  // Steps that were scheduled; they are dropped, not run.
  int waiting = 0;
};

// Sets each field through a pointer to member. A new field that all_checks_held reads must be
// listed here, or the "all true" case ends with exit 1.
PreferencesChecks all_true() {
  PreferencesChecks checks;
  for (bool PreferencesChecks::*value :
       {&PreferencesChecks::opened, &PreferencesChecks::switched,
        &PreferencesChecks::setting_updated, &PreferencesChecks::shortcut_conflict_checked,
        &PreferencesChecks::shortcut_recording_checked,
        &PreferencesChecks::import_confirmation_checked,
        &PreferencesChecks::storage_overview_checked,
        &PreferencesChecks::storage_category_cleanup_checked,
        &PreferencesChecks::storage_source_cleanup_checked,
        &PreferencesChecks::readable_export_checked, &PreferencesChecks::lan_sync_checked,
        &PreferencesChecks::search_checked, &PreferencesChecks::select_label_checked,
        &PreferencesChecks::number_unit_checked}) {
    checks.*value = true;
  }
  return checks;
}

// Each case clears at most one field and expects both its text in the line and the matching end.
// Clearing storage_overview_checked must also show at the end of the line, as
// overview_load_finished=false.
TEST(WindowScriptVerdict, AllTrueQuitsAndAnyFalseValueExitsOne) {
  const struct {
    const char* name;
    bool PreferencesChecks::*value;  // set false; none keeps every value true
    const char* shown;               // how the line shows it
    const char* end;
  } cases[] = {
      {"all true", nullptr, "number_unit_checked=true overview_load_finished=true", "quit"},
      {"window not open", &PreferencesChecks::opened, "opened=false switched=true", "exit 1"},
      {"page not switched", &PreferencesChecks::switched, "switched=false", "exit 1"},
      {"setting", &PreferencesChecks::setting_updated, "setting_updated=false", "exit 1"},
      {"import", &PreferencesChecks::import_confirmation_checked,
       "import_confirmation_checked=false", "exit 1"},
      {"overview repeated at the end", &PreferencesChecks::storage_overview_checked,
       "overview_load_finished=false", "exit 1"},
      {"cleanup", &PreferencesChecks::storage_source_cleanup_checked,
       "storage_source_cleanup_checked=false", "exit 1"},
      {"export", &PreferencesChecks::readable_export_checked, "readable_export_checked=false",
       "exit 1"},
      {"LAN sync", &PreferencesChecks::lan_sync_checked, "lan_sync_checked=false", "exit 1"},
      {"last value", &PreferencesChecks::number_unit_checked, "number_unit_checked=false",
       "exit 1"},
  };
  for (const auto& c : cases) {
    testing::CapturedLog log;
    Ends ends;
    PreferencesChecks checks = all_true();
    // A null member pointer marks the case that leaves all values true; it must not be
    // dereferenced.
    if (c.value != nullptr) checks.*c.value = false;
    finish_window_script(ends.services(), preferences_result_line(checks), all_checks_held(checks));
    EXPECT_THAT(ends.calls, ElementsAre(c.end)) << c.name;
    // Stops the test on a wrong number of lines, because the next check indexes the first one.
    ASSERT_EQ(log.lines().size(), 1U) << c.name;
    EXPECT_THAT(log.lines()[0], HasSubstr(c.shown)) << c.name;
  }
}

// Compares the complete line, so a changed name, order or spacing fails here even where the
// substring cases above still pass. The verdict is passed in directly and has no part in the text.
TEST(WindowScriptVerdict, TheResultLineAsTheLogReadsIt) {
  testing::CapturedLog log;
  Ends ends;
  PreferencesChecks checks = all_true();
  checks.lan_sync_checked = false;
  finish_window_script(ends.services(), preferences_result_line(checks), false);
  EXPECT_THAT(
      log.lines(),
      ElementsAre("INFO Skelvoran::selftest preferences selftest: opened=true switched=true "
                  "setting_updated=true shortcut_conflict_checked=true "
                  "shortcut_recording_checked=true import_confirmation_checked=true "
                  "storage_overview_checked=true storage_category_cleanup_checked=true "
                  "storage_source_cleanup_checked=true readable_export_checked=true "
                  "lan_sync_checked=false search_checked=true select_label_checked=true "
                  "number_unit_checked=true overview_load_finished=true"));
}

TEST(WindowScripts, RefuseAPortableCopysDataAndChangeNothing) {
  // The directory need not exist, since the refusal only prints it.
  const std::filesystem::path portable = "/opt/skelvoran/data";
  for (const char* script : {"preferences", "onboarding"}) {
    testing::CapturedLog log;
    Ends ends;
    if (std::string_view(script) == "preferences") {
      start_preferences_selftest(ends.services(portable), false);
    } else {
      start_onboarding_selftest(ends.services(portable));
    }
    EXPECT_THAT(ends.calls, ElementsAre("exit 1")) << script;
    // No waiting step and no window together show that the refusal came before anything was opened
    // or scheduled.
    EXPECT_EQ(ends.waiting, 0) << script;
    EXPECT_EQ(preferences::PreferencesWindow::get(), nullptr) << script;
    EXPECT_THAT(log.lines(),
                ElementsAre(std::string("ERROR Skelvoran::selftest ") + script +
                            " selftest refused: the data directory /opt/skelvoran/data is a "
                            "portable copy's, not the self-test's own"))
        << script;
  }
}

TEST(WindowScripts, AScriptOnItsOwnDataWaitsBeforeItChecks) {
  testing::CapturedLog log;
  Ends ends;
  // This start function opens no window itself, so the test can call it as it is. One waiting step
  // and no recorded end mean that the script was scheduled and nothing has been decided yet.
  start_onboarding_selftest(ends.services());
  EXPECT_THAT(ends.calls, IsEmpty());
  EXPECT_EQ(ends.waiting, 1);
}

}  // namespace
}  // namespace sv::app::selftest
