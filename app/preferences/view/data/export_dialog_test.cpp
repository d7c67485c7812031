// The export dialog's body and its OK: the checks of the validation table,
// the group selection, the kind and range switches and the mode's password
// field, and what the export task reads from the dialog.

#include "app/preferences/view/data/export_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <memory>

#include "app/bridge/ui_integration.h"
#include "app/i18n/i18n.h"
#include "app/preferences/view/controls/choices.h"
#include "app/preferences/view/data/data_test_support.h"
#include "app/preferences/view/data/export_tasks.h"
#include "app/preferences/view/data/readable_export_dialog.h"
#include "ui/overlay.h"
#include "ui/select.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view::data {
namespace {

using test_support::click;
using test_support::toast_texts;
namespace rx = core::readable_export;

// Fills only the id and the name, which are what the checklist tests look at; the other fields
// keep their defaults.
core::db::ClipboardGroupRow group(const std::string& id, const std::string& name) {
  core::db::ClipboardGroupRow row;
  row.id = id;
  row.name = name;
  return row;
}

// The fingerprint is a fixed run of 64 characters, so a test can compare it after the choice is
// read. Zero rows also give zero files, while any other count gives one.
rx::ExportPreview preview_of(std::uint64_t rows) {
  return {.fingerprint = std::string(64, 'a'),
          .groups = {{.id = "", .name = "Ungrouped", .count = rows}},
          .rows = rows,
          .files = rows == 0 ? 0U : 1U};
}

// Every test starts with a backup dialog inside a shown window. The dialog is a child of that
// window, so destroying window_ deletes it as well.
class ExportDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language is shared by the whole process, so each test sets it again instead of relying
    // on what ran before.
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    window_ = std::make_unique<QWidget>();
    window_->resize(980, 700);
    // Has to happen before a check: toast_texts returns an empty list for a window without
    // overlays, and a refusal would then go unnoticed.
    ui::Overlays::install(window_.get());
    open(ExportKind::Backup);
  }
  void open(ExportKind kind) {
    // Replaces the earlier dialog, so nothing typed or checked carries over between table cases.
    // On the first call the pointer is null, which delete accepts.
    delete dialog_;
    auto* format =
        new ui::Select(QStringLiteral("readable-format"), readable_format_options(), "xlsx");
    // The readable part gets no core; the tests put previews into it directly.
    dialog_ = new ExportDialog(kind,
                               new ui::Select(QStringLiteral("backup-mode"),
                                              {{"encrypted", "Encrypted"}, {"plain", "Plain"}},
                                              QStringLiteral("encrypted")),
                               new ui::TextInput(QStringLiteral("backup-password")),
                               new ReadableExportDialog(nullptr, format), window_.get());
    dialog_->resize(520, 600);
    // isVisible is true only when the ancestors are shown too, so the visibility checks need the
    // window on screen.
    window_->show();
  }
  ReadableExportDialog& readable() { return *dialog_->readable(); }
  // The last toast, or "" when OK was accepted without one.
  std::string validate() {
    // Toasts of earlier cases may still be in the same window, so the result is judged by growth
    // and not by the total. An accepted OK must leave the count as it was.
    const std::size_t before = toast_texts(*window_).size();
    const bool accepted = export_dialog_validate(dialog_, window_.get());
    const auto texts = toast_texts(*window_);
    EXPECT_EQ(accepted, texts.size() == before) << "a refusal shows exactly one toast";
    return accepted ? std::string() : texts.back();
  }
  // Searches only below the dialog and gives null when no widget has both the type and the name.
  template <class T = QWidget>
  T* element(const char* id) {
    return dialog_->findChild<T*>(QString::fromLatin1(id));
  }

  std::unique_ptr<QWidget> window_;
  ExportDialog* dialog_ = nullptr;
};

