// The panel self-test's note dialog with its editing hand-shake, the quick
// snippets of a card, and the card's context menu.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <QApplication>
#include <QMenu>
#include <memory>

#include "app/clipboard/view/context_menu.h"
#include "app/clipboard/view/item_operations.h"
#include "app/clipboard/list/list.h"
#include "app/clipboard/list/row_card_input.h"
#include "app/selftest/panel_harness.h"
#include "ui/popup_menu.h"
#include "ui/text_area.h"

namespace sv::app::selftest {

namespace cb = sv::app::clipboard;

namespace {

// What one step leaves for later ones. Steps run through callbacks after panel_ui_menus_steps has
// returned, so they share this object through a shared_ptr copied into each lambda that needs it.
// Order matters: the first step sets the note target that the save step reads, and the hover step
// sets the card or no_card before a menu step looks at them.
struct MenusState {
  // Empty when no unpinned record without a note was found; the save step then reports a failure
  // without waiting.
  std::optional<std::string> note_target;
  // Null whenever no_card is set, so a step checks no_card before it dereferences this.
  cb::ListItemPtr hovered;
  std::size_t requests_before = 0;
  // No card under the pointer: the menu steps have nothing to open on.
  bool no_card = false;
};

// False for no request, for another command, and for BeginEditing in a mode other than Keyboard.
bool menus_begin_keyboard(const std::optional<panel::PanelCommand>& request) {
  const auto* begin = request ? std::get_if<panel::command::BeginEditing>(&*request) : nullptr;
  return begin != nullptr && begin->mode == panel::EditingMode::Keyboard;
}

}  // namespace

// Only builds the list; nothing runs until the caller invokes the steps in order. Each step has to
// call next on every path, early returns included, or the run stops there. The lambdas hold the
// harness by reference, so it must outlive them.
std::vector<Step> panel_ui_menus_steps(PanelHarness& h) {
  auto state = std::make_shared<MenusState>();
  std::vector<Step> steps;
  // 1 to 4. The note dialog asks for the keyboard, takes it, and saves the
  // note trimmed.
  steps.push_back([&h, state](Next next) {
    // The record must have no note yet, so that the note awaited in the save step can only come
    // from that save.
    state->note_target =
        h.pick_row([](const cb::ListItem& item) { return !item.is_pinned && !item.note; });
    h.selftest_press_keys("secondary-m");
    h.selftest_wait_ms(50, [&h, next] {
      const bool dialog = h.selftest_dialog_open();
      const auto request = h.selftest_last_request();
      h.selftest_check("mod+m opens the note dialog and asks for editing",
                       dialog && menus_begin_keyboard(request),
                       fmt::format("dialog {}, {}", dialog, request_debug(request)));
      next();
    });
  });
  steps.push_back([&h](Next next) {
    // Plays the window's answer to the BeginEditing request checked in the step before.
    h.selftest_emit_panel_event(panel::PanelEvent::EditingStarted);
    h.selftest_wait_ms(30, [&h, next] {
      bool focused = false;
      if (auto* items = h.targets().items.data(); items && items->note_open()) {
        if (ui::TextArea* input = items->note_input()) {
          // Two blanks before and one after give the save step something to trim: it expects
          // "自测备注" alone.
          input->setPlainText(QStringLiteral("  自测备注 "));
          QWidget* focus = h.context().window->focusWidget();
          // Focus may sit on the text area itself or on a widget inside it; both count.
          focused = focus != nullptr && (focus == input || input->isAncestorOf(focus));
        }
      }
      h.selftest_check("editing focuses the note box", focused, "note box not focused");
      next();
    });
  });
  steps.push_back([&h, state](Next next) {
    if (auto* items = h.targets().items.data()) items->end_note_edit(true);
    // Shared ending for both outcomes. It reads the last request only when called, after the wait,
    // so EndEditing must still be the newest request by then.
    const auto report = [&h, next](bool saved) {
      const auto request = h.selftest_last_request();
      const bool ended = request && std::holds_alternative<panel::command::EndEditing>(*request);
      h.selftest_check("saving trims the note and ends editing", saved && ended,
                       fmt::format("saved {}, {}", saved, request_debug(request)));
      next();
    };
    if (!state->note_target) return report(false);
    // Looks the record up by id on every try, so an item that was replaced after the save is seen
    // too.
    h.poll(
        [&h, state] {
          const cb::ListItemPtr item = h.item_of(*state->note_target);
          return item && item->note && item->note->view() == "自测备注";
        },
        report);
  });
  steps.push_back([&h](Next next) {
    // Answers EndEditing, so the snippet and menu steps start with editing over.
    h.selftest_emit_panel_event(panel::PanelEvent::EditingEnded);
    h.selftest_wait_ms(30, next);
  });
  // 5, 6. A quick snippet pastes itself, not its record.
  steps.push_back([&h](Next next) {
    cb::ListItemPtr with_snippets;
    // Stops at the first record that has snippets; rows that yield no item are skipped.
    for (std::uint64_t row = 0; row < h.list().row_count() && !with_snippets; ++row) {
      const cb::ListItemPtr item = h.row_item(row);
      if (item && !item->quick_snippets.empty()) with_snippets = item;
    }
    if (!with_snippets) {
      h.selftest_check("a record with quick snippets", false, "none");
      return next();
    }
    const std::string text = with_snippets->quick_snippets.front().text;
    // Emptied first, so that the front intent below can only stem from this click.
    h.context().intents.clear();
    // Emits the card's signal directly instead of aiming the pointer. Index 0 matches the front
    // snippet whose text was taken above, and the intent is read right after, without a wait.
    Q_EMIT h.list().card_input().snippet_clicked(QString::fromStdString(with_snippets->id.str()), 0,
                                                 true);
    std::optional<cb::PanelIntent> got;
    if (!h.context().intents.empty()) got = h.context().intents.front();
    // Kind and text both have to match: pasting the whole record would be of another kind, and no
    // intent at all never equals this one.
    const cb::PanelIntent want{.kind = cb::PanelIntent::Kind::PasteSnippet,
                               .id = with_snippets->id.str(),
                               .plain = false,
                               .text = text};
    h.selftest_check("clicking a quick snippet pastes it", got == want, intent_debug(got));
    next();
  });
  // 7, 8. The card under the pointer and its menu's entries.
  steps.push_back([&h, state](Next next) {
    h.selftest_focus_list();
    h.selftest_hover_first_card([&h, state, next](cb::ListItemPtr item) {
      state->hovered = std::move(item);
      // One failure is reported here; no_card then makes the remaining steps pass straight on
      // instead of failing for the same cause.
      if (!state->hovered) {
        h.selftest_check("right click: a card under the pointer", false, "nothing hovered");
        state->no_card = true;
        return next();
      }
      // Builds the entries without showing a menu, so no popup is open before the right click of
      // the next step.
      const std::vector<ui::MenuEntry> entries = cb::build_item_context_menu(h.targets());
      const bool submenu = std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
        return std::holds_alternative<ui::MenuSubmenu>(entry.value);
      });
      h.selftest_check("the menu offers move to group when groups exist", submenu, "no submenu");
      next();
    });
  });
  // 9 to 11. A right click opens the menu; keys it ignores stay in it;
  // Enter runs its first item.
  steps.push_back([&h, state](Next next) {
    if (state->no_card) return next();
    h.selftest_right_click(kCardPoint);
    h.selftest_wait_popup_menu(true, [&h, next](bool open) {
      h.selftest_check("right click opens the card menu", open, "no menu");
      // The fonts of the desktop measure in fractions of a pixel.
      std::vector<std::string> cut;
      // With no popup, or one that is not a QMenu, the cast gives null and the list of cut labels
      // stays empty; the check therefore also demands that the menu opened.
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (const ui::MenuRow* row : menu->findChildren<ui::MenuRow*>()) {
          // A row that had to shorten its text draws something other than its full label.
          if (row->drawn_label() != row->item().label)
            cut.push_back(row->drawn_label().toStdString());
        }
      }
      h.selftest_check("the card menu draws every label whole", open && cut.empty(),
                       fmt::format("cut: {}", fmt::join(cut, ", ")));
      next();
    });
  });
  steps.push_back([&h, state](Next next) {
    if (state->no_card) return next();
    // The menu is still open from the step before and must stay so for the Enter step. The pointer
    // leaves the card here, which that step builds on.
    h.selftest_hover_at(kOffCardPoint);
    h.selftest_wait_ms(30, [&h, next] {
      h.selftest_press_keys("right");
      // A key that got through to the list would show as a category set in its query; -1 in the
      // message means none is set.
      const auto category = h.list().query().category;
      const bool open = h.selftest_popup_menu_open();
      h.selftest_check("keys the menu ignores do not reach the list", !category && open,
                       fmt::format("category {}", category ? static_cast<int>(*category) : -1));
      next();
    });
  });
  steps.push_back([&h, state](Next next) {
    if (state->no_card) return next();
    h.context().intents.clear();
    // Down moves onto the first item, Enter runs it.
    h.selftest_press_keys("down");
    h.selftest_press_keys("enter");
    h.selftest_wait_popup_menu(false, [&h, state, next](bool closed) {
      std::optional<cb::PanelIntent> got;
      if (!h.context().intents.empty()) got = h.context().intents.front();
      // The pointer is off the card by now, so the id shows that the menu acts on the card it was
      // opened on, not on what lies under the pointer later.
      const cb::PanelIntent want{.kind = cb::PanelIntent::Kind::Paste,
                                 .id = state->hovered->id.str(),
                                 .plain = false,
                                 .text = {}};
      h.selftest_check(
          "enter runs the first item: paste the card under the pointer", closed && got == want,
          fmt::format("closed {}, intents {}", closed, intents_debug(h.context().intents)));
      next();
    });
  });
  // 12. Escape closes the menu and asks the window for nothing.
  steps.push_back([&h, state](Next next) {
    if (state->no_card) return next();
    // Counted before the right click, so a request made while the menu opens would fail the check
    // as well.
    state->requests_before = h.context().requests.requests().size();
    h.selftest_right_click(kCardPoint);
    h.selftest_wait_popup_menu(true, [&h, state, next](bool opened) {
      h.selftest_press_keys("escape");
      h.selftest_wait_popup_menu(false, [&h, state, next, opened](bool closed) {
        const std::size_t after = h.context().requests.requests().size();
        // A menu that never opened proves nothing about Escape.
        h.selftest_check("escape closes only the menu",
                         opened && closed && after == state->requests_before,
                         fmt::format("opened {}, closed {}, requests {} -> {}", opened, closed,
                                     state->requests_before, after));
        next();
      });
    });
  });
  // 13, 14. No menu while selecting.
  steps.push_back([&h, state](Next next) {
    if (state->no_card) return next();
    h.selftest_press_keys("secondary-a");
    // Waits for the selection to become active, since a right click before that would test the
    // ordinary menu.
    h.poll([&h] { return h.list().selection().active; },
           [&h, next](bool) {
             h.selftest_right_click(kCardPoint);
             // That something does not appear cannot be polled for, so a fixed pause gives a menu
             // time to show up.
             h.selftest_wait_ms(80, [&h, next] {
               h.selftest_check("no card menu while selecting", !h.selftest_popup_menu_open(),
                                "menu opened");
               next();
             });
           });
  });
  steps.push_back([&h, state](Next next) {
    if (state->no_card) return next();
    // Clears up without a check: Escape is sent while selecting, and the pointer is taken off the
    // card.
    h.selftest_press_keys("escape");
    h.selftest_hover_at(kOffCardPoint);
    next();
  });
  return steps;
}

}  // namespace sv::app::selftest
