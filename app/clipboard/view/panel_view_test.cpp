// The panel view: the queries the panes open with (selectGroupOnOpen,
// selectRangeOnOpen, selectCategoryOnOpen, clearOnHide), and, on a fixture
// source under the offscreen platform, the search field's keys: Enter pastes
// the selected row while Ctrl+C stays with the field, a press asks for the
// keyboard, and a hide clears the search.

#include "app/clipboard/view/panel_view.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>

#include "app/clipboard/view/editing.h"
#include "app/clipboard/source/fixture_source.h"
#include "app/clipboard/keys/panel_actions.h"
#include "app/clipboard/view/panel_pin.h"
#include "app/i18n/i18n.h"
#include "testing/widget_test.h"
#include "ui/keymap.h"
#include "ui/modal_layer.h"
#include "ui/text_input.h"

namespace sv::app::clipboard {
namespace {

using core::settings::CategoryOnOpen;
using core::settings::RangeOnOpen;

// The same text fills the first two fields, so a lookup finds "g1" by either; the third field
// stays empty and the flag false.
Group plain_group(const char* id) { return {SharedText(id), SharedText(id), SharedText(), false}; }

TEST(GroupOnOpen, TakenAsGivenUntilTheGroupsAreLoaded) {
  const std::vector<Group> groups{plain_group("g1")};
  // Before the first listing the groups are not consulted, so "g9" comes back although the list is
  // empty. Otherwise a saved group would be lost when the panel opens ahead of its groups.
  EXPECT_EQ(group_on_open("group:g9", false, {}), "g9");
  EXPECT_EQ(group_on_open("group:g1", true, groups), "g1");
  EXPECT_EQ(group_on_open("group:g9", true, groups), std::nullopt);  // deleted since
  EXPECT_EQ(group_on_open("all", false, {}), std::nullopt);
  // The prefix without an id counts as no group; a pane must not end up filtering by an empty id.
  EXPECT_EQ(group_on_open("group:", false, {}), std::nullopt);
}

TEST(QueryOnOpen, MainAndSecondPaneFollowTheWindowSettings) {
  // Each field set here differs from what the "defaults" case expects, so a result shows whether a
  // field was kept or replaced.
  ListFilter current;
  current.keyword = "old";
  current.group_id = "g1";
  current.range = ListRange::Favorites;
  current.category = ClipboardKind::Image;

  // The first six fields after the name are the inputs, the rest the expected main query.
  // `resolved` stands for the answer of group_on_open and is passed in directly, so a wrong answer
  // there cannot disturb these cases.
  struct Case {
    const char* name;
    std::string select_group;
    RangeOnOpen range;
    CategoryOnOpen category;
    bool clear_on_hide;
    bool split;
    std::optional<std::string> resolved;
    // Expected main pane.
    std::optional<std::string> group;
    ListRange main_range;
    std::optional<ClipboardKind> kind;
    std::string keyword;
  };
  // The split case shows the order of the rules: "g2" is known and the range setting is Favorite,
  // yet the main pane opens with no group and ListRange::All. Preserve still keeps the Image
  // category, and clear_on_hide still empties the keyword.
  const Case cases[] = {
      {"defaults", "all", RangeOnOpen::All, CategoryOnOpen::All, true, false, std::nullopt,
       std::nullopt, ListRange::All, std::nullopt, ""},
      {"preserve everything", "preserve", RangeOnOpen::Preserve, CategoryOnOpen::Preserve, false,
       false, std::nullopt, "g1", ListRange::Favorites, ClipboardKind::Image, "old"},
      {"a known group", "group:g2", RangeOnOpen::All, CategoryOnOpen::Text, true, false, "g2", "g2",
       ListRange::All, ClipboardKind::Text, ""},
      {"a deleted group: all groups", "group:g9", RangeOnOpen::Favorite, CategoryOnOpen::Files,
       true, false, std::nullopt, std::nullopt, ListRange::Favorites, ClipboardKind::Files, ""},
      {"split: the main pane shows everything", "group:g2", RangeOnOpen::Favorite,
       CategoryOnOpen::Preserve, true, true, "g2", std::nullopt, ListRange::All,
       ClipboardKind::Image, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh settings for each case, so nothing set by an earlier row carries over.
    core::settings::Settings settings = core::settings::settings_default();
    settings.clipboard.window.select_group_on_open = c.select_group;
    settings.clipboard.window.select_range_on_open = c.range;
    settings.clipboard.window.select_category_on_open = c.category;
    settings.clipboard.search.clear_on_hide = c.clear_on_hide;
    // The query is taken by value, so `current` still holds "old", "g1", Favorites and Image for
    // the next case.
    const ListFilter main = main_query_on_open(current, settings, c.split, c.resolved);
    EXPECT_EQ(main.group_id, c.group);
    EXPECT_EQ(main.range, c.main_range);
    EXPECT_EQ(main.category, c.kind);
    EXPECT_EQ(main.keyword, c.keyword);
  }
}

TEST(QueryOnOpen, SecondPaneShowsTheGroupOrItsFavourites) {
  core::settings::Settings settings = core::settings::settings_default();
  ListFilter current;
  current.group_id = "g1";
  settings.clipboard.window.select_group_on_open = "group:g9";
  // The setting names a group but none was resolved: the old "g1" is dropped as well, and the pane
  // falls back to the favourites of all groups.
  ListFilter second = second_query_on_open(current, settings, std::nullopt);
  EXPECT_EQ(second.group_id, std::nullopt);
  EXPECT_EQ(second.range, ListRange::Favorites);
  // The previous result holds Favorites, but the call starts from `current` again. With "g9"
  // resolved, the group itself narrows the pane and the range goes to All.
  second = second_query_on_open(current, settings, "g9");
  EXPECT_EQ(second.group_id, "g9");
  EXPECT_EQ(second.range, ListRange::All);
  settings.clipboard.window.select_group_on_open = "all";
  // A setting that names no group leaves the pane's own choice alone, so "g1" survives.
  EXPECT_EQ(second_query_on_open(current, settings, std::nullopt).group_id, "g1");
}

// Records the pastes the panel asks for.
class RecordingHost final : public ClipboardHost {
 public:
  // Stores the id as an owned string beside the plain flag, in call order, and reports success
  // without touching a real clipboard or another window.
  HostTask paste_item(const SharedText& id, bool plain,
                      std::optional<SelectionContext>) const override {
    pastes.emplace_back(std::string(id.view()), plain);
    return HostTask::succeeded();
  }
  HostTask paste_image_file(const SharedText&) const override { return HostTask::succeeded(); }
  HostTask paste_action_text(const SharedText&, core::ops::ActionTextSource) const override {
    return HostTask::succeeded();
  }
  // Only the number of copies is kept, since the test that reads it needs to know just that none
  // reached the host.
  HostTask copy_item(const SharedText&, bool, std::optional<SelectionContext>) const override {
    ++copies;
    return HostTask::succeeded();
  }
  HostTask copy_action_text(const SharedText&, core::ops::ActionTextSource) const override {
    return HostTask::succeeded();
  }
  HostTask drag_out(const SharedText&, std::optional<SelectionContext>, QObject*) const override {
    return HostTask::succeeded();
  }
  // The host interface is const throughout, so the records have to be mutable to be written from
  // the overrides.
  mutable std::vector<std::pair<std::string, bool>> pastes;
  mutable int copies = 0;
};

// Only the id and the summary are set. The summary is the text the searches below match against;
// the other fields keep their defaults.
ListItemPtr text_item(const char* id, const char* text) {
  auto item = std::make_shared<ListItem>();
  item->id = SharedText(id);
  item->summary = SharedText(text);
  return item;
}

class PanelViewTest : public ::testing::Test {
 protected:
  // The order matters: actions are registered before keys are bound to them, the root is watched
  // by the keymap and shown before Shown is emitted, and the request log goes in last, so it holds
  // only what a test itself causes.
  PanelViewTest() {
    // The editing state and the keymap are shared by the whole process, so state left by an
    // earlier test is reset before the panel is built.
    editing::editing_reset_for_tests();
    ui::Keymap& keymap = ui::Keymap::instance();
    register_panel_actions(keymap);
    panel_key_bindings({}, keymap);
    FixtureContent content;
    content.records = {text_item("first", "newest text"), text_item("second", "older text")};
    source_ = std::make_shared<FixtureSource>(std::move(content), std::filesystem::path());
    host_ = std::make_shared<RecordingHost>();
    view_ = new ClipboardPanel(source_, host_, &events_);
    root_.set_content(view_);
    // The drag and cursor tests use fixed points that depend on this size. With a band of 6
    // pixels, the right border covers x from 354 to 359 and the bottom one y from 594 to 599.
    root_.resize(360, 600);
    keymap.watch(&root_);
    root_.show();
    events_.emit_event(panel::PanelEvent::Shown);
    // The rows arrive through the event loop, so every test starts only after both are listed.
    // ASSERT macros cannot be used in a constructor; a failure here is recorded and the test body
    // still runs.
    EXPECT_TRUE(testing::process_events_until([&] { return view_->list()->row_count() == 2; }));
    editing::install_request_log(&requests_);
  }
  // The body runs before the members are destroyed, so the editing module is reset while
  // requests_, whose address it was given, still exists.
  ~PanelViewTest() override { editing::editing_reset_for_tests(); }

  std::shared_ptr<FixtureSource> source_;
  std::shared_ptr<RecordingHost> host_;
  panel::PanelEvents events_;
  PanelRoot root_;
  ClipboardPanel* view_ = nullptr;
  editing::RequestLog requests_;
};

TEST_F(PanelViewTest, TheFooterChipsAndTheirKeysAskThroughTheListIntents) {
  std::vector<PanelIntent> intents;
  QObject::connect(view_, &ClipboardPanel::listIntent,
                   [&](const PanelIntent& intent) { intents.push_back(intent); });
  int preferences = 0;
  QObject::connect(view_, &ClipboardPanel::preferencesRequested, [&] { ++preferences; });
  auto* chip = view_->findChild<QAbstractButton*>(QStringLiteral("footer-preferences"));
  ASSERT_NE(chip, nullptr);
  chip->click();
  // One click has two effects, the panel's own signal and the intent handed on. Both are checked,
  // as the panel has to act on an intent without swallowing it.
  EXPECT_EQ(preferences, 1);
  ASSERT_EQ(intents.size(), 1U);
  EXPECT_EQ(intents[0].kind, PanelIntent::Kind::OpenPreferences);

  // Cleared so that index 0 below is the intent of the key, not that of the chip.
  intents.clear();
  view_->list()->setFocus();
  QTest::keyClick(view_->list(), Qt::Key_K, Qt::ControlModifier);
  ASSERT_EQ(intents.size(), 1U);
  EXPECT_EQ(intents[0].kind, PanelIntent::Kind::ShowShortcuts);
  // Still 1 from the chip: the shortcuts key must not ask for the preferences too.
  EXPECT_EQ(preferences, 1);
  // The key left a dialog open over the root; it is closed before the fixture is torn down.
  ui::close_top_dialog(&root_);
}

// A key as the desktop hands it to the panel, whose window never becomes
// active: to the window's focus widget, else to the window.
void hook_key(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // Qt remembers a window's focus widget even while the window is inactive, whereas
  // QApplication::focusWidget() would give null here. It is looked up for each key, because an
  // opened or closed dialog changes it.
  QWidget* target = window.focusWidget() ? window.focusWidget() : &window;
  // Qt offers a key as ShortcutOverride before the KeyPress, and code may act on either, so both
  // are sent in that order. sendEvent returns after delivery, so events on the stack are enough.
  QKeyEvent override_event(QEvent::ShortcutOverride, key, modifiers);
  QApplication::sendEvent(target, &override_event);
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(target, &press);
}

// Each chip of the footer and of the selection bar does what its key does;
// the delete confirmation, once cancelled, leaves the keys with the list.
TEST_F(PanelViewTest, TheSelectionChipsActAndTheKeysComeBackAfterTheConfirmation) {
  // Changing a window flag on a visible widget hides it in Qt, so the window is hidden first and
  // shown again explicitly for the flag to take effect.
  root_.hide();
  root_.setWindowFlag(Qt::WindowDoesNotAcceptFocus);
  root_.show();
  view_->focus_list();
  // A reference to the list's live selection, not a copy: the checks below see each change the
  // chips and keys make.
  ListSelection& selection = view_->list()->selection();
  // A chip may become enabled only after pending events, so the click waits for that. An ASSERT
  // inside a lambda leaves only the lambda; the test goes on after a failed click.
  const auto click = [&](const char* id) {
    auto* chip = view_->findChild<QAbstractButton*>(QString::fromLatin1(id));
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(testing::process_events_until([&] { return chip->isEnabled(); })) << id;
    chip->click();
  };

  // Selecting starts with everything checked. The full set comes in through the event loop, hence
  // the wait, after which both fixture rows are counted.
  click("footer-select");
  EXPECT_TRUE(testing::process_events_until([&] { return selection.all_checked; }));
  EXPECT_TRUE(selection.active);
  EXPECT_EQ(selection.checked.size(), 2u);
  // Unchecking the last item does not end the selection: the mode stays active with nothing
  // checked.
  click("selection-toggle-all");
  EXPECT_TRUE(selection.active);
  EXPECT_TRUE(selection.checked.empty());

  // Exactly one item is checked, and it is the second row, so the paste proves that the checked
  // item is taken and not simply the first row.
  view_->list()->list_toggle_check("second");
  click("selection-paste");
  EXPECT_TRUE(testing::process_events_until([&] { return !host_->pastes.empty(); }));
  EXPECT_EQ(host_->pastes, (std::vector<std::pair<std::string, bool>>{{"second", false}}));

  // Each round opens the confirmation, cancels it and then sends one key that the list must
  // receive. Escape ends the selection; Down moves the focus by one row, which needs the focus on
  // the first of the two rows.
  for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Down}) {
    SCOPED_TRACE(key);
    click("selection-delete");
    ASSERT_TRUE(ui::dialog_is_open(&root_));
    hook_key(root_, Qt::Key_Escape);
    // Runs pending deleteLater calls at once, so a closed dialog cannot linger and catch the next
    // key.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(ui::dialog_is_open(&root_));
    // Cancelling deletes nothing and keeps the check on "second".
    EXPECT_EQ(selection.checked.size(), 1u);
    // The list has the keys again.
    const std::uint64_t before = list_focused_row(view_->list()->focus(), view_->list()->model());
    hook_key(root_, key);
    if (key == Qt::Key_Escape) {
      EXPECT_FALSE(selection.active);
      // Escape ended the selection, so it is rebuilt by hand: the next round's delete chip needs a
      // checked item, and the count of 1 is checked again.
      selection.active = true;
      view_->list()->list_toggle_check("second");
    } else {
      EXPECT_EQ(list_focused_row(view_->list()->focus(), view_->list()->model()), before + 1);
    }
  }
  // Select-all by key reaches the list as well, after both confirmations have come and gone.
  hook_key(root_, Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(testing::process_events_until([&] { return selection.all_checked; }));

  // Unlike toggling everything off, leaving the selection clears the checks and the mode together.
  click("selection-exit");
  EXPECT_FALSE(selection.active);
  EXPECT_TRUE(selection.checked.empty());
}

TEST_F(PanelViewTest, EnterInTheSearchFieldPastesWhileCtrlCStaysWithTheField) {
  ui::TextInput* search = view_->search();
  search->setFocus();
  // Both summaries contain "text", so the search keeps two rows and "first" stays on top for the
  // Enter below.
  QTest::keyClicks(search, "text");
  EXPECT_TRUE(testing::process_events_until([&] { return view_->list()->row_count() == 2; }));
  // Ctrl+C needs a selection in the field to copy. The same key is a copy command in the list, so
  // the host's counter must stay at 0.
  search->selectAll();
  QTest::keyClick(search, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("text"));
  EXPECT_EQ(host_->copies, 0);
  QTest::keyClick(search, Qt::Key_Return);
  ASSERT_EQ(host_->pastes.size(), 1u);
  EXPECT_EQ(host_->pastes[0], (std::pair<std::string, bool>{"first", false}));
}

// The panel's keys in the list reach the host through the list operations:
// the focused row, the row moved to, and the row of a quick-paste digit.
TEST_F(PanelViewTest, ThePasteKeysOfTheListPasteTheirRow) {
  struct Case {
    const char* name;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
    std::pair<std::string, bool> pasted;
  };
  const std::vector<Case> cases = {
      {"Enter", {{Qt::Key_Return, Qt::NoModifier}}, {"first", false}},
      {"Down, Enter",
       {{Qt::Key_Down, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier}},
       {"second", false}},
      {"Ctrl+2", {{Qt::Key_2, Qt::ControlModifier}}, {"second", false}},
      {"Ctrl+1 after Down",
       {{Qt::Key_Down, Qt::NoModifier}, {Qt::Key_1, Qt::ControlModifier}},
       {"first", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no pastes and the focus on "first"; without that, a Down in one case
    // would shift the starting row of the next.
    host_->pastes.clear();
    view_->list()->list_focus_item("first");
    view_->focus_list();
    for (const auto& [key, modifiers] : c.keys) QTest::keyClick(view_->list(), key, modifiers);
    EXPECT_TRUE(testing::process_events_until([&] { return !host_->pastes.empty(); }));
    // The wait ends at the first paste; this then catches a key that was handled twice.
    ASSERT_EQ(host_->pastes.size(), 1u);
    EXPECT_EQ(host_->pastes[0], c.pasted);
  }
}

TEST_F(PanelViewTest, APressOnTheSearchFieldAsksForTheKeyboard) {
  QTest::mouseClick(view_->search(), Qt::LeftButton);
  // One press makes one request, even though it also gives the field the focus.
  ASSERT_EQ(requests_.requests().size(), 1u);
  EXPECT_EQ(panel::debug_form(requests_.requests()[0]), "BeginEditing(Mouse)");
  EXPECT_EQ(editing::editing_current_state(), editing::EditingTarget::Search);
  // Ending the editing returns the keys to the list.
  events_.emit_event(panel::PanelEvent::EditingEnded);
  // No events are processed after the emit, so the state has to drop within the panel's own
  // handling of EditingEnded.
  EXPECT_EQ(editing::editing_current_state(), editing::EditingTarget::None);
}

TEST_F(PanelViewTest, AHideClearsTheSearch) {
  // Only "older text" matches, which leaves one row. That makes it visible later whether the
  // list's query was cleared along with the field's text.
  view_->header()->header_set_search_text(QStringLiteral("older"));
  EXPECT_TRUE(testing::process_events_until([&] { return view_->list()->row_count() == 1; }));
  events_.emit_event(panel::PanelEvent::Hidden);
  EXPECT_TRUE(view_->search()->text().isEmpty());
  events_.emit_event(panel::PanelEvent::Shown);
  // An empty field alone would not prove it: the list has to go back from one row to two.
  EXPECT_TRUE(testing::process_events_until([&] { return view_->list()->row_count() == 2; }));
}

// The pin button and the pin action flip the pin; each change tells the
// panel window whether an outside click may hide it.
TEST_F(PanelViewTest, ThePinTogglesTheOutsideClickHideAndTheButton) {
  // The pin is shared by the process, so it is reset here and again at the end to keep it out of
  // other tests.
  pin_reset_for_tests();
  auto* pin = view_->header()->findChild<QAbstractButton*>(QStringLiteral("clipboard-header-pin"));
  ASSERT_NE(pin, nullptr);
  QTest::mouseClick(pin, Qt::LeftButton);
  EXPECT_TRUE(pin_is_pinned());
  // The name tells what the next press does, so a pinned panel's button is called "unpin".
  EXPECT_EQ(pin->accessibleName(),
            QString::fromStdString(i18n::i18n_text("clipboard:header.unpin")));
  view_->panel_toggle_pin();
  EXPECT_FALSE(pin_is_pinned());
  EXPECT_EQ(pin->accessibleName(), QString::fromStdString(i18n::i18n_text("clipboard:header.pin")));
  // The logged value is the opposite of the pin: pinning gives false, unpinning gives true.
  // Exactly two entries also show that neither change was reported twice.
  EXPECT_EQ(requests_.hide_on_outside_click(), (std::vector<bool>{false, true}));
  pin_reset_for_tests();
}

// Escape leaves the group, then the kind, and only then asks the window to
// hide; from the search field as from the list.
TEST_F(PanelViewTest, EscapeLeavesTheGroupThenTheKindThenHides) {
  // Cuts the request to the five characters "Hide(", so the arguments after the bracket do not
  // matter. The empty log is handled first, because back() on it is undefined.
  const auto last_request = [&] {
    return requests_.requests().empty() ? std::string("none")
                                        : panel::debug_form(requests_.requests().back())
                                              .substr(0, std::string_view("Hide(").size());
  };
  view_->panel_select_group("g1");
  // One step forward from no category lands on Text, which gives Escape a second layer to leave.
  view_->panel_cycle_category(true);
  ASSERT_EQ(view_->main_query().group_id, "g1");
  ASSERT_EQ(view_->main_query().category, ClipboardKind::Text);
  view_->focus_list();
  QTest::keyClick(view_->list(), Qt::Key_Escape);
  // The first Escape removes the group alone. The kind is checked in the panel's query and in the
  // list's own, as the two are separate copies that must agree.
  EXPECT_EQ(view_->main_query().group_id, std::nullopt);
  EXPECT_EQ(view_->main_query().category, ClipboardKind::Text);
  EXPECT_EQ(view_->list()->query().category, ClipboardKind::Text);
  QTest::keyClick(view_->list(), Qt::Key_Escape);
  EXPECT_EQ(view_->main_query().category, std::nullopt);
  // Two presses have been used up by the group and the kind, and neither may have reached the
  // window yet.
  EXPECT_TRUE(requests_.requests().empty());
  QTest::keyClick(view_->list(), Qt::Key_Escape);
  EXPECT_EQ(last_request(), "Hide(");

  const std::size_t before = requests_.requests().size();
  view_->search()->setFocus();
  // With group and kind gone, text in the field is no layer of its own: a single Escape asks to
  // hide instead of first clearing "older".
  view_->header()->header_set_search_text(QStringLiteral("older"));
  QTest::keyClick(view_->search(), Qt::Key_Escape);
  EXPECT_EQ(requests_.requests().size(), before + 1);
  EXPECT_EQ(last_request(), "Hide(");
}

// The key hints show while Ctrl alone is held, in the list as in the
// search field, and go with its release, another modifier or a hide.
TEST_F(PanelViewTest, CtrlAloneShowsTheKeyHints) {
  // The modifiers are passed by hand as the state once the key has changed: Ctrl's press carries
  // Ctrl, its release carries none, and releasing Shift leaves Ctrl.
  const auto send = [](QWidget* to, QEvent::Type type, Qt::Key key,
                       Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(type, key, modifiers);
    QApplication::sendEvent(to, &event);
  };
  // Reads the mode from the panel, the header, the group bar and the list together, so one part
  // that lags behind the others fails the comparison.
  const auto hints = [&] {
    return std::vector<int>{view_->view_mode(), view_->header()->view_mode(),
                            view_->group_bar()->view_mode(), view_->list()->quick_paste_hints()};
  };
  const std::vector<int> on{1, 1, 1, 1};
  const std::vector<int> off{0, 0, 0, 0};
  for (QWidget* focus :
       {static_cast<QWidget*>(view_->list()), static_cast<QWidget*>(view_->search())}) {
    send(focus, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(hints(), on);
    send(focus, QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(hints(), off);
    // Ctrl is still down, so letting go of Shift brings the hints back without a new press of
    // Ctrl.
    send(focus, QEvent::KeyRelease, Qt::Key_Shift, Qt::ControlModifier);
    EXPECT_EQ(hints(), on);
    send(focus, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(hints(), off);
  }
  // Ctrl goes down and no release follows, as its release may go to another window after a hide.
  // The hide itself has to switch the hints off.
  send(view_->list(), QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
  events_.emit_event(panel::PanelEvent::Hidden);
  EXPECT_EQ(hints(), off);
}

// A filter chosen in the popup narrows both the header's chips and the
// list; its chip's removal widens the list again.
TEST_F(PanelViewTest, FiltersReachTheList) {
  SearchFilters filters;
  // Neither fixture item is a link, so the list has to become empty; the chip at index 0 is then
  // the one this choice added.
  view_->header()->header_choose_filter(
      {.kind = FilterChoice::Kind::Kind, .filter_kind = FilterKind::Link});
  EXPECT_TRUE(testing::process_events_until([&] { return view_->list()->row_count() == 0; }));
  view_->header()->header_remove_chip({FilterChip::Kind::Kind, 0});
  EXPECT_TRUE(testing::process_events_until([&] { return view_->list()->row_count() == 2; }));
}

// The root's own drag: which press starts it, with which hit, and the
// pointer's screen positions it hands over.
TEST_F(PanelViewTest, TheRootDragsFromItsCaptionAndBordersButNotFromTheSearchField) {
  // Only "begin" carries a hit, and "end" has no position; the unused fields stay empty.
  struct Call {
    std::string step;
    std::optional<os::PanelHit> hit;
    QPoint at;
  };
  std::vector<Call> calls;
  // Replaces the drag handler with one that records, so the presses below do not move or resize a
  // real window.
  root_.set_drag_handler({
      .begin =
          [&](os::PanelHit hit, QPoint at) {
            calls.push_back({"begin", hit, at});
          },
      .move =
          [&](QPoint at) {
            calls.push_back({"move", std::nullopt, at});
          },
      .end =
          [&] {
            calls.push_back({"end", std::nullopt, {}});
          },
  });
  // The rectangles that follow are read from the laid-out window, so it has to be on screen first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root_));
  const QRect field(view_->search()->mapTo(&root_, QPoint(0, 0)), view_->search()->size());
  // Returns a value, so it cannot use ASSERT. A missing widget is recorded as a failure and gives
  // an empty rectangle instead of a null dereference.
  auto rect_of = [&](const char* name) {
    const auto* widget = view_->findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget ? QRect(widget->mapTo(&root_, QPoint(0, 0)), widget->size()) : QRect();
  };
  const QRect footer_text = rect_of("clipboard-list-bar-text");
  const QRect footer_chip = rect_of("footer-select");
  struct Case {
    const char* where;
    QPoint at;
    std::optional<os::PanelHit> hit;
  };
  // The corner case lies in two bands at once: x = 3 is below 6 and y = 597 is at least 594, so it
  // must give BottomLeft and not Left or Bottom. The points on the field and the chip come from
  // their real rectangles, so a layout change does not break them.
  const Case cases[] = {
      {"below the search field", {field.center().x(), field.bottom() + 3}, os::PanelHit::Caption},
      {"on the search field", field.center(), std::nullopt},
      {"on the list below its rows", {180, 500}, std::nullopt},
      {"on the footer's text", footer_text.center(), os::PanelHit::Caption},
      {"on a footer chip", footer_chip.center(), std::nullopt},
      {"on the left border", {2, 300}, os::PanelHit::Left},
      {"on the right border", {357, 300}, os::PanelHit::Right},
      {"on the bottom-left corner", {3, 597}, os::PanelHit::BottomLeft},
  };
  for (const Case& c : cases) {
    calls.clear();
    // The events go to the native window, not to a widget, so Qt picks the child under the point
    // just as for a real pointer.
    QTest::mousePress(root_.windowHandle(), Qt::LeftButton, {}, c.at);
    QTest::mouseMove(root_.windowHandle(), c.at + QPoint(40, 10));
    QTest::mouseRelease(root_.windowHandle(), Qt::LeftButton, {}, c.at + QPoint(40, 10));
    // Where a child takes the press, the move and the release must not be reported either, as no
    // drag has begun.
    if (!c.hit) {
      EXPECT_TRUE(calls.empty()) << c.where;
      continue;
    }
    // More than one move may be reported, so the checks use the first, the next to last and the
    // last call instead of fixed indexes.
    ASSERT_GE(calls.size(), 3U) << c.where;
    EXPECT_EQ(calls.front().step, "begin") << c.where;
    EXPECT_EQ(calls.front().hit, c.hit) << c.where;
    // The handler gets physical pixels while mapToGlobal gives logical ones; the two are equal
    // only at a scale factor of 1.
    EXPECT_EQ(calls.front().at, root_.mapToGlobal(c.at)) << c.where;
    EXPECT_EQ(calls[calls.size() - 2].at, root_.mapToGlobal(c.at + QPoint(40, 10))) << c.where;
    EXPECT_EQ(calls.back().step, "end") << c.where;
  }
  // A press of another button never drags.
  calls.clear();
  // The point is on the left border, where a left press would have begun a resize.
  QTest::mousePress(root_.windowHandle(), Qt::RightButton, {}, {2, 300});
  QTest::mouseRelease(root_.windowHandle(), Qt::RightButton, {}, {2, 300});
  EXPECT_TRUE(calls.empty());
}

TEST_F(PanelViewTest, TheBordersShowTheResizeCursors) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root_));
  // Opposite corners share a shape: top-left and bottom-right use SizeFDiagCursor, the other two
  // SizeBDiagCursor.
  const std::pair<QPoint, Qt::CursorShape> cases[] = {
      {{2, 300}, Qt::SizeHorCursor},   {{357, 300}, Qt::SizeHorCursor},
      {{180, 1}, Qt::SizeVerCursor},   {{180, 598}, Qt::SizeVerCursor},
      {{1, 1}, Qt::SizeFDiagCursor},   {{358, 598}, Qt::SizeFDiagCursor},
      {{358, 2}, Qt::SizeBDiagCursor}, {{2, 598}, Qt::SizeBDiagCursor},
  };
  // Away from the first case first: a move to where the pointer already is
  // (an earlier test may have left it there) sends no event.
  QTest::mouseMove(root_.windowHandle(), {180, 300});
  for (const auto& [at, shape] : cases) {
    // Four edge widgets serve eight directions, so an edge's cursor depends on where along it the
    // pointer is. The move has to come before the shape is read.
    QTest::mouseMove(root_.windowHandle(), at);
    // childAt gives the topmost widget at the point, so this also relies on the edges lying above
    // the content.
    QWidget* edge = root_.childAt(at);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->cursor().shape(), shape) << at.x() << "," << at.y();
  }
}

}  // namespace
}  // namespace sv::app::clipboard
