// The auto-group rules: new ids, what a row reads, the editor's check and
// new group, and what Save, the row switch, Delete and Cancel write on a
// running core.

#include "app/preferences/view/capture/auto_group.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <algorithm>

#include "app/bridge/ui_integration.h"
#include "app/preferences/view/actions.h"
#include "app/preferences/view/data/data_test_support.h"
#include "app/preferences/view/capture/source_apps.h"
#include "app/preferences/view/view_test_support.h"
#include "core/root/memory_host_services.h"
#include "testing/captured_log.h"
#include "ui/modal_layer.h"
#include "ui/select.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view {
namespace {

using GroupRuleEditor = auto_group::RuleEditor;
using data::test_support::click;
using data::test_support::in_dialog;
using data::test_support::settle;
using ::testing::ElementsAre;

// The defaults make a complete rule: group "g1", one application, switched on. The return fills
// the struct by position, so its order (id, switch, group, applications) must match the
// declaration of AutoGroupRule.
AutoGroupRule group_rule_of(std::string id, std::string group = "g1",
                            std::vector<std::string> apps = {"/usr/bin/xclip"},
                            bool enabled = true) {
  return {std::move(id), enabled, std::move(group), std::move(apps)};
}

// Reduces a list to its ids, so that one matcher can check order, length and duplicates together.
std::vector<std::string> group_rule_ids(const std::vector<AutoGroupRule>& rules) {
  std::vector<std::string> ids;
  for (const AutoGroupRule& rule : rules) ids.push_back(rule.id);
  return ids;
}

core::root::AppInfo listed_app(std::string id, std::string name) {
  core::root::AppInfo app;
  // The path is built from the id before the next line moves the id away.
  app.path = std::filesystem::path(id);
  app.id = std::move(id);
  app.name = std::move(name);
  return app;
}

TEST(AutoGroupRules, NewIdsTakeTheFirstFreeNumber) {
  EXPECT_EQ(new_auto_group_rule_id({}), "auto-group-1");
  // Numbers 1 and 3 are taken, so the gap at 2 is filled before 4 is considered.
  EXPECT_EQ(new_auto_group_rule_id({group_rule_of("auto-group-1"), group_rule_of("auto-group-3")}),
            "auto-group-2");
  EXPECT_EQ(new_auto_group_rule_id({group_rule_of("auto-group-1"), group_rule_of("auto-group-2")}),
            "auto-group-3");
  // An id with the same prefix but no number after it takes no number away.
  EXPECT_EQ(new_auto_group_rule_id({group_rule_of("auto-group-x")}), "auto-group-1");
}

TEST(AutoGroupRules, RowsNameTheGroupAndTheApplications) {
  // The strings are set to English first, because the text for a missing group is compared
  // literally.
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  std::vector<core::db::ClipboardGroupRow> groups(1);
  groups[0].id = "g1";
  groups[0].name = "Work";
  EXPECT_EQ(auto_group_rule_group_name(group_rule_of("a", "g1"), groups), QStringLiteral("Work"));
  EXPECT_EQ(auto_group_rule_group_name(group_rule_of("a", "gone"), groups),
            QStringLiteral("Deleted group"));
  std::vector<core::ops::SourceAppEntry> known(2);
  known[0].id = "/opt/editor/bin/edit";
  known[0].name = "Editor";
  known[1].id = "/opt/noname";  // a known application without a name
  // Each id takes a different way to its name. "Foo" loses its folder and ".exe"; "foo.EXE" stays
  // whole, as the suffix test is case-sensitive; "xclip" is not listed, so its last path part is
  // used; "Editor" comes from the list; "noname" is listed with an empty name and falls back to
  // its id.
  const AutoGroupRule rule = group_rule_of(
      "a", "g1",
      {"C:\\Tools\\Foo.exe", "foo.EXE", "/usr/bin/xclip", "/opt/editor/bin/edit", "/opt/noname"});
  EXPECT_EQ(auto_group_rule_app_names(rule, known),
            QStringLiteral("Foo、foo.EXE、xclip、Editor、noname"));
}

TEST(AutoGroupRules, ListOperationsActOnTheId) {
  // The id "a" appears twice so that the test can tell operations on the first match from those on
  // every match.
  const std::vector<AutoGroupRule> rules{group_rule_of("a"), group_rule_of("b", "g2", {}, false),
                                         group_rule_of("a")};
  const AutoGroupRule edited = group_rule_of("b", "g3", {"/bin/x"}, false);
  const auto upserted = auto_group_rules_upserted(rules, edited);
  EXPECT_THAT(group_rule_ids(upserted), ElementsAre("a", "b", "a"));
  EXPECT_EQ(upserted[1], edited);
  EXPECT_THAT(group_rule_ids(auto_group_rules_upserted(rules, group_rule_of("c"))),
              ElementsAre("a", "b", "a", "c"));
  // Only the first "a" is switched off; the one at index 2 stays on.
  const auto switched = auto_group_rules_enabled(rules, "a", false);
  EXPECT_FALSE(switched[0].enabled);
  EXPECT_TRUE(switched[2].enabled);
  EXPECT_EQ(auto_group_rules_enabled(rules, "none", false), rules);
  // Removal takes both rules with the id "a", unlike the switch above.
  EXPECT_THAT(group_rule_ids(auto_group_rules_removed(rules, "a")), ElementsAre("b"));
}

TEST(AutoGroupEditor, SaveNeedsAGroupAndAnAppAndANewGroupIsChosenAtOnce) {
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  std::vector<core::ops::SourceAppEntry> apps(2);
  apps[0].id = "/usr/bin/editor";
  apps[1].id = "/usr/bin/xclip";
  // A null core is enough here, because the editor uses it only when its new-group button is
  // clicked, and the test calls take_new_group directly.
  GroupRuleEditor editor(group_rule_of("auto-group-1", "", {}), {{"g1", "Work"}}, apps, nullptr);
  // isVisible is false for a child of a hidden widget, so without this call the checks for a
  // visible message could not succeed.
  editor.show();
  EXPECT_FALSE(editor.required_line()->isVisible());  // not before Save
  EXPECT_FALSE(editor.rule_editor_save());
  EXPECT_TRUE(editor.required_line()->isVisible());
  EXPECT_EQ(editor.required_line()->text(), QStringLiteral("Choose a group and at least one app"));

  editor.take_new_group("g2", "Fresh");
  EXPECT_EQ(editor.group_select()->selected_value(), QStringLiteral("g2"));
  EXPECT_FALSE(editor.rule_editor_save());  // still no application
  // Ticked in another order than listed: the rule keeps the picker's order.
  editor.app_picker()->source_app_choice_set("/usr/bin/xclip", true);
  editor.app_picker()->source_app_choice_set("/usr/bin/editor", true);
  // A group was already chosen, so the first tick completed the form; the picker's changed signal
  // hid the message without another Save.
  EXPECT_FALSE(editor.required_line()->isVisible());
  EXPECT_TRUE(editor.rule_editor_save());
  const AutoGroupRule read = editor.read_rule_editor();
  EXPECT_EQ(read.id, "auto-group-1");
  EXPECT_EQ(read.group_id, "g2");
  EXPECT_THAT(read.app_ids, ElementsAre("/usr/bin/editor", "/usr/bin/xclip"));
}

// Runs the rules page against a real core. The helpers find the dialog and its widgets anew on
// each call, since dialogs open and close and rows may be rebuilt during a test.
class AutoGroupOnCore : public test_support::PreferencesOnCore {
 protected:
  void SetUp() override {
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    // The running applications are set before the base SetUp, so that they are in place for
    // whatever it starts.
    host_->set_running_apps(
        {listed_app("/usr/bin/editor", "Editor"), listed_app("/usr/bin/xclip", "xclip")});
    PreferencesOnCore::SetUp();
  }
  QWidget& window() { return *window_; }
  // Null while no editor is open, which the tests use to check whether the dialog stayed.
  GroupRuleEditor* editor() {
    return in_dialog<GroupRuleEditor>(window(), QStringLiteral("auto-group-rule-editor"));
  }
  // The editor opens only after the applications have been listed, so events are processed until
  // it appears.
  bool editor_shows() {
    return sv::testing::process_events_until([&] { return editor() != nullptr; });
  }
  void press(const char* button) {
    click(in_dialog(window(), QString::fromLatin1(button)));
    settle();
  }
  QWidget* group_element(const char* id) {
    return test_support::element(window(), QString::fromLatin1(id));
  }
  // Reads the core's own settings rather than the view's, so the tests check what was really
  // written.
  std::vector<AutoGroupRule> stored() {
    return core::root::settings_snapshot(core()).clipboard.auto_group_rules;
  }
  // Waits until the core holds exactly this list, so that the steps after it start from a known
  // state. The return type must stay void, because ASSERT_TRUE returns without a value.
  void store(const std::vector<AutoGroupRule>& rules) {
    preferences_set_auto_group_rules(*view_, rules);
    ASSERT_TRUE(written(
        [&](const core::settings::Settings& s) { return s.clipboard.auto_group_rules == rules; }));
    settle();
  }
};

TEST_F(AutoGroupOnCore, ANewRuleIsAppendedAndAnEditedOneKeepsItsPlaceIdAndSwitch) {
  // Ids 1 and 3 leave 2 free. The new rule gets that id but is appended, so the expected order
  // below is 1, 3, 2.
  store({group_rule_of("auto-group-1", "g1", {"/usr/bin/editor"}),
         group_rule_of("auto-group-3", "g1", {"/usr/bin/editor"}, false)});
  preferences_run_action(*view_, "auto-group-add");
  ASSERT_TRUE(editor_shows());
  EXPECT_EQ(editor()->rule().id, "auto-group-2");
  press("sv-dialog-ok");  // no group: stays open with the message
  ASSERT_NE(editor(), nullptr);
  EXPECT_TRUE(editor()->required_line()->isVisible());
  // The group is handed straight to the editor, without the new-group dialog. The core has no
  // group "g9", yet the rule is stored with that id.
  editor()->take_new_group("g9", "Made here");
  editor()->app_picker()->source_app_choice_set("/usr/bin/xclip", true);
  press("sv-dialog-ok");
  ASSERT_TRUE(written(
      [](const core::settings::Settings& s) { return s.clipboard.auto_group_rules.size() == 3; }));
  EXPECT_THAT(group_rule_ids(stored()),
              ElementsAre("auto-group-1", "auto-group-3", "auto-group-2"));
  EXPECT_EQ(stored()[2].group_id, "g9");
  EXPECT_THAT(stored()[2].app_ids, ElementsAre("/usr/bin/xclip"));
  settle();

  // Index 1 is the second row, the rule "auto-group-3", which was stored switched off.
  click(group_element("auto-group-edit-1"));
  ASSERT_TRUE(editor_shows());
  // The core holds no groups: the rule's group is offered once it is made.
  EXPECT_EQ(editor()->group_select()->selected_value(), std::nullopt);
  editor()->take_new_group("g1", "Work");
  // The rule already held "/usr/bin/editor", so this tick brings it to two applications, which is
  // what the wait below looks for.
  editor()->app_picker()->source_app_choice_set("/usr/bin/xclip", true);
  press("sv-dialog-ok");
  ASSERT_TRUE(written([](const core::settings::Settings& s) {
    return s.clipboard.auto_group_rules[1].app_ids.size() == 2;
  }));
  EXPECT_THAT(group_rule_ids(stored()),
              ElementsAre("auto-group-1", "auto-group-3", "auto-group-2"));
  // The form has no control for the switch, so an edit must leave it off.
  EXPECT_FALSE(stored()[1].enabled);
  // The rows name the applications by the picker's list.
  settle();
  auto* names = test_support::element<QLabel>(window(), QStringLiteral("auto-group-apps-1"));
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->accessibleName(), QStringLiteral("Editor、xclip"));
}