TEST_F(ExportDialogTest, OkRefusesWhatCannotBeExportedWithTheReason) {
  const std::string password_min = i18n::i18n_text("preferences:backup.export.passwordMin");
  const std::string password_required =
      i18n::i18n_text("preferences:backup.export.passwordRequired");
  const std::string no_groups = i18n::i18n_text("preferences:readableExport.noGroups");
  const std::string preview_required =
      i18n::i18n_text("preferences:readableExport.previewRequired");
  // Each case names one setup and the exact message expected, so a refusal for the wrong reason
  // fails as well.
  struct Case {
    const char* name;
    std::function<void(ExportDialog&, ReadableExportDialog&)> set_up;
    std::string refusal;  // empty: accepted
  };
  // Leaves the range at All and the mode at encrypted, so the password alone decides the result.
  const auto typed = [](const char* text) {
    return [text](ExportDialog& dialog, ReadableExportDialog&) {
      dialog.password()->setText(QString::fromUtf8(text));
    };
  };
  // Switches the kind before running the given step, so the readable checks apply and the empty
  // backup password plays no part.
  const auto in_readable = [](std::function<void(ReadableExportDialog&)> then) {
    return [then](ExportDialog& dialog, ReadableExportDialog& form) {
      dialog.export_kind_choose(ExportKind::Readable);
      then(form);
    };
  };
  // The generation is read when the inner function runs, not when the table is built, because each
  // case works on a form of its own.
  const auto previewed = [](std::uint64_t rows) {
    return [rows](ReadableExportDialog& form) {
      form.readable_export_apply_preview(preview_of(rows), form.preview_generation());
    };
  };
  // The password rows pin down the unit of counting: eight characters of three bytes each pass,
  // while four emoji of two UTF-16 units each are too short. Blanks count like any other
  // character.
  const Case cases[] = {
      {"seven characters", typed("abcdefg"), password_min},
      {"eight characters", typed("abcdefgh"), ""},
      {"eight non-ASCII characters of 24 bytes", typed("密码密码密码密码"), ""},
      {"four emoji of eight UTF-16 units", typed("😀😀😀😀"), password_min},
      {"seven blanks", typed("       "), password_min},
      {"eight blanks", typed("        "), ""},
      {"an empty password", typed(""), password_required},
      {"a plain backup with no password",
       [](ExportDialog& dialog, ReadableExportDialog&) { dialog.mode()->set_value("plain"); }, ""},
      {"groups with nothing checked",
       [](ExportDialog& dialog, ReadableExportDialog&) {
         // A valid password leaves the missing groups as the only possible reason.
         dialog.password()->setText("long enough");
         dialog.export_scope_choose(ExportRange::Groups);
       },
       no_groups},
      {"groups refused before the password",
       [](ExportDialog& dialog, ReadableExportDialog&) {
         // The password is empty here too, so both checks would fail; the expected text fixes that
         // the groups are reported first.
         dialog.export_scope_choose(ExportRange::Groups);
       },
       no_groups},
      {"only the ungrouped records",
       [](ExportDialog& dialog, ReadableExportDialog&) {
         // No group is checked, so this shows that the ungrouped records alone are enough for the
         // groups range.
         dialog.password()->setText("long enough");
         dialog.export_scope_choose(ExportRange::Groups);
         dialog.export_dialog_set_include_ungrouped(true);
       },
       ""},
      {"readable without a preview", in_readable([](ReadableExportDialog&) {}), preview_required},
      {"readable with an empty preview", in_readable(previewed(0)), preview_required},
      {"readable with a preview", in_readable(previewed(3)), ""},
      {"sensitive content not confirmed", in_readable([&](ReadableExportDialog& form) {
         // The option is set before the preview, so the generation handed over with the preview is
         // read after that change. With 3 rows present, only the missing confirmation is left to
         // refuse.
         form.readable_export_set_include_sensitive(true);
         previewed(3)(form);
       }),
       preview_required},
      {"sensitive content confirmed", in_readable([&](ReadableExportDialog& form) {
         form.readable_export_set_include_sensitive(true);
         previewed(3)(form);
         // The single difference from the case above, so the confirmation is what turns the
         // refusal into an acceptance.
         readable_confirm_sensitive_set(form, true);
       }),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh dialog for each case; without it, the groups range or a typed password would reach
    // the next row.
    open(ExportKind::Backup);
    c.set_up(*dialog_, readable());
    EXPECT_EQ(validate(), c.refusal);
  }
  EXPECT_FALSE(export_dialog_validate(nullptr, window_.get())) << "a dialog that is gone";
}

TEST_F(ExportDialogTest, GroupsAreCheckedOnceEachAndKeptAcrossRanges) {
  // Groups are handed in directly, taking the place of the listing that the core would answer.
  dialog_->export_dialog_set_groups({group("g1", "Work"), group("g2", "Code")});
  dialog_->export_scope_choose(ExportRange::Groups);
  auto* work = element<ui::Checkbox>("backup-group-g1");
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->label(), QStringLiteral("Work"));
  click(work);
  click(element("backup-group-g2"));
  // The clicks gave {g1, g2}. Checking g1 again removes it and appends it, so the result is {g2,
  // g1}, with no second entry.
  dialog_->export_dialog_toggle_group("g1", true);
  EXPECT_EQ(dialog_->selected_group_ids(), (std::vector<std::string>{"g2", "g1"}));
  EXPECT_TRUE(element<ui::Checkbox>("backup-group-g1")->isChecked());

  // Checking g2 twice still leaves one entry, so a single uncheck is enough to bring the selection
  // down to {g1}.
  dialog_->export_dialog_toggle_group("g2", true);
  dialog_->export_dialog_toggle_group("g2", true);
  dialog_->export_dialog_toggle_group("g2", false);
  EXPECT_EQ(dialog_->selected_group_ids(), (std::vector<std::string>{"g1"}));
  EXPECT_FALSE(element<ui::Checkbox>("backup-group-g2")->isChecked());

  // Leaving the range hides the card and keeps the choice.
  click(element("backup-range-favorites"));
  EXPECT_EQ(dialog_->range(), ExportRange::Favorites);
  EXPECT_FALSE(element("backup-ungrouped")->isVisible());
  EXPECT_EQ(dialog_->selected_group_ids(), (std::vector<std::string>{"g1"}));
  EXPECT_EQ(element<QLabel>("export-kind-hint")->text().toStdString(),
            i18n::i18n_text("preferences:backup.export.partialHint"));
  // The box is checked again from the ids the dialog kept, not from a new click.
  click(element("backup-range-groups"));
  EXPECT_TRUE(element<ui::Checkbox>("backup-group-g1")->isChecked());
}

