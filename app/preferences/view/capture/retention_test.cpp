// Retention on the capture page: the rule editor's form and placement, the
// rule list's texts, and, against a running core holding 100 records a day
// apart, the checks in front of every change that can delete records.

#include "app/preferences/view/capture/retention.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <chrono>

#include "app/bridge/ui_integration.h"
#include "app/i18n/i18n.h"
#include "app/preferences/view/body.h"
#include "app/preferences/view/view_test_support.h"
#include "core/db/statement.h"
#include "core/json/node.h"
#include "core/ops/settings.h"
#include "core/time/rfc3339.h"
#include "ui/confirm.h"
#include "ui/number_input.h"
#include "ui/overlay.h"
#include "ui/scroll_area.h"
#include "ui/select.h"
#include "ui/theme.h"

namespace sv::app::preferences::view {
namespace {

using core::settings::History;
using core::settings::Retention;
using test_support::element;
using test_support::PreferencesOnCore;

// Without a second argument the rule keeps records forever, so adding it to a list makes no record
// due. The fields not set here keep the defaults of RetentionRule.
RetentionRule rule_with_id(std::string id, Retention keep = {0, RetentionUnit::Forever}) {
  RetentionRule rule;
  rule.id = std::move(id);
  rule.keep = keep;
  return rule;
}

// Keeps the list's order, so one comparison checks both which rules are present and where each of
// them stands.
std::vector<std::string> ids_of(const std::vector<RetentionRule>& rules) {
  std::vector<std::string> ids;
  for (const auto& rule : rules) ids.push_back(rule.id);
  return ids;
}

// Runs with English texts and puts the language back after.
class RetentionEnglish {
 public:
  // The language in use is read in the initializer list, before the body switches to English.
  // Reading it afterwards would make the destructor restore English.
  RetentionEnglish() : before_(i18n::current_language()) {
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  }
  ~RetentionEnglish() { bridge::component_strings_refresh(before_); }
  // Not copyable, because each copy would put the language back at the end of its own life,
  // possibly while the first object still relies on English.
  RetentionEnglish(const RetentionEnglish&) = delete;
  RetentionEnglish& operator=(const RetentionEnglish&) = delete;

