// The text matching rules: the built-in templates through the real
// compiler, the editor's checks and live test, the new ids, and what Save,
// the row switch and Delete write on a running core.

#include "app/preferences/view/capture/custom_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>

#include "app/bridge/ui_integration.h"
#include "app/preferences/view/actions.h"
#include "app/preferences/view/data/data_test_support.h"
#include "app/preferences/view/view_test_support.h"
#include "ui/button.h"
#include "ui/modal_layer.h"
#include "ui/select.h"
#include "ui/text_area.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view {
namespace {

using TextRuleEditor = custom_rules::RuleEditor;
using data::test_support::click;
using data::test_support::in_dialog;
using data::test_support::settle;
using ::testing::ElementsAre;

// Defaults give a rule that passes the editor's checks, so a test spells out only what it is
// about. The action is fixed to Snippet.
CustomRule text_rule_of(std::string id, std::string name = "Rule", std::string pattern = "x",
                        bool enabled = true) {
  return {std::move(id), std::move(name), std::move(pattern), CustomRuleAction::Snippet, enabled};
}

std::vector<std::string> text_rule_ids(const std::vector<CustomRule>& rules) {
  std::vector<std::string> ids;
  for (const CustomRule& rule : rules) ids.push_back(rule.id);
  return ids;
}

QWidget* text_rule_element(const QWidget& window, const char* id) {
  return test_support::element(window, QString::fromLatin1(id));
}

// An editor on the template's rule with `text` as its test text.
struct TemplateUnderTest {
  // Setting the text fires the editor's change signal, so the matches are already counted when the
  // constructor returns.
  explicit TemplateUnderTest(std::size_t index, const std::string& text)
      : editor(new_custom_rule({}, index)) {
    editor.test_input()->setPlainText(QString::fromStdString(text));
  }
  TextRuleEditor editor;
};

TEST(CustomRuleTemplates, MatchThroughTheRealCompiler) {
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  struct Case {
    std::size_t index;
    std::string text;
    std::size_t count;
    QString previews;
  };
  const Case cases[] = {
      {0, "SF1234567890 YT12345678901", 2, QStringLiteral("SF1234567890 · YT12345678901")},
      {1, "11010519491231002X", 1, QStringLiteral("11010519491231002X")},
      {1, "11010519490229002X", 0, {}},  // 1949 had no 29 February
      {2, "10.0.0.255", 1, QStringLiteral("10.0.0.255")},
      {2, "256.1.1.1", 0, {}},
      {3, "aa:bb:cc:dd:ee:ff", 1, QStringLiteral("aa:bb:cc:dd:ee:ff")},
      {3, "AA-BB-CC-DD-EE-FF", 1, QStringLiteral("AA-BB-CC-DD-EE-FF")},
      {4, "ABC-1234", 1, QStringLiteral("ABC-1234")},
      {4, "abc-1234", 0, {}},
  };
  // Every case builds its own editor, so no count or preview carries over from the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TemplateUnderTest tested(c.index, c.text);
    EXPECT_EQ(tested.editor.pattern_check(), std::nullopt);
    EXPECT_EQ(tested.editor.match_count(), c.count);
    EXPECT_EQ(tested.editor.previews_line()->text(), c.previews);
    // Save depends on the name and the pattern alone, so it is allowed even where the test text
    // has no match.
    EXPECT_TRUE(tested.editor.rule_editor_save_allowed());
  }
  EXPECT_EQ(new_custom_rule({}, 0).action, CustomRuleAction::Snippet);
  EXPECT_EQ(new_custom_rule({}, 1).action, CustomRuleAction::Sensitive);
}