TEST_F(ExportDialogTest, WithoutGroupsTheCardHoldsOnlyTheUngroupedRecords) {
  // No groups were handed in, so the list has only its ungrouped box. That box's name does not
  // begin with "backup-group-", which keeps it out of the search below.
  click(element("backup-range-groups"));
  EXPECT_TRUE(element("backup-ungrouped")->isVisible());
  EXPECT_TRUE(dialog_->findChildren<ui::Checkbox*>(QRegularExpression("^backup-group-")).empty());
  click(element("backup-ungrouped"));
  EXPECT_TRUE(dialog_->include_ungrouped());
  EXPECT_TRUE(element<ui::Checkbox>("backup-ungrouped")->isChecked());
}

TEST_F(ExportDialogTest, TheKindSwitchesTheBodyAndTheChosenKindDoesNotRedraw) {
  // Building the dialog has already rendered it, so the test compares with this starting count and
  // not with zero.
  const int renders = dialog_->render_count();
  click(element("export-kind-backup"));
  EXPECT_EQ(dialog_->render_count(), renders);
  EXPECT_EQ(element<QLabel>("export-kind-hint")->text().toStdString(),
            i18n::i18n_text("preferences:backup.export.kindBackupHint"));

  click(element("export-kind-readable"));
  EXPECT_EQ(dialog_->kind(), ExportKind::Readable);
  EXPECT_TRUE(element("readable-export")->isVisible());
  EXPECT_FALSE(element("backup-export")->isVisible());
  EXPECT_EQ(element<QLabel>("export-kind-hint")->text().toStdString(),
            i18n::i18n_text("preferences:readableExport.notBackup"));
}

TEST_F(ExportDialogTest, APlainBackupShowsTheWarningAndKeepsThePasswordTyped) {
  dialog_->password()->setText("typed before");
  EXPECT_TRUE(dialog_->password()->isVisible());
  EXPECT_TRUE(dialog_->password()->masked());
  ui::Select* mode = dialog_->mode();
  // The index is changed before the signal is sent by hand, because the listener takes the mode
  // from the select and not from the signal's argument. In the other order it would render the old
  // mode.
  mode->setCurrentIndex(1);
  Q_EMIT mode->value_activated(QStringLiteral("plain"));
  EXPECT_FALSE(dialog_->password()->isVisible());
  auto* warning = element<QLabel>("backup-plain-warning");
  EXPECT_TRUE(warning->isVisible());
  EXPECT_EQ(warning->palette().color(QPalette::WindowText), ui::theme_palette().warning);
  mode->setCurrentIndex(0);
  Q_EMIT mode->value_activated(QStringLiteral("encrypted"));
  EXPECT_TRUE(dialog_->password()->isVisible());
  // Switching to plain only hid the field, so the text typed at the start is still there.
  EXPECT_EQ(dialog_->password()->text(), QStringLiteral("typed before"));
  EXPECT_FALSE(warning->isVisible());
}

// The backup kind shows its whole label, in both themes and languages.
// With SV_UI_SNAPSHOT_DIR set the dialog is written there for each.
TEST_F(ExportDialogTest, TheModeSelectShowsEachLabelUncut) {
  // Installs a theme only when none is present, so the test can run alone or after others.
  if (!ui::theme_installed()) ui::install_theme(false);
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  for (const bool dark : {false, true}) {
    ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      bridge::component_strings_refresh(language);
      // Delivers the pending events of the theme and language switch before anything is measured.
      QApplication::processEvents();
      auto* mode = element<ui::Select>("backup-mode");
      for (const ui::SelectOption& option : mode->options()) {
        // Compares the width of each option's text with the room the select has for it, so options
        // that are not selected are covered too. The longest label in either language decides
        // whether the minimum width is enough.
        EXPECT_LE(mode->fontMetrics().horizontalAdvance(option.label), mode->text_rect().width())
            << option.label.toStdString();
      }
      // Without the environment variable the path is empty and no picture is written. With it, two
      // themes and two languages give four files with distinct names.
      if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromUtf8(dir));
        dialog_->grab().save(QString::fromUtf8(dir) + "/export-dialog-" +
                             (dark ? "dark-" : "light-") +
                             (language == core::InterfaceLanguage::EnUS ? "en" : "zh") + ".png");
      }
    }
  }
  // Theme and language outlive this test, so both go back to the light and English state.
  ui::theme_set_mode(ui::ThemeMode::Light);
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

