/*
 * Runs ListOperations on a real ClipboardList whose pages are answered by hand and whose host is a
 * fake that writes down its requests. The usual course of a test is to build the list under a
 * click mode, call an operation, let the event loop run and compare the recorded calls, toasts,
 * intents and links. The fixture's hooks collect what the panel would receive. The Escape order is
 * tested apart from this, on the plain decision function with no list at all.
 */
#include "app/clipboard/list/list_operations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/clipboard/list/list_test_support.h"
#include "app/clipboard/list/row_card_input.h"
#include "app/i18n/i18n.h"
#include "os/keyboard.h"
#include "testing/captured_log.h"
#include "testing/widget_test.h"

namespace sv::app::clipboard {
namespace {

using core::settings::LeftClickMode;
using core::settings::MiddleClickMode;
using list_testing::LateSource;
using list_testing::page_of;
using list_testing::TestClock;

// Makes a host task that replies with a ready outcome as soon as it is started. The outcome is
// captured by value, so changing the fake's `outcome` later does not touch a task made earlier.
// The completion goes through UiTask as with a real host, which is why tests call `settle()`
// before they look at toasts or the copied mark.
HostTask finished_with(Result<void> outcome) {
  return HostTask([outcome](QObject* context, HostDone done) {
    auto begin = [outcome](bridge::UiReply<void> reply) { reply.send(outcome); };
    return bridge::UiTask::start_replying<void>(context, std::move(begin), std::move(done));
  });
}

// Records every request as "op id plain [n selected]" and answers with
// `outcome`.
class FakeHost final : public ClipboardHost {
 public:
  // Mutable because the host's operations are const, yet each one has to leave a record.
  mutable std::vector<std::string> calls;
  // Gets one entry per request, in step with `calls`. Several tests clear `calls` alone, so the
  // two share indices only where neither has been cleared.
  mutable std::vector<std::vector<std::string>> selections;
  // Successful unless a test replaces it; it is read when the request is made.
  Result<void> outcome;

  HostTask record(std::string call, const std::optional<SelectionContext>& selection) const {
    calls.push_back(std::move(call));
    std::vector<std::string> ids;
    if (selection) {
      for (const SharedText& id : selection->ids) ids.push_back(id.str());
      // Sorted so that the expected lists do not depend on the order in which the checked rows are
      // stored.
      std::sort(ids.begin(), ids.end());
    }
    // A request without a selection is recorded as an empty list, so tests check for "no
    // selection" with `empty()`.
    selections.push_back(std::move(ids));
    return finished_with(outcome);
  }
  static std::string flag(bool plain) { return plain ? " plain" : ""; }
  // Gives the literal text of a selection source and "?" for another kind of source, so a request
  // built from the wrong kind fails the comparison of the call text.
  static std::string literal(const core::ops::ActionTextSource& source) {
    const auto* literal = std::get_if<core::ops::action_source::Selection>(&source);
    return literal ? literal->text : std::string("?");
  }

  HostTask paste_item(const SharedText& id, bool plain,
                      std::optional<SelectionContext> selection) const override {
    return record("paste " + id.str() + flag(plain), selection);
  }
  HostTask paste_image_file(const SharedText& id) const override {
    return record("paste-file " + id.str(), std::nullopt);
  }
  HostTask paste_action_text(const SharedText& id,
                             core::ops::ActionTextSource source) const override {
    return record("paste-fragment " + id.str() + " " + literal(source), std::nullopt);
  }
  HostTask copy_item(const SharedText& id, bool plain,
                     std::optional<SelectionContext> selection) const override {
    return record("copy " + id.str() + flag(plain), selection);
  }
  HostTask copy_action_text(const SharedText& id,
                            core::ops::ActionTextSource source) const override {
    return record("copy-fragment " + id.str() + " " + literal(source), std::nullopt);
  }
  HostTask drag_out(const SharedText& id, std::optional<SelectionContext> selection,
                    QObject*) const override {
    return record("drag-out " + id.str(), selection);
  }
};

// The list owns the ListOperations under test, and the hooks write into members of this fixture. A
// second `build()` replaces the list and its operations, while the recorded calls, toasts and
// intents stay until a test clears them.
class ListOperationsTest : public ::testing::Test {
 protected:
  ListOperationsTest() {
    ui::install_integration(&clock);
    // The language is fixed because tests compare whole messages such as "Copied".
    i18n::set_current_language(core::InterfaceLanguage::EnUS);
    source = std::make_shared<LateSource>();
    host = std::make_shared<FakeHost>();
  }
  ~ListOperationsTest() override {
    // The list goes first, while the clock is still installed and the vectors its hooks write to
    // still exist. Left to member order, `toasts` and the others would be destroyed before the
    // list, as they are declared after it.
    list.reset();
    ui::install_integration(nullptr);
  }