TEST_F(AutoGroupOnCore, TheSwitchDeleteAndCancel) {
  // Two rules share the id "a" with "b" between them, so a row's index and its rule's id can be
  // told apart.
  store({group_rule_of("a"), group_rule_of("b"), group_rule_of("a")});
  // Row 1 is "b"; the rule before it must stay switched on.
  click(group_element("auto-group-enabled-1"));
  ASSERT_TRUE(written(
      [](const core::settings::Settings& s) { return !s.clipboard.auto_group_rules[1].enabled; }));
  EXPECT_TRUE(stored()[0].enabled);
  settle();
  // The click is on row 0 only, but the handler removes by id, so both "a" rules go and the list
  // drops from three to one.
  click(group_element("auto-group-delete-0"));
  ASSERT_TRUE(written(
      [](const core::settings::Settings& s) { return s.clipboard.auto_group_rules.size() == 1; }));
  EXPECT_THAT(group_rule_ids(stored()), ElementsAre("b"));
  settle();

  // After the removal "b" has moved up to row 0, so its edit button now carries that index.
  click(group_element("auto-group-edit-0"));
  ASSERT_TRUE(editor_shows());
  // The tick changes only the editor's picker; nothing reaches the settings before an accepted
  // Save.
  editor()->app_picker()->source_app_choice_set("/usr/bin/editor", true);
  press("sv-dialog-cancel");
  EXPECT_FALSE(ui::dialog_is_open(&window()));
  settle();
  // The rule still has its single application, and it is off because of the switch clicked
  // earlier, not because of the dialog.
  EXPECT_EQ(stored(),
            std::vector<AutoGroupRule>({group_rule_of("b", "g1", {"/usr/bin/xclip"}, false)}));
}