TEST(CustomRuleEditor, ChecksThePatternAndTheName) {
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  struct Case {
    std::string pattern;
    std::optional<CustomRuleError> check;
  };
  // 500 and 501 characters sit on either side of the length limit, and "a*" is refused because it
  // can match nothing at all. The word boundary must stay last, since the checks after the loop
  // read the results it leaves.
  const Case cases[] = {
      {std::string(500, 'a'), std::nullopt},
      {std::string(501, 'a'), CustomRuleError::TooLong},
      {"a*", CustomRuleError::Empty},
      {"(", CustomRuleError::Invalid},
      {"\\b", std::nullopt},
  };
  TextRuleEditor editor(text_rule_of("text-rule-1"));
  // The text has word boundaries in it, so a count of zero for "\b" shows that empty matches are
  // skipped and not that there was nothing to find.
  editor.test_input()->setPlainText(QStringLiteral("a word"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern.substr(0, 20));
    editor.pattern_input()->setText(QString::fromStdString(c.pattern));
    EXPECT_EQ(editor.pattern_check(), c.check);
    EXPECT_EQ(editor.rule_editor_save_allowed(), !c.check);
    // The editor is never shown here, so isVisible would be false in every case; isVisibleTo asks
    // whether the line would show along with its editor.
    EXPECT_EQ(editor.error_line()->isVisibleTo(&editor), c.check.has_value());
  }
  // A lone word boundary passes, but matches only empty places.
  EXPECT_EQ(editor.match_count(), 0U);
  EXPECT_TRUE(editor.match_previews().empty());

  // The pattern is still the accepted word boundary, so the blank name is the only reason left for
  // a refusal.
  editor.name_input()->setText(QStringLiteral("   "));
  EXPECT_EQ(editor.rule_input_nonempty_flag(), CustomRuleError::Name);
  EXPECT_FALSE(editor.rule_editor_save_allowed());
  EXPECT_EQ(editor.error_line()->text(), QStringLiteral("Rule name must not be empty"));
  bridge::component_strings_refresh(core::InterfaceLanguage::ZhCN);
  // The label keeps its old text until the state is shown again, so the refresh is what brings in
  // the new language.
  editor.rule_editor_refresh();
  EXPECT_EQ(editor.error_line()->text(), QStringLiteral("规则名称不能为空"));
  // The language is shared by the whole process and has to be put back for the tests that follow.
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

TEST(CustomRuleEditor, CountsEveryMatchButKeepsThirtyTwoShortPreviews) {
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  TextRuleEditor editor(text_rule_of("text-rule-1", "Long", "x+"));
  QString text;
  // Forty runs of 300 letters with a space after each: "x+" takes a whole run at a time, which
  // gives 40 matches, each longer than a preview may be.
  for (int i = 0; i < 40; ++i) text += QString(300, QLatin1Char('x')) + QLatin1Char(' ');
  editor.test_input()->setPlainText(text);
  EXPECT_EQ(editor.match_count(), 40U);
  ASSERT_EQ(editor.match_previews().size(), kRuleTestPreviews);
  for (const QString& preview : editor.match_previews()) {
    EXPECT_EQ(preview.size(), static_cast<qsizetype>(kRuleTestPreviewChars));
  }
  EXPECT_EQ(editor.matches_line()->text(), QStringLiteral("40 matches"));
  // Characters, not bytes: a preview never ends inside one.
  editor.pattern_input()->setText(QStringLiteral("漢+"));
  // The character takes three bytes in UTF-8, so the text has 750 bytes. A cut at 200 bytes would
  // fall inside the 67th character, while the cut by characters keeps 200 whole ones.
  editor.test_input()->setPlainText(QString(250, QChar(0x6F22)));
  ASSERT_EQ(editor.match_previews().size(), 1U);
  EXPECT_EQ(editor.match_previews()[0], QString(200, QChar(0x6F22)));
  EXPECT_EQ(editor.matches_line()->text(), QStringLiteral("1 match"));
}

TEST(CustomRuleEditor, ReadsTheTrimmedNameThePatternAsTypedAndTheAction) {
  // The id and the switched-off state differ from what a new rule would get, so the checks below
  // can tell that both came from the opened rule.
  CustomRule opened = text_rule_of("text-rule-7", "Old", "x", false);
  TextRuleEditor editor(opened);
  editor.name_input()->setText(QStringLiteral("  Secrets  "));
  // The spaces on both sides must survive, unlike those around the name.
  editor.pattern_input()->setText(QStringLiteral(" key=\\w+ "));
  editor.action_select()->set_value(QStringLiteral("ignore"));
  const CustomRule read = editor.rule_editor_read_rule();
  EXPECT_EQ(read.id, "text-rule-7");
  EXPECT_FALSE(read.enabled);
  EXPECT_EQ(read.name, "Secrets");
  EXPECT_EQ(read.pattern, " key=\\w+ ");
  EXPECT_EQ(read.action, CustomRuleAction::Ignore);
}

TEST(CustomRuleList, NewIdsEditsTogglesAndDeletes) {
  EXPECT_EQ(new_custom_rule_id({}), "text-rule-1");
  // The search fills the gap at 2 instead of going on from the highest number.
  EXPECT_EQ(new_custom_rule_id({text_rule_of("text-rule-1"), text_rule_of("text-rule-3")}),
            "text-rule-2");
  // Number 1 is free although 2 is taken, and an id of another form blocks no number.
  EXPECT_EQ(new_custom_rule_id({text_rule_of("text-rule-2"), text_rule_of("other")}),
            "text-rule-1");

  // The id "a" appears twice on purpose: it separates the switch, which touches the first match
  // only, from the removal, which takes them all.
  const std::vector<CustomRule> rules{text_rule_of("a"), text_rule_of("b", "B", "y", false),
                                      text_rule_of("a")};
  CustomRule edited = text_rule_of("b", "Edited", "z", false);
  const auto upserted = custom_rule_upsert(rules, edited);
  // The replaced rule stays in the middle; an unknown id goes to the end.
  EXPECT_THAT(text_rule_ids(upserted), ElementsAre("a", "b", "a"));
  EXPECT_EQ(upserted[1], edited);
  EXPECT_THAT(text_rule_ids(custom_rule_upsert(rules, text_rule_of("c"))),
              ElementsAre("a", "b", "a", "c"));
  const auto switched = custom_rules_enabled(rules, "a", false);
  EXPECT_FALSE(switched[0].enabled);
  EXPECT_TRUE(switched[2].enabled);  // only the first of the id
  // An unknown id gives back an equal list rather than an error.
  EXPECT_EQ(custom_rules_enabled(rules, "none", false), rules);
  EXPECT_THAT(text_rule_ids(custom_rules_removed(rules, "a")), ElementsAre("b"));
}

TEST(CustomRuleList, ATemplatePastTheLastOpensANewRuleAndNamesFollowTheLanguage) {
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  // The templates have the indexes 0 to 4, so 5 is the first one past the end.
  const CustomRule blank = new_custom_rule({}, 5);
  EXPECT_EQ(blank.name, "New rule");
  EXPECT_EQ(blank.pattern, "");
  EXPECT_EQ(blank.action, CustomRuleAction::Snippet);
  EXPECT_TRUE(blank.enabled);
  bridge::component_strings_refresh(core::InterfaceLanguage::ZhCN);
  // The name is translated when the rule is made, so the switch of language just before it is
  // enough.
  EXPECT_EQ(new_custom_rule({}, 4).name, "工单号");
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

class CustomRulesOnCore : public test_support::PreferencesOnCore {
 protected:
  void SetUp() override {
    // Comes before the base setup, so that text made during it is already in English.
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    PreferencesOnCore::SetUp();
  }
  QWidget& window() { return *window_; }
  TextRuleEditor* editor() {
    return in_dialog<TextRuleEditor>(window(), QStringLiteral("custom-rule-editor"));
  }
  // Clicks a button inside the open dialog and lets pending work finish, so a test can look at the
  // outcome directly.
  void press(const char* button) {
    click(in_dialog(window(), QString::fromLatin1(button)));
    settle();
  }
  // Reads the core's own snapshot and not the view's copy, which shows what was really written.
  std::vector<CustomRule> stored() {
    return core::root::settings_snapshot(core()).clipboard.custom_rules();
  }
  // Writes through the same function as the page and waits until the settings hold exactly these
  // rules. A failed ASSERT here leaves only this helper, and the calling test runs on.
  void store(const std::vector<CustomRule>& rules) {
    preferences_set_custom_rules(*view_, rules);
    ASSERT_TRUE(written(
        [&](const core::settings::Settings& s) { return s.clipboard.custom_rules() == rules; }));
    settle();
  }
};

TEST_F(CustomRulesOnCore, SaveKeepsAnEditedRulesPlaceAndAppendsANewOne) {
  // The ids leave a gap at 2 for the rule added later, and the second rule is off so that a lost
  // switch would be noticed.
  store({text_rule_of("text-rule-1", "One"), text_rule_of("text-rule-3", "Three", "y", false)});
  // Row names count from 0, so this edits the second rule, text-rule-3.
  click(text_rule_element(window(), "custom-edit-1"));
  ASSERT_NE(editor(), nullptr);
  editor()->name_input()->setText(QStringLiteral("Renamed"));
  press("sv-dialog-ok");
  // Both the size and the place are part of the condition: a rename that was appended as a third
  // rule would never satisfy it.
  ASSERT_TRUE(written([](const core::settings::Settings& s) {
    return s.clipboard.custom_rules().size() == 2 &&
           s.clipboard.custom_rules()[1].name == "Renamed";
  }));
  EXPECT_EQ(stored()[1].id, "text-rule-3");
  EXPECT_FALSE(stored()[1].enabled);

  preferences_run_action(*view_, "custom-template-4");
  ASSERT_NE(editor(), nullptr);
  // The id is chosen when the editor opens, before anything is saved.
  EXPECT_EQ(editor()->rule().id, "text-rule-2");
  press("sv-dialog-ok");
  ASSERT_TRUE(written(
      [](const core::settings::Settings& s) { return s.clipboard.custom_rules().size() == 3; }));
  // The new rule stands last although its number is lower; the order is that of insertion and not
  // of the ids.
  EXPECT_THAT(text_rule_ids(stored()), ElementsAre("text-rule-1", "text-rule-3", "text-rule-2"));
  EXPECT_EQ(stored()[2].name, "Ticket number");

  // Cancel writes nothing; a refused name keeps the dialog open.
  preferences_run_action(*view_, "custom-add");
  // A single space trims to an empty name, so the dialog refuses Save before the list is looked
  // at.
  editor()->name_input()->setText(QStringLiteral(" "));
  press("sv-dialog-ok");
  EXPECT_TRUE(ui::dialog_is_open(&window()));
  press("sv-dialog-cancel");
  EXPECT_FALSE(ui::dialog_is_open(&window()));
  EXPECT_EQ(stored().size(), 3U);
}

TEST_F(CustomRulesOnCore, AListTheStoreWouldRefuseKeepsTheEditorOpenWithItsReason) {
  std::vector<CustomRule> fifty;
  // The ids r0 to r49 cannot collide with the new rule's "text-rule-1", so the number of rules is
  // the only thing left to refuse.
  for (int i = 0; i < 50; ++i) fifty.push_back(text_rule_of("r" + std::to_string(i)));
  store(fifty);
  preferences_run_action(*view_, "custom-template-0");
  ASSERT_NE(editor(), nullptr);
  press("sv-dialog-ok");
  EXPECT_TRUE(ui::dialog_is_open(&window()));
  // The template's name and pattern are both accepted, so this line can only come from the check
  // of the whole list on Save.
  EXPECT_EQ(editor()->error_line()->text(), QStringLiteral("At most 50 custom rules are allowed"));
  EXPECT_EQ(stored().size(), 50U);
}

TEST_F(CustomRulesOnCore, QuickSwitchesBothLandAndDeleteRemovesEveryRuleOfTheId) {
  store({text_rule_of("a"), text_rule_of("b"), text_rule_of("c")});
  // Two switches before the first write is through.
  click(text_rule_element(window(), "custom-enabled-0"));
  // Each click sends the whole list. If this one started from a list without the first switch, it
  // would turn rule "a" back on, and the condition below would never hold.
  click(text_rule_element(window(), "custom-enabled-2"));
  ASSERT_TRUE(written([](const core::settings::Settings& s) {
    const auto& rules = s.clipboard.custom_rules();
    return rules.size() == 3 && !rules[0].enabled && !rules[2].enabled;
  }));
  // The rule between the two keeps its state.
  EXPECT_TRUE(stored()[1].enabled);

  // The click resolves to the id "b" held by the second row, and the order of the other two is
  // kept.
  click(text_rule_element(window(), "custom-delete-1"));
  ASSERT_TRUE(written(
      [](const core::settings::Settings& s) { return s.clipboard.custom_rules().size() == 2; }));
  EXPECT_THAT(text_rule_ids(stored()), ElementsAre("a", "c"));
}

// Two equal global shortcuts in a hand-edited file: the store refuses every
// patch. A saved rule then shows the store's message instead of vanishing
// without a word.
using CustomRulesOnARefusingStore = test_support::PreferencesOnARefusingStore;

TEST_F(CustomRulesOnARefusingStore, SaveShowsTheStoresRefusal) {
  // The rule list itself is fine, so the check in the dialog passes and the refusal comes only
  // from the write. That is why the message is awaited as a toast and not on the editor's error
  // line.
  preferences_run_action(*view_, "custom-template-4");
  auto* editor = in_dialog<TextRuleEditor>(*window_, QStringLiteral("custom-rule-editor"));
  ASSERT_NE(editor, nullptr);
  click(in_dialog(*window_, QStringLiteral("sv-dialog-ok")));
  const std::string toast = data::test_support::await_toast(*window_, 1);
  EXPECT_THAT(toast, ::testing::HasSubstr("global shortcuts must be unique"));
  // The refused rule must not reach the settings.
  EXPECT_TRUE(written(
      [](const core::settings::Settings& s) { return s.clipboard.custom_rules().empty(); }));
}

// The editor and a list of rules in each theme and language, saved when
// SV_UI_SNAPSHOT_DIR names a folder.
TEST_F(CustomRulesOnCore, Snapshots) {
  // Another test in the same process may have installed the theme already.
  if (!ui::theme_installed()) ui::install_theme(false);
  store({text_rule_of("text-rule-1", "Ticket number", "\\b[A-Z]{2,5}-[0-9]{4,8}\\b"),
         text_rule_of("text-rule-2", "A rule with a rather long name that has to be cut at the end",
                      "x", false)});
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  // The window is drawn and checked for an empty image even when no folder is named; only the
  // files are left out then.
  const auto save = [&](const QString& name) {
    const QImage image = window().grab().toImage();
    EXPECT_FALSE(image.isNull());
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromUtf8(dir));
    image.save(QString::fromUtf8(dir) + "/" + name + ".png");
  };
  // Two themes and two languages give four rounds, with tags from "light-en" to "dark-zh" that
  // keep the file names apart.
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      bridge::component_strings_refresh(language);
      const QString tag = QString::fromLatin1(dark ? "dark-" : "light-") +
                          (language == core::InterfaceLanguage::EnUS ? "en" : "zh");
      view_->preferences_select_page(PreferenceTab::Capture, "customRules");
      settle();
      save("custom-rules-list-" + tag);
      window().findChild<ui::Button*>(QStringLiteral("custom-add-template"))->click();
      // The menu is a popup window of its own, so a grab of the main window would not contain it.
      QWidget* menu = QApplication::activePopupWidget();
      ASSERT_NE(menu, nullptr);
      if (!dir.isEmpty()) {
        menu->grab().save(QString::fromUtf8(dir) + "/custom-rule-templates-" + tag + ".png");
      }
      menu->close();
      preferences_run_action(*view_, "custom-template-0");
      ASSERT_NE(editor(), nullptr);
      // Both numbers match the first template, so the picture shows a count of two and a line of
      // previews.
      editor()->test_input()->setPlainText(QStringLiteral("SF1234567890 YT12345678901"));
      settle();
      save("custom-rule-editor-" + tag);
      // The name and the pattern are both refused now; the name goes first, so its message is the
      // one in the picture.
      editor()->name_input()->setText(QString());
      editor()->pattern_input()->setText(QStringLiteral("a*"));
      settle();
      save("custom-rule-editor-refused-" + tag);
      // Cancel leaves the stored list alone, so every round starts from the same two rules.
      press("sv-dialog-cancel");
    }
  }
  // The theme mode and the language outlive this test, so both are set back.
  ui::theme_set_mode(ui::ThemeMode::Light);
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

}  // namespace
}  // namespace sv::app::preferences::view
