// The panel self-test's row commands: favourite and pin on the active row,
// the protection of pinned rows, single deletion through the confirm
// dialog, and multi-selection with its batch deletion.

#include <fmt/format.h>

#include <memory>

#include "app/clipboard/list/list.h"
#include "app/clipboard/model/list_model.h"
#include "app/selftest/panel_harness.h"

namespace sv::app::selftest {

namespace cb = sv::app::clipboard;

namespace {

// Sends the row shortcuts to the list and polls until the rows, the row count or the selection
// show the effect. The steps run in order and lean on one another: the favourite and pin steps
// toggle one row on and off again, and the selection opened by the select-all step stays active
// until the batch deletion ends it. RowsState carries the chosen row and the row count from the
// step that sends a command to the one that checks it. Focus returns to the list after a dialog,
// because the next keys are meant for the list.
bool rows_plain(const cb::ListItem& item) { return !item.is_pinned && !item.is_favorite; }

// What the steps of this section keep between them.
struct RowsState {
  // The row of the favourite and pin steps, empty when the list had no plain row to pick.
  std::optional<std::string> active;
  std::optional<std::string> target;
  // The row count taken before a deletion, renewed for the single and for the batch one.
  std::uint64_t rows_before = 0;
};

}  // namespace

std::vector<Step> panel_ui_rows_steps(PanelHarness& h) {
  auto state = std::make_shared<RowsState>();
  std::vector<Step> steps;
  // 1, 2. Mod+D favourites the active row and unfavourites it again.
  steps.push_back([&h, state](Next next) {
    // The row must start without marks. On a row that is already a favourite the first press would
    // take the mark away and the check would wait for the wrong change.
    state->active = h.pick_row(rows_plain);
    h.selftest_press_keys("secondary-d");
    h.poll(
        [&h, state] {
          // Without an active row the condition stays false, so the step ends as a failed check.
          const cb::ListItemPtr item = state->active ? h.item_of(*state->active) : nullptr;
          return item && item->is_favorite;
        },
        [&h, state, next](bool ok) {
          h.selftest_check("mod+d favorites the active row", ok, id_debug(state->active));
          next();
        });
  });
  steps.push_back([&h, state](Next next) {
    h.selftest_press_keys("secondary-d");
    if (!state->active) return next();
    h.poll(
        [&h, state] {
          const cb::ListItemPtr item = h.item_of(*state->active);
          return item && !item->is_favorite;
        },
        [&h, next](bool ok) {
          h.selftest_check("mod+d again unfavorites it", ok, "still favorite");
          next();
        });
  });
  // 3, 4. Mod+T pins the row to the top and unpins it again.
  steps.push_back([&h, state](Next next) {
    h.selftest_press_keys("secondary-t");
    h.poll(
        [&h, state] {
          // Pinning moves the row, so it is looked for in row 0 by id. The model's total must also
          // match the list's row count, which keeps the poll from accepting a list that is still
          // catching up.
          const cb::ListItemPtr first = h.row_item(0);
          return state->active && first && first->id.view() == *state->active && first->is_pinned &&
                 h.list().model().total == h.list().row_count();
        },
        [&h, state, next](bool ok) {
          h.selftest_check(
              "mod+t pins the active row", ok,
              fmt::format("{} did not move to the first list row", id_debug(state->active)));
          next();
        });
  });
  steps.push_back([&h, state](Next next) {
    // The pin has just moved the row, so it is focused again by id to make sure the second press
    // hits the same row.
    if (state->active) h.list().list_focus_item(*state->active);
    h.selftest_press_keys("secondary-t");
    h.poll(
        [&h, state] {
          const cb::ListItemPtr item = state->active ? h.item_of(*state->active) : nullptr;
          return item && !item->is_pinned && h.list().model().total == h.list().row_count();
        },
        [&h, next](bool ok) {
          h.selftest_check("mod+t again unpins it", ok, "row is still pinned or row count changed");
          next();
        });
  });
  // 5. A pinned row is never offered for deletion.
  steps.push_back([&h, state](Next next) {
    state->rows_before = h.list().row_count();
    const auto pinned = h.pick_row([](const cb::ListItem& item) { return item.is_pinned; });
    h.selftest_press_keys("secondary-backspace");
    const bool dialog = h.selftest_dialog_open();
    // A pinned row must have been found as well. Without one, the absence of a dialog would prove
    // nothing.
    h.selftest_check("pinned rows are protected from deletion", pinned && !dialog,
                     fmt::format("{}, dialog {}", id_debug(pinned), dialog));
    next();
  });
  // 6 to 8. One deletion through the confirm dialog.
  steps.push_back([&h, state](Next next) {
    // Counted before the dialog opens, so the next step can tell that exactly one row went.
    state->rows_before = h.list().row_count();
    state->target = h.pick_row(rows_plain);
    h.selftest_press_keys("secondary-backspace");
    h.selftest_wait_ms(50, [&h, next] {
      h.selftest_check("mod+backspace asks before deleting", h.selftest_dialog_open(),
                       "no confirm dialog");
      next();
    });
  });
  steps.push_back([&h, state](Next next) {
    h.selftest_press_keys("enter");
    const auto report = [&h, state, next](bool ok) {
      h.selftest_check("enter in the dialog deletes the row", ok, id_debug(state->target));
      next();
    };
    // With no row chosen there is nothing to wait for, and the check fails at once.
    if (!state->target) return report(false);
    h.poll(
        [&h, state] {
          // One is added to the new count instead of taken from the old one, because the counts
          // are unsigned and 0 minus 1 would wrap. With 12 rows before, this holds at 11, and the
          // chosen id must be gone too.
          return h.list().row_count() + 1 == state->rows_before && !h.item_of(*state->target);
        },
        report);
  });
  steps.push_back([&h](Next next) {
    h.selftest_check("the confirm dialog closes", !h.selftest_dialog_open(), "still open");
    h.selftest_focus_list();
    next();
  });
  // 9, 10. Mod+A checks every row the source has, and clears them again.
  steps.push_back([&h](Next next) {
    // The callback shares ownership of the task handle, so the request is not dropped when this
    // step returns before the answer arrives.
    auto refs = std::make_shared<bridge::UiTask>();
    cb::ListQuery query = cb::list_page_query_for(cb::ListFilter{}, h.list().display());
    *refs = h.selftest_list_source()->list_item_refs(query).start(
        &h, [&h, next, refs](Result<std::vector<cb::ItemRef>> answer) {
          if (!answer) {
            // Selecting every row uses the same answer: without it the
            // check cannot say what "every row" is.
            h.selftest_check("mod+a selects every row", false,
                             fmt::format("the source failed: {}", answer.error().full()));
            return next();
          }
          // The expected number comes from the source and not from the list, so rows the list has
          // not loaded count as well.
          const std::size_t want = answer->size();
          h.selftest_press_keys("secondary-a");
          // The poll's own result is ignored. The condition is evaluated again in the callback, so
          // the check and its message describe the same moment.
          h.poll([&h, want] { return h.list().selection().active && h.checked() == want; },
                 [&h, next, want](bool) {
                   h.selftest_check("mod+a selects every row",
                                    h.list().selection().active && h.checked() == want,
                                    fmt::format("want {}, got {}", want, h.checked()));
                   next();
                 });
        });
  });
  steps.push_back([&h](Next next) {
    h.selftest_press_keys("secondary-a");
    // Clearing unchecks the rows but leaves selection mode on, and the next step needs exactly
    // that state.
    h.selftest_check("mod+a again clears the selection",
                     h.list().selection().active && h.checked() == 0, "selection not cleared");
    next();
  });
  // 11. Enter toggles the active row while selecting.
  steps.push_back([&h](Next next) {
    // The pick is made for its effect on the active row. From zero checked rows, Enter checks this
    // one, Down moves on and Enter checks the next, which gives 2.
    h.pick_row(rows_plain);
    for (const char* key : {"enter", "down", "enter"}) h.selftest_press_keys(key);
    h.selftest_check("enter toggles rows while selecting", h.checked() == 2,
                     fmt::format("{} checked", h.checked()));
    next();
  });
  // 12 to 14. The batch delete asks; Escape keeps the selection; Enter
  // deletes the checked rows.
  steps.push_back([&h, state](Next next) {
    state->rows_before = h.list().row_count();
    h.selftest_press_keys("secondary-delete");
    h.selftest_wait_ms(50, [&h, next] {
      h.selftest_check("batch delete asks first", h.selftest_dialog_open(), "no dialog");
      next();
    });
  });
  steps.push_back([&h](Next next) {
    h.selftest_press_keys("escape");
    h.selftest_wait_ms(50, [&h, next] {
      // Escape must close the dialog alone. The selection has to survive with both rows checked,
      // because the next step deletes them.
      const bool kept = h.list().selection().active && h.checked() == 2;
      const bool closed = !h.selftest_dialog_open();
      h.selftest_check("cancelling keeps the selection", kept && closed,
                       fmt::format("kept {}, closed {}", kept, closed));
      next();
    });
  });
  steps.push_back([&h, state](Next next) {
    // The cancelled dialog had the keyboard, so the list needs focus before the shortcut is sent
    // again.
    h.selftest_focus_list();
    h.selftest_press_keys("secondary-delete");
    h.selftest_wait_ms(50, [&h, state, next] {
      h.selftest_press_keys("enter");
      h.poll(
          [&h, state] {
            // The deletion is complete when selection mode has ended, the list has settled and two
            // rows are gone, for example 11 before and 9 now.
            return !h.list().selection().active && h.settled() &&
                   h.list().row_count() + 2 == state->rows_before;
          },
          [&h, next](bool ok) {
            h.selftest_check("confirming deletes the checked rows", ok, "rows not deleted");
            h.selftest_focus_list();
            next();
          });
    });
  });
  return steps;
}

}  // namespace sv::app::selftest