TEST_F(AutoGroupOnCore, AFailedListingIsLoggedAndOpensNothing) {
  sv::testing::CapturedLog log;
  // Without this table the listing of source applications fails, which is the error both callers
  // have to report.
  execute("DROP TABLE clipboard_apps");
  // Searches for a part of the line, because the error text follows the fixed beginning.
  const auto logged = [&](std::string_view text) {
    const auto lines = log.messages();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  };
  preferences_run_action(*view_, "auto-group-add");
  ASSERT_TRUE(
      sv::testing::process_events_until([&] { return logged("could not load source apps: "); }));
  // Lets remaining events run, so that a dialog opened late would be seen by the next check.
  settle();
  EXPECT_FALSE(ui::dialog_is_open(&window()));
  // The rows' own listing says so too, and the rows show ids.
  reopen();
  ASSERT_TRUE(sv::testing::process_events_until(
      [&] { return logged("auto group apps could not be loaded: "); }));
}

// The editor and the rows in each theme and language, saved when
// SV_UI_SNAPSHOT_DIR names a folder.
TEST_F(AutoGroupOnCore, Snapshots) {
  if (!ui::theme_installed()) ui::install_theme(false);
  // No group with the id "gone" exists, so both rows show the text for a missing group; the second
  // also shows a shortened Windows path and a switch that is off.
  store({group_rule_of("auto-group-1", "gone", {"/usr/bin/editor", "/usr/bin/xclip"}),
         group_rule_of("auto-group-2", "gone", {"C:\\Tools\\Foo.exe"}, false)});
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  // The window is drawn and checked on every run; only the writing of files depends on the folder
  // being set.
  const auto save = [&](const QString& name) {
    const QImage image = window().grab().toImage();
    EXPECT_FALSE(image.isNull());
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromUtf8(dir));
    image.save(QString::fromUtf8(dir) + "/" + name + ".png");
  };
  // Two themes, two languages and three pictures each make twelve images, with names such as
  // "auto-group-list-dark-zh.png".
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      bridge::component_strings_refresh(language);
      const QString tag = QString::fromLatin1(dark ? "dark-" : "light-") +
                          (language == core::InterfaceLanguage::EnUS ? "en" : "zh");
      view_->preferences_select_page(PreferenceTab::Capture, "autoGroupRules");
      settle();
      save("auto-group-list-" + tag);
      preferences_run_action(*view_, "auto-group-add");
      ASSERT_TRUE(editor_shows());
      editor()->take_new_group("g1", language == core::InterfaceLanguage::EnUS ? "Work" : "工作");
      settle();
      save("auto-group-editor-" + tag);
      // Clears the group, so the refused Save leaves the editor open with its message for the
      // picture.
      editor()->group_select()->set_value(QString());
      press("sv-dialog-ok");
      settle();
      save("auto-group-editor-required-" + tag);
      // Closes the editor, so that the next round starts without an open dialog.
      press("sv-dialog-cancel");
    }
  }
  // The theme and the strings are set through free functions and not held by the fixture, so they
  // are put back for tests that run afterwards.
  ui::theme_set_mode(ui::ThemeMode::Light);
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

}  // namespace
}  // namespace sv::app::preferences::view