  // Builds the list under the click mode and loads rows 0..30 of 100.
  void build(LeftClickMode mode = LeftClickMode::DoubleClickPaste) {
    // The mode is put into the source before the list is created from it, which is why testing
    // another mode means building again.
    source->settings_value.clipboard.content.auto_paste = mode;
    list = std::make_unique<ClipboardList>(source);
    list->resize(400, 300);
    // Never deleted here: the list is its parent and takes it along.
    ops = new ListOperations(
        list.get(), host,
        {.toast = [this](ui::Toast toast) { toasts.push_back(std::move(toast)); },
         .restart = [this] { ++restarts; },
         .open_link = [this](std::string_view link) -> Result<void> {
           links.emplace_back(link);
           return {};
         },
         .intent = [this](const PanelIntent& intent) { intents.push_back(intent); },
         .close_preview = {},
         .item_action =
             [this](const ListItemPtr& item, ItemAction action) {
               // Records the action as its number, which the expected strings build in the same
               // way.
               others.push_back(item->id.str() + " " + std::to_string(static_cast<int>(action)));
             }});
    answer_first_page();
  }
  // Answers the oldest waiting page request, then moves the hand-driven clock by 16 ms and runs a
  // frame, so that the list works on the new rows. A failed ASSERT leaves this helper alone; the
  // calling test goes on.
  void answer_first_page() {
    ASSERT_FALSE(source->pages.empty());
    auto call = source->take(0);
    call.slot->answer(first_page);
    QCoreApplication::processEvents();
    clock.at += std::chrono::milliseconds(16);
    list->run_frame();
  }
  void settle() {
    // Several rounds, because handling one event may post another that a single pass would leave
    // waiting.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  TestClock clock;
  // The answer for every first page. A test that needs other items changes it before `build()`.
  ItemPage first_page = page_of(0, 30, 100);
  std::shared_ptr<LateSource> source;
  std::shared_ptr<FakeHost> host;
  std::unique_ptr<ClipboardList> list;
  ListOperations* ops = nullptr;  // a child of the list
  std::vector<ui::Toast> toasts;
  std::vector<PanelIntent> intents;
  std::vector<std::string> links;
  std::vector<std::string> others;
  int restarts = 0;
};

// Runs all actions on one list, so each round has to clear the records and put the focus back.
TEST_F(ListOperationsTest, TheActionStripMapsEachActionToItsOperation) {
  build();
  struct Case {
    ItemAction action;
    const char* call;  // empty: handed to the item operations
  };
  const Case cases[] = {
      {ItemAction::Paste, "paste i3"},
      {ItemAction::PastePlain, "paste i3 plain"},
      {ItemAction::PastePath, "paste i3 plain"},
      {ItemAction::Copy, "copy i3"},
      {ItemAction::CopyPlain, "copy i3 plain"},
      {ItemAction::Star, ""},
      {ItemAction::Delete, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    host->calls.clear();
    others.clear();
    // Focus starts on another row each time; otherwise the check for i3 would pass on what the
    // previous case left behind.
    list->list_focus_item("i0");
    ops->row_action("i3", c.action);
    settle();
    // The pressed row is focused before the operation starts.
    EXPECT_EQ(list->focus().focused_id, "i3");
    // An empty call means that the action must bypass the host and arrive at the `item_action`
    // hook instead.
    if (*c.call) {
      EXPECT_EQ(host->calls, std::vector<std::string>{c.call});
      EXPECT_TRUE(others.empty());
    } else {
      EXPECT_TRUE(host->calls.empty());
      EXPECT_EQ(others,
                std::vector<std::string>{"i3 " + std::to_string(static_cast<int>(c.action))});
    }
  }
  // A paste tells the panel; nothing else does.
  ASSERT_FALSE(intents.empty());
  // The first case is a paste of i3, so its intent stands at the front; the other pastes follow
  // it.
  EXPECT_EQ(intents.front(), (PanelIntent{PanelIntent::Kind::Paste, "i3", false, {}}));
}

TEST_F(ListOperationsTest, ASecondPressOfTheSameCopyWhileTheMarkStandsCopiesOnce) {
  build();
  ops->row_action("i2", ItemAction::Copy);
  // The mark is set when the copy finishes, not when it is pressed, so the loop has to run before
  // the second press can be refused.
  settle();
  ASSERT_EQ(ops->copied(), (CopyFeedback{"i2", ItemAction::Copy}));
  ops->row_action("i2", ItemAction::Copy);
  ops->row_action("i2", ItemAction::CopyPlain);  // another action copies again
  settle();
  // Three presses so far, two requests: the repeated Copy was swallowed, and CopyPlain went
  // through because the mark belongs to a different action.
  EXPECT_EQ(host->calls, (std::vector<std::string>{"copy i2", "copy i2 plain"}));
  ASSERT_EQ(toasts.size(), 2u);
  EXPECT_EQ(toasts[0].kind, ui::ToastKind::Success);
  EXPECT_EQ(toasts[0].message, "Copied");
  // The mark goes a second later, and the button copies again.
  EXPECT_TRUE(sv::testing::process_events_until([&] { return !ops->copied(); }, 3000));
  ops->row_action("i2", ItemAction::Copy);
  settle();
  EXPECT_EQ(host->calls.size(), 3u);
}

TEST_F(ListOperationsTest, ACopyOfTheClickModeShowsTheToastButNoMark) {
  build(LeftClickMode::SingleClickCopy);
  // A row click hands no action to the copy, and without one the success callback shows the toast
  // but sets no mark.
  ops->row_click(std::string("i1"), "i1", 1);
  settle();
  EXPECT_EQ(host->calls, std::vector<std::string>{"copy i1"});
  EXPECT_EQ(toasts.size(), 1u);
  EXPECT_FALSE(ops->copied());
}

// The release is always on i4. The cases vary where the press was, how many clicks were counted
// and which mode is set.
TEST_F(ListOperationsTest, ClickModes) {
  struct Case {
    LeftClickMode mode;
    const char* pressed;  // "" for no press target
    int clicks;
    const char* call;  // "" for none
  };
  const Case cases[] = {
      {LeftClickMode::SingleClickPaste, "i4", 1, "paste i4"},
      {LeftClickMode::SingleClickPaste, "i5", 1, ""},  // pressed on another row
      {LeftClickMode::DoubleClickPaste, "i4", 1, ""},  // the first click of a double
      {LeftClickMode::DoubleClickPaste, "i4", 2, "paste i4"},
      {LeftClickMode::SingleClickCopy, "i4", 1, "copy i4"},
      {LeftClickMode::SingleClickCopy, "", 1, ""},
      {LeftClickMode::DoubleClickCopy, "i4", 2, "copy i4"},
      {LeftClickMode::Disabled, "i4", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + " " + c.pressed + " " +
                 std::to_string(c.clicks));
    host->calls.clear();
    // A fresh list for each case, since the mode is taken from the source's settings.
    build(c.mode);
    // An empty string turns into nullopt, as it does in the constructor's handler for the list's
    // own signal.
    const std::optional<std::string> pressed =
        *c.pressed ? std::optional<std::string>(c.pressed) : std::nullopt;
    ops->row_click(pressed, "i4", c.clicks);
    settle();
    if (*c.call) {
      EXPECT_EQ(host->calls, std::vector<std::string>{c.call});
    } else {
      EXPECT_TRUE(host->calls.empty());
    }
  }
}

// Checks both sides of multi-select: what a click does to the checked rows, and which rows a paste
// takes along.
TEST_F(ListOperationsTest, InMultiSelectAClickTogglesTheCheckAndPastesCarryTheCheckedRows) {
  build(LeftClickMode::SingleClickPaste);
  list->selection().active = true;
  // The mode would paste on this click outside multi-select, so the empty call list shows that the
  // check took its place.
  ops->row_click(std::string("i1"), "i1", 1);
  EXPECT_TRUE(list->selection().checked.contains("i1"));
  EXPECT_TRUE(host->calls.empty());
  // One checked row: the paste acts on the item alone.
  ops->paste_item("i7", false);
  ops->row_click(std::string("i2"), "i2", 1);
  // Now i1 and i2 are checked and both go with the request, though i7 is the item named. The
  // payload is taken at the call, so unchecking i2 afterwards does not change it.
  ops->paste_item("i7", false);
  ops->row_click(std::string("i2"), "i2", 1);  // unchecks
  EXPECT_FALSE(list->selection().checked.contains("i2"));
  settle();
  // Clicks made no request, so the two entries are the two pastes: the first with one checked row,
  // the second with two.
  ASSERT_EQ(host->selections.size(), 2u);
  EXPECT_TRUE(host->selections[0].empty());
  EXPECT_EQ(host->selections[1], (std::vector<std::string>{"i1", "i2"}));
}

TEST_F(ListOperationsTest, QuickPasteDigitsPasteTheVisibleRows) {
  build();
  struct Case {
    char key;
    const char* call;
  };
  // The digits follow the keyboard row: '1' is the first visible row, '9' the ninth and '0' the
  // tenth. A key that is no digit finds no slot and pastes nothing.
  const Case cases[] = {{'1', "paste i0"}, {'9', "paste i8"}, {'0', "paste i9"}, {'x', ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    host->calls.clear();
    ops->paste_current({ListActivation::Kind::QuickPaste, c.key, false});
    settle();
    if (*c.call) {
      EXPECT_EQ(host->calls, std::vector<std::string>{c.call});
    } else {
      EXPECT_TRUE(host->calls.empty());
    }
  }
  // The '0' case moved the focus to i9 and 'x' left it there, so the plain paste below must act on
  // i9.
  EXPECT_EQ(list->focus().focused_id, "i9");
  // The focused item with the plain flag.
  host->calls.clear();
  ops->paste_current({ListActivation::Kind::Paste, 0, true});
  settle();
  EXPECT_EQ(host->calls, std::vector<std::string>{"paste i9 plain"});
}

TEST_F(ListOperationsTest, AQuickPasteParkedDuringAFreshLoadRunsOnItsFirstPage) {
  build();
  // Old requests are dropped so that the reload's own page request is the first one
  // `answer_first_page()` finds.
  source->pages.clear();
  list->list_apply_reload_plan({ReloadRequest::Kind::Reloaded});  // a fresh load
  ops->quick_paste({ListActivation::Kind::QuickPaste, '2', false});
  settle();
  // The rows from before the reload are still known, yet the paste has to wait for the new page.
  EXPECT_TRUE(host->calls.empty());
  answer_first_page();
  settle();
  // Key '2' is slot 1, the second row of the page that has just arrived.
  EXPECT_EQ(host->calls, std::vector<std::string>{"paste i1"});
}

// The counterpart of the parked paste: the page is never answered, so the list has to give up
// waiting by itself.
TEST_F(ListOperationsTest, AQuickPasteWithoutItsPageRunsAfterTheFallbackWithAWarning) {
  build();
  sv::testing::CapturedLog log;
  source->pages.clear();
  list->list_apply_reload_plan({ReloadRequest::Kind::Reloaded});  // a fresh load
  ops->quick_paste({ListActivation::Kind::QuickPaste, '3', false});
  // Waits in real time for the list's fallback, up to three seconds; the test ends early if no
  // request comes.
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !host->calls.empty(); }, 3000));
  EXPECT_EQ(host->calls, std::vector<std::string>{"paste i2"});  // on the rows that are there
  EXPECT_THAT(log.messages(core::log::Level::Warn),
              ::testing::Contains("QuickPaste { key: '3' } ran on data that has not caught up"));
}

TEST_F(ListOperationsTest, FailuresShowTheErrorToastOrThePasteBlockedToastWithRestart) {
  build();
  sv::testing::CapturedLog log;
  // An ordinary error: the toast joins the translated label and the error text, and has no button.
  host->outcome = sv::fail("the window 0x100 did not take the foreground back");
  ops->paste_item("i1", false);
  settle();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].kind, ui::ToastKind::Error);
  EXPECT_EQ(toasts[0].message, "Paste failed: the window 0x100 did not take the foreground back");
  EXPECT_FALSE(toasts[0].action);
  EXPECT_THAT(log.messages(core::log::Level::Warn),
              ::testing::Contains("Paste failed: the window 0x100 did not take "
                                  "the foreground back"));