 private:
  core::InterfaceLanguage before_;
};

// ---- the editor and the list, without a core ----

TEST(RetentionRuleIds, TheFirstFreeCustomNumberIsTaken) {
  struct Case {
    std::vector<std::string> existing;
    std::string expected;
  };
  // The gap counts, not the highest number or the order: with custom-1 and custom-3 present, 1 is
  // taken and 2 is free. With custom-2 before custom-1 both are taken, so 3 follows. An id of
  // another form, such as "mine", takes up no number.
  for (const Case& c : {Case{{}, "custom-1"}, Case{{"custom-1", "custom-3"}, "custom-2"},
                        Case{{"custom-2", "custom-1"}, "custom-3"}, Case{{"mine"}, "custom-1"}}) {
    std::vector<RetentionRule> rules;
    for (const auto& id : c.existing) rules.push_back(rule_with_id(id));
    EXPECT_EQ(new_retention_rule_id(rules), c.expected) << c.expected;
  }
  // An empty category list means the rule covers every record, so a rule saved as it comes applies
  // to everything older than 7 days.
  const RetentionRule fresh = new_retention_rule({});
  EXPECT_TRUE(fresh.enabled);
  EXPECT_TRUE(fresh.categories.empty());
  EXPECT_EQ(fresh.keep, (Retention{7, RetentionUnit::Days}));
}

TEST(RetentionRulePlacement, NewRulesGoFirstAndEditsGoWhereTheirIdIs) {
  const std::vector<RetentionRule> list{rule_with_id("a"), rule_with_id("b"), rule_with_id("c")};
  // Its keep of 3 hours differs from the forever of the b in the list, so the test can tell a
  // replaced rule from one that was merely left in place.
  RetentionRule edited_b = rule_with_id("b", {3, RetentionUnit::Hours});
  struct Case {
    const char* what;
    std::vector<RetentionRule> rules;
    RetentionRule rule;
    bool is_new;
    // The expected order of ids, or none when the placement itself has to be refused.
    std::optional<std::vector<std::string>> ids;
  };
  // These two lists stand for what another change left behind while the editor was open: the same
  // rules in reverse order, and a list that no longer holds b.
  const std::vector<RetentionRule> reordered{list[2], list[1], list[0]};
  const std::vector<RetentionRule> shrunk{list[0], list[2]};
  for (const Case& c : {
           Case{"new", list, rule_with_id("custom-1"), true,
                std::vector<std::string>{"custom-1", "a", "b", "c"}},
           Case{"edit", list, edited_b, false, std::vector<std::string>{"a", "b", "c"}},
           Case{"edit after reorder", reordered, edited_b, false,
                std::vector<std::string>{"c", "b", "a"}},
           Case{"edited rule gone", shrunk, edited_b, false, std::nullopt},
           // Another window took the id while the editor was open.
           Case{"new with a taken id", list, rule_with_id("b"), true,
                std::vector<std::string>{"custom-1", "a", "b", "c"}},
       }) {
    const auto placed = retention_rules_with_edit(c.rules, c.rule, c.is_new);
    // Stops the test on a mismatch, so that below this line a present result also has expected ids
    // to compare with.
    ASSERT_EQ(placed.has_value(), c.ids.has_value()) << c.what;
    if (!placed) continue;
    EXPECT_EQ(ids_of(*placed), *c.ids) << c.what;
    // Matching ids alone would also pass if the edit had been dropped, so for edits the content of
    // b is checked too. For new rules b is the untouched rule of the list and is not looked at.
    if (!c.is_new) {
      const auto b = std::find_if(placed->begin(), placed->end(),
                                  [](const RetentionRule& rule) { return rule.id == "b"; });
      EXPECT_EQ(b->keep, (Retention{3, RetentionUnit::Hours})) << c.what;
    }
  }
}

TEST(RetentionRuleList, MovesRemovalsAndSwitches) {
  const std::vector<RetentionRule> list{rule_with_id("a"), rule_with_id("b"), rule_with_id("c")};
  // The step is added to the index: b at 1 with step -1 changes places with a at 0, and with step
  // 1 it changes places with c at 2.
  EXPECT_EQ(ids_of(*retention_rules_moved(list, 1, -1)), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(ids_of(*retention_rules_moved(list, 1, 1)), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_FALSE(retention_rules_moved(list, 0, -1));
  EXPECT_FALSE(retention_rules_moved(list, 2, 1));
  // Index 3 is past the end of three rules. The target 3 - 1 = 2 would be a valid place, so the
  // index itself has to be checked as well as the target.
  EXPECT_FALSE(retention_rules_moved(list, 3, -1));
  EXPECT_EQ(ids_of(retention_rules_removed(list, "b")), (std::vector<std::string>{"a", "c"}));
  // The rule is found by its id, not its place. Rule a is checked as well, to show that the switch
  // reaches only the named rule.
  const auto switched = retention_rules_enabled(list, "c", false);
  EXPECT_TRUE(switched[0].enabled);
  EXPECT_FALSE(switched[2].enabled);
}

TEST(RetentionUnits, NamesReadBackAndAnythingElseIsForever) {
  for (const auto unit : {RetentionUnit::Minutes, RetentionUnit::Hours, RetentionUnit::Days,
                          RetentionUnit::Weeks, RetentionUnit::Months, RetentionUnit::Forever}) {
    EXPECT_EQ(retention_unit_from_text(retention_unit_text(unit)), unit);
  }
  // The match is exact: a capital letter or an unknown word is no unit name. Such text ends at the
  // unit that keeps records, not at a short one that would make them due.
  for (const char* other : {"", "Days", "years", "forever "}) {
    EXPECT_EQ(retention_unit_from_text(other), RetentionUnit::Forever) << other;
  }
}

TEST(RetentionRuleTexts, SummaryAndDurationInEnglish) {
  // Has to live until the end of the test, since the summary and duration are translated when they
  // are asked for.
  const RetentionEnglish english;
  // A value of 0 reads as "Keep forever" whatever the unit is, here days.
  RetentionRule plain = rule_with_id("a", {0, RetentionUnit::Days});
  EXPECT_EQ(retention_rule_summary(plain), QStringLiteral("All records"));
  EXPECT_EQ(retention_rule_duration(plain), QStringLiteral("Keep forever"));
  RetentionRule full = rule_with_id("b", {1, RetentionUnit::Days});
  full.categories = {RetentionCategory::Text, RetentionCategory::Image};
  full.min_size_kb = 2048;
  full.sensitive_only = true;
  // Categories are joined with "、" in English too, while the separate conditions are joined with "
  // · ". The size is shown in KB as stored, so 2048 does not become 2 MB.
  EXPECT_EQ(retention_rule_summary(full),
            QStringLiteral("Text、Images · Over 2048 KB · Sensitive"));
  EXPECT_EQ(retention_rule_duration(full), QStringLiteral("1 day"));
  // Only the value changes, so the step from "1 day" to "7 days" shows that the number picks
  // between singular and plural.
  full.keep.value = 7;
  EXPECT_EQ(retention_rule_duration(full), QStringLiteral("7 days"));
}

// What the form gives back on top of the rule it was opened on.
TEST(RetentionRuleEditorForm, TheFormBecomesTheRule) {
  // The base is given values that differ from a new rule's in the switch, the source applications
  // and the categories. A field lost on the way through the form then shows up as a difference.
  RetentionRule base = rule_with_id("kept-id", {12, RetentionUnit::Hours});
  base.enabled = false;
  base.source_app_ids = {"C:\\Apps\\notes.exe"};
  base.categories = {RetentionCategory::Url};
  struct Case {
    const char* what;
    std::function<void(RetentionRuleEditor&)> edit;
    std::function<void(const RetentionRuleEditor&, const RetentionRule&)> check;
  };
  // Some checks hold base by reference and compare against it, so it must outlive the cases and
  // stay unchanged after this point.
  const std::vector<Case> cases{
      {"unchanged", [](RetentionRuleEditor&) {},
       [&](const RetentionRuleEditor&, const RetentionRule& rule) { EXPECT_EQ(rule, base); }},
      {"forever hides the value and keeps what it holds",
       [](RetentionRuleEditor& editor) {
         // The value is typed before the unit changes, so 30 is in the input when choosing forever
         // hides it.
         editor.keep_value()->setText(QStringLiteral("30"));
         editor.keep_unit()->set_value(QStringLiteral("forever"));
         // The test emits the signal itself after setting the value, so that the editor reacts as
         // it would to a choice made in the list.
         Q_EMIT editor.keep_unit()->value_activated(QStringLiteral("forever"));
       },
       [](const RetentionRuleEditor& editor, const RetentionRule& rule) {
         // For a child widget isHidden reports that it was hidden explicitly, while isVisible
         // would also depend on its parents being shown.
         EXPECT_TRUE(editor.keep_value()->isHidden());
         // The hidden input is still read: the rule holds 30 together with forever, so the number
         // is there if a finite unit is chosen again.
         EXPECT_EQ(rule.keep, (Retention{30, RetentionUnit::Forever}));
       }},
      {"a category ticked twice stays once; unticking removes it",
       [](RetentionRuleEditor& editor) {
         // The base starts with Url alone. The first call adds Image, the second finds it present
         // and changes nothing, and the third takes Url out, which leaves just Image.
         retention_rule_toggle_category(editor, RetentionCategory::Image, true);
         retention_rule_toggle_category(editor, RetentionCategory::Image, true);
         retention_rule_toggle_category(editor, RetentionCategory::Url, false);
       },
       [](const RetentionRuleEditor& editor, const RetentionRule& rule) {
         EXPECT_EQ(rule.categories, std::vector<RetentionCategory>{RetentionCategory::Image});
         // The change came through a function call, not a click on the box. A checked box
         // therefore shows that the form was brought in line with the editor's fields.
         auto* image = editor.findChild<ui::Checkbox*>(QStringLiteral("retention-category-Image"));
         ASSERT_NE(image, nullptr);
         EXPECT_TRUE(image->isChecked());
       }},
      {"id, switch and source applications survive; sizes are clamped",
       [](RetentionRuleEditor& editor) {
         // The typed number does not fit in 32 bits. It has to end at the largest unsigned value,
         // 4294967295, and not wrap around to some smaller size.
         editor.min_size()->setText(QStringLiteral("99999999999"));
         editor.set_sensitive_only(true);
         editor.set_unused_only(true);
       },
       [&](const RetentionRuleEditor&, const RetentionRule& rule) {
         EXPECT_EQ(rule.id, "kept-id");
         EXPECT_FALSE(rule.enabled);
         EXPECT_EQ(rule.source_app_ids, base.source_app_ids);
         EXPECT_EQ(rule.min_size_kb, 4294967295U);
         EXPECT_TRUE(rule.sensitive_only);
         EXPECT_TRUE(rule.unused_only);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own editor built from the unchanged base, so no edit carries over to the
    // next case.
    RetentionRuleEditor editor(base);
    editor.show();
    c.edit(editor);
    c.check(editor, read_retention_rule(editor, base));
  }
}

// The history section with no rules and with three, the editor and the
// confirmation, in both themes and languages: every button and checkbox gets
// the width its text needs. With SV_UI_SNAPSHOT_DIR set they are written
// there.
TEST(RetentionLook, SectionEditorAndConfirmationFitTheirTexts) {
  // An unset variable gives an empty array, which makes the save helper below return at once. The
  // width checks run either way.
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  const auto language_before = i18n::current_language();
  ui::install_theme(false);
  // Creates the directory when needed and writes what the widget looks like at this moment, so
  // callers must first let layout and scrolling finish.
  const auto save = [&dir](QWidget& widget, const QString& name) {
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    widget.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png")));
  };
  // A button narrower than its size hint would cut off its text. Hidden buttons are skipped,
  // because their width need not have been laid out.
  const auto fits = [](const QWidget& root, const std::string& what) {
    for (const auto* button : root.findChildren<QAbstractButton*>()) {
      if (!button->isVisible()) continue;
      EXPECT_GE(button->width(), button->sizeHint().width())
          << what << " " << button->objectName().toStdString();
    }
  };
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      // Theme and language are set before the window of this round is opened, so its widgets are
      // built with both already in effect.
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      bridge::component_strings_refresh(language);
      const QString look = QStringLiteral("%1-%2").arg(
          dark ? "dark" : "light", language == core::InterfaceLanguage::EnUS ? "en" : "zh");
      const std::string what = look.toStdString();
      auto open = test_support::open_view();
      open.view->preferences_select_page(PreferenceTab::Capture);
      // Without rules the list waits under "More options".
      open.view->more_options_toggle(PreferenceTab::Capture);
      QApplication::processEvents();
      auto* rules_row = element(*open.window, QStringLiteral("preferences-row-history.rules"));
      ASSERT_NE(rules_row, nullptr) << what;
      // Events are processed after scrolling so that the new position has taken effect before a
      // picture is taken.
      const auto show_rules = [&] {
        open.view->body()->scroll()->ensureWidgetVisible(rules_row, 0, 0);
        QApplication::processEvents();
      };
      show_rules();
      EXPECT_NE(element(*open.window, QStringLiteral("retention-empty")), nullptr) << what;
      save(*open.window, QStringLiteral("retention-empty-") + look);

      // The three rules cover the different looks of a row: categories with a size limit, both the
      // sensitive and unused conditions, and a rule that is switched off.
      RetentionRule images = rule_with_id("custom-1", {7, RetentionUnit::Days});
      images.categories = {RetentionCategory::Image, RetentionCategory::Files};
      images.min_size_kb = 2048;
      RetentionRule secrets = rule_with_id("custom-2", {30, RetentionUnit::Minutes});
      secrets.sensitive_only = true;
      secrets.unused_only = true;
      RetentionRule off = rule_with_id("custom-3", {3, RetentionUnit::Months});
      off.enabled = false;
      preferences_set_retention_rules(*open.view, {images, secrets, off});
      open.view->preferences_select_page(PreferenceTab::Capture);
      // Index 2 belongs to the third rule, so its delete button shows that the whole list has been
      // built. The height check waits for layout, without which the width check would measure
      // nothing useful.
      ASSERT_TRUE(sv::testing::process_events_until([&] {
        auto* last = element(*open.window, QStringLiteral("retention-delete-2"));
        return last != nullptr && last->isVisible() && last->height() > 0;
      })) << what;
      fits(*rules_row, what);
      show_rules();
      save(*open.window, QStringLiteral("retention-rules-") + look);

      open_retention_rule_editor(*open.view, 0, images);
      RetentionRuleEditor* editor = nullptr;
      ASSERT_TRUE(sv::testing::process_events_until([&] {
        editor =
            element<RetentionRuleEditor>(*open.window, QStringLiteral("retention-rule-editor"));
        return editor != nullptr && editor->isVisible() && editor->height() > 0;
      })) << what;
      fits(*editor, what);
      save(*open.window, QStringLiteral("retention-editor-") + look);
      // Closes the window with the editor still open in it, so the confirmation is drawn in a
      // window of its own.
      open.window.reset();

      // Only the look of the question matters here, so the receiver of the answer is dropped. The
      // count of 57 is just a number to show.
      auto confirming = test_support::open_view();
      (void)retention_confirm(57, confirming.window.get());
      ASSERT_TRUE(sv::testing::process_events_until([&] {
        auto* message = element(*confirming.window, QStringLiteral("sv-confirm-message"));
        return message != nullptr && message->isVisible();
      })) << what;
      QApplication::processEvents();
      save(*confirming.window, QStringLiteral("retention-confirm-") + look);
    }
  }
  // Leaves the light theme and the earlier language for the tests that run after this one.
  ui::theme_set_mode(ui::ThemeMode::Light);
  bridge::component_strings_refresh(language_before);
}

// ---- against a running core ----

// 100 records, record i last used i + 0.5 days ago; the default retention
// is 100 days, so nothing is due.
class RetentionOnCore : public PreferencesOnCore {
 protected:
  // The order matters: the core must run before settings and records can be written, and the view
  // is reopened only once the records have their ages, so that it starts from the finished state.
  void SetUp() override {
    start();
    // The oldest record is 99.5 days old, just under this limit. A question in a test therefore
    // comes from the change that test makes.
    patch_settings(R"({"clipboard":{"history":{"retention":{"value":100,"unit":"days"}}}})");
    const core::time::UtcTime now = core::time::now_utc();
    for (int i = 0; i < 100; ++i) {
      const auto item = insert_text("record " + std::to_string(i));
      // The extra 12 hours keep each record half a day away from a whole number of days. Record 43
      // is 43.5 days old, so the time a test takes to run cannot move it across a limit.
      const std::string at = core::db::item_time_text(now - std::chrono::hours(24 * i + 12));
      // Both times are set alike, so a record has the same age whether it is counted from its
      // creation or from its last use.
      execute("UPDATE clipboard_items SET created_at = '" + at + "', last_used_at = '" + at +
              "' WHERE id = '" + item.id + "'");
      ids_.push_back(item.id);
    }
    events_->clear();
    reopen();
    view_->preferences_select_page(PreferenceTab::Capture);
  }

  [[nodiscard]] int item_count() const {
    return std::stoi(query_text("SELECT COUNT(*) FROM clipboard_items"));
  }
  // Reads the core's settings and not the view's copy, so a value shown but never saved would not
  // pass.
  [[nodiscard]] Retention stored_retention() {
    return core::root::settings_snapshot(core()).clipboard.history.retention;
  }
  [[nodiscard]] std::vector<RetentionRule> stored_rules() {
    return core::root::settings_snapshot(core()).clipboard.history.rules;
  }
  ui::NumberInput* value_input() {
    return element<ui::NumberInput>(*window_, QStringLiteral("history.retention.value"));
  }
  ui::Select* unit_select() {
    return element<ui::Select>(*window_, QStringLiteral("history.retention.unit"));
  }
  // Setting the text alone commits nothing; the Return key does. A missing input fails the test
  // here, but the assertion only leaves this helper, not the calling test.
  void type_retention_value(const QString& text) {
    ui::NumberInput* input = value_input();
    ASSERT_NE(input, nullptr);
    input->setText(text);
    QTest::keyClick(input, Qt::Key_Return);
  }
  // The open confirmation's message; empty when none comes.
  QString confirmation() {
    QLabel* message = nullptr;
    // The result of the wait is not used: if time runs out, the pointer is still null and the
    // caller gets an empty text.
    sv::testing::process_events_until(
        [&] { return (message = shown<QLabel>(QStringLiteral("sv-confirm-message"))) != nullptr; });
    return message != nullptr ? message->text() : QString();
  }
  // The shown widget of an id: a closed dialog's widgets may linger hidden.
  template <class T>
  T* shown(const QString& id) {
    for (T* each : window_->findChildren<T*>(id)) {
      if (each->isVisible()) return each;
    }
    return nullptr;
  }
  // Waits until the button is visible and has a height, because a click is sent to a position
  // inside it and a dialog may still be opening.
  void click(const QString& id) {
    QAbstractButton* button = nullptr;
    ASSERT_TRUE(sv::testing::process_events_until([&] {
      return (button = shown<QAbstractButton>(id)) != nullptr && button->height() > 0;
    })) << id.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }
  void answer(const char* button) { click(QString::fromLatin1(button)); }
  // Three things can be under way separately: the check of the default retention, the check of a
  // rule list, and the write of the settings. Stored values may be compared only when all three
  // are over.
  bool settled() {
    return sv::testing::process_events_until([&] {
      return !view_->retention_busy() && !view_->retention_rules_busy() &&
             !view_->settings_copy().writing();
    });
  }
  const std::vector<ui::ToastEntry>& toasts() {
    return ui::window_overlays(window_.get())->toasts();
  }
  void save_open_editor() { click(QStringLiteral("sv-dialog-ok")); }

  // As a member it is built before SetUp and destroyed after TearDown, so the view is opened and
  // closed with English texts.
  RetentionEnglish english_;
  // The id at place i belongs to record i, which lets a test pick records by their age.
  std::vector<std::string> ids_;
};

// With 43 days, records 43 to 99 are too old, the youngest of them at 43.5 days, which makes 57.
// Record 42, at 42.5 days, stays.
TEST_F(RetentionOnCore, ShorteningAsksWithTheCountAndCancelPutsTheStoredValueBack) {
  type_retention_value(QStringLiteral("43"));
  // The change is already marked as running when the key press returns, before the question
  // appears, so the inputs are locked during the preview too.
  EXPECT_TRUE(view_->retention_busy());
  EXPECT_FALSE(value_input()->isEnabled());
  const QString asked = confirmation();
  EXPECT_TRUE(asked.contains(QStringLiteral("delete 57 records"))) << asked.toStdString();

  // A second change while the first waits for its answer is ignored.
  retention_unit_changed(*view_, QStringLiteral("hours"));
  // Gives a second dialog the chance to appear; without this the count below could be right merely
  // because nothing had run yet.
  QApplication::processEvents();
  EXPECT_EQ(window_->findChildren<ui::ConfirmBody*>().size(), 1U);

  answer("sv-confirm-cancel");
  ASSERT_TRUE(settled());
  EXPECT_EQ(stored_retention(), (Retention{100, RetentionUnit::Days}));
  // The input still held the typed 43 when the question was cancelled, so 100 here means it was
  // filled again from the stored setting.
  EXPECT_EQ(value_input()->text(), QStringLiteral("100"));
  EXPECT_EQ(unit_select()->selected_value(), QStringLiteral("days"));
  EXPECT_TRUE(value_input()->isEnabled());
  EXPECT_EQ(item_count(), 100);
}

TEST_F(RetentionOnCore, ConfirmingSavesTheRetentionAlone) {
  type_retention_value(QStringLiteral("43"));
  ASSERT_FALSE(confirmation().isEmpty());
  answer("sv-confirm-ok");
  ASSERT_TRUE(settled());
  EXPECT_EQ(stored_retention(), (Retention{43, RetentionUnit::Days}));
  // The maximum count is still 0, so saving the retention left this neighbouring history setting
  // as it was.
  EXPECT_EQ(core::root::settings_snapshot(core()).clipboard.history.max_count, 0U);
}

TEST_F(RetentionOnCore, LengtheningSavesAtOnce) {
  // Only the unit is changed and the value of 100 is kept. 100 months is longer than 100 days, so
  // no record becomes due and no question is needed.
  unit_select()->set_value(QStringLiteral("months"));
  Q_EMIT unit_select()->value_activated(QStringLiteral("months"));
  ASSERT_TRUE(settled());
  EXPECT_EQ(stored_retention(), (Retention{100, RetentionUnit::Months}));
  EXPECT_TRUE(window_->findChildren<ui::ConfirmBody*>().empty());
  EXPECT_TRUE(toasts().empty());

  // Forever shows the unit alone.
  unit_select()->set_value(QStringLiteral("forever"));
  Q_EMIT unit_select()->value_activated(QStringLiteral("forever"));
  ASSERT_TRUE(settled());
  EXPECT_EQ(stored_retention().unit, RetentionUnit::Forever);
  EXPECT_TRUE(value_input()->isHidden());
}

TEST_F(RetentionOnCore, AFailingPreviewSavesNothingAndSaysSo) {
  // With the table renamed, the query for the preview finds nothing to read and fails, while the
  // settings can still be read for the checks below.
  execute("ALTER TABLE clipboard_items RENAME TO clipboard_items_away");
  type_retention_value(QStringLiteral("1"));
  // The change must be over before the table gets its name back, otherwise the preview could still
  // succeed.
  ASSERT_TRUE(settled());
  execute("ALTER TABLE clipboard_items_away RENAME TO clipboard_items");
  ASSERT_EQ(toasts().size(), 1U);
  EXPECT_EQ(toasts().front().kind, ui::ToastKind::Error);
  // Only the start is compared, because the text after the colon is the error's own.
  EXPECT_TRUE(toasts().front().message.startsWith(QStringLiteral("Estimate cleanup failed: ")))
      << toasts().front().message.toStdString();
  EXPECT_EQ(stored_retention(), (Retention{100, RetentionUnit::Days}));
  EXPECT_EQ(value_input()->text(), QStringLiteral("100"));
  EXPECT_TRUE(window_->findChildren<ui::ConfirmBody*>().empty());
}

TEST_F(RetentionOnCore, ANewRuleSavedUnchangedAsksForTheOlderUnprotectedRecords) {
  // Three old records are protected; records 7 to 99 are older than 7 days.
  for (const int i : {50, 60, 70}) {
    // Written straight to the database, without going through the view. The preview has to take
    // the protection from the stored records.
    execute("UPDATE clipboard_items SET is_pinned = 1 WHERE id = '" + ids_[i] + "'");
  }
  open_new_retention_rule(*view_);
  // The unchanged form is a rule for every record with 7 days. 93 records are older than that,
  // three of them are pinned, and 90 remain to be deleted.
  save_open_editor();
  const QString asked = confirmation();
  EXPECT_TRUE(asked.contains(QStringLiteral("delete 90 records"))) << asked.toStdString();
  answer("sv-confirm-cancel");
  ASSERT_TRUE(settled());
  EXPECT_TRUE(stored_rules().empty());
  EXPECT_EQ(item_count(), 100);

  // Confirmed, the rule is stored first.
  open_new_retention_rule(*view_);
  save_open_editor();
  ASSERT_FALSE(confirmation().isEmpty());
  answer("sv-confirm-ok");
  ASSERT_TRUE(settled());
  // The id is custom-1 again, since the cancelled attempt stored nothing that could have taken the
  // number.
  ASSERT_EQ(ids_of(stored_rules()), std::vector<std::string>{"custom-1"});
  EXPECT_EQ(stored_rules().front().keep, (Retention{7, RetentionUnit::Days}));
}

TEST_F(RetentionOnCore, AnEditAfterTheListWasReorderedChangesTheRightRule) {
  // Both rules keep forever and differ in their category, so no change here makes a record due and
  // each rule can be recognized by its content as well as its id.
  patch_settings(
      R"({"clipboard":{"history":{"rules":[)"
      R"({"id":"a","enabled":true,"categories":["image"],"minSizeKb":0,"sourceAppIds":[],)"
      R"("sensitiveOnly":false,"unusedOnly":false,"keep":{"value":0,"unit":"forever"}},)"
      R"({"id":"b","enabled":true,"categories":["url"],"minSizeKb":0,"sourceAppIds":[],)"
      R"("sensitiveOnly":false,"unusedOnly":false,"keep":{"value":0,"unit":"forever"}}]}}})");
  // Brings the change made in the core into the view's copy of the settings, from which the rows
  // and their buttons are built.
  forward_events();
  ASSERT_EQ(view_->settings().clipboard.history.rules.size(), 2U);
  // Opens b, which is at index 1 for now. After the move below, a stands at that index, so saving
  // by place would overwrite the wrong rule.
  click(QStringLiteral("retention-edit-1"));
  RetentionRuleEditor* editor = nullptr;
  ASSERT_TRUE(sv::testing::process_events_until([&] {
    editor = element<RetentionRuleEditor>(*window_, QStringLiteral("retention-rule-editor"));
    return editor != nullptr;
  }));
  editor->min_size()->setText(QStringLiteral("512"));

  // Meanwhile b moves to the top; no record is due, so it is written at once.
  preferences_set_retention_rules(
      *view_, *retention_rules_moved(view_->settings().clipboard.history.rules, 1, -1));
  ASSERT_TRUE(settled());
  ASSERT_EQ(ids_of(stored_rules()), (std::vector<std::string>{"b", "a"}));

  save_open_editor();
  // Waits for the stored value itself. The new size has to arrive at the front of the list, where
  // b now is.
  ASSERT_TRUE(written([](const core::settings::Settings& stored) {
    return stored.clipboard.history.rules.front().min_size_kb == 512;
  }));
  const auto rules = stored_rules();
  ASSERT_EQ(ids_of(rules), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(rules[0].min_size_kb, 512U);
  EXPECT_EQ(rules[0].categories, std::vector<RetentionCategory>{RetentionCategory::Url});
  // Rule a, now at the index the editor was opened on, must have kept both its size and its
  // category.
  EXPECT_EQ(rules[1].min_size_kb, 0U);
  EXPECT_EQ(rules[1].categories, std::vector<RetentionCategory>{RetentionCategory::Image});
}

TEST_F(RetentionOnCore, AnEditOfARuleDeletedMeanwhileSavesNothingAndSaysSo) {
  patch_settings(
      R"({"clipboard":{"history":{"rules":[)"
      R"({"id":"a","enabled":true,"categories":[],"minSizeKb":0,"sourceAppIds":[],)"
      R"("sensitiveOnly":false,"unusedOnly":false,"keep":{"value":0,"unit":"forever"}}]}}})");
  forward_events();
  open_retention_rule_editor(*view_, 0, view_->settings().clipboard.history.rules[0]);
  // An empty list makes no record due either, as the default of 100 days still covers them all, so
  // it is written without a question while the editor stays open.
  preferences_set_retention_rules(*view_, {});
  ASSERT_TRUE(settled());
  save_open_editor();
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !toasts().empty(); }));
  EXPECT_EQ(
      toasts().front().message,
      QStringLiteral("This rule was deleted while you edited it, so the change was not saved."));
  // The list is looked at only after any write has ended, so a rule that came back late would be
  // noticed.
  ASSERT_TRUE(settled());
  EXPECT_TRUE(stored_rules().empty());
}

TEST_F(RetentionOnCore, RemovingTheLastRuleThatKeptRecordsAsksFirst) {
  // Default retention 1 day, one rule keeping every record forever.
  patch_settings(
      R"({"clipboard":{"history":{"retention":{"value":1,"unit":"days"},"rules":[)"
      R"({"id":"keep","enabled":true,"categories":[],"minSizeKb":0,"sourceAppIds":[],)"
      R"("sensitiveOnly":false,"unusedOnly":false,"keep":{"value":0,"unit":"forever"}}]}}})");
  forward_events();
  // Without the rule the default of 1 day applies. Record 0 is 12 hours old and stays, while
  // records 1 to 99 are at least 1.5 days old, which gives 99.
  click(QStringLiteral("retention-delete-0"));
  const QString asked = confirmation();
  EXPECT_TRUE(asked.contains(QStringLiteral("delete 99 records"))) << asked.toStdString();
  answer("sv-confirm-cancel");
  ASSERT_TRUE(settled());
  // After the cancel the rule has to be in the core's settings still, since it is what protects
  // the records from the 1 day default.
  EXPECT_EQ(ids_of(stored_rules()), std::vector<std::string>{"keep"});
  EXPECT_EQ(item_count(), 100);
}

}  // namespace
}  // namespace sv::app::preferences::view
