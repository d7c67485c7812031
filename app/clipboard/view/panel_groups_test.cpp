// The panel's group bars over a fixture source: the bar follows the pane's
// query, cycling walks the visible groups, hiding and deleting a group run
// their source operation and end in one toast and a reload, and the split
// layout gives the second pane a bar of its own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTest>

#include "app/bridge/ui_integration.h"
#include "app/clipboard/view/editing.h"
#include "app/clipboard/source/fixture_source.h"
#include "app/clipboard/keys/panel_actions.h"
#include "app/clipboard/view/panel_view.h"
#include "app/clipboard/model/qt_text.h"
#include "app/i18n/i18n.h"
#include "testing/widget_test.h"
#include "ui/confirm.h"
#include "ui/kbd.h"
#include "ui/keymap.h"
#include "ui/modal_layer.h"
#include "ui/overlay.h"
#include "ui/theme.h"

namespace sv::app::clipboard {
namespace {

namespace ev = group_bar_event;

// A fixture source with settings of the test's own that counts the group
// operations it runs.
class GroupsSource final : public ClipboardSource {
 public:
  // The content moves into the inner fixture, which holds the records and groups from then on; the
  // path it gets alongside is empty.
  explicit GroupsSource(FixtureContent content)
      : inner_(std::move(content), std::filesystem::path()) {}

  // Tests write to this directly, before the panel exists or while it is open. Nothing announces a
  // write, so an open panel picks it up only when it next asks for the settings.
  core::settings::Settings settings_value = core::settings::settings_default();
  // Mutable because the source's operations are const. It counts calls to list_groups, not
  // finished ones: a higher count means a reload has begun, while its groups may still be on their
  // way.
  mutable int listings = 0;
  // Ids in call order, so comparing the whole vector also catches a group hidden twice.
  mutable std::vector<std::string> hidden;
  mutable std::vector<std::string> deleted;

  // Apart from settings, list_groups, hide_group and delete_group, every operation goes straight
  // to the inner fixture.
  SourceFuture<ItemPage> list_page(const ListQuery& q) const override {
    return inner_.list_page(q);
  }
  SourceFuture<std::filesystem::path> ensure_thumbnail(const SharedText& f) const override {
    return inner_.ensure_thumbnail(f);
  }
  // Returns a copy, so a caller that keeps the result won't see later writes to settings_value.
  core::settings::Settings settings() const override { return settings_value; }
  SourceFuture<std::vector<Group>> list_groups() const override {
    ++listings;
    return inner_.list_groups();
  }
  SourceFuture<std::vector<SourceApp>> list_history_apps() const override {
    return inner_.list_history_apps();
  }
  SourceFuture<std::vector<ItemRef>> list_item_refs(const ListQuery& q) const override {
    return inner_.list_item_refs(q);
  }
  SourceFuture<bool> copy_item(const SharedText& id, bool plain) const override {
    return inner_.copy_item(id, plain);
  }
  SourceFuture<bool> toggle_favorite(const SharedText& id) const override {
    return inner_.toggle_favorite(id);
  }
  SourceFuture<bool> toggle_pinned(const SharedText& id) const override {
    return inner_.toggle_pinned(id);
  }
  SourceFuture<void> reorder_item(ReorderSection s, const SharedText& id,
                                  const ReorderTarget& t) const override {
    return inner_.reorder_item(s, id, t);
  }
  SourceFuture<NoteOutcome> set_note(const SharedText& id,
                                     std::optional<std::string> note) const override {
    return inner_.set_note(id, std::move(note));
  }
  SourceFuture<std::string> load_edit_text(const SharedText& id) const override {
    return inner_.load_edit_text(id);
  }
  SourceFuture<ListItemPtr> edit_text(const SharedText& id, std::string text) const override {
    return inner_.edit_text(id, std::move(text));
  }
  SourceFuture<ListItemPtr> restore_original(const SharedText& id) const override {
    return inner_.restore_original(id);
  }
  SourceFuture<void> delete_item(const SharedText& id) const override {
    return inner_.delete_item(id);
  }
  SourceFuture<std::uint64_t> delete_items(const std::vector<SharedText>& ids, bool f,
                                           bool p) const override {
    return inner_.delete_items(ids, f, p);
  }
  SourceFuture<std::optional<std::string>> open_target(const SharedText& id,
                                                       OpenMode mode) const override {
    return inner_.open_target(id, mode);
  }
  SourceFuture<void> set_item_group(const SharedText& id,
                                    const std::optional<SharedText>& g) const override {
    return inner_.set_item_group(id, g);
  }
  SourceFuture<ImageSavePlan> image_save_plan(const SharedText& id) const override {
    return inner_.image_save_plan(id);
  }
  // The id is noted before the call is passed on, so an operation that then fails is recorded as
  // well.
  SourceFuture<void> hide_group(const Group& group) const override {
    hidden.push_back(group.id.str());
    return inner_.hide_group(group);
  }
  SourceFuture<void> delete_group(const SharedText& id) const override {
    deleted.push_back(id.str());
    return inner_.delete_group(id);
  }
  SourceFuture<Group> create_group(GroupInput input) const override {
    return inner_.create_group(std::move(input));
  }
  SourceFuture<void> update_group(const SharedText& id, GroupInput input) const override {
    return inner_.update_group(id, std::move(input));
  }
  SourceFuture<void> update_groups_layout(const std::vector<SharedText>& o,
                                          const std::vector<SharedText>& v) const override {
    return inner_.update_groups_layout(o, v);
  }
  SourceFuture<std::string> import_group_icon(std::filesystem::path path) const override {
    return inner_.import_group_icon(std::move(path));
  }
  SourceFuture<std::optional<clipboard::LoadedPreview>> item_preview(
      const SharedText& id) const override {
    return inner_.item_preview(id);
  }
  SourceFuture<void> set_text_view_mode(TextViewMode mode) const override {
    return inner_.set_text_view_mode(mode);
  }