  // The `kInputBlocked` context is what makes the failure count as blocked input; the text about
  // the injected events does not appear in the toast.
  host->outcome =
      sv::fail(Error("SendInput injected 0/4 events").context(std::string(os::kInputBlocked)));
  ops->paste_item("i1", false);
  settle();
  ASSERT_EQ(toasts.size(), 2u);
  const ui::Toast& blocked = toasts[1];
  EXPECT_EQ(blocked.key, QStringLiteral("paste-blocked"));
  EXPECT_EQ(blocked.duration, std::chrono::seconds(10));
  EXPECT_EQ(blocked.message,
            QString::fromStdString(i18n::i18n_text("commands:messages.pasteBlocked")));
  ASSERT_TRUE(blocked.action);
  EXPECT_EQ(blocked.action->label, "Restart Skelvoran");
  // Calls the button's handler directly. Null is fine here because the handler does not use its
  // widget argument.
  blocked.action->handler(nullptr);
  EXPECT_EQ(restarts, 1);
}

TEST_F(ListOperationsTest, FragmentsArePastedOrCopiedByTheClickMode) {
  build(LeftClickMode::SingleClickPaste);
  ops->activate_fragment("i5", "4711");
  settle();
  EXPECT_EQ(host->calls, std::vector<std::string>{"paste-fragment i5 4711"});
  // A pasted fragment reaches the panel with its text, which the intent of a whole-item paste
  // leaves empty.
  EXPECT_EQ(intents.back(), (PanelIntent{PanelIntent::Kind::PasteSnippet, "i5", false, "4711"}));
  EXPECT_EQ(list->focus().focused_id, "i5");

  host->calls.clear();
  // A double-click mode on purpose: one activation of a fragment is enough to copy it.
  build(LeftClickMode::DoubleClickCopy);
  ops->activate_fragment("i6", "0815");
  settle();
  EXPECT_EQ(host->calls, std::vector<std::string>{"copy-fragment i6 0815"});
  ASSERT_FALSE(toasts.empty());
  // The toasts of both lists are in the vector, so the newest one is looked at.
  EXPECT_EQ(toasts.back().message, "Copied");
}

