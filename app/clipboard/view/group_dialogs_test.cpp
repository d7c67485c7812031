// The group dialogs over a source that records the group operations: the
// manager's reorder table, what Save and Cancel send, delete, add and edit
// with their toasts and change callbacks; the editor's name rules, its
// Save gate, custom icons and the SVG import; the editing requests around
// the editor in a window that refuses activation.

#include "app/clipboard/view/group_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <fstream>

#include "app/bridge/ui_integration.h"
#include "app/clipboard/source/core_source.h"
#include "app/clipboard/view/editing.h"
#include "app/clipboard/view/group_dialog_cells.h"
#include "app/clipboard/list/list_test_support.h"
#include "app/clipboard/view/panel_pin.h"
#include "app/clipboard/model/qt_text.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "ui/modal_layer.h"
#include "ui/overlay.h"
#include "ui/toast.h"
#include "ui/text_input.h"
#include "ui/theme.h"

namespace sv::app::clipboard {
namespace {

// Answers every group operation at once and records it; `refusal` makes
// every write fail with that error.
class DialogSource final : public list_testing::LateSource {
 public:
  // The records are mutable because the source's operations are const. Each write is recorded
  // before `refusal` is looked at, so a refused one appears here too.
  mutable std::vector<GroupLayout> layouts;
  mutable std::vector<std::string> deleted;
  mutable std::vector<GroupInput> created;
  mutable std::vector<std::pair<std::string, GroupInput>> updated;
  // Read again at each write, so a test can set it halfway: the delete test lets one delete
  // through and has the next one refused.
  std::optional<Error> refusal;

  SourceFuture<void> update_groups_layout(const std::vector<SharedText>& order,
                                          const std::vector<SharedText>& visible) const override {
    layouts.push_back({order, visible});
    return written<void>({});
  }
  SourceFuture<void> delete_group(const SharedText& id) const override {
    deleted.push_back(id.str());
    return written<void>({});
  }
  SourceFuture<Group> create_group(GroupInput input) const override {
    created.push_back(input);
    // The size is taken after the push, so the first created group is "new-1".
    const std::string id = "new-" + std::to_string(created.size());
    return written<Group>(
        Group{SharedText(id), SharedText(input.name), SharedText(input.icon), input.is_hidden});
  }
  SourceFuture<void> update_group(const SharedText& id, GroupInput input) const override {
    updated.emplace_back(id.str(), std::move(input));
    return written<void>({});
  }
  // The core source's own checks of a chosen file.
  SourceFuture<std::string> import_group_icon(std::filesystem::path path) const override {
    // `refusal` plays no part here, since nothing is written; an import fails only by what the
    // file holds.
    return SourceFuture<std::string>::ready(read_group_icon_file(path));
  }

