// The panel self-test's reorder by dragging: pinned cards in the all range,
// favourites in the favourites range, the ghost and the insertion line of a
// drag, the order reaching the source, and the ways a drag is cancelled.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/clipboard/list/list.h"
#include "app/clipboard/model/list_model.h"
#include "app/selftest/panel_harness.h"
#include "ui/toast.h"

namespace sv::app::selftest {

namespace cb = sv::app::clipboard;

namespace {

// Drives real drags in the list through a chain of asynchronous steps and compares three things
// with the expected outcome: what the list painted, which rows it shows, and what order the store
// holds. A step gets a continuation and calls it when its waits and checks are done, so the work
// goes on across event loop turns and not down the page. The first step rewrites the store and
// reloads the list. The pinned drag then records ids and points in a shared ReorderState, which
// the cancelling steps reuse, so the order of the steps matters. The favourites steps switch the
// filter and the last step switches it back.
struct GhostMeasurements {
  // Taken as the list reports it, without a shift, and compared directly with the ghost and the
  // line, which are moved into window coordinates first.
  std::optional<QRectF> dragged;
  std::optional<QRectF> ghost;
  bool reordering = false;
  // The vertical centre of the painted line, empty when the list painted none.
  std::optional<float> line_y;
  // Together with the flag below this names the drop place: a card, and whether the insertion goes
  // after or before it.
  std::optional<std::string> target;
  bool after = false;
};

// Held by shared pointer in the step closures, because they run after the function that built them
// has returned.
struct ReorderState {
  // The first and second pinned cards before the drag. Once the drag has succeeded the target lies
  // above the source, which is why the later steps press on the target and drag towards the
  // source.
  std::string pinned_source, pinned_target;
  std::optional<QPointF> source_center, target_center;
  QPointF drag_point;
  // This point and the next are fallbacks. They are replaced after the reload when the cards'
  // centres can be found.
  QPointF press_point{180, 220};
  QPointF cancel_drag_point{180, 300};
  std::optional<GhostMeasurements> ghost;
  // The ids of the first two rows around the Escape test, before the press and after the final
  // release.
  std::vector<std::string> before, after;
  // No two pinned cards on screen: the pinned checks do not run.
  bool skip_pinned = false;
};

// A reorder drag is under way in the list.
bool reorder_active(PanelHarness& h) {
  // The phase alone does not settle it: a drag whose partition is 2 or more is not counted as a
  // reorder.
  const cb::ListDrag& drag = h.list().drag();
  return drag.phase == cb::ListDrag::Phase::Dragging && drag.partition < 2;
}

// The first two rows, in list order, whose item meets the condition.
std::vector<std::string> reorder_first_two(PanelHarness& h,
                                           bool (*condition)(const cb::ListItem&)) {
  std::vector<std::string> ids;
  for (std::uint64_t row = 0; row < h.list().row_count() && ids.size() < 2; ++row) {
    // A row without an item is passed over, so the result can be shorter than two even in a long
    // list. Callers check the size before they index it.
    const cb::ListItemPtr item = h.row_item(row);
    if (item && condition(*item)) ids.push_back(item->id.str());
  }
  return ids;
}

// False while either row has no item, so it can be polled straight after a reload, before the rows
// are back.
bool reorder_rows_are(PanelHarness& h, const std::string& first, const std::string& second) {
  const cb::ListItemPtr a = h.row_item(0);
  const cb::ListItemPtr b = h.row_item(1);
  return a && b && a->id.view() == first && b->id.view() == second;
}

// What the list painted for the drag, in window coordinates.
GhostMeasurements reorder_measure(PanelHarness& h, const std::string& dragged) {
  cb::ClipboardList& list = h.list();
  // The ghost and the indicator in the hit map are relative to the list widget, while the mouse
  // points are relative to the window. This offset bridges the two.
  const QPointF offset = list.mapTo(h.context().window, QPoint(0, 0));
  GhostMeasurements m;
  m.dragged = cb::card_bounds_lookup(list.card_bounds(), dragged);
  // Nothing painted leaves the field empty, which the ghost check treats as a failure and not as a
  // rectangle at zero.
  if (const auto& ghost = list.hit_map().ghost) m.ghost = ghost->translated(offset);
  m.reordering = reorder_active(h);
  if (const auto& line = list.hit_map().indicator) m.line_y = line->translated(offset).center().y();
  m.target = list.drag().target_id;
  m.after = list.drag().insert_after;
  return m;
}

// Text for the check's failure message. Missing values are printed as None, so an absent ghost can
// be told from a misplaced one.
std::string reorder_measure_debug(const std::optional<GhostMeasurements>& m) {
  if (!m) return "None";
  return fmt::format("{{dragged: {}, ghost: {}, reordering: {}, line: {}, target: {}, after: {}}}",
                     rect_debug(m->dragged), rect_debug(m->ghost), m->reordering,
                     m->line_y ? fmt::format("{:.1f}", *m->line_y) : std::string("None"),
                     id_debug(m->target), m->after);
}

// Where the insertion line belongs: between the target's card and its
// neighbour on the side of the insertion.
std::optional<float> reorder_expected_line(PanelHarness& h, const GhostMeasurements& m) {
  // Without a target there is no place to expect a line, and the empty result makes the ghost
  // check fail.
  if (!m.target) return std::nullopt;
  std::vector<cb::CardBounds> cards = h.list().card_bounds();
  // The neighbours are found by stepping one entry up or down, so the cards must be in screen
  // order. The sort works on a local vector and leaves the list's own data alone.
  std::sort(cards.begin(), cards.end(),
            [](const auto& a, const auto& b) { return a.rect.top() < b.rect.top(); });
  const auto at = std::find_if(cards.begin(), cards.end(),
                               [&](const cb::CardBounds& card) { return card.id == *m.target; });
  // The target has no bounds at the moment, so no line position can be worked out.
  if (at == cards.end()) return std::nullopt;
  const QRectF card = at->rect;
  if (m.after) {
    // An insertion after the card puts the line midway in the gap below it: with the card's bottom
    // at 200 and the next top at 212 the line belongs at 206. The last card has no gap below, so
    // its bottom edge is used.
    const auto next = std::next(at);
    if (next == cards.end()) return static_cast<float>(card.bottom());
    return static_cast<float>((card.bottom() + next->rect.top()) / 2);
  }
  // The mirror case for an insertion before the card. The first card uses its top edge; otherwise
  // the line is midway between the previous bottom and this top, so 100 and 112 give 106.
  if (at == cards.begin()) return static_cast<float>(card.top());
  return static_cast<float>((std::prev(at)->rect.bottom() + card.top()) / 2);
}

bool reorder_ghost_ok(PanelHarness& h, const GhostMeasurements& m, const ReorderState& s) {
  if (!m.reordering || !m.dragged || !m.ghost || !s.source_center) return false;
  // How far below the card's top the press landed. The ghost must keep that distance to the
  // pointer: a press at 150 on a card starting at 110 gives 40, so with the pointer at 262 the
  // ghost's top must be within 2 pixels of 222. This relies on the list still reporting the
  // dragged card at its resting place during the drag.
  const double grab = s.source_center->y() - m.dragged->top();
  if (std::abs(m.ghost->top() - (s.drag_point.y() - grab)) > 2) return false;
  // The line passes only when it was painted, a position could be derived for it, and the two
  // differ by at most 2 pixels.
  const auto want = reorder_expected_line(h, m);
  return m.line_y && want && std::abs(*m.line_y - *want) <= 2;
}

bool reorder_pinned(const cb::ListItem& item) { return item.is_pinned; }
// A favourite that is also pinned is left out, so both cards of the favourites drag are unpinned.
bool reorder_favorite(const cb::ListItem& item) { return item.is_favorite && !item.is_pinned; }

// The store leads with three pinned records and holds two unpinned
// favourites, whatever the sections before left.
void reorder_prepare_store(PanelHarness& h) {
  // Without a shared store nothing is prepared, and the later checks report the missing cards.
  const auto& shared = h.context().store;
  if (!shared) return;
  // Held until the end of the function, so another holder of the mutex cannot see the store half
  // rebuilt.
  const std::lock_guard lock(shared->mutex);
  cb::FixtureStore& store = shared->store;
  if (const auto found = store.find_record("sample-text-pinned")) {
    store.set_pinned("sample-text-pinned", false);
    // Looked up again so that the copy is taken from the record as it stands after unpinning. The
    // copy then loses its favourite mark and replaces the record, which keeps this card out of
    // both the pinned and the favourite candidates.
    if (const auto again = store.find_record("sample-text-pinned")) {
      auto copy = std::make_shared<cb::ListItem>(*again->first);
      copy->is_favorite = false;
      (void)store.remove_record("sample-text-pinned");
      store.insert_record(std::move(copy));
    }
  }
  store.set_pinned("sample-url-pinned", true);
  // Puts the sample rows back in a known state. The result of the removal is ignored because an
  // earlier section may have deleted the row already.
  for (const cb::ListItemPtr& saved : h.context().sample_rows) {
    (void)store.remove_record(saved->id.view());
    if (saved->id.view() == "sample-text-multiline") {
      // The multiline sample is pinned further down and then no longer counts as an unpinned
      // favourite. A copy under its own id takes that part, and with the image strip it makes up
      // the two favourites.
      auto favorite = std::make_shared<cb::ListItem>(*saved);
      favorite->id = cb::SharedText(std::string("reorder-favorite-text"));
      favorite->is_favorite = true;
      favorite->is_pinned = false;
      store.insert_record(std::move(favorite));
    }
    // A fresh copy goes into the store, so the saved sample row keeps its original marks.
    auto record = std::make_shared<cb::ListItem>(*saved);
    record->is_pinned = false;
    record->is_favorite = saved->id.view() == "sample-image-strip";
    store.insert_record(std::move(record));
  }
  // The order of the pin calls matters: the setup step waits for the card pinned last in row 0 and
  // the one pinned before it in row 1.
  store.set_pinned("sample-text-multiline", true);
  store.set_pinned("sample-image-wide", true);
}

// The store holds `first` before `second`.
bool reorder_store_order(PanelHarness& h, const std::string& first, const std::string& second) {
  const auto& shared = h.context().store;
  if (!shared) return false;
  const std::lock_guard lock(shared->mutex);
  const auto a = shared->store.find_record(first);
  const auto b = shared->store.find_record(second);
  // The second member of a found record is its position, and the smaller one comes first. A record
  // that is not found gives false.
  return a && b && a->second < b->second;
}

cb::ListFilter reorder_favorites_filter() {
  cb::ListFilter filter;
  filter.range = cb::ListRange::Favorites;
  return filter;
}

}  // namespace

// The steps keep a reference to the harness, which must outlive them. A step has to call its
// continuation on whichever path it takes, or the steps behind it do not run.
std::vector<Step> panel_ui_reorder_steps(PanelHarness& h) {
  auto s = std::make_shared<ReorderState>();
  std::vector<Step> steps;
  // Setup.
  steps.push_back([&h](Next next) {
    h.selftest_emit_panel_event(panel::PanelEvent::Shown);
    h.selftest_focus_list();
    // The store is changed directly and not through the list, so the list is reset afterwards to
    // read the new order.
    reorder_prepare_store(h);
    h.list().list_reset_and_reload();
    // The outcome of this wait is not checked here. If the rows are wrong, the pinned checks below
    // report it.
    h.poll([&h] { return reorder_rows_are(h, "sample-image-wide", "sample-text-multiline"); },
           [&h, next](bool) {
             // The toasts of the steps before lie over the first cards and
             // would take the presses: the drags start once they are gone.
             h.poll(
                 [&h] {
                   const auto toasts = h.context().window->findChildren<ui::ToastView*>();
                   // With no toast at all this is true at once, so the wait costs nothing when the
                   // window is already clear.
                   return std::none_of(
                       toasts.begin(), toasts.end(),
                       [](const ui::ToastView* toast) { return toast->isVisible(); });
                 },
                 [&h, next](bool) { h.selftest_wait_ms(48, next); });
           });
  });
  // 1.
  steps.push_back([&h](Next next) {
    h.selftest_expect_filter(cb::ListFilter{}, "reorder starts in all", std::move(next));
  });
  // 2, 3. A pinned card dragged below the next one; the ghost and the line
  // painted on the way.
  steps.push_back([&h, s](Next next) {
    const std::vector<std::string> pinned = reorder_first_two(h, reorder_pinned);
    if (pinned.size() < 2) {
      h.selftest_check("dragging a pinned card reorders in place", false,
                       "fixture has fewer than two pinned cards");
      // Keeps the steps that depend on this drag from pressing at points where no pinned card is
      // known to be.
      s->skip_pinned = true;
      return next();
    }
    s->pinned_source = pinned[0];
    s->pinned_target = pinned[1];
    h.selftest_card_center(s->pinned_source, [&h, s, next](std::optional<QPointF> source) {
      s->source_center = source;
      h.selftest_card_center(s->pinned_target, [&h, s, next](std::optional<QPointF> target) {
        s->target_center = target;
        if (!s->source_center || !s->target_center) {
          h.selftest_check(
              "dragging a pinned card reorders in place", false,
              fmt::format("pinned cards are outside the viewport: source {}, target {}",
                          point_debug(s->source_center), point_debug(s->target_center)));
          s->skip_pinned = true;
          return next();
        }
        // Taken before the press and used only in the failure message, to show where the two cards
        // lay at rest.
        const std::optional<QRectF> source_bounds =
            cb::card_bounds_lookup(h.list().card_bounds(), s->pinned_source);
        const std::optional<QRectF> target_bounds =
            cb::card_bounds_lookup(h.list().card_bounds(), s->pinned_target);
        // A little past the target's centre, so that the drop falls below the card: a centre at
        // 250 gives a release at 262.
        s->drag_point = *s->target_center + QPointF(0, 12);
        h.selftest_mouse_down(*s->source_center);
        h.selftest_drag_move(s->drag_point);
        // The ghost and the line exist only while the drag is on, so they are measured after a
        // short wait for painting and before the button is released.
        h.selftest_wait_ms(32, [&h, s, next, source_bounds, target_bounds] {
          s->ghost = reorder_measure(h, s->pinned_source);
          h.selftest_check(
              "reorder paints a real ghost and insertion indicator",
              reorder_ghost_ok(h, *s->ghost, *s),
              fmt::format("measurements {}, source {}, target {}", reorder_measure_debug(s->ghost),
                          rect_debug(source_bounds), rect_debug(target_bounds)));
          h.selftest_mouse_up(s->drag_point);
          // The swap is complete when the former second card is in row 0 and the dragged one in
          // row 1.
          h.poll([&h, s] { return reorder_rows_are(h, s->pinned_target, s->pinned_source); },
                 [&h, next](bool ok) {
                   h.selftest_check("dragging a pinned card reorders in place", ok,
                                    "pinned order did not change");
                   next();
                 });
        });
      });
    });
  });
  // 4. The order reached the source.
  steps.push_back([&h, s](Next next) {
    if (s->skip_pinned) return next();
    // The store may take the new order later than the list shows it. Reloading before that could
    // bring back the old rows and fail the check for the wrong reason.
    h.poll([&h, s] { return reorder_store_order(h, s->pinned_target, s->pinned_source); },
           [&h, s, next](bool) {
             h.list().list_reset_and_reload();
             h.poll([&h, s] { return reorder_rows_are(h, s->pinned_target, s->pinned_source); },
                    [&h, s, next](bool ok) {
                      h.selftest_check("pinned reorder survives a reload", ok,
                                       "reload restored the old pinned order");
                      // The points of the cancelled drags.
                      h.selftest_card_center(s->pinned_target, [&h, s, next](auto press) {
                        // The former target is now the upper card, so a drag from it to below the
                        // source would change the order if it were not cancelled.
                        if (press) s->press_point = *press;
                        h.selftest_card_center(s->pinned_source, [s, next](auto drag) {
                          if (drag) s->cancel_drag_point = *drag + QPointF(0, 12);
                          next();
                        });
                      });
                    });
           });
  });
  // 5, 6. Escape cancels a reorder under way.
  steps.push_back([&h, s](Next next) {
    if (s->skip_pinned) return next();
    s->before = h.row_ids(2);
    h.selftest_mouse_down(s->press_point);
    h.selftest_drag_move(s->cancel_drag_point);
    h.selftest_wait_ms(16, [&h, s, next] {
      // Remembered because a drag that did not start would also leave the order unchanged, and the
      // check would then pass without testing anything.
      const bool started = reorder_active(h);
      h.selftest_press_keys("escape");
      h.selftest_wait_ms(16, [&h, s, next, started] {
        const bool still = reorder_active(h);
        // Read between Escape and the release. Comparing it and the later reading with the first
        // shows that neither the key nor the release that follows moves a card.
        const std::vector<std::string> after_escape = h.row_ids(2);
        h.selftest_mouse_up(s->cancel_drag_point);
        h.selftest_wait_ms(16, [&h, s, next, started, still, after_escape] {
          s->after = h.row_ids(2);
          const bool ok = started && !still && after_escape == s->before && s->after == s->before;
          h.selftest_check("Esc cancels a reorder without changing order", ok,
                           started
                               ? fmt::format("Esc changed the pinned order: before={}, after={}",
                                             ids_debug(s->before), ids_debug(s->after))
                               : std::string("no reorder started"));
          h.selftest_check("Esc leaves no active reorder state", started && !reorder_active(h),
                           started ? "reorder remained active after Esc" : "no reorder started");
          next();
        });
      });
    });
  });
  // 7. A release over the header ends the reorder.
  steps.push_back([&h, s](Next next) {
    if (s->skip_pinned) return next();
    h.selftest_mouse_down(s->press_point);
    h.selftest_drag_move(s->cancel_drag_point);
    h.selftest_wait_ms(16, [&h, s, next] {
      const bool started = reorder_active(h);
      // The release keeps the drag's horizontal position and moves up to the header. This step
      // looks at the drag state alone, not at the order.
      h.selftest_mouse_up(QPointF(s->cancel_drag_point.x(), 20));
      h.selftest_wait_ms(32, [&h, next, started] {
        h.selftest_check("releasing over the panel header cancels reorder",
                         started && !reorder_active(h),
                         started ? "header release left reorder active" : "no reorder started");
        next();
      });
    });
  });
  // 8. A move with no button held ends an interrupted reorder.
  steps.push_back([&h, s](Next next) {
    if (s->skip_pinned) return next();
    h.selftest_mouse_down(s->press_point);
    h.selftest_drag_move(s->cancel_drag_point);
    h.selftest_wait_ms(16, [&h, s, next] {
      const bool started = reorder_active(h);
      // No release is sent in this step, so the hover without a button is what has to end the
      // drag.
      h.selftest_hover_at(s->cancel_drag_point);
      h.selftest_wait_ms(16, [&h, next, started] {
        h.selftest_check("a button-less move cancels an interrupted reorder",
                         started && !reorder_active(h),
                         started ? "button-less move continued dragging" : "no reorder started");
        next();
      });
    });
  });
  // 9, 10. Favourites reorder among themselves.
  steps.push_back(
      h.keys_then_filter({"secondary-q"}, reorder_favorites_filter(), "reorder favorite tab"));
  steps.push_back([&h](Next next) {
    const std::vector<std::string> favorites = reorder_first_two(h, reorder_favorite);
    // The pinned skip flag plays no part here, since this drag picks its own two cards.
    if (favorites.size() < 2) {
      h.selftest_check("dragging a favorite reorders in Favorite", false,
                       "fixture has fewer than two non-pinned favorites");
      return next();
    }
    const std::string source_id = favorites[0];
    const std::string target_id = favorites[1];
    h.selftest_card_center(source_id, [&h, next, source_id, target_id](auto source) {
      h.selftest_card_center(target_id, [&h, next, source, source_id, target_id](auto target) {
        if (!source || !target) return next();
        h.selftest_drag(*source, *target + QPointF(0, 40), true);
        h.poll(
            [&h, source_id, target_id] {
              // Rows are looked up by id and compared with each other, so the check does not
              // depend on which rows the two cards occupy.
              const auto s_row = cb::list_model_row_of_id(h.list().model(), source_id);
              const auto t_row = cb::list_model_row_of_id(h.list().model(), target_id);
              return s_row && t_row && *t_row < *s_row;
            },
            [&h, next](bool ok) {
              h.selftest_check("dragging a favorite reorders in Favorite", ok,
                               "favorite order did not change");
              next();
            });
      });
    });
  });
  // 11. A press and release in place is a click, not a drag-out.
  steps.push_back([&h](Next next) {
    // Intents left by earlier steps would look like a drag-out caused by this click.
    h.context().intents.clear();
    const auto id = h.pick_row([](const cb::ListItem& item) { return !item.is_pinned; });
    const auto report = [&h, next](bool clicked) {
      const bool ok = clicked && !PanelHarness::selftest_find_intent(h.context().intents);
      h.selftest_check("a click without crossing the threshold is not drag-out", ok,
                       clicked ? "unexpected intents " + intents_debug(h.context().intents)
                               : std::string("no card to click"));
      next();
    };
    if (!id) return report(false);
    h.selftest_card_center(*id, [&h, report](std::optional<QPointF> center) {
      // Press and release share one point, so the distance moved is zero and no drag threshold can
      // be crossed.
      if (center) h.selftest_drag(*center, *center, true);
      report(center.has_value());
    });
  });
  // 12.
  steps.push_back(h.keys_then_filter({"secondary-q"}, cb::ListFilter{}, "reorder returns to all"));
  return steps;
}

}  // namespace sv::app::selftest