// A middle press on a drawn chip that opens something (a link, an e-mail
// address) pastes its snippet and stays off the row, whatever the click
// mode; on the other chips it belongs to the row, which runs its own
// middle-click action.
TEST_F(ListOperationsTest, AMiddlePressOnAnOpenableSnippetChipPastesTheSnippet) {
  // The page shares its items, so a copy gets the snippets and then takes the original's place,
  // before the list is built.
  auto item = std::make_shared<ListItem>(*first_page.items[2]);
  item->quick_snippets = {{"https://example.org", SnippetKind::Link},
                          {"a@example.org", SnippetKind::Email},
                          {"4711", SnippetKind::Number},
                          {"12:30", SnippetKind::Time}};
  first_page.items[2] = item;
  // Both mouse settings are copy modes, so a recorded paste can come only from the chip's own
  // middle-press handling.
  source->settings_value.clipboard.content.middle_click = MiddleClickMode::SingleClickCopy;
  build(LeftClickMode::SingleClickCopy);
  list->resize(640, 300);
  list->show();
  list->run_frame();
  // The card layout counts from the top of its row while mouse events use the viewport, so the
  // offset of row 2 is added to each position.
  const float top = list->list_state().bounds(2)->top;
  const auto press = [&](QPointF at) {
    at += QPointF(0, top);
    const QPointF global = list->viewport()->mapToGlobal(at);
    // The pointer moves to the spot first, so that the list sees a hover there before the button
    // goes down.
    QMouseEvent move(QEvent::MouseMove, at, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    QMouseEvent down(QEvent::MouseButtonPress, at, global, Qt::MiddleButton, Qt::MiddleButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::MiddleButton, Qt::NoButton,
                   Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &up);
    settle();
  };
  // This press lands on the row and also runs its middle-click action; the calls are cleared
  // before the chips are tested.
  press(list->row_card_layout(2)->body.center());  // the hover shows the chips
  // Read after the hover, because the chips are part of the layout only then. The copy keeps their
  // rectangles through the presses below.
  const std::optional<RowCardLayout> card = list->row_card_layout(2);
  ASSERT_TRUE(card);
  std::vector<CardHit> chips;
  for (const CardHit& hit : card->hits) {
    if (hit.kind == CardHit::Kind::Snippet) chips.push_back(hit);
  }
  ASSERT_EQ(chips.size(), 4U);
  // The link and the e-mail chip paste their own text. The number and the time open nothing, so
  // their press falls to the row, which copies the item.
  const char* const expected[] = {"paste-fragment i2 https://example.org",
                                  "paste-fragment i2 a@example.org", "copy i2", "copy i2"};
  for (std::size_t i = 0; i < chips.size(); ++i) {
    SCOPED_TRACE(chips[i].element_id);
    host->calls.clear();
    press(chips[i].rect.center());
    EXPECT_EQ(host->calls, std::vector<std::string>{expected[i]});
  }
}

TEST_F(ListOperationsTest, LinksOpenOnlyWithAnAddress) {
  build();
  ops->open_link_text("i1", "www.Example.org", LinkKind::Url);
  // Has no entry in the expected links: no address comes out of it, so the hook is not called.
  ops->open_link_text("i1", "ftp://example.org", LinkKind::Url);
  ops->open_link_text("i1", "a@example.org", LinkKind::Email);
  EXPECT_EQ(links, (std::vector<std::string>{"https://www.Example.org", "mailto:a@example.org"}));
}

TEST_F(ListOperationsTest, ADragOutCarriesTheSelectionOnlyForACheckedRow) {
  build();
  list->selection().active = true;
  list->list_toggle_check("i1");
  list->list_toggle_check("i2");
  // i3 is not among the checked rows, so it goes alone although two rows are checked; i1 is one of
  // them and takes i2 with it.
  ops->drag_out("i3");
  ops->drag_out("i1");
  settle();
  EXPECT_EQ(host->calls, (std::vector<std::string>{"drag-out i3", "drag-out i1"}));
  EXPECT_TRUE(host->selections[0].empty());
  EXPECT_EQ(host->selections[1], (std::vector<std::string>{"i1", "i2"}));
  EXPECT_EQ(intents.back(), (PanelIntent{PanelIntent::Kind::DragOut, "i1", false, {}}));
}

TEST(ListDismiss, EscapeLeavesOneLayerPerPressInOrder) {
  // Everything open at once; each press takes the next layer away.
  DismissState state{.popup_open = false,
                     .drag = true,
                     .preview_open = true,
                     .multi_select = true,
                     .second_pane_active = true,
                     .group_selected = true,
                     .all_kinds = false};
  std::vector<DismissStep> steps;
  // Seven presses are expected and the loop allows eight. The limit also ends the test if a step
  // were to repeat without end.
  for (int press = 0; press < 8; ++press) {
    const DismissStep step = list_dismiss_step(state);
    steps.push_back(step);
    // Plays the panel's part: the decision function changes no state, so each flag has to be
    // cleared here before the next layer can show.
    switch (step) {
      case DismissStep::StopDrag:
        state.drag = false;
        break;
      case DismissStep::ClosePreview:
        state.preview_open = false;
        break;
      case DismissStep::LeaveMultiSelect:
        state.multi_select = false;
        break;
      case DismissStep::SwitchPane:
        state.second_pane_active = false;
        break;
      case DismissStep::ClearGroup:
        state.group_selected = false;
        break;
      case DismissStep::ShowAllKinds:
        // With every kind shown no layer is left, so the next press gives HidePanel and ends the
        // loop.
        state.all_kinds = true;
        break;
      default:
        break;
    }
    if (step == DismissStep::HidePanel) break;
  }
  EXPECT_EQ(steps, (std::vector<DismissStep>{DismissStep::StopDrag, DismissStep::ClosePreview,
                                             DismissStep::LeaveMultiSelect, DismissStep::SwitchPane,
                                             DismissStep::ClearGroup, DismissStep::ShowAllKinds,
                                             DismissStep::HidePanel}));
  // A popup menu takes the key first.
  EXPECT_EQ(list_dismiss_step({.popup_open = true, .drag = true}), DismissStep::Nothing);
}

}  // namespace
}  // namespace sv::app::clipboard