 private:
  FixtureSource inner_;
};

// Fills the group by position: id, name, an empty icon, hidden flag. For "g1" the name is "Group
// g1". The id also ends up in widget names such as "group-custom-g1", which tests look up.
Group hideable_group(const char* id, bool hidden = false) {
  return {SharedText(id), SharedText(std::string("Group ") + id), SharedText(), hidden};
}

// The id doubles as the summary. Without a group id the record's field stays unset, so the item
// belongs to no group.
ListItemPtr item(const char* id, std::optional<std::string> group_id = std::nullopt) {
  auto record = std::make_shared<ListItem>();
  record->id = SharedText(id);
  record->summary = SharedText(id);
  if (group_id) record->group_id = SharedText(*group_id);
  return record;
}

class PanelGroupsTest : public ::testing::Test {
 protected:
  // Builds the panel in a shown window and returns once its groups are loaded, so tests may read
  // groups() straight away. The base is g1, a hidden g2 and g3; a count above 3 adds visible
  // groups, and 3 or less adds none.
  void open(bool split = false, int groups = 3) {
    // Editing state outlives a single test, so it is cleared before a panel is built and again
    // when the fixture goes.
    editing::editing_reset_for_tests();
    ui::Keymap& keymap = ui::Keymap::instance();
    register_panel_actions(keymap);
    panel_key_bindings({}, keymap);
    FixtureContent content;
    content.records = {item("a", "g1"), item("b"), item("c", "g3")};
    content.groups = {hideable_group("g1"), hideable_group("g2", true), hideable_group("g3")};
    const char* icons[] = {"i-lets-icons:code", "i-lets-icons:book", "i-lets-icons:star",
                           "i-lets-icons:folder"};
    // The index runs one behind the id: i = 3 makes g4 with the folder icon, i = 4 makes g5 and
    // starts the icons over. Asking for 12 groups gives g4 to g12, eleven visible ones with g1 and
    // g3.
    for (int i = 3; i < groups; ++i) {
      const std::string id = "g" + std::to_string(i + 1);
      content.groups.push_back(
          {SharedText(id), SharedText("Group " + id), SharedText(icons[i % 4]), false});
    }
    source_ = std::make_shared<GroupsSource>(std::move(content));
    // Set ahead of the panel's construction, so the panel never sees the other layout.
    if (split)
      source_->settings_value.clipboard.display.layout = core::settings::PanelLayout::Split;
    view_ = new ClipboardPanel(source_, nullptr, &events_);
    root_.set_content(view_);
    view_->show();
    root_.resize(400, 600);
    // toasts() reads the overlays of this window, so they have to be installed before a test does
    // anything that raises a toast.
    ui::Overlays::install(&root_);
    keymap.watch(&root_);
    root_.show();
    events_.emit_event(panel::PanelEvent::Shown);
    // The groups arrive through a future, so the event loop has to turn first. A timeout is
    // recorded as a failure but doesn't stop the calling test.
    EXPECT_TRUE(testing::process_events_until([&] { return view_->groups_loaded(); }));
  }
  // The body runs before the members are destroyed, so the reset happens while the window still
  // exists.
  ~PanelGroupsTest() override { editing::editing_reset_for_tests(); }

