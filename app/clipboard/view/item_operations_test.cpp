/*
 * Exercises the item operations of the clipboard list against a fake source that keeps each
 * request pending until the test answers it. A test loads rows into a bench, calls an operation,
 * checks what was asked, then answers with a value or a failure and looks at the rows, toasts,
 * intents and log. Because the answer is a separate step, the tests can also pin down what must
 * not change before it comes. The desktop, the content editor and the image viewer are reached
 * through the bench as well, which records what they are handed. The first tests check the
 * deletion rules and the note cut as plain functions, without a bench.
 */
#include "app/clipboard/view/item_operations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "app/clipboard/view/editing.h"
#include "app/clipboard/view/item_ops_test_support.h"
#ifdef _WIN32
#include "os/win/open_link.h"
#else
#include "os/x11/host_services.h"
#endif
#include "testing/captured_log.h"
#include "testing/widget_test.h"
#include "ui/modal_layer.h"
#include "ui/text_area.h"

namespace sv::app::clipboard {
namespace {

// The desktop's link opener.
#ifdef _WIN32
namespace desktop_links = os::win;
#else
namespace desktop_links = os::x11;
#endif

using ops_testing::click;
using ops_testing::item;
using ops_testing::OpsBench;
using ops_testing::OpsSource;
using ::testing::ElementsAre;

// The recorded intents are compared as integers, so the expected kind is cast once here.
constexpr int kChanged = static_cast<int>(PanelIntent::Kind::Changed);

// Expected toasts go through the same lookup as the real ones, so the tests do not depend on the
// wording of a language.
std::string translated(std::string_view key) { return i18n::i18n_text(key); }

// Applies a change to the content section of otherwise default settings. The callable has to take
// its argument by reference, or the change is lost in a copy.
core::settings::Settings with_content(auto change) {
  core::settings::Settings settings;
  change(settings.clipboard.content);
  return settings;
}

// Each row gives the rules, then the favourites view, favourite and pinned flags, then the two
// expected results. The results are independent: a pinned item under the default rules is not
// deletable and yet asks, so whether it may be deleted has to be settled before any dialog is
// shown.
TEST(DeletionRule, ByFlagsSettingsAndView) {
  struct Case {
    DeleteRules rules;
    bool favorites_view, favorite, pinned;
    bool deletable, asks;
  };
  const DeleteRules defaults;
  const DeleteRules favorites{.favorite_items = true};
  // Differs from the rules above in one flag. A favourite seen outside the favourites view is kept
  // under those and deletable under these.
  const DeleteRules favorites_anywhere{.favorite_items = true,
                                       .favorite_only_in_favorite_group = false};
  const DeleteRules pinned{.pinned_items = true};
  // The three confirm flags disagree on purpose, so each result shows which one was used. A pinned
  // favourite asks (pinned_confirm is true), an unpinned favourite does not (favorite_confirm is
  // false), and a plain item does not (confirm is false).
  const DeleteRules pinned_quiet{.confirm = false,
                                 .favorite_items = true,
                                 .favorite_confirm = false,
                                 .pinned_items = true,
                                 .pinned_confirm = true,
                                 .favorite_only_in_favorite_group = false};
  const Case cases[] = {
      {defaults, false, false, false, true, true},
      {{.confirm = false}, false, false, false, true, false},
      {defaults, false, false, true, false, true},  // pinned items may not be deleted
      {pinned, false, false, true, true, true},
      {pinned, true, true, true, false, true},       // pinned favourite, favourites may not
      {favorites, false, true, false, false, true},  // only from the favourites view
      {favorites, true, true, false, true, true},
      {favorites_anywhere, false, true, false, true, true},
      {favorites_anywhere, false, true, true, false, true},  // pinned items may not
      // A pinned favourite asks under the pinned flag alone.
      {pinned_quiet, false, true, true, true, true},
      {pinned_quiet, false, true, false, true, false},
      {pinned_quiet, false, false, false, true, false},
  };
  for (const Case& c : cases) {
    // The rows have no names, so a failure is traced by its three flags.
    SCOPED_TRACE(::testing::Message() << "view " << c.favorites_view << " favourite " << c.favorite
                                      << " pinned " << c.pinned);
    EXPECT_EQ(item_is_deletable(c.rules, c.favorites_view, c.favorite, c.pinned), c.deletable);
    EXPECT_EQ(delete_needs_confirmation(c.rules, c.favorite, c.pinned), c.asks);
  }
}

TEST(NoteCut, KeepsTheFirst256Characters) {
  EXPECT_EQ(note_cut(std::string(300, 'a')), std::string(256, 'a'));
  EXPECT_EQ(note_cut("short"), "short");
  std::string cjk;
  // This character takes three bytes in UTF-8, so 256 of them are 768 bytes. A cut after 256 bytes
  // would leave 85 whole characters and one stray byte.
  for (int i = 0; i < 300; ++i) cjk += "备";
  EXPECT_EQ(note_cut(cjk), cjk.substr(0, 256 * 3));  // characters, not bytes
}

// Makes the test itself a bench with default settings, so its members are used without a prefix.
// Tests that need other settings or options build their own bench under the ItemOps suite; the
// suite names differ because GoogleTest does not allow TEST and TEST_F to share one.
class ItemOpsTest : public ::testing::Test, public OpsBench {
 protected:
  explicit ItemOpsTest(core::settings::Settings settings = {}) : OpsBench(std::move(settings)) {}
};

TEST(ItemOps, ADeleteWithoutConfirmationRemovesTheRowAfterTheAnswer) {
  OpsBench bench(with_content([](auto& content) { content.delete_confirm = false; }));
  bench.load({item("a"), item("b"), item("c")});
  // The focus is put on the row about to go, so that its removal has to move the focus. It ends on
  // "c", the row that followed.
  bench.list->list_focus_item("b");
  // With delete_confirm off this sends the request at once, and no dialog opens.
  bench.items->confirm_delete("b");
  EXPECT_FALSE(ui::dialog_is_open(&bench.window));
  EXPECT_EQ(bench.row_ids(), (std::vector<std::string>{"a", "b", "c"}));  // not before the answer
  OpsSource::answer(bench.source->voids, Result<void>{});
  EXPECT_EQ(bench.row_ids(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(bench.list->focus().focused_id, "c");
  EXPECT_THAT(bench.toasts, ElementsAre(translated("commands:messages.deleted")));
  EXPECT_THAT(bench.intents, ElementsAre(kChanged));
}

// The request may leave only after the confirm button. Cancelling sends nothing and leaves nothing
// behind, so the same item can be asked about again.
TEST_F(ItemOpsTest, AConfirmedDeleteAsksFirstAndCancelKeepsTheItem) {
  load({item("a"), item("b")});
  items->confirm_delete("a");
  ASSERT_TRUE(ui::dialog_is_open(&window));
  EXPECT_TRUE(source->voids.empty());
  click(window, "sv-confirm-cancel");
  EXPECT_TRUE(source->voids.empty());
  EXPECT_EQ(row_ids().size(), 2u);

  items->confirm_delete("a");
  click(window, "sv-confirm-ok");
  ASSERT_EQ(source->voids.size(), 1u);
  EXPECT_EQ(source->voids[0].name, "delete a");
  // A failed delete must not touch the list: the row is still in the store, and the toast carries
  // the operation's label and the source's message.
  OpsSource::answer(source->voids, fail("database is locked"));
  EXPECT_EQ(row_ids().size(), 2u);  // the row stays
  EXPECT_THAT(toasts, ElementsAre(i18n::i18n_text_args(
                          "commands:error", std::vector<i18n::TranslationArg>{
                                                {"label", translated("commands:labels.delete")},
                                                {"message", "database is locked"}})));
}

TEST_F(ItemOpsTest, AProtectedPinnedFavouriteIsKeptSilently) {
  // The two flags are favourite and pinned, in that order. The default rules protect both kinds,
  // so the call ends before a dialog, a request or a toast.
  load({item("a", true, true)});
  items->confirm_delete("a");
  EXPECT_FALSE(ui::dialog_is_open(&window));
  EXPECT_TRUE(source->voids.empty());
  EXPECT_TRUE(toasts.empty());
}

// A toggled row leaves the list when it no longer belongs to the view. Losing the star removes it
// from the favourites view; gaining one removes it from the all view, but only if favourites are
// hidden there and no keyword is set. The same hide setting has no effect on a row that loses its
// star or on the favourites view.
TEST(ItemOps, FavouriteTogglesRemoveRowsThatLeaveTheView) {
  struct Case {
    const char* name;
    ListRange range;
    bool hide_favorites;
    bool keyword;
    bool was_favorite;
    bool removed;
  };
  const Case cases[] = {
      {"unstarred in the favourites view", ListRange::Favorites, false, false, true, true},
      {"starred in the favourites view", ListRange::Favorites, true, false, false, false},
      {"starred with hideFavoritesInAll", ListRange::All, true, false, false, true},
      {"starred while searching", ListRange::All, true, true, false, false},
      {"starred in the all view", ListRange::All, false, false, false, false},
      {"unstarred with hideFavoritesInAll", ListRange::All, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::settings::Settings settings;
    settings.clipboard.content.hide_favorites_in_all = c.hide_favorites;
    OpsBench bench(settings);
    ListFilter query;
    query.range = c.range;
    if (c.keyword) query.keyword = "x";
    bench.list->list_apply_query(query);
    // Page requests made for the earlier state are dropped before the reset, so the rows loaded
    // next belong to the new query.
    bench.source->pages.clear();
    bench.list->list_reset_view();
    bench.load({item("a", c.was_favorite), item("b")});
    bench.items->toggle_favorite("a");
    // The answer is the new state of the flag, hence the opposite of the old one.
    OpsSource::answer(bench.source->bools, !c.was_favorite);
    // "b" is never touched, so the first row is something other than "a" only when "a" was
    // removed.
    EXPECT_EQ(bench.row_ids().front() != "a", c.removed);
    // A removed row can no longer be looked up by id, so its flag is read only when it stayed.
    if (!c.removed) {
      EXPECT_EQ(bench.list->list_item_by_id("a")->is_favorite, !c.was_favorite);
    }
    EXPECT_THAT(bench.toasts,
                ElementsAre(translated(c.was_favorite ? "commands:messages.favoriteRemoved"
                                                      : "commands:messages.favoriteAdded")));
    EXPECT_THAT(bench.intents, ElementsAre(kChanged));
  }
}

TEST_F(ItemOpsTest, AFailedToggleKeepsTheRowAndNamesTheOperation) {
  testing::CapturedLog log;
  // "a" starts as a favourite and "b" as pinned, so both toggles are removals. That is why the
  // warnings read "Remove from favorites" and "Unpin": the label follows the state before the
  // toggle.
  load({item("a", true), item("b", false, true)});
  items->toggle_favorite("a");
  OpsSource::answer(source->bools, fail("gone"));
  items->toggle_pinned("b");
  OpsSource::answer(source->bools, fail("gone"));
  EXPECT_TRUE(list->list_item_by_id("a")->is_favorite);
  EXPECT_THAT(log.warnings(),
              ElementsAre("Remove from favorites failed: gone", "Unpin failed: gone"));
  // Nothing changed in the store, so no Changed intent may go out.
  EXPECT_TRUE(intents.empty());
}

TEST_F(ItemOpsTest, APinToggleRefreshesTheRowsInPlace) {
  load({item("a"), item("b")});
  items->toggle_pinned("b");
  // The answer true means that the item is now pinned, which also selects the toast.
  OpsSource::answer(source->bools, true);
  EXPECT_THAT(toasts, ElementsAre(translated("commands:messages.itemPinned")));
  ASSERT_EQ(source->pages.size(), 1u);  // the loaded rows are read again
  // The reread begins at the top of the list and not at the toggled row.
  EXPECT_EQ(source->pages[0].query.offset, 0u);
}

TEST_F(ItemOpsTest, ANoteOf300CharactersIsStoredAs256) {
  load({item("a")});
  items->edit_note("a");
  ASSERT_TRUE(items->note_open());
  // This flag follows the dialog: it is set while the note is open and cleared once it closes.
  EXPECT_TRUE(editing);
  items->edit_note("a");  // a second request while one is open is ignored
  EXPECT_EQ(ui::open_modal_layers(&window).size(), 1);
  items->note_input()->setPlainText(QString(300, QLatin1Char('n')));
  click(window, "sv-dialog-ok");
  EXPECT_FALSE(items->note_open());
  EXPECT_FALSE(editing);
  ASSERT_EQ(source->note_texts.size(), 1u);
  // The cut is made before the source is asked, so the 300 typed characters never reach it.
  EXPECT_EQ(source->note_texts[0], std::string(256, 'n'));
  // The outcome holds the stored note and whether saving it also made the item a favourite, here
  // false.
  OpsSource::answer(source->notes, NoteOutcome{std::string(256, 'n'), false});
  EXPECT_EQ(list->list_item_by_id("a")->note->str(), std::string(256, 'n'));
  EXPECT_THAT(toasts, ElementsAre(translated("commands:messages.noteSaved")));
  EXPECT_THAT(intents, ElementsAre(kChanged));
}

TEST_F(ItemOpsTest, AnEmptiedNoteIsClearedAndCancelStoresNothing) {
  // The row is copied so that it can be given a note before it is loaded.
  auto noted = std::make_shared<ListItem>(*item("a"));
  noted->note = SharedText("old");
  load({noted});
  items->edit_note("a");
  EXPECT_EQ(items->note_input()->toPlainText(), QStringLiteral("old"));
  click(window, "sv-dialog-cancel");
  EXPECT_TRUE(source->note_texts.empty());
  items->edit_note("a");
  items->note_input()->clear();
  click(window, "sv-dialog-ok");
  ASSERT_EQ(source->note_texts.size(), 1u);
  // An emptied text is sent as no note at all and not as an empty string, and the row ends up
  // without a note.
  EXPECT_EQ(source->note_texts[0], std::nullopt);
  OpsSource::answer(source->notes, NoteOutcome{std::nullopt, false});
  EXPECT_FALSE(list->list_item_by_id("a")->note);
}

TEST_F(ItemOpsTest, HidingThePanelSavesTheOpenNoteBeforeTheDialogCloses) {
  load({item("a")});
  items->edit_note("a");
  items->note_input()->setPlainText(QStringLiteral("typed, not yet saved"));
  items->panel_hidden();
  // The dialog's closing is checked after the event loop has run, so work queued by hiding has
  // been done by then.
  QCoreApplication::processEvents();
  EXPECT_FALSE(ui::dialog_is_open(&window));
  EXPECT_FALSE(items->note_open());
  // Exactly one save: closing the dialog after the hide must not store the text a second time.
  ASSERT_EQ(source->note_texts.size(), 1u);
  EXPECT_EQ(source->note_texts[0], "typed, not yet saved");
}

// The panel refuses activation: a left press in the note's text asks for
// the keyboard again, by the mouse; other presses do not.
TEST_F(ItemOpsTest, ALeftPressInTheNoteAsksForEditingByTheMouse) {
  load({item("a")});
  items->edit_note("a");
  editing::RequestLog requests;
  // Installed after the dialog is open, so the log holds only what the presses below ask for.
  editing::install_request_log(&requests);
  const auto forms = [&] {
    std::vector<std::string> out;
    for (const auto& request : requests.requests()) out.push_back(panel::debug_form(request));
    return out;
  };
  // A Qt text area receives its mouse events on the viewport, so the presses are sent there and
  // not to the widget around it.
  QWidget* text = items->note_input()->viewport();
  QTest::mousePress(text, Qt::RightButton, {}, QPoint(5, 5));
  QTest::mouseRelease(text, Qt::RightButton, {}, QPoint(5, 5));
  // A press without a release is not a click, so the dialog stays open for the step that follows.
  QTest::mousePress(ui::open_modal_layers(&window).back()->findChild<QWidget*>("sv-dialog-ok"),
                    Qt::LeftButton);
  EXPECT_TRUE(forms().empty());
  QTest::mousePress(text, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(forms(), (std::vector<std::string>{"BeginEditing(Mouse)"}));
  EXPECT_EQ(editing::editing_current_state(), editing::EditingTarget::Note);
  // The editing state is kept outside the fixture, so it has to be reset or the next test would
  // start with the note as its target.
  editing::editing_reset_for_tests();
}

TEST(ItemOps, ANoteThatFavouritesRemovesTheRowWhereFavouritesAreHidden) {
  core::settings::Settings settings;
  settings.clipboard.content.hide_favorites_in_all = true;
  OpsBench bench(settings);
  bench.load({item("a"), item("b")});
  bench.items->edit_note("a");
  bench.items->note_input()->setPlainText(QStringLiteral("keep"));
  click(bench.window, "sv-dialog-ok");
  // The true says that the save also starred the item. Favourites are hidden in the all view, so
  // the row leaves the list, as it does after a plain star.
  OpsSource::answer(bench.source->notes, NoteOutcome{"keep", true});
  EXPECT_EQ(bench.row_ids(), std::vector<std::string>{"b"});
  EXPECT_THAT(bench.toasts, ElementsAre(translated("commands:messages.noteSavedAndFavorited")));
}

// The row goes only when a group is shown and the target is another group or none. With all items
// shown, or when moved to the group already shown, it stays and takes the new group. The toast
// depends on the target alone: none means removed from its group.
TEST(ItemOps, MovingToAGroupKeepsOrRemovesTheRowByTheShownGroup) {
  struct Case {
    std::optional<std::string> shown;
    std::optional<std::string> target;
    bool removed;
    const char* toast;
  };
  const Case cases[] = {
      {std::nullopt, "g2", false, "commands:messages.itemMovedToGroup"},
      {"g1", "g2", true, "commands:messages.itemMovedToGroup"},
      {"g1", std::nullopt, true, "commands:messages.itemRemovedFromGroup"},
      {"g2", "g2", false, "commands:messages.itemMovedToGroup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.value_or("all") + " -> " + c.target.value_or("none"));
    OpsBench bench;
    ListFilter query;
    query.group_id = c.shown;
    bench.list->list_apply_query(query);
    bench.source->pages.clear();
    bench.list->list_reset_view();
    bench.load({item("a"), item("b")});
    bench.items->move_to_group("a", c.target);
    ASSERT_EQ(bench.source->voids.size(), 1u);
    // The fake source writes a missing group as "-".
    EXPECT_EQ(bench.source->voids[0].name, "group a " + c.target.value_or("-"));
    OpsSource::answer(bench.source->voids, Result<void>{});
    EXPECT_EQ(bench.row_ids().front() != "a", c.removed);
    if (!c.removed) {
      // The row's shared text is turned into an optional string so that it can be compared with
      // the target, including the case of no group.
      const auto group = bench.list->list_item_by_id("a")->group_id;
      EXPECT_EQ(group ? std::optional(group->str()) : std::nullopt, c.target);
    }
    EXPECT_THAT(bench.toasts, ElementsAre(translated(c.toast)));
  }
}

TEST_F(ItemOpsTest, OpeningHandsTheTargetToTheDesktopByMode) {
  testing::CapturedLog log;
  load({item("a"), item("b")});
  items->open_item("a", OpenMode::Email);
  // The fake source writes the mode as a number after the id, 1 for Email.
  EXPECT_EQ(source->targets[0].name, "open a 1");
  OpsSource::answer(source->targets, std::optional<std::string>("mailto:x@example.com"));
  items->open_item("b", OpenMode::Reveal);
  OpsSource::answer(source->targets, std::optional<std::string>("/tmp/file.txt"));
  items->open_item("a", OpenMode::Reveal);  // nothing to reveal: nothing happens
  // An empty target is a valid answer and not a failure: nothing is opened, revealed, logged or
  // shown.
  OpsSource::answer(source->targets, std::optional<std::string>());
  items->open_item("a", OpenMode::Link);
  OpsSource::answer(source->targets, fail("clipboard item not found: a"));
  items->open_item("gone", OpenMode::Link);  // not loaded: not asked
  EXPECT_TRUE(source->targets.empty());
  EXPECT_THAT(opened, ElementsAre("mailto:x@example.com"));
  EXPECT_THAT(revealed, ElementsAre("/tmp/file.txt"));
  EXPECT_THAT(log.warnings(), ElementsAre("Open failed: clipboard item not found: a"));
  // The single toast belongs to the failed request. The two successful ones, the empty target and
  // the item that is not loaded add none.
  EXPECT_EQ(toasts.size(), 1u);
}

// The desktop's opener takes web and e-mail links only: a target that the
// history holds as a link of another scheme is refused, nothing is started.
TEST(ItemOps, TheDesktopRefusesLinksThatAreNotWebOrMail) {
  testing::CapturedLog log;
  for (const char* target : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/x",
                             "/usr/bin/xterm", "smb://host/share"}) {
    SCOPED_TRACE(target);
    // The desktop's own opener replaces the recording one here, so the refusal comes from the code
    // that would start the link.
    OpsBench bench(
        {}, {.open_link = [](std::string_view link) { return desktop_links::open_link(link); }});
    bench.load({item("a")});
    bench.items->open_item("a", OpenMode::Link);
    OpsSource::answer(bench.source->targets, std::optional<std::string>(target));
    // One log spans all targets and keeps growing, so the latest warning is the one for this
    // target.
    EXPECT_THAT(log.warnings().back(), ::testing::StartsWith("refused to open a link: "));
    // A refusal is only logged and not reported on the panel.
    EXPECT_TRUE(bench.toasts.empty());
  }
}

TEST_F(ItemOpsTest, SplitWordsNeedsTheActionAndFocusesTheItem) {
  testing::CapturedLog log;
  auto words = std::make_shared<ListItem>(*item("w"));
  words->available_actions = {ListItemAction::SplitWords};
  load({item("a"), words});
  // An item without the SplitWords action is passed over with no intent and no log entry.
  items->split_words(list->list_item_by_id("a"));
  EXPECT_TRUE(intents.empty());
  EXPECT_TRUE(log.messages().empty());
  items->split_words(list->list_item_by_id("w"));
  // The intent goes out with the focus on the requested item, even though it was not the first
  // row.
  EXPECT_EQ(list->focus().focused_id, "w");
  EXPECT_THAT(intents, ElementsAre(static_cast<int>(PanelIntent::Kind::SplitWords)));
  EXPECT_THAT(log.messages(), ElementsAre("split words requested for w"));
}

TEST(ItemOps, EditContentOpensTheEditorForTextOnly) {
  OpsBench bench({}, {.editor = true});
  auto image = std::make_shared<ListItem>(*item("img"));
  image->kind = ClipboardKind::Image;
  auto html = std::make_shared<ListItem>(*item("html"));
  html->sub_kind = ClipboardSubKind::Html;
  bench.load({image, html});
  // An image has no text to edit, so the source is not even asked for it.
  bench.items->edit_content("img");
  EXPECT_TRUE(bench.source->texts.empty());
  bench.items->edit_content("html");
  OpsSource::answer(bench.source->texts, std::string("<b>x</b> as text"));
  ASSERT_TRUE(bench.editor);
  // The HTML sub kind sets the rich flag, while the text is handed over just as the source
  // returned it.
  EXPECT_TRUE(bench.editor->rich);
  EXPECT_EQ(bench.editor->text, "<b>x</b> as text");

  // A failed save is logged as the list's failure and handed back, with no
  // toast on the panel; a saved one replaces the row.
  testing::CapturedLog log;
  std::vector<std::string> outcomes;
  // Keeps each outcome in the order it arrives, a failure as its full message, so both saves can
  // be checked together at the end.
  const auto record = [&](Result<void> saved) {
    outcomes.push_back(saved ? "saved" : saved.error().full());
  };
  QObject editor;
  bridge::UiTask failing = bench.editor->save(&editor, "new", record);
  OpsSource::answer(bench.source->items, fail("too long"));
  EXPECT_TRUE(bench.toasts.empty());
  EXPECT_THAT(log.messages(core::log::Level::Warn), ElementsAre("Edit content failed: too long"));
  // The copy keeps the id "html", which is how the answer finds the row to replace.
  auto edited = std::make_shared<ListItem>(*html);
  edited->summary = SharedText("new");
  bridge::UiTask saving = bench.editor->save(&editor, "new", record);
  EXPECT_EQ(bench.source->items[0].name, "edit html new");
  OpsSource::answer(bench.source->items, ListItemPtr(edited));
  EXPECT_THAT(outcomes, ElementsAre("too long", "saved"));
  EXPECT_EQ(bench.list->list_item_by_id("html")->summary->str(), "new");
  // Two saves but one intent: the failed one must not announce a change.
  EXPECT_THAT(bench.intents, ElementsAre(kChanged));
}

// The editor outlives the list that opened it: the text is still stored,
// only no row changes.
TEST(ItemOps, AnEditSavedAfterTheListWentIsStillStored) {
  auto bench = std::make_unique<OpsBench>(core::settings::Settings{},
                                          ops_testing::BenchOptions{.editor = true});
  bench->load({item("a")});
  bench->items->edit_content("a");
  OpsSource::answer(bench->source->texts, std::string("text"));
  // The request is moved out because the bench that holds it is destroyed below. It has to work
  // without the list and the operations.
  ContentEditorRequest request = std::move(*bench->editor);
  // This reference keeps the source alive beyond the bench, so the late save still has somewhere
  // to go and can be inspected.
  const std::shared_ptr<OpsSource> source = bench->source;
  bench.reset();
  std::vector<bool> saved;
  QObject editor;
  bridge::UiTask task = request.save(
      &editor, "x", [&](Result<void> outcome) { saved.push_back(outcome.has_value()); });
  ASSERT_EQ(source->items.size(), 1u);
  // The request still knows which item it was opened for, although the list that held the row is
  // gone.
  EXPECT_EQ(source->items[0].name, "edit a x");
  OpsSource::answer(source->items, ListItemPtr(item("a")));
  EXPECT_THAT(saved, ElementsAre(true));
}

TEST(ItemOps, AnEditSavedForARowNoLongerLoadedChangesNoRow) {
  OpsBench bench({}, {.editor = true});
  // The list is told of 500 rows but given one, so most of them are known only by count.
  bench.load({item("a")}, 500);
  bench.items->edit_content("a");
  OpsSource::answer(bench.source->texts, std::string("text"));
  auto far_row = std::make_shared<ListItem>(*item("far-away"));
  std::vector<bool> saved;
  QObject editor;
  bridge::UiTask task = bench.editor->save(
      &editor, "x", [&](Result<void> outcome) { saved.push_back(outcome.has_value()); });
  // The answer names an item that is not among the loaded rows, so there is no row to replace.
  OpsSource::answer(bench.source->items, ListItemPtr(far_row));
  EXPECT_THAT(saved, ElementsAre(true));
  // The store did change, so the intent goes out even though no visible row did.
  EXPECT_THAT(bench.intents, ElementsAre(kChanged));
  // The answered item must not be added to the list either.
  EXPECT_FALSE(bench.list->list_item_by_id("far-away"));
}

TEST_F(ItemOpsTest, WithoutAnEditorOrViewerTheEntriesLogThatTheyAreUnavailable) {
  testing::CapturedLog log;
  auto image = std::make_shared<ListItem>(*item("img"));
  image->kind = ClipboardKind::Image;
  load({item("a"), image});
  items->edit_content("a");
  // The text is asked for even when no editor exists, so this request has to be answered as well.
  OpsSource::answer(source->texts, std::string("text"));
  items->open_image_viewer("img");
  EXPECT_THAT(log.messages(core::log::Level::Error),
              ElementsAre("could not open the content editor: the content editor is not available",
                          "could not open the image viewer: the image viewer is not available"));
}

TEST(ItemOps, TheViewerStartsAtTheImageAmongTheLoadedImageRows) {
  OpsBench bench({}, {.viewer = true});
  std::vector<ListItemPtr> rows;
  for (int i = 0; i < 7; ++i) {
    auto row = std::make_shared<ListItem>(*item("r" + std::to_string(i)));
    // Rows 0, 2, 3, 5 and 6 are images; 1 and 4 keep their kind and must be left out of the
    // entries.
    if (i != 1 && i != 4) row->kind = ClipboardKind::Image;  // five images
    if (i == 3) {
      row->width = 2000;
      row->height = 300;
    }
    rows.push_back(row);
  }
  bench.load(rows, 100);                 // rows 7.. are not loaded
  // Asking for a row of another kind makes no request and does not hide the panel; the count of
  // hides at the end is still 1.
  bench.items->open_image_viewer("r1");  // not an image
  EXPECT_TRUE(bench.viewer_requests.empty());
  bench.items->open_image_viewer("r3");
  ASSERT_EQ(bench.viewer_requests.size(), 1u);
  const ViewerOpenRequest& request = bench.viewer_requests[0];
  ASSERT_EQ(request.entries.size(), 5u);
  // The start counts images and not rows: r0 and r2 come before r3, so row 3 becomes entry 2.
  EXPECT_EQ(request.start, 2u);
  EXPECT_EQ(request.entries[2].id.str(), "r3");
  EXPECT_EQ(request.entries[2].width, 2000u);
  // An image without known dimensions is passed on without a width and not with zero.
  EXPECT_FALSE(request.entries[0].width);
  // The size is not simply the image's own 2000 by 300: the width is brought down to 1280 and the
  // height is raised to 420.
  EXPECT_EQ(request.size, QSize(1280, 420));
  EXPECT_EQ(bench.hides, 1);
}

TEST_F(ItemOpsTest, CopyImageTextGoesThroughTheHost) {
  load({item("a")});
  items->copy_image_text("a");
  // The host's answer arrives through the event loop, so the toast is not there before it has run.
  QCoreApplication::processEvents();
  EXPECT_THAT(host->calls, ElementsAre("copy-fragment a image-text"));
  EXPECT_THAT(toasts, ElementsAre(translated("commands:messages.copied")));
}

TEST(ItemOps, TheStripsItemActionsRunTheOperations) {
  OpsBench bench;
  bench.load({item("a")});
  const ListItemPtr a = bench.list->list_item_by_id("a");
  // None of these requests is answered. They stay pending in two queues, star and pin in one and
  // the two opens in the other.
  bench.items->row_action(a, ItemAction::Star);
  bench.items->row_action(a, ItemAction::PinItem);
  bench.items->row_action(a, ItemAction::OpenLink);
  bench.items->row_action(a, ItemAction::Reveal);
  std::vector<std::string> names;
  // The names are gathered queue by queue, so their order matches the order of the calls only
  // within each queue.
  for (const auto& call : bench.source->bools) names.push_back(call.name);
  for (const auto& call : bench.source->targets) names.push_back(call.name);
  // The last digit is the open mode: the link action asks with 0 and the reveal action with 2.
  EXPECT_THAT(names, ElementsAre("favorite a", "pin a", "open a 0", "open a 2"));
  bench.items->row_action(a, ItemAction::Note);
  // The note action needs no answer from the source; the dialog is open as soon as the call
  // returns.
  EXPECT_TRUE(bench.items->note_open());
}

}  // namespace
}  // namespace sv::app::clipboard