TEST(ExportModeEncrypted, OnlyPlainIsPlain) {
  // The empty string matches neither option. Whether the select then reports no value or an empty
  // one, it is not "plain" and counts as encrypted.
  for (const auto& [selected, encrypted] :
       std::vector<std::pair<QString, bool>>{{"plain", false}, {"encrypted", true}, {"", true}}) {
    ui::Select mode(QStringLiteral("backup-mode"), {{"encrypted", "E"}, {"plain", "P"}}, selected);
    EXPECT_EQ(export_mode_encrypted(mode), encrypted) << selected.toStdString();
  }
}

// What the export task takes from the dialog: the scope of each range, the
// password only of an encrypted backup, and the suggested file name.
TEST_F(ExportDialogTest, TheTaskReadsTheScopeAndThePasswordOfTheChosenRange) {
  struct Case {
    ExportRange range;
    bool plain;
    core::backup::BackupScope scope;
    std::optional<std::string> password;
    const char* file;
  };
  // The expected scopes are built by hand, and the All row uses a default scope with no filter
  // set.
  core::backup::BackupScope favorites;
  favorites.favorites_only = true;
  core::backup::BackupScope groups;
  groups.group_ids = std::vector<std::string>{"g2"};
  groups.include_ungrouped = true;
  // The plain row expects no password although one is typed in every case. Only the favorites
  // scope changes the suggested name; a backup of chosen groups uses the same one as a full
  // backup.
  const std::vector<Case> cases{
      {ExportRange::All, false, {}, "secret pass", "Skelvoran-history.skelvoranbak"},
      {ExportRange::Favorites, true, favorites, std::nullopt, "Skelvoran-favorites.skelvoranbak"},
      {ExportRange::Groups, false, groups, "secret pass", "Skelvoran-history.skelvoranbak"},
  };
  for (const Case& c : cases) {
    open(ExportKind::Backup);
    dialog_->password()->setText("secret pass");
    if (c.plain) dialog_->mode()->set_value("plain");
    dialog_->export_scope_choose(c.range);
    // Done for every range on purpose: the All and Favorites rows then prove that a group
    // selection left in the dialog does not reach their scope.
    dialog_->export_dialog_toggle_group("g2", true);
    dialog_->export_dialog_set_include_ungrouped(true);
    const auto chosen = read_export_choice(dialog_);
    ASSERT_TRUE(chosen.has_value());
    const auto& backup = std::get<BackupExportChoice>(*chosen);
    EXPECT_EQ(backup.plain, c.plain);
    EXPECT_EQ(backup.password, c.password);
    EXPECT_EQ(backup.scope, c.scope);
    EXPECT_EQ(backup_file_name(backup.scope), c.file);
  }
  EXPECT_FALSE(read_export_choice(nullptr).has_value());
}

TEST_F(ExportDialogTest, TheReadableKindHandsOnTheOptionsAndThePreviewsFingerprint) {
  dialog_->export_kind_choose(ExportKind::Readable);
  // Reading works without validation, so a readable choice can be taken before any preview exists;
  // its fingerprint is then empty.
  auto chosen = std::get<ReadableExportChoice>(*read_export_choice(dialog_));
  EXPECT_FALSE(chosen.fingerprint.has_value());
  EXPECT_EQ(readable_file_name(chosen.options.format), "Skelvoran-readable.xlsx");
  // The format is changed before the preview is applied, so the generation passed along is the one
  // in force after that change.
  readable().format()->set_value("markdown");
  readable().readable_export_apply_preview(preview_of(2), readable().preview_generation());
  chosen = std::get<ReadableExportChoice>(*read_export_choice(dialog_));
  // The fingerprint is that of the applied preview, unchanged, so the choice stays tied to what
  // was previewed.
  EXPECT_EQ(chosen.fingerprint, std::string(64, 'a'));
  EXPECT_EQ(readable_file_name(chosen.options.format), "Skelvoran-readable.md");
}

}  // namespace
}  // namespace sv::app::preferences::view::data
