// The readable export's options and preview: what each option does to the
// request and to the preview, the generation that drops a late answer, the
// group scope, and the lines a preview shows.

#include "app/preferences/view/data/readable_export_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <memory>

#include "app/bridge/ui_integration.h"
#include "app/i18n/i18n.h"
#include "app/preferences/view/data/data_test_support.h"
#include "testing/captured_log.h"
#include "ui/button.h"
#include "ui/select.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view::data {
namespace {

using test_support::click;
namespace rx = core::readable_export;

// Derives the totals from the groups, so a test states just its entries: counts 3 and 1 give 4
// rows and 1 file, while no groups, or groups that all count 0, give 0 files. `skipped` is stored
// as given and takes no part in the row count.
rx::ExportPreview preview_with(std::vector<rx::ExportGroupSummary> groups, std::uint64_t skipped) {
  rx::ExportPreview preview{.fingerprint = std::string(64, 'b'), .groups = std::move(groups)};
  for (const auto& entry : preview.groups) preview.rows += entry.count;
  preview.files = preview.rows == 0 ? 0 : 1;
  preview.sensitive_skipped = skipped;
  return preview;
}

// The form is built without a core, so the tests hand in answers through
// readable_export_apply_preview instead of asking for a preview. Previews from the helper carry
// the current generation; a test of a late answer passes an older one itself.
class ReadableExportFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected texts below are English literals, so the language is set before the form is
    // built.
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    form_ = std::make_unique<ReadableExportDialog>(
        nullptr,
        new ui::Select(QStringLiteral("readable-format"), readable_format_options(), "xlsx"));
    // QWidget::isVisible is true only when the ancestors are shown as well, so without show() the
    // visibility checks on the child widgets would fail.
    form_->resize(520, 700);
    form_->show();
  }
  // A preview answered for the current generation.
  void preview(std::vector<rx::ExportGroupSummary> groups = {{"", "Ungrouped", 2}},
               std::uint64_t skipped = 0) {
    form_->readable_export_apply_preview(preview_with(std::move(groups), skipped),
                                         form_->preview_generation());
    // A fatal assertion leaves just this helper, not the test that called it; the test goes on
    // after the failure is recorded.
    ASSERT_TRUE(form_->preview().has_value());
  }
  // Gives null when no child has this name and type. The tests use the result directly, so a
  // renamed widget ends in a crash rather than in a failed expectation.
  template <class T = QWidget>
  T* element(const QString& id) {
    return form_->findChild<T*>(id);
  }

  // The form has no parent widget, so this pointer is its sole owner; assigning a new form
  // destroys the one before.
  std::unique_ptr<ReadableExportDialog> form_;
};