  // Returns the messages of all toasts now up, so comparing against a one-element vector proves
  // there was no second toast.
  [[nodiscard]] std::vector<QString> toasts() const {
    std::vector<QString> texts;
    for (const ui::ToastEntry& entry : ui::window_overlays(&root_)->toasts()) {
      texts.push_back(entry.message);
    }
    return texts;
  }
  // The dialog may not be up yet when this is called, so it polls. Visibility counts too: a button
  // that is still hidden, or left over from a closed dialog, isn't clicked. On a timeout the
  // assertion leaves only this helper and the test carries on.
  void answer_confirm(const char* button) {
    QWidget* ok = nullptr;
    ASSERT_TRUE(testing::process_events_until([&] {
      ok = root_.findChild<QWidget*>(QString::fromLatin1(button));
      return ok != nullptr && ok->isVisible();
    }));
    QTest::mouseClick(ok, Qt::LeftButton);
  }

  // Shared with the panel. The concrete type is kept here so tests can reach the counters and
  // settings.
  std::shared_ptr<GroupsSource> source_;
  // Declared before root_ and so destroyed after it: the panel holds on to this object's address
  // and must not outlive it.
  panel::PanelEvents events_;
  PanelRoot root_;
  ClipboardPanel* view_ = nullptr;
};

TEST_F(PanelGroupsTest, CyclingWalksTheVisibleGroupsAndSkipsHiddenOnes) {
  open();
  const auto group_after = [&](bool forward) {
    view_->panel_cycle_group(forward);
    return view_->main_query().group_id;
  };
  // No group is selected at the start, so the first step forward lands on the first visible group.
  EXPECT_EQ(group_after(true), "g1");
  EXPECT_EQ(group_after(true), "g3");  // g2 is hidden
  // The main pane wraps from the last group straight to the first, with no stop at "no group"
  // between. The step back from g1 wraps the same way, to g3.
  EXPECT_EQ(group_after(true), "g1");
  EXPECT_EQ(group_after(false), "g3");
  // The bar shows the group the list shows.
  EXPECT_EQ(view_->group_bar()->selected_group(), "g3");
  // The bar and the list each keep the selection of their own, so both are checked against the
  // panel's query.
  EXPECT_EQ(view_->list()->query().group_id, "g3");
}

TEST_F(PanelGroupsTest, TheListsKeysReachTheGroupAndKindActions) {
  open();
  view_->focus_list();
  // Goes through the keymap that watches the window, unlike the tests that call the panel
  // directly, so it also covers the bindings.
  QTest::keyClick(view_->list(), Qt::Key_Tab);
  EXPECT_EQ(view_->main_query().group_id, "g1");
  // Qt reports Shift+Tab as Key_Backtab with Shift held. From g1 it wraps back to g3.
  QTest::keyClick(view_->list(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(view_->main_query().group_id, "g3");
  QTest::keyClick(view_->list(), Qt::Key_Right);
  EXPECT_EQ(view_->main_query().category, ClipboardKind::Text);
  // Text is the first kind, so one step left wraps to the last, Files.
  QTest::keyClick(view_->list(), Qt::Key_Left);
  EXPECT_EQ(view_->main_query().category, ClipboardKind::Files);
  QTest::keyClick(view_->list(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(view_->main_query().range, ListRange::Favorites);
}

TEST_F(PanelGroupsTest, TheBarsChoicesChangeTheMainPane) {
  open();
  GroupBar* bar = view_->group_bar();
  // Emitting the bar's signal stands in for a click. The query is read on the next line, so the
  // panel has to handle the event synchronously.
  Q_EMIT bar->groupBarEvent(ev::KindChosen{ClipboardKind::Image});
  EXPECT_EQ(view_->main_query().category, ClipboardKind::Image);
  Q_EMIT bar->groupBarEvent(ev::KindChosen{ClipboardKind::Image});
  EXPECT_EQ(view_->main_query().category, std::nullopt);  // the same kind again: all
  Q_EMIT bar->groupBarEvent(ev::GroupChosen{"g1"});
  EXPECT_EQ(view_->main_query().group_id, "g1");
  // A group toggles as a kind does: choosing the selected one again clears it.
  Q_EMIT bar->groupBarEvent(ev::GroupChosen{"g1"});
  EXPECT_EQ(view_->main_query().group_id, std::nullopt);
  Q_EMIT bar->groupBarEvent(ev::RangeChosen{ListRange::Favorites});
  EXPECT_EQ(view_->main_query().range, ListRange::Favorites);
  EXPECT_EQ(bar->range(), ListRange::Favorites);

  // Kinds walk in bar order and wrap.
  view_->panel_cycle_category(true);
  // The kind was cleared above, so the first step enters at Text, and the step back from there
  // wraps to Files.
  EXPECT_EQ(view_->main_query().category, ClipboardKind::Text);
  view_->panel_cycle_category(false);
  EXPECT_EQ(view_->main_query().category, ClipboardKind::Files);
}

TEST_F(PanelGroupsTest, ABarWithoutAKindOrFavouritesDropsThemFromTheQuery) {
  open();
  // From no kind, a step back wraps to Files, which the bar set up below doesn't offer.
  view_->panel_cycle_category(false);  // files
  Q_EMIT view_->group_bar()->groupBarEvent(ev::RangeChosen{ListRange::Favorites});
  // Only two kinds are left: neither Files nor the favourites have an entry, so both parts of the
  // current query lose their chip.
  source_->settings_value.clipboard.window.group_bar = {GroupBarEntry::Text, GroupBarEntry::Image};
  // The settings changed without a signal, so the panel has to be told to read them again.
  view_->refresh_group_bar_entries();
  EXPECT_EQ(view_->main_query().category, std::nullopt);
  EXPECT_EQ(view_->main_query().range, ListRange::All);
  // The list must be given the corrected query too, or it would go on filtering by a kind the bar
  // no longer shows.
  EXPECT_EQ(view_->list()->query().category, std::nullopt);
}

TEST_F(PanelGroupsTest, ModQTogglesTheRangeButNotWhileAMenuIsOpen) {
  open();
  view_->on_toggle_range();
  EXPECT_EQ(view_->main_query().range, ListRange::Favorites);
  QMenu menu;
  menu.addAction(QStringLiteral("x"));
  menu.popup(QPoint(10, 10));
  // The handlers are to hold back while a popup is active, so the test waits until Qt reports one.
  ASSERT_TRUE(testing::process_events_until([] { return QApplication::activePopupWidget(); }));
  view_->on_toggle_range();
  view_->on_next_category();
  // Had either call got through, the range would be back at All or the kind would be Text.
  EXPECT_EQ(view_->main_query().range, ListRange::Favorites);
  EXPECT_EQ(view_->main_query().category, std::nullopt);
  menu.close();
}

TEST_F(PanelGroupsTest, ModKAndTheFooterChipOpenTheKeyboardSheetButNotWhileAMenuIsOpen) {
  bridge::install_ui_integration();
  open();
  // A closed sheet lingers hidden until its deletion comes round.
  const auto sheet = [&]() -> QWidget* {
    for (QWidget* list : root_.findChildren<QWidget*>(QStringLiteral("clipboard-shortcuts"))) {
      if (list->isVisible()) return list;
    }
    return nullptr;
  };
  // The OK button sits beside the list in the dialog, hence the search from the list's parent. A
  // sheet must be open, since sheet() is dereferenced unchecked. It then waits for the sheet to
  // go, so the next opening can't be mistaken for this one.
  const auto close_sheet = [&] {
    QTest::mouseClick(
        sheet()->parentWidget()->findChild<QAbstractButton*>(QStringLiteral("sv-dialog-ok")),
        Qt::LeftButton);
    EXPECT_TRUE(testing::process_events_until([&] { return sheet() == nullptr; }));
  };
  // Written after the panel opened, so the sheet passes only if it takes the keys from the
  // settings when it is shown.
  source_->settings_value.shortcuts.panel = {{"copySelected", "secondary-shift-c"}};
  view_->focus_list();
  QTest::keyClick(view_->list(), Qt::Key_K, Qt::ControlModifier);
  ASSERT_TRUE(testing::process_events_until([&] { return sheet() != nullptr; }));
  // The keys in force of the source's settings.
  QStringList caps;
  // The sheet holds key caps for many actions; the parent's object name picks out the row of this
  // one. "secondary-shift-c" becomes three caps in order, with "secondary" shown as Ctrl.
  for (const ui::Kbd* kbd : sheet()->findChildren<ui::Kbd*>()) {
    if (kbd->parentWidget()->objectName() == QLatin1String("clipboard-shortcut-copySelected")) {
      caps << kbd->key();
    }
  }
  EXPECT_EQ(caps,
            (QStringList{QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("C")}));
  close_sheet();

  QTest::mouseClick(root_.findChild<QAbstractButton*>(QStringLiteral("footer-shortcuts")),
                    Qt::LeftButton);
  ASSERT_TRUE(testing::process_events_until([&] { return sheet() != nullptr; }));
  close_sheet();

  QMenu menu;
  menu.addAction(QStringLiteral("x"));
  menu.popup(QPoint(10, 10));
  ASSERT_TRUE(testing::process_events_until([] { return QApplication::activePopupWidget(); }));
  view_->panel_show_shortcuts();
  // Gives a sheet that was wrongly opened the chance to appear before its absence is checked.
  QApplication::processEvents();
  EXPECT_EQ(sheet(), nullptr);
  menu.close();
}

TEST_F(PanelGroupsTest, HidingAGroupRunsTheSourceAndReloads) {
  open();
  // Opening the panel has already listed the groups, so a reload shows only as a rise over this
  // count.
  const int listings = source_->listings;
  Q_EMIT view_->group_bar()->groupBarEvent(ev::HideGroup{hideable_group("g1")});
  ASSERT_TRUE(testing::process_events_until([&] { return source_->listings > listings; }));
  // The count rises when the listing starts, so the new groups need a wait of their own. A hidden
  // group stays in groups(), which is why g1 is still at index 0.
  ASSERT_TRUE(testing::process_events_until([&] { return view_->groups()[0].is_hidden; }));
  EXPECT_EQ(source_->hidden, (std::vector<std::string>{"g1"}));
  EXPECT_EQ(toasts(), (std::vector<QString>{tr_key("commands:messages.clipboardGroupSaved")}));
  // findChild would also return an invisible widget, so this proves the chip was removed and not
  // just concealed.
  EXPECT_EQ(view_->group_bar()->row().findChild<QWidget*>(QStringLiteral("group-custom-g1")),
            nullptr);
}

TEST_F(PanelGroupsTest, DeletingTheShownGroupResetsBothPanesWithOneToast) {
  open(true);
  ASSERT_NE(view_->second_group_bar(), nullptr);
  // Both panes show g1, so a reset that reached only the pane whose bar asked for the deletion
  // would fail below.
  view_->panel_select_group(std::string("g1"));
  view_->panel_select_second_pane_group(std::string("g1"));
  ASSERT_EQ(view_->second_query().group_id, "g1");
  Q_EMIT view_->second_group_bar()->groupBarEvent(ev::DeleteGroup{hideable_group("g1")});
  answer_confirm("sv-confirm-ok");
  // Three groups become two: the hidden g2 still counts.
  ASSERT_TRUE(testing::process_events_until([&] { return view_->groups().size() == 2; }));
  EXPECT_EQ(source_->deleted, (std::vector<std::string>{"g1"}));
  EXPECT_EQ(view_->main_query().group_id, std::nullopt);
  EXPECT_EQ(view_->second_query().group_id, std::nullopt);
  // Without a group the second pane falls back to the favourites, whereas the main pane simply has
  // no group filter.
  EXPECT_EQ(view_->second_query().range, ListRange::Favorites);
  EXPECT_EQ(view_->second_group_bar()->selected_group(), std::nullopt);
  EXPECT_EQ(toasts(), (std::vector<QString>{tr_key("commands:messages.clipboardGroupDeleted")}));
}

TEST_F(PanelGroupsTest, ACancelledDeleteRunsNothingAndAFailedOneStillReloads) {
  open();
  view_->panel_confirm_delete_group(hideable_group("g1"));
  answer_confirm("sv-confirm-cancel");
  // A cancelled dialog gives nothing to wait for, so the loop runs briefly to let a wrongly
  // started deletion show itself.
  QTest::qWait(20);
  EXPECT_TRUE(source_->deleted.empty());

  const int listings = source_->listings;
  // The fixture has no group "ghost", so the deletion fails, and the listing must still be
  // repeated.
  view_->panel_confirm_delete_group(hideable_group("ghost"));
  answer_confirm("sv-confirm-ok");
  ASSERT_TRUE(testing::process_events_until([&] { return source_->listings > listings; }));
  // One toast in all also means the cancelled deletion raised none. Only the start of the text is
  // compared, since the rest carries the failure's details.
  ASSERT_EQ(toasts().size(), 1U);
  EXPECT_TRUE(toasts()[0].startsWith(tr_key("commands:labels.deleteClipboardGroup")))
      << toasts()[0].toStdString();
}

TEST_F(PanelGroupsTest, TheSecondPaneCyclesThroughItsFavouritesAndTheVisibleGroups) {
  open(true);
  ASSERT_NE(view_->second_list(), nullptr);
  // In the split layout the main bar keeps the kinds and the groups move to the second pane's bar,
  // so cycling groups acts on the second pane.
  EXPECT_EQ(view_->group_bar()->layout_mode(), GroupBarLayoutMode::KindsOnly);
  EXPECT_EQ(view_->second_group_bar()->layout_mode(), GroupBarLayoutMode::Side);
  std::vector<std::optional<std::string>> walk;
  for (int i = 0; i < 3; ++i) {
    view_->panel_cycle_group(true);
    walk.push_back(view_->second_query().group_id);
  }
  // The second pane starts on the favourites, so three steps make a full round: g1, g3, then no
  // group, which here means the favourites again. The hidden g2 is passed over.
  EXPECT_EQ(walk, (std::vector<std::optional<std::string>>{"g1", "g3", std::nullopt}));
  EXPECT_EQ(view_->second_query().range, ListRange::Favorites);
  EXPECT_EQ(view_->main_query().group_id, std::nullopt);
}

// The bar in both themes, both languages and both layouts: every chip and
// the trailing button are drawn inside it (SV_UI_SNAPSHOT_DIR keeps the
// pictures).
TEST_F(PanelGroupsTest, TheBarsLookInBothThemesLanguagesAndLayouts) {
  bridge::install_ui_integration();
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  // Two layouts, two themes and two languages give eight rounds in one test, all on the same
  // window, so each round has to clear away its panel and theme.
  for (const bool split : {false, true}) {
    for (const bool dark : {false, true}) {
      for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
        const bool en = language == core::InterfaceLanguage::EnUS;
        SCOPED_TRACE(::testing::Message() << (split ? "split " : "single ")
                                          << (dark ? "dark " : "light ") << (en ? "en" : "zh"));
        // Theme and strings go in before the panel is built, so its widgets are created with them.
        ui::install_theme(dark);
        bridge::component_strings_refresh(language);
        open(split, 12);
        // Replaces the size open() gave the window; the split layout gets more width for its two
        // panes.
        root_.resize(split ? 760 : 400, 300);
        view_->panel_select_group(std::string("g3"));
        if (split) view_->panel_select_second_pane_group(std::string("g1"));
        // Lets pending layout work finish, so that the picture and the positions measured below
        // agree.
        QCoreApplication::processEvents();
        const QImage image = root_.grab().toImage();
        for (GroupBar* bar : {view_->group_bar(), view_->second_group_bar()}) {
          // The single layout has no second bar.
          if (bar == nullptr) continue;
          // Bar and chips are both mapped to the window's coordinates, so their rectangles can be
          // compared directly.
          const QRect box(bar->mapTo(&root_, QPoint(0, 0)), bar->size());
          for (auto* child : bar->findChildren<QWidget*>()) {
            // Only the row's own children are measured, not the parts inside a chip, and those
            // that are hidden, such as groups moved to the overflow, are skipped.
            if (!child->isVisibleTo(&root_) || child->parentWidget() != &bar->row()) continue;
            const QRect at(child->mapTo(&root_, QPoint(0, 0)), child->size());
            EXPECT_TRUE(box.contains(at)) << child->objectName().toStdString();
          }
          if (QWidget* trailing = bar->row().trailing()) {
            EXPECT_TRUE(trailing->isVisibleTo(&root_));
          }
        }
        // The dark split round in English gives "split-dark-en", so its bar is saved as
        // "group-bar-split-dark-en.png".
        const QString suffix =
            QStringLiteral("%1-%2-%3")
                .arg(split ? "split" : "single", dark ? "dark" : "light", en ? "en" : "zh");
        const auto save = [&](const QImage& picture, const char* name) {
          // Without the directory no file is written, while every check still runs.
          if (dir.isEmpty()) return;
          QDir().mkpath(QString::fromLocal8Bit(dir));
          picture.save(QDir(QString::fromLocal8Bit(dir))
                           .filePath(QStringLiteral("%1-%2.png").arg(name, suffix)));
        };
        save(image, "group-bar");
        // The tab's menu and the "more" dropdown.
        if (!split) {
          QWidget& row = view_->group_bar()->row();
          auto* tab = row.findChild<QWidget*>(QStringLiteral("group-custom-g1"));
          ASSERT_NE(tab, nullptr);
          // Emitted directly in place of a right click. The menu is looked up on the next line, so
          // the handler must create it as the tab's child and return without blocking.
          Q_EMIT tab->customContextMenuRequested(QPoint(4, 4));
          auto* menu = tab->findChild<QMenu*>(QStringLiteral("context-menu-group-custom-g1"));
          ASSERT_NE(menu, nullptr);
          EXPECT_EQ(menu->actions().size(), 4);
          EXPECT_TRUE(menu->isVisible());
          EXPECT_GT(menu->width(), 0);
          save(menu->grab().toImage(), "group-tab-menu");
          menu->close();
          auto* more = row.findChild<QAbstractButton*>(QStringLiteral("group-more-button"));
          ASSERT_NE(more, nullptr);
          more->click();
          auto* dropdown =
              more->findChild<QMenu*>(QStringLiteral("dropdown-menu:group-more-button"));
          ASSERT_NE(dropdown, nullptr);
          const auto overflow = static_cast<int>(view_->group_bar()->row().overflow_ids().size());
          // One action for each overflowing group plus three fixed ones, so 5 groups in the
          // overflow would make 8. QMenu counts separators as actions too.
          EXPECT_EQ(dropdown->actions().size(), overflow + 3);
          save(dropdown->grab().toImage(), "group-more-menu");
          dropdown->close();
          // The delete confirmation breaks its lines between words only.
          view_->panel_confirm_delete_group(
              {SharedText("g9"), SharedText("Family & Friends"), SharedText(), false});
          QCoreApplication::processEvents();
          const auto* confirm = root_.findChild<ui::ConfirmBody*>();
          ASSERT_NE(confirm, nullptr);
          // A break inside the last word would leave "Friend" at the end of a line and the "s" on
          // the next.
          EXPECT_FALSE(confirm->shown_message().contains(QStringLiteral("Friend\n")));
          save(root_.grab().toImage(), "group-delete-confirm");
          // Closed without an answer, so no deletion runs, and before the panel that opened it is
          // deleted.
          ui::close_top_dialog(&root_);
        }
        // The next round's open() builds a new panel in the same window, so the old one goes
        // first.
        delete view_;
        view_ = nullptr;
        ui::uninstall_theme_for_tests();
      }
    }
  }
  // Strings and integration are shared by the whole process, so they are put back for the tests
  // that run after this one.
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  ui::install_integration(nullptr);
}

}  // namespace
}  // namespace sv::app::clipboard