 private:
  template <class T>
  SourceFuture<T> written(Result<T> value) const {
    // The error is copied out, so the refusal stays in force for the writes after this one.
    if (refusal) return SourceFuture<T>::ready(fail(*refusal));
    return SourceFuture<T>::ready(std::move(value));
  }
};

// The open-file dialog answers what the test put in `answer`.
class ChosenFile final : public NativeFileDialogs {
 public:
  // Left empty, it stands for the user cancelling the dialog.
  std::optional<std::filesystem::path> answer;
  int opened = 0;
  void open(const OpenDialogOptions& options, ui::OneShot<OpenAnswer>::Sender sender) override {
    ++opened;
    EXPECT_FALSE(options.multiple);
    EXPECT_FALSE(options.directories);
    EXPECT_TRUE(options.name_filters.isEmpty());
    // Returning here keeps it to one answer for each open: either the cancel or the single path
    // below.
    if (!answer) return sender.send(OpenAnswer(std::nullopt));
    sender.send(OpenAnswer(std::vector<std::filesystem::path>{*answer}));
  }
  void save(const QString&, const QString&, ui::OneShot<SaveAnswer>::Sender) override {}
};

// A group named by its id.
Group named(const std::string& id, bool hidden = false) {
  // The order is id, name, icon, hidden flag; the id is used for the name too, so an edited name
  // can be told from an untouched one.
  return {SharedText(id), SharedText(id), SharedText("i-lets-icons:folder"), hidden};
}

std::vector<std::string> ids(const std::vector<SharedText>& texts) {
  std::vector<std::string> out;
  for (const SharedText& text : texts) out.push_back(text.str());
  return out;
}

std::vector<std::string> row_ids(const GroupManager& manager) {
  std::vector<std::string> out;
  for (const Group& row : manager.rows()) out.push_back(row.id.str());
  return out;
}

// The import test compares the stored icon with this text as a whole, so it also shows that an
// accepted file is taken unchanged.
constexpr char kPlainSvg[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M2 2h20v20H2z"/></svg>)";

class GroupDialogsTest : public ::testing::Test {
 protected:
  GroupDialogsTest() {
    editing::editing_reset_for_tests();
    editing::install_request_log(&requests_);
    // Set before a dialog can open, so that an import asks `files_` and no platform dialog appears
    // in the test.
    install_native_file_dialogs(&files_);
    ui::install_theme(false);
    window_.resize(480, 720);
    ui::Overlays::install(&window_);
    window_.show();
  }
  ~GroupDialogsTest() override {
    // `files_` is a member and is destroyed after this body, so the installed pointer has to be
    // dropped first.
    install_native_file_dialogs(nullptr);
    editing::editing_reset_for_tests();
    pin_reset_for_tests();
    ui::uninstall_theme_for_tests();
  }

  // The manager of the window's top dialog, opened over A, B and C (C
  // hidden) unless groups are given.
  GroupManager* open_manager(std::vector<Group> groups = {named("a"), named("b"),
                                                          named("c", true)}) {
    // Every opening starts from the groups passed in, not from what an earlier dialog saved; only
    // the callback counter carries on through the test.
    open_group_manager_dialog(
        std::move(groups), source_, [this] { ++changes_; }, &window_);
    return top()->findChild<GroupManager*>();
  }
  GroupEditor* open_editor(std::optional<Group> edited) {
    // The opener's step only stores the result, failures included, and shows no toast. A test that
    // counts toasts after a save through this helper relies on that.
    open_group_editor_dialog(
        std::move(edited), source_,
        [this](QWidget*, Result<Group> saved) { saved_.push_back(std::move(saved)); }, &window_);
    return top()->findChild<GroupEditor*>();
  }
  // The last layer is the topmost one. With the editor open over the manager this is the editor,
  // and it is null once every dialog is closed.
  [[nodiscard]] ui::ModalLayer* top() const {
    const QList<ui::ModalLayer*> layers = ui::open_modal_layers(&window_);
    return layers.isEmpty() ? nullptr : layers.back();
  }
  [[nodiscard]] int dialogs() const {
    return static_cast<int>(ui::open_modal_layers(&window_).size());
  }
  // Clicks a button of the top dialog and lets the queued answers arrive.
  void click(const char* id) {
    // These assertions end the helper, not the test that called it.
    ASSERT_NE(top(), nullptr);
    auto* button = top()->findChild<QAbstractButton*>(QString::fromLatin1(id));
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
  }
  static void settle() {
    // One answer can queue a further step, so the loop is run several times. The count is fixed
    // and no time is waited for, which is enough because the source answers at once.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // These are the toasts still held by the window, the newest last. They add up over the steps of
  // a test, so later checks look at `back()` or expect the earlier ones too.
  [[nodiscard]] std::vector<QString> toasts() const {
    std::vector<QString> texts;
    for (const ui::ToastEntry& entry : ui::window_overlays(&window_)->toasts()) {
      texts.push_back(entry.message);
    }
    return texts;
  }
  // Builds the expected failure toast: the label is translated from its key, the message goes in
  // as given.
  static QString failure(std::string_view label, const std::string& message) {
    const std::vector<i18n::TranslationArg> args{{"label", i18n::i18n_text(label)},
                                                 {"message", message}};
    return qs(i18n::i18n_text_args("commands:error", args));
  }
  [[nodiscard]] std::vector<std::string> requests() const {
    std::vector<std::string> forms;
    for (const auto& request : requests_.requests()) forms.push_back(panel::debug_form(request));
    return forms;
  }

  editing::RequestLog requests_;
  ChosenFile files_;
  std::shared_ptr<DialogSource> source_ = std::make_shared<DialogSource>();
  // Declared after the log, the file dialogs and the source, so it is destroyed before them, and a
  // dialog still open goes while they exist.
  QWidget window_;
  int changes_ = 0;
  std::vector<Result<Group>> saved_;
};

TEST_F(GroupDialogsTest, RowsMoveByTheTableAndNoOpMovesDoNotRender) {
  struct Case {
    std::size_t from;
    std::size_t to;
    std::vector<std::string> rows;
    bool rendered;
  };
  // The target index counts in the list without the moved row. From 0 to 2, "a" is taken out, "b",
  // "c" remain, and index 2 is their end, giving "b", "c", "a". Index 3 is past the end as a
  // source and as a target, so both of those moves do nothing.
  const Case cases[] = {
      {0, 2, {"b", "c", "a"}, true},  {2, 0, {"c", "a", "b"}, true},
      {1, 1, {"a", "b", "c"}, false}, {3, 0, {"a", "b", "c"}, false},
      {0, 3, {"a", "b", "c"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to);
    // The manager works without a dialog around it and with an empty change callback, since a move
    // stays inside the widget.
    GroupManager manager({named("a"), named("b"), named("c")}, source_, {});
    int renders = 0;
    QObject::connect(&manager, &GroupManager::changed, [&] { ++renders; });
    manager.group_manager_move_row(c.from, c.to);
    EXPECT_EQ(row_ids(manager), c.rows);
    EXPECT_EQ(renders, c.rendered ? 1 : 0);
    // The row widgets follow, each carrying its new index for the next drop.
    for (std::size_t index = 0; index < c.rows.size(); ++index) {
      ASSERT_NE(manager.row_widget(c.rows[index]), nullptr);
      // A drop uses the row's own index, so one left stale would move the wrong group next time.
      EXPECT_EQ(manager.row_widget(c.rows[index])->index(), static_cast<int>(index));
    }
  }
}

TEST_F(GroupDialogsTest, SaveSendsTheWholeLayoutAndCancelSendsNothing) {
  // Unchanged: every id in order, the switched-on ones as visible.
  open_manager();
  click("sv-dialog-ok");
  EXPECT_EQ(dialogs(), 0);
  ASSERT_EQ(source_->layouts.size(), 1u);
  EXPECT_EQ(ids(source_->layouts[0].order), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ids(source_->layouts[0].visible), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(toasts(),
            (std::vector<QString>{tr_key("commands:messages.clipboardGroupsLayoutSaved")}));

  // A switch turned off and on again, and a row dropped on another.
  GroupManager* manager = open_manager();
  // Off and on again leaves "b" switched on, and the third click switches on "c", which started
  // hidden, so all three end up visible.
  QTest::mouseClick(&manager->row_widget("b")->visibility(), Qt::LeftButton);
  QTest::mouseClick(&manager->row_widget("b")->visibility(), Qt::LeftButton);
  QTest::mouseClick(&manager->row_widget("c")->visibility(), Qt::LeftButton);
  manager->group_manager_move_row(2, 0);
  click("sv-dialog-ok");
  ASSERT_EQ(source_->layouts.size(), 2u);
  EXPECT_EQ(ids(source_->layouts[1].order), (std::vector<std::string>{"c", "a", "b"}));
  // The visible ids come in row order, "c" first, although the manager keeps them in a sorted set
  // that would give "a", "b", "c".
  EXPECT_EQ(ids(source_->layouts[1].visible), (std::vector<std::string>{"c", "a", "b"}));

  // Cancelled after a reorder: nothing goes out, nothing changed.
  open_manager()->group_manager_move_row(0, 2);
  click("sv-dialog-cancel");
  EXPECT_EQ(dialogs(), 0);
  EXPECT_EQ(source_->layouts.size(), 2u);
  // Still 2, one for each of the two saves; the cancelled dialog adds none.
  EXPECT_EQ(changes_, 2);
}

TEST_F(GroupDialogsTest, AFailedSaveIsReportedWithThePlainMessageAndLoggedInFull) {
  // Created before the save so that the warning falls within its lifetime.
  testing::CapturedLog log;
  // The context becomes the outer message. The toast shows that part alone, while the log line
  // joins both, outer first, with ": " between them.
  source_->refusal = Error("database is locked").context("failed to update clipboard group layout");
  open_manager();
  click("sv-dialog-ok");
  EXPECT_EQ(changes_, 0);
  EXPECT_EQ(toasts(), (std::vector<QString>{failure(kLabelSaveGroupsLayout,
                                                    "failed to update clipboard group layout")}));
  EXPECT_TRUE(log.has_line(std::string("WARN ") + std::string(kGroupDialogsTarget) +
                           " Saving the group list failed: failed to update "
                           "clipboard group layout: database is locked"))
      << ::testing::PrintToString(log.lines());
}

TEST_F(GroupDialogsTest, ADeleteRemovesTheRowAtOnceWithOneCallback) {
  GroupManager* manager = open_manager();
  manager->group_manager_confirm_delete("c");
  click("sv-confirm-cancel");
  // Confirming is what sends the id; opening the question and cancelling it leaves the source
  // untouched.
  EXPECT_TRUE(source_->deleted.empty());

  manager->group_manager_confirm_delete("b");
  click("sv-confirm-ok");
  EXPECT_EQ(source_->deleted, (std::vector<std::string>{"b"}));
  EXPECT_EQ(row_ids(*manager), (std::vector<std::string>{"a", "c"}));
  // The set began as "a" and "b", since "c" is hidden; a deleted id must leave it as well as the
  // rows, or a later Save would still be working from a group that is gone.
  EXPECT_EQ(manager->visible(), (std::set<std::string>{"a"}));
  EXPECT_EQ(manager->row_widget("b"), nullptr);
  // The callback ran although the manager's own Save was never pressed, because a delete reaches
  // the store by itself.
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(toasts(), (std::vector<QString>{tr_key("commands:messages.clipboardGroupDeleted")}));

  // A refused delete keeps the row.
  source_->refusal = Error("gone");
  manager->group_manager_confirm_delete("a");
  click("sv-confirm-ok");
  EXPECT_EQ(row_ids(*manager), (std::vector<std::string>{"a", "c"}));
  // Unchanged after the refusal: the callback is tied to a stored change, not to an attempt.
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(toasts().back(), failure(kLabelDeleteGroup, "gone"));
}

TEST_F(GroupDialogsTest, AddAppendsSwitchedOnAndEditKeepsThePlaceAndTheSwitch) {
  GroupManager* manager = open_manager();
  click("manage-group-add");
  ASSERT_EQ(dialogs(), 2);  // the editor above the manager
  // The top layer is now the editor, so this finds its name field and not something in the manager
  // below.
  top()->findChild<ui::TextInput*>("group-editor-name")->setText(QStringLiteral("Travel"));
  click("sv-dialog-ok");
  ASSERT_EQ(dialogs(), 1);
  EXPECT_EQ(row_ids(*manager), (std::vector<std::string>{"a", "b", "c", "new-1"}));
  // The editor sends a new group as not hidden, and the appended row takes its switch from that
  // flag.
  EXPECT_TRUE(manager->visible().contains("new-1"));
  EXPECT_TRUE(manager->row_widget("new-1")->visibility().isChecked());
  EXPECT_EQ(changes_, 1);

  // The hidden group edited: its place, its switch and its flag stay.
  manager->group_manager_edit("c");
  auto* name = top()->findChild<ui::TextInput*>("group-editor-name");
  EXPECT_EQ(name->text(), QStringLiteral("c"));
  name->setText(QStringLiteral("Cooking"));
  click("sv-dialog-ok");
  ASSERT_EQ(source_->updated.size(), 1u);
  EXPECT_EQ(source_->updated[0].first, "c");
  EXPECT_EQ(source_->updated[0].second.name, "Cooking");
  // The form only edits the name and the icon, so the flag has to be carried through from the
  // group it was opened with. Losing it would make a hidden group visible on a mere rename.
  EXPECT_TRUE(source_->updated[0].second.is_hidden);
  EXPECT_EQ(row_ids(*manager), (std::vector<std::string>{"a", "b", "c", "new-1"}));
  EXPECT_EQ(manager->rows()[2].name.str(), "Cooking");
  EXPECT_FALSE(manager->visible().contains("c"));
  EXPECT_FALSE(manager->row_widget("c")->visibility().isChecked());
  EXPECT_EQ(changes_, 2);
  // The count form of the constructor, in parentheses: two equal toasts, one for the add and one
  // for the edit.
  EXPECT_EQ(toasts(), (std::vector<QString>(2, tr_key("commands:messages.clipboardGroupSaved"))));
}

TEST_F(GroupDialogsTest, WithoutGroupsTheBodyIsEmptyAndAddStillWorks) {
  GroupManager* manager = open_manager({});
  EXPECT_TRUE(manager->rows().empty());
  // With no rows the body takes no height at all, and it has to grow again once the first row is
  // added, as checked at the end.
  EXPECT_EQ(manager->findChild<QWidget*>("group-manager")->height(), 0);
  click("manage-group-add");
  top()->findChild<ui::TextInput*>("group-editor-name")->setText(QStringLiteral("First"));
  click("sv-dialog-ok");
  EXPECT_EQ(row_ids(*manager), (std::vector<std::string>{"new-1"}));
  EXPECT_GT(manager->findChild<QWidget*>("group-manager")->height(), 0);
}

TEST_F(GroupDialogsTest, ALongListScrollsPastTwentyTwoAndAHalfRem) {
  std::vector<Group> many;
  for (int i = 0; i < 30; ++i) many.push_back(named("g" + std::to_string(i)));
  GroupManager* manager = open_manager(many);
  QWidget* body = manager->findChild<QWidget*>("group-manager");
  // Thirty rows need more than the limit, so the body stops at it and the rest is reached by
  // scrolling.
  EXPECT_EQ(body->height(), static_cast<int>(std::lround(ui::rems(22.5F))));
  // The dialog with its buttons stays inside the window.
  EXPECT_LE(top()->box()->geometry().bottom(), window_.height());
}

TEST_F(GroupDialogsTest, TheNameIsTrimmedAndCutToThirtyTwoCharacters) {
  struct Case {
    const char* name;
    QString typed;
    QString field;      // the field after the change
    std::string saved;  // the name Save sends
  };
  QString emoji;
  // This character lies outside the basic plane and takes two UTF-16 units, so 32 of them give a
  // QString of length 64. A cut that counted units would keep only 16.
  for (int i = 0; i < 32; ++i) emoji += QString::fromUcs4(U"\U0001F600", 1);
  const Case cases[] = {
      {"spaces around", QStringLiteral("  Work  "), QStringLiteral("  Work  "), "Work"},
      {"40 letters pasted", QString(40, QLatin1Char('x')), QString(32, QLatin1Char('x')),
       std::string(32, 'x')},
      {"32 emoji whole", emoji, emoji, emoji.toStdString()},
      {"33 emoji", emoji + QString::fromUcs4(U"\U0001F601", 1), emoji, emoji.toStdString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `created` is emptied for each case so that index 0 is this case's group; `saved_` is kept
    // and holds all four at the end.
    source_->created.clear();
    GroupEditor* editor = open_editor(std::nullopt);
    const std::size_t toasts_before = toasts().size();
    // insert() edits the field at the cursor as a paste does, so the change handler sees the whole
    // text in one step.
    editor->name_input()->insert(c.typed);
    // Outer spaces stay in the field while it is edited; they are trimmed only in what Save sends.
    EXPECT_EQ(editor->name_input()->text(), c.field);
    // A cut name is said in a toast; a whole one says nothing.
    const bool cut = c.typed != c.field;
    // The 40 letters are the first cut and take the count from 0 to 1. With 33 emoji that toast is
    // still up, so the same notice does not add another and the count stays 1.
    EXPECT_EQ(toasts().size(), toasts_before + (cut && toasts_before == 0 ? 1 : 0));
    if (cut) {
      EXPECT_EQ(toasts().back(), qs(i18n::i18n_text_count("clipboard:groups.nameCut", 32)));
    }
    click("sv-dialog-ok");
    ASSERT_EQ(source_->created.size(), 1u);
    EXPECT_EQ(source_->created[0].name, c.saved);
    EXPECT_EQ(source_->created[0].icon, "i-lets-icons:folder");
    EXPECT_FALSE(source_->created[0].is_hidden);
  }
  ASSERT_EQ(saved_.size(), 4u);
  EXPECT_EQ(saved_[0]->name.str(), "Work");
}

TEST_F(GroupDialogsTest, ABlankNameKeepsTheDialogOpenUntilALetterIsTyped) {
  GroupEditor* editor = open_editor(std::nullopt);
  auto* error = editor->findChild<QLabel*>("group-editor-name-error");
  EXPECT_FALSE(error->isVisible());
  editor->name_input()->setText(QStringLiteral("   "));
  click("sv-dialog-ok");
  // The Save gate refused the blank name, so the dialog stays and nothing is sent.
  EXPECT_EQ(dialogs(), 1);
  EXPECT_TRUE(editor->name_error());
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(), tr_key("clipboard:groups.nameRequired"));
  EXPECT_TRUE(source_->created.empty());
  QTest::keyClick(editor->name_input(), Qt::Key_Space);
  EXPECT_TRUE(error->isVisible());  // still blank
  QTest::keyClick(editor->name_input(), Qt::Key_A);
  EXPECT_FALSE(error->isVisible());
  click("sv-dialog-ok");
  EXPECT_EQ(dialogs(), 0);
  ASSERT_EQ(source_->created.size(), 1u);
  // The field holds four spaces and the letter by now, and the trim leaves "a".
  EXPECT_EQ(source_->created[0].name, "a");
}

TEST_F(GroupDialogsTest, AnSvgIconAfterSpacesIsCustomUntilRemoved) {
  Group custom = named("g1");
  // The two leading spaces check that white space before "<svg" does not hide a custom icon.
  custom.icon = SharedText(std::string("  ") + kPlainSvg);
  GroupEditor* editor = open_editor(custom);
  auto* remove = editor->findChild<QWidget*>("group-icon-remove");
  auto* button = editor->findChild<GroupCustomIconButton*>("group-icon-custom");
  EXPECT_TRUE(remove->isVisible());
  EXPECT_EQ(button->label(), tr_key("clipboard:groups.customIcon"));
  // A custom icon matches none of the built-in cells, so no cell may look chosen beside it.
  for (const GroupIconCell* cell : editor->findChildren<GroupIconCell*>()) {
    EXPECT_FALSE(cell->selected()) << cell->objectName().toStdString();
  }
  // Removing goes back to the default icon, not to an empty one, so a group always has something
  // to show.
  QTest::mouseClick(remove, Qt::LeftButton);
  EXPECT_EQ(editor->icon(), QStringLiteral("i-lets-icons:folder"));
  EXPECT_FALSE(remove->isVisible());
  EXPECT_EQ(button->label(), tr_key("clipboard:groups.useCustomIcon"));
  EXPECT_TRUE(editor->findChild<GroupIconCell*>("group-icon-i-lets-icons:folder")->selected());

  // A built-in icon chosen by its cell.
  QTest::mouseClick(editor->findChild<GroupIconCell*>("group-icon-i-lets-icons:bell"),
                    Qt::LeftButton);
  EXPECT_EQ(editor->icon(), QStringLiteral("i-lets-icons:bell"));
  click("sv-dialog-ok");
  // The editor was opened with a group, so Save goes through the update and not the create.
  ASSERT_EQ(source_->updated.size(), 1u);
  EXPECT_EQ(source_->updated[0].second.icon, "i-lets-icons:bell");
}

TEST_F(GroupDialogsTest, TheSvgImportTakesAFileRefusesScriptsAndIgnoresACancel) {
  testing::TempDir dir;
  const auto write = [&](const char* name, const std::string& text) {
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the path is handed out.
    std::ofstream(dir.path() / name) << text;
    return dir.path() / name;
  };
  GroupEditor* editor = open_editor(std::nullopt);
  auto* button = editor->findChild<GroupCustomIconButton*>("group-icon-custom");

  // Cancelled: nothing changes, nothing is reported.
  QTest::mouseClick(button, Qt::LeftButton);
  settle();
  EXPECT_EQ(files_.opened, 1);
  EXPECT_EQ(editor->icon(), QStringLiteral("i-lets-icons:folder"));
  // A cancel is not a failure, so it must not raise the error toast.
  EXPECT_TRUE(toasts().empty());

  // A script is refused under the import label; the icon stays. The log
  // names the operation by its English label, never by its key.
  testing::CapturedLog log;
  files_.answer = write("bad.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"><script/></svg>)");
  QTest::mouseClick(button, Qt::LeftButton);
  settle();
  // The refused text never reaches the editor, which keeps the icon it had before the import.
  EXPECT_EQ(editor->icon(), QStringLiteral("i-lets-icons:folder"));
  ASSERT_EQ(log.warnings().size(), 1u) << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(log.warnings()[0].starts_with("Importing the SVG icon failed: "))
      << log.warnings()[0];
  EXPECT_EQ(log.warnings()[0].find("commands:"), std::string::npos) << log.warnings()[0];
  // In the interface language, not in the core's words.
  EXPECT_EQ(toasts(), (std::vector<QString>{failure(
                          kLabelImportGroupSvg,
                          i18n::i18n_text("commands:coreErrors.iconScriptOrForeignObject"))}));

  // An upper-case extension is an SVG file too.
  files_.answer = write("good.SVG", kPlainSvg);
  QTest::mouseClick(button, Qt::LeftButton);
  settle();
  // The text of the file replaces the icon as it is, with no reformatting, and Save then sends the
  // same text.
  EXPECT_EQ(editor->icon(), QString::fromLatin1(kPlainSvg));
  EXPECT_TRUE(editor->findChild<QWidget*>("group-icon-remove")->isVisible());
  editor->name_input()->setText(QStringLiteral("Drawn"));
  click("sv-dialog-ok");
  ASSERT_EQ(source_->created.size(), 1u);
  EXPECT_EQ(source_->created[0].icon, kPlainSvg);
}

// The panel window refuses activation: the editor asks for the keyboard
// while it shows, again on a press in its name field, and gives it back,
// whatever the answer. A window that takes the focus itself is not sent
// anything.
TEST_F(GroupDialogsTest, TheEditorAsksForTheKeyboardOnlyInAWindowThatRefusesIt) {
  // In an ordinary window even a press in the name field must leave the request log empty.
  QTest::mousePress(open_editor(std::nullopt)->name_input(), Qt::LeftButton);
  click("sv-dialog-cancel");
  EXPECT_TRUE(requests().empty());

  window_.setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
  // Qt hides a visible window when its flags change, so it has to be shown again before the dialog
  // opens.
  window_.show();
  GroupEditor* editor = open_editor(std::nullopt);
  // Opening the editor is enough for the first request; no click has happened yet.
  EXPECT_EQ(requests(), (std::vector<std::string>{"BeginEditing(Keyboard)"}));
  EXPECT_EQ(editing::editing_owner(), editor);
  // focusWidget() tells which child would get the keys and does not need the window to be active,
  // so it works in a window that refuses activation.
  EXPECT_EQ(window_.focusWidget(), editor->name_input());
  // The panel lost the foreground meanwhile: a press in the field asks again.
  QTest::mousePress(editor->name_input(), Qt::LeftButton);
  QTest::mouseRelease(editor->name_input(), Qt::LeftButton);
  click("sv-dialog-cancel");
  // The opening and the press each ask once, with their own reason, and closing gives the keyboard
  // back with a single end.
  EXPECT_EQ(requests(), (std::vector<std::string>{"BeginEditing(Keyboard)", "BeginEditing(Mouse)",
                                                  "EndEditing"}));
  EXPECT_EQ(editing::editing_owner(), nullptr);
  EXPECT_TRUE(source_->created.empty());
}

TEST_F(GroupDialogsTest, TheSelftestStepSetsTheNameByTheRulesAndTheBookIcon) {
  GroupEditor* editor = open_editor(std::nullopt);
  editor->group_editor_selftest_set_name(QString(40, QLatin1Char('n')));
  // The step runs through the field's own rules, so 40 letters are cut to 32 just as typed ones
  // are.
  EXPECT_EQ(editor->name_input()->text(), QString(32, QLatin1Char('n')));
  EXPECT_EQ(editor->icon(), QStringLiteral("i-lets-icons:book"));
}

// Both dialogs in a panel-sized window, in both themes and languages: every
// control lies inside the dialog's box (SV_UI_SNAPSHOT_DIR keeps the
// pictures).
TEST_F(GroupDialogsTest, TheDialogsLookInBothThemesAndLanguages) {
  // This and the language switch below reach beyond the fixture, so the last two lines of the test
  // put both back for the tests that follow.
  bridge::install_ui_integration();
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  Group custom = named("g-svg");
  custom.name = SharedText("Drawings");
  custom.icon = SharedText(std::string(kPlainSvg));
  Group work = named("g-work");
  work.name = SharedText("Work");
  work.icon = SharedText("i-lets-icons:book");
  // The long name checks that a row shortens its text instead of pushing its controls out of the
  // box.
  Group hidden = named("g-long", true);
  hidden.name = SharedText("A group whose name is far too long for the row");
  const std::vector<Group> groups{work, custom, hidden, named("g-code")};
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      const bool en = language == core::InterfaceLanguage::EnUS;
      SCOPED_TRACE(::testing::Message() << (dark ? "dark " : "light ") << (en ? "en" : "zh"));
      ui::install_theme(dark);
      bridge::component_strings_refresh(language);
      // Narrower and lower than the fixture's window, so that controls which do not fit show up.
      window_.resize(360, 600);
      const auto check_and_save = [&](const char* name) {
        settle();
        ui::ModalLayer* layer = top();
        ASSERT_NE(layer, nullptr);
        const QRect box = layer->box()->geometry();
        EXPECT_LE(box.bottom(), window_.height());
        for (const QWidget* child : layer->box()->findChildren<QWidget*>()) {
          // Hidden children may have any geometry and unnamed ones are inner parts of a control,
          // so only visible, named widgets are measured.
          if (!child->isVisibleTo(layer) || child->objectName().isEmpty()) continue;
          // The child's rectangle is mapped to the layer, because the box's geometry is given in
          // the layer's coordinates too.
          const QRect at(child->mapTo(layer, QPoint(0, 0)), child->size());
          EXPECT_TRUE(box.contains(at)) << name << " " << child->objectName().toStdString();
        }
        // The checks above run in any case; the variable only decides whether pictures are
        // written.
        if (dir.isEmpty()) return;
        QDir().mkpath(QString::fromLocal8Bit(dir));
        window_.grab().save(
            QDir(QString::fromLocal8Bit(dir))
                .filePath(QStringLiteral("%1-%2-%3.png")
                              .arg(name, dark ? "dark" : "light", en ? "en" : "zh")));
      };
      open_manager(groups);
      check_and_save("group-manager");
      const QPixmap chip = group_drag_preview(work, 1.0);
      EXPECT_EQ(chip.height(), static_cast<int>(std::lround(ui::rems(2.0F))));
      if (!dir.isEmpty()) {
        chip.save(
            QDir(QString::fromLocal8Bit(dir))
                .filePath(
                    QStringLiteral("group-drag-preview-%1.png").arg(dark ? "dark" : "light")));
      }
      GroupEditor* editor = open_editor(custom);
      check_and_save("group-editor-over-manager");
      // Two layers are open here, the editor and the manager under it, so closing takes two calls.
      ui::close_top_dialog(&window_);
      ui::close_top_dialog(&window_);
      settle();
      editor = open_editor(std::nullopt);
      // A single space is blank, so Save keeps the editor open with its name error showing for the
      // picture.
      editor->name_input()->setText(QStringLiteral(" "));
      click("sv-dialog-ok");
      check_and_save("group-editor-name-required");
      // A pasted name that is too long, and an icon the core refuses: each
      // is said in a toast, in the interface language.
      editor->name_input()->setText(QString(40, QLatin1Char('n')));
      // Lives until the end of this pass, so the file is still there when the import reads it.
      testing::TempDir icons;
      files_.answer = icons.path() / "scripted.svg";
      std::ofstream(*files_.answer) << R"(<svg xmlns="http://www.w3.org/2000/svg"><script/></svg>)";
      QTest::mouseClick(editor->findChild<GroupCustomIconButton*>("group-icon-custom"),
                        Qt::LeftButton);
      settle();
      // A lower bound, because toasts of earlier steps may still be up beside these.
      EXPECT_GE(toasts().size(), 2u);
      EXPECT_TRUE(sv::testing::process_events_until([&] {
        const ui::Overlays* overlays = ui::window_overlays(&window_);
        // The list is tested for being empty before back() is called, which needs at least one
        // view. Waiting for full opacity keeps a half-faded toast out of the picture.
        return overlays != nullptr && !overlays->toast_views().empty() &&
               overlays->toast_views().back()->opacity() >= 1.0;
      }));
      check_and_save("group-editor-refusals");
      ui::close_top_dialog(&window_);
      settle();
      // Each pass installs its own theme at the top, so it is taken down here before the next one.
      ui::uninstall_theme_for_tests();
    }
  }
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  ui::install_integration(nullptr);
}

}  // namespace
}  // namespace sv::app::clipboard