// Every option but the confirmation throws the preview away; the request
// carries each option.
TEST_F(ReadableExportFormTest, EachOptionChangesTheRequestAndDropsThePreview) {
  // One option: its name for the trace, the step that changes it, and the check that the request
  // reflects the change.
  struct Case {
    const char* option;
    std::function<void(ReadableExportDialog&)> change;
    std::function<bool(const rx::ExportOptions&)> requested;
  };
  const Case cases[] = {
      {"readable-favorites", [](auto& f) { f.readable_export_set_favorites_only(true); },
       [](const auto& o) { return o.favorites_only; }},
      {"readable-split", [](auto& f) { f.readable_export_set_split_by_group(true); },
       [](const auto& o) { return o.split_by_group; }},
      {"readable-sensitive", [](auto& f) { f.readable_export_set_include_sensitive(true); },
       [](const auto& o) { return o.include_sensitive; }},
      {"readable-ungrouped", [](auto& f) { f.readable_export_set_include_ungrouped(false); },
       [](const auto& o) { return !o.include_ungrouped; }},
      {"readable-group-g1", [](auto& f) { f.readable_export_toggle_group("g1", true); },
       [](const auto& o) { return o.group_ids == std::vector<std::string>{"g1"}; }},
      {"format",
       [](auto& f) {
         // The value is what the request is read from, and the signal is what the form listens to
         // for dropping the preview. The case needs both, so the signal is emitted by hand here.
         f.format()->set_value("markdown");
         Q_EMIT f.format()->value_activated(QStringLiteral("markdown"));
       },
       [](const auto& o) { return o.format == rx::ExportFormat::Markdown; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // A fresh form for each case: an option set by an earlier case would otherwise break the
    // checks of the defaults and could hide a change that has no effect.
    SetUp();
    const rx::ExportOptions before = form_->export_options();
    EXPECT_EQ(before.format, rx::ExportFormat::Xlsx);
    EXPECT_FALSE(before.group_ids.has_value());
    EXPECT_TRUE(before.include_ungrouped);
    preview();
    // Taken after the preview is in place, so the comparison below covers the option's change
    // alone.
    const std::uint64_t generation = form_->preview_generation();
    c.change(*form_);
    EXPECT_FALSE(form_->preview().has_value());
    EXPECT_GT(form_->preview_generation(), generation);
    EXPECT_TRUE(c.requested(form_->export_options()));
  }
}

TEST_F(ReadableExportFormTest, AnAnswerToAnOlderRequestIsDropped) {
  const std::uint64_t asked = form_->preview_generation();
  form_->readable_export_set_favorites_only(true);  // while the preview runs
  // The answer is a valid one with 5 records, so its older generation is the one reason for
  // dropping it.
  form_->readable_export_apply_preview(preview_with({{"", "Ungrouped", 5}}, 0), asked);
  EXPECT_FALSE(form_->preview().has_value());
  EXPECT_FALSE(form_->preview_failed());

  // A failed answer of the current generation asks for a new preview.
  sv::testing::CapturedLog log;
  form_->readable_export_apply_preview(sv::fail("the store is busy"), form_->preview_generation());
  EXPECT_TRUE(form_->preview_failed());
  EXPECT_TRUE(element("readable-retry")->isVisible());
  EXPECT_TRUE(log.has_line("readable export preview failed: the store is busy"));
  // A change of option clears the failure and its hint along with the preview, since both belong
  // to the old generation.
  form_->readable_export_set_split_by_group(true);
  EXPECT_FALSE(form_->preview_failed());
  EXPECT_FALSE(element("readable-retry")->isVisible());
}

TEST_F(ReadableExportFormTest, TheSensitiveConfirmationNeverOutlivesItsChoice) {
  click(element("readable-sensitive"));
  auto* confirm = element<ui::Checkbox>(QStringLiteral("readable-sensitive-confirm"));
  ASSERT_TRUE(confirm->isVisible());
  // Ticking the sensitive box has just dropped any preview, so one is put in place here for the
  // confirmation to keep.
  preview();
  const int renders = form_->render_count();
  click(confirm);
  EXPECT_TRUE(form_->sensitive_confirmed());
  EXPECT_TRUE(confirm->isChecked());
  EXPECT_TRUE(form_->preview().has_value()) << "confirming keeps the preview";
  readable_confirm_sensitive_set(*form_, false);
  EXPECT_FALSE(form_->sensitive_confirmed());
  // One redraw for the click and one for the direct call, each counted once.
  EXPECT_EQ(form_->render_count(), renders + 2);

  // Confirmed again first, so that unticking the sensitive box has a confirmation to clear.
  readable_confirm_sensitive_set(*form_, true);
  click(element("readable-sensitive"));  // unticked
  EXPECT_FALSE(form_->sensitive_confirmed());
  EXPECT_FALSE(form_->preview().has_value());
  EXPECT_FALSE(confirm->isVisible());
  form_->readable_export_set_include_sensitive(true);
  EXPECT_FALSE(form_->sensitive_confirmed()) << "ticked again, it asks again";
}

TEST_F(ReadableExportFormTest, TheGroupScopeStartsEmptyAndAGroupCheckedUnderAllChoosesIt) {
  form_->readable_export_set_groups({{.id = "g1", .name = "Work"}, {.id = "g2", .name = "Code"}});
  EXPECT_TRUE(form_->groups_loaded());
  // Choosing the selected scope gives an empty list, which means no group at all; the missing list
  // is what means every group.
  click(element("readable-groups-selected"));
  ASSERT_TRUE(form_->selected_group_ids().has_value());
  EXPECT_TRUE(form_->selected_group_ids()->empty());
  EXPECT_TRUE(element("readable-group-g1")->isVisible());
  click(element("readable-group-g2"));
  EXPECT_EQ(*form_->selected_group_ids(), std::vector<std::string>{"g2"});
  click(element("readable-groups-all"));
  EXPECT_FALSE(form_->selected_group_ids().has_value());
  EXPECT_FALSE(element("readable-group-g1")->isVisible());
  const std::uint64_t generation = form_->preview_generation();
  click(element("readable-groups-all"));
  EXPECT_EQ(form_->preview_generation(), generation) << "the scope in force changes nothing";
  click(element("readable-groups-selected"));
  // The earlier choice of g2 is not remembered across the switch to all groups and back.
  EXPECT_TRUE(form_->selected_group_ids()->empty());

  click(element("readable-groups-all"));
  form_->readable_export_toggle_group("g1", true);
  EXPECT_EQ(*form_->selected_group_ids(), std::vector<std::string>{"g1"});
  // Checked twice and unchecked once, the group must be gone: a repeated check must not leave a
  // second entry behind.
  form_->readable_export_toggle_group("g1", true);
  form_->readable_export_toggle_group("g1", false);
  EXPECT_TRUE(form_->selected_group_ids()->empty());
}

TEST_F(ReadableExportFormTest, APreviewShowsItsCountsItsGroupsAndAnEmptyScope) {
  preview({{"g1", "Work", 3}, {"", "Ungrouped", 1}}, 2);
  EXPECT_EQ(element<QLabel>(QStringLiteral("readable-summary"))->text(),
            QStringLiteral("Export 2 groups and 4 records to 1 file"));
  EXPECT_EQ(element<QLabel>(QStringLiteral("readable-excluded"))->text(),
            QStringLiteral("Excluded 2 sensitive records; empty groups produce no files"));
  std::vector<QString> lines;
  for (const QLabel* line : form_->findChildren<QLabel*>(QStringLiteral("readable-preview-line"))) {
    lines.push_back(line->text());
  }
  // The order counts too: the lines follow the order of the entries in the preview.
  EXPECT_EQ(lines,
            (std::vector<QString>{QStringLiteral("Work · 3"), QStringLiteral("Ungrouped · 1")}));
  EXPECT_FALSE(element("readable-empty")->isVisible());

  form_->readable_export_set_favorites_only(true);
  preview({}, 0);
  EXPECT_EQ(element<QLabel>(QStringLiteral("readable-summary"))->text(),
            QStringLiteral("Export 0 groups and 0 records to 0 files"));
  // The line about excluded records stays visible with a preview even when the count is 0.
  EXPECT_TRUE(element("readable-excluded")->isVisible());
  EXPECT_TRUE(element("readable-empty")->isVisible());
  // findChildren also finds hidden widgets, so the two lines of the earlier preview must be gone,
  // not merely hidden.
  EXPECT_TRUE(form_->findChildren<QLabel*>(QStringLiteral("readable-preview-line")).empty());
}

}  // namespace
}  // namespace sv::app::preferences::view::data
