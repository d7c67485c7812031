/*
 * Drives the panel through a scripted scenario and turns what it reads back into named pass or
 * fail checks. The script is a list of steps; each acts on the panel, waits or polls where the
 * reaction is asynchronous, records its checks and hands over by calling next. Sections run in a
 * fixed order and share state through the harness context: the tally, the first load's row count,
 * the sample rows and the recorded intents. At the end the tally is logged and becomes the exit
 * code. The keystroke parser and the searches over the accessibility JSON work without a harness.
 */
#include "app/selftest/panel_ui_selftest.h"

#include <fmt/format.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>

#include "app/clipboard/view/editing.h"
#include "app/clipboard/model/filter.h"
#include "app/clipboard/list/list.h"
#include "app/clipboard/model/list_model.h"
#include "app/clipboard/list/list_operations.h"
#include "app/clipboard/view/panel_view.h"
#include "app/selftest/panel_harness.h"
#include "ui/text_input.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/text/utf8.h"

namespace sv::app::selftest {

namespace cb = sv::app::clipboard;

namespace {

// The strings are compared literally by a11y_has_list_label and a11y_has_option_label, so
// "ListBox" and "ListBoxOption" have to change in both places or the checks fail. A role without a
// case of its own is exported as "Group".
std::string_view role_name(QAccessible::Role role) {
  switch (role) {
    case QAccessible::List:
      return "ListBox";
    case QAccessible::ListItem:
      return "ListBoxOption";
    case QAccessible::EditableText:
      return "TextInput";
    case QAccessible::Button:
      return "Button";
    case QAccessible::Window:
      return "Window";
    default:
      return "Group";
  }
}

// Recurses through the accessible children and dereferences node at once, so both callers rule out
// null first. The depth limit ends the recursion on very deep trees: the root has depth 0, a node
// at depth 32 is still written but with empty children, which gives at most 33 levels.
nlohmann::json node_json(QAccessibleInterface* node, int depth) {
  nlohmann::json json;
  json["aria"] = {{"role", role_name(node->role())},
                  {"label", node->text(QAccessible::Name).toStdString()}};
  nlohmann::json children = nlohmann::json::object();
  if (depth < 32) {
    for (int i = 0; i < node->childCount(); ++i) {
      // An index without an interface is left out, so the keys can have gaps: with no child at 1
      // the object holds "0" and "2". The key stays the child's real index.
      if (QAccessibleInterface* child = node->child(i)) {
        children[std::to_string(i)] = node_json(child, depth + 1);
      }
    }
  }
  json["children"] = std::move(children);
  return json;
}

// Tests a node before its members and stops at the first match. It enters every object member, not
// just "children", which is how it gets through the index objects in between without knowing the
// layout. Arrays and plain values end a branch.
template <class Match>
bool search_tree(const nlohmann::json& value, const Match& match) {
  if (!value.is_object()) return false;
  if (const auto aria = value.find("aria");
      aria != value.end() && aria->is_object() && match(*aria)) {
    return true;
  }
  for (const auto& [key, member] : value.items()) {
    if (search_tree(member, match)) return true;
  }
  return false;
}

// Sends a left press to the widget under a point of the window, as the
// pointer would, and its release there or, so that a button under it
// does not click, outside that widget.
void drag_press_window_at(PanelHarness& h, QPoint point, bool release_inside) {
  // childAt returns null where no child covers the point; the press then goes to the window
  // itself. The event is sent straight to the widget and sendEvent returns after the handlers have
  // run, so callers can read the result right away.
  QWidget* under = h.context().window->childAt(point);
  if (under == nullptr) under = h.context().window;
  const QPointF local = under->mapFrom(h.context().window, QPointF(point));
  const QPointF global = h.context().window->mapToGlobal(QPointF(point));
  QMouseEvent down(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(under, &down);
  // Widget coordinates start at (0, 0), so (-1, -1) is outside a widget of any size.
  const QPointF away(-1, -1);
  const QPointF release_at = release_inside ? local : away;
  QMouseEvent up(QEvent::MouseButtonRelease, release_at,
                 release_inside ? global : QPointF(under->mapToGlobal(away)), Qt::LeftButton,
                 Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(under, &up);
}

// The panel's caption areas and the controls inside them.
void drag_region_checks(PanelHarness& h) {
  // When the cast fails, both checks are still recorded, under the names they have further down,
  // so the run reports them as failed instead of leaving them out.
  auto* root = qobject_cast<cb::PanelRoot*>(h.context().window);
  if (root == nullptr) {
    h.selftest_check("drag region uses the native caption hit", false,
                     "the window is no panel root");
    h.selftest_check("drag region leaves client buttons clickable", false,
                     "the window is no panel root");
    return;
  }
  std::vector<QWidget*> captions;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    // Hidden caption areas are left out because childAt does not find hidden widgets, so no press
    // could be aimed at them.
    if (widget->property(cb::PanelRoot::kCaptionProperty).toBool() && widget->isVisible()) {
      captions.push_back(widget);
    }
  }
  // A free point of a caption area: the area itself is under it.
  std::optional<QPoint> free_point;
  std::vector<QWidget*> controls;
  for (QWidget* caption : captions) {
    // Scans a grid of points 4 pixels apart, starting 2 pixels in; an area 40 pixels high is tried
    // at y = 2, 6, up to 38. Both loop conditions test free_point, so the first hit ends the scan
    // for this caption and for those after it, while their controls are still collected below.
    for (int y = 2; y < caption->height() && !free_point; y += 4) {
      for (int x = 2; x < caption->width() && !free_point; x += 4) {
        const QPoint at = caption->mapTo(root, QPoint(x, y));
        // The caption itself has to be the widget under the point, not a control or label on it,
        // and border_at has to report nothing there. Otherwise the press would test something
        // other than the caption.
        if (root->childAt(at) == caption && !root->border_at(at)) free_point = at;
      }
    }
    for (QWidget* child : caption->findChildren<QWidget*>()) {
      if ((qobject_cast<QAbstractButton*>(child) || qobject_cast<QLineEdit*>(child)) &&
          child->isVisible()) {
        controls.push_back(child);
      }
    }
  }
  // The real handler is swapped for one that only notes how each drag began, so the presses below
  // move no window. The recorder refers to the local begun, so the saved handler has to be back in
  // place before this function returns.
  const cb::PanelDragHandler saved = root->drag_handler();
  std::vector<os::PanelHit> begun;
  root->set_drag_handler({.begin = [&begun](os::PanelHit hit, QPoint) { begun.push_back(hit); },
                          .move = [](QPoint) {},
                          .end = [] {}});
  bool caption_hit = false;
  if (free_point) {
    drag_press_window_at(h, *free_point, true);
    // One press has to begin one drag. Two entries, or a single one with another hit value, fail
    // the check just as none does.
    caption_hit = begun.size() == 1 && begun[0] == os::PanelHit::Caption;
  }
  h.selftest_check("drag region uses the native caption hit", caption_hit,
                   free_point ? fmt::format("a press at ({}, {}) began {} drags", free_point->x(),
                                            free_point->y(), begun.size())
                              : std::string("no free caption point"));
  std::string covered;
  for (QWidget* control : controls) {
    // Cleared for each control, so that a recorded drag belongs to the control just pressed and
    // the earlier caption press does not count.
    begun.clear();
    const QPoint centre = control->mapTo(root, control->rect().center());
    drag_press_window_at(h, centre, false);
    if (!begun.empty()) covered += " " + control->objectName().toStdString();
  }
  root->set_drag_handler(saved);
  // A press on the search field asked for the keyboard: the panel is not
  // editing, the request went to the log only.
  editing::editing_clear_target();
  // An empty control list fails the check. The loop above would otherwise have pressed nothing,
  // left covered empty and passed without testing anything.
  h.selftest_check("drag region leaves client buttons clickable",
                   !controls.empty() && covered.empty(),
                   controls.empty() ? std::string("no controls in the caption")
                                    : "presses began a drag on:" + covered);
}

void accessibility_checks(PanelHarness& h) {
  const nlohmann::json tree = accessibility_tree_json(h.context().window);
  const std::string text = tree.dump(2);
  // The export check is recorded only when the variable is set, so the number of checks in the
  // report is one higher with it than without.
  if (const char* dump = std::getenv("SKELVORAN_A11Y_DUMP")) {
    std::ofstream out(dump, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushed before the stream is tested, because a write error on buffered text shows in the
    // stream state only once the text goes out.
    out.flush();
    if (out) {
      h.selftest_check("exports the accessibility tree", true, "");
      core::log::info(core::log::target::kClipboardViewSelftest,
                      "panel ui selftest: a11y tree exported to {}", dump);
    } else {
      h.selftest_check("exports the accessibility tree", false,
                       fmt::format("{}: the file could not be written", dump));
    }
  } else {
    core::log::info(core::log::target::kClipboardViewSelftest,
                    "panel ui selftest: a11y tree captured (set SKELVORAN_A11Y_DUMP to export)");
  }
  // The label checks run on the text parsed back, so they see what the export contains. With
  // exceptions turned off, parse returns a discarded value for bad input, which becomes a failed
  // check instead of an exception.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) {
    h.selftest_check("accessibility tree is valid JSON", false,
                     "the tree export returned invalid JSON");
    return;
  }
  h.selftest_check("accessibility list has a localized name", a11y_has_list_label(parsed),
                   "missing ListBox label 剪贴板历史 / Clipboard history");
  h.selftest_check("accessibility option has a readable name", a11y_has_option_label(parsed),
                   "missing non-empty ListBoxOption label");
}

// Poll predicate for the scroll step: true once the painted rows, the scroll state, the active row
// and the focus all name the same top row, and that row lies below the pins. Anything that still
// lags behind gives false, which keeps the poll going.
bool scrolled_past_pins(PanelHarness& h, const std::vector<std::string>& pinned) {
  const auto& geometry = h.list().geometry();
  // Without rows there is no front() to read; false makes the poll try again.
  if (geometry.rows.empty()) return false;
  const std::uint64_t first = geometry.rows.front().row;
  const cb::ListItemPtr current = h.list().list_current_item();
  const cb::ListItemPtr at_first = cb::list_model_item_at(h.list().model(), first);
  // Pins occupy the rows from 0, so with 3 pins the first painted row has to be 3 or later. The
  // current item is compared with the item at that row by id, not by pointer, so two objects for
  // the same record still count as equal.
  if (first < pinned.size() || first != h.list().list_state().scroll_top().row ||
      first != h.selftest_active_row() || first != h.list().focus().top_row || !current ||
      !at_first || !(current->id == at_first->id)) {
    return false;
  }
  // No pinned row is painted over the viewport.
  for (const auto& row : geometry.rows) {
    const cb::ListItemPtr item = cb::list_model_item_at(h.list().model(), row.row);
    // A row counts as visible only if it overlaps the viewport. One with top -40 and height 40
    // ends at 0 and does not count, nor does one whose top equals the viewport height.
    if (item && item->is_pinned && row.top + row.height > 0 && row.top < geometry.viewport_height) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Notes what later steps compare against: the row count tells whether clearing a search brought
// the whole list back. Ids that are not in the list are skipped, so sample_rows can be shorter
// than kSampleRowIds and its positions need not match. Clearing first keeps a second call from
// adding duplicates.
void collect_first_load(PanelHarness& h) {
  SelftestContext& context = h.context();
  context.first_load_total = h.list().row_count();
  context.sample_rows.clear();
  for (const std::string_view id : kSampleRowIds) {
    if (cb::ListItemPtr item = h.item_of(id)) context.sample_rows.push_back(std::move(item));
  }
}

// Builds the steps without running them. They capture h by reference, so the harness has to
// outlive the run, and each one depends on the filter, scroll position and model that the step
// before it left behind.
std::vector<Step> panel_ui_navigation_steps(PanelHarness& h) {
  std::vector<Step> steps;
  // 1. The fixture loads; nothing else runs without it.
  steps.push_back([&h](Next next) {
    h.poll([&h] { return h.list().model().loaded && h.list().row_count() > 0; },
           [&h, next](bool loaded) {
             h.selftest_check("loads the sample fixture", loaded, "no rows");
             // Set before next() is called, so that the scenario ends here instead of going on to
             // the accessibility step. The report still follows, with this one failure and exit
             // code 1.
             if (!loaded) h.context().stopped = true;
             if (loaded) collect_first_load(h);
             next();
           });
  });
  // 2. The accessibility tree.
  steps.push_back([&h](Next next) {
    h.selftest_wait_ms(50, [&h, next] {
      accessibility_checks(h);
      next();
    });
  });
  // 3. The caption drag region and the controls in it.
  steps.push_back([&h](Next next) {
    drag_region_checks(h);
    next();
  });
  // 4. Shown, as the native window reports it.
  steps.push_back([&h](Next next) {
    // The poll's result is dropped: this step records no check and goes on even after a timeout,
    // so a reload that never lands shows up in the checks that follow.
    h.selftest_emit_panel_event(panel::PanelEvent::Shown);
    // The show applies the panel's query again; the checks read the
    // model once that reload has landed.
    h.poll(
        [&h] { return h.list().model().loaded && h.list().applied_seq() == h.list().reload_seq(); },
        [next](bool) { next(); });
  });
  // 5. The pinned rows scroll away with the others.
  steps.push_back([&h](Next next) {
    // Collects the ids of the leading pinned rows, which relies on pins standing at the head of
    // the list. The loop has no bound of its own; the first unpinned row or the first row without
    // an item ends it.
    std::vector<std::string> pinned;
    const auto& model = h.list().model();
    for (std::uint64_t row = 0;; ++row) {
      const cb::ListItemPtr item = cb::list_model_item_at(model, row);
      if (!item || !item->is_pinned) break;
      pinned.push_back(item->id.str());
    }
    const cb::ListItemPtr current = h.list().list_current_item();
    // Read before the scroll, which changes the active row and the top row. The value is carried
    // into the callback and judged there together with the result of the scroll.
    const bool at_top = model.total == h.list().row_count() && h.selftest_active_row() == 0 &&
                        h.list().focus().top_row == 0 && current && current->is_pinned;
    // Two rows beyond the pins: with 3 pins in rows 0 to 2 the target is row 5, so two ordinary
    // rows have to leave the viewport as well.
    const std::uint64_t target = pinned.size() + 2;
    h.list().list_state().scroll_to(target, 0);
    // update() only schedules a repaint, so the new state cannot be read here and is polled for
    // instead.
    h.list().viewport()->update();
    h.poll([&h, pinned] { return scrolled_past_pins(h, pinned); },
           [&h, next, pinned, at_top](bool scrolled) {
             // A fixture without pins fails the check, since scrolling would then prove nothing
             // about pinned rows.
             h.selftest_check("pinned rows scroll away and visible indices/hints follow the model",
                              !pinned.empty() && at_top && scrolled,
                              fmt::format("pins {}, at_top {}, scrolled {}", ids_debug(pinned),
                                          at_top, scrolled));
             next();
           });
  });
  // 6. Shown again: back at the top.
  steps.push_back([&h](Next next) {
    h.selftest_emit_panel_event(panel::PanelEvent::Shown);
    // The show applies the panel's query again; the checks read the
    // model once that reload has landed.
    h.poll(
        [&h] { return h.list().model().loaded && h.list().applied_seq() == h.list().reload_seq(); },
        [next](bool) { next(); });
  });
  // 7. Down moves the active row.
  steps.push_back([&h](Next next) {
    // The row is read again right after the key with no wait between, so the move has to happen
    // while the key is being handled. The step before put the list back at the top, so there is a
    // row to move down to as long as the fixture has more than one.
    const std::uint64_t before = h.selftest_active_row();
    h.selftest_press_keys("down");
    const std::uint64_t after = h.selftest_active_row();
    h.selftest_check("down moves the active row", after == before + 1,
                     fmt::format("{} -> {}", before, after));
    next();
  });
  // 8 to 16. The range, the kinds and the groups from the keyboard.
  const cb::ListFilter all;
  // The expected filters start from the default, which stands for the unfiltered list, and set a
  // single field. A range, kind or group left over from an earlier key therefore makes the filters
  // differ.
  cb::ListFilter favorites;
  favorites.range = cb::ListRange::Favorites;
  const auto kind = [](cb::ClipboardKind category) {
    cb::ListFilter filter;
    filter.category = category;
    return filter;
  };
  const auto group = [](const char* id) {
    cb::ListFilter filter;
    filter.group_id = id;
    return filter;
  };
  // These steps form a chain and cannot be reordered: each key acts on the filter the step before
  // it left. The second mod+q, for example, returns to the full list only because the first one
  // switched to favorites.
  steps.push_back(h.keys_then_filter({"secondary-q"}, favorites, "mod+q shows favorites"));
  steps.push_back(h.keys_then_filter({"secondary-q"}, all, "mod+q back to all"));
  steps.push_back(
      h.keys_then_filter({"right"}, kind(cb::ClipboardKind::Text), "right selects text"));
  // Starts from Text: right moves on one kind, the first left returns to Text, and the second is
  // expected at Files rather than at the unfiltered list.
  steps.push_back(h.keys_then_filter({"right", "left", "left"}, kind(cb::ClipboardKind::Files),
                                     "left wraps to files"));
  steps.push_back(h.keys_then_filter({"escape"}, all, "escape clears the category"));
  // The first group's filter is the one Shift+Tab comes back to.
  const cb::ListFilter first_group = group("demo-work");
  steps.push_back(h.keys_then_filter({"tab"}, first_group, "tab selects the first group"));
  // The check says something about hidden groups only while the fixture keeps one between
  // demo-work and demo-code.
  steps.push_back(h.keys_then_filter({"tab"}, group("demo-code"), "tab skips the hidden group"));
  steps.push_back(h.keys_then_filter({"shift-tab"}, first_group, "shift-tab goes back"));
  // Clears the last filter, so the next section starts on the full list.
  steps.push_back(h.keys_then_filter({"escape"}, all, "escape clears the group"));
  return steps;
}

// Plays both sides of the editing handshake: the panel only asks for the keyboard, and the
// platform's answers are supplied as EditingStarted and EditingEnded events. The order matters,
// since the steps in between need the search box focused and its text in place.
std::vector<Step> panel_ui_search_steps(PanelHarness& h) {
  std::vector<Step> steps;
  // 1. Mod+F asks for the keyboard.
  steps.push_back([&h](Next next) {
    h.selftest_press_keys("secondary-f");
    const auto request = h.selftest_last_request();
    // Null when there was no request or one of another kind. Otherwise it points into request, so
    // it is valid only as long as that local is.
    const auto* begin = request ? std::get_if<panel::command::BeginEditing>(&*request) : nullptr;
    h.selftest_check("mod+f requests keyboard editing",
                     begin != nullptr && begin->mode == panel::EditingMode::Keyboard,
                     request_debug(request));
    next();
  });
  // 2. The platform's answer focuses the search box.
  steps.push_back([&h](Next next) {
    h.selftest_emit_panel_event(panel::PanelEvent::EditingStarted);
    h.selftest_wait_ms(30, [&h, next] {
      h.selftest_check("editing focuses the search box", h.selftest_search_focused(),
                       "search box not focused");
      next();
    });
  });
  // 3. The search text reaches the list trimmed, after the debounce.
  steps.push_back([&h](Next next) {
    h.panel().header()->header_set_search_text(QStringLiteral("  skelvoran "));
    cb::ListFilter searched;
    searched.keyword = "skelvoran";
    h.selftest_expect_filter(searched, "typing searches after the debounce", std::move(next));
  });
  // 4. Down in the search box moves the list and keeps the focus.
  steps.push_back([&h](Next next) {
    const std::uint64_t before = h.selftest_active_row();
    h.selftest_press_keys("down");
    const std::uint64_t after = h.selftest_active_row();
    const bool focused = h.selftest_search_focused();
    // Any change of row is accepted, not just one down, but the search text has to match enough
    // records for the active row to have somewhere to go.
    h.selftest_check("down in the search box moves the list", focused && after != before,
                     fmt::format("{} -> {}, focused {}", before, after, focused));
    next();
  });
  // 5. Escape with a search text asks the window to hide.
  steps.push_back([&h](Next next) {
    h.selftest_press_keys("escape");
    const auto request = h.selftest_last_request();
    h.selftest_check("escape in the search box hides the panel",
                     request && std::holds_alternative<panel::command::Hide>(*request),
                     request_debug(request));
    next();
  });
  // 6. Editing ended: the list has the keyboard again.
  steps.push_back([&h](Next next) {
    h.selftest_emit_panel_event(panel::PanelEvent::EditingEnded);
    h.selftest_wait_ms(30, [&h, next] {
      // Asks the window for its own focus widget instead of the application, whose answer is null
      // while no window of the process is active.
      QWidget* focus = h.context().window->focusWidget();
      h.selftest_check("ending editing focuses the list", focus == &h.list(), "list not focused");
      next();
    });
  });
  // 7. A search that matches nothing shows the search empty state.
  steps.push_back([&h](Next next) {
    h.panel().header()->header_set_search_text(QStringLiteral("zz-no-such-record"));
    h.poll(
        [&h] {
          // The keyword has to be tested too. Until the debounce has passed, the previous model is
          // still loaded with equal sequence numbers, and the poll would end at once on the old
          // rows.
          return h.list().query().keyword == "zz-no-such-record" && h.list().model().loaded &&
                 h.list().applied_seq() == h.list().reload_seq();
        },
        [&h, next](bool reached) {
          const std::uint64_t total = h.list().row_count();
          const std::string_view key = cb::empty_state_message_key(h.list().query()).message_key;
          h.selftest_check("an unmatched search shows the search empty state",
                           reached && total == 0 && key == "clipboard:empty.searchHistory",
                           fmt::format("total {}, key {}", total, key));
          next();
        });
  });
  // 8. Clearing the search brings the list back.
  steps.push_back([&h](Next next) {
    h.panel().header()->header_set_search_text(QString());
    h.poll(
        [&h] {
          // The row count has to equal the one noted at the first load, so a step that adds or
          // removes records before this one would make the check fail.
          return h.list().query().keyword.empty() && h.list().model().loaded &&
                 h.list().row_count() == h.context().first_load_total;
        },
        [&h, next](bool back) {
          h.selftest_check("clearing the search restores the list", back, "list did not come back");
          next();
        });
  });
  // 9 to 11. The number hints follow the modifier; a digit with it pastes
  // the row of its slot, counted from the first visible row.
  steps.push_back([&h](Next next) {
    // The modifier stays held over the next step, which presses the digit, until the step after
    // that releases it.
    h.selftest_set_modifier(true);
    h.selftest_check("holding the modifier shows the number hints", h.list().quick_paste_hints(),
                     "hints off");
    next();
  });
  steps.push_back([&h](Next next) {
    std::optional<cb::PanelIntent> want;
    // Slot 2 is the row after the top one: with top_row 0 the key has to paste row 1. The expected
    // intent is built before the key press, so a change the paste makes to the list cannot affect
    // it.
    if (const cb::ListItemPtr item =
            cb::list_model_item_at(h.list().model(), h.list().focus().top_row + 1)) {
      want = cb::PanelIntent{
          .kind = cb::PanelIntent::Kind::Paste, .id = item->id.str(), .plain = false, .text = {}};
    }
    // Emptied so that front() below is an intent caused by this key and not one left from an
    // earlier step.
    h.context().intents.clear();
    h.selftest_press_keys("secondary-2");
    std::optional<cb::PanelIntent> got;
    if (!h.context().intents.empty()) got = h.context().intents.front();
    // want has to be present on its own account: with no second row and no intent, two empty
    // optionals would compare equal and the check would pass.
    h.selftest_check("mod+2 pastes the second visible row", want && got == want,
                     fmt::format("want {}, got {}", intent_debug(want), intent_debug(got)));
    next();
  });
  steps.push_back([&h](Next next) {
    h.selftest_set_modifier(false);
    h.selftest_check("releasing the modifier hides the hints", !h.list().quick_paste_hints(),
                     "hints still on");
    next();
  });
  return steps;
}

// detail is used only on failure, so callers can pass a fixed failure text such as "no rows"
// whatever the outcome. A failure is logged at once and kept as "name: detail", which the final
// report logs again.
void selftest_check(SelftestTally& tally, std::string_view name, bool ok, std::string_view detail) {
  if (ok) {
    ++tally.passed;
    core::log::info(core::log::target::kClipboardViewSelftest, "panel ui selftest: ok   {}", name);
    return;
  }
  core::log::error(core::log::target::kClipboardViewSelftest, "panel ui selftest: FAIL {}: {}",
                   name, detail);
  tally.failures.push_back(fmt::format("{}: {}", name, detail));
}

// Strips modifier prefixes in whatever order they come, then needs the rest to be a named key or a
// single character from a-z or 0-9. "secondary-f" leaves "f" and gives Key_F with ControlModifier.
// Capitals do not parse; Shift has to be spelled as a prefix.
std::optional<ParsedKeystroke> parse_selftest_keystroke(std::string_view text) {
  ParsedKeystroke keystroke;
  int modifiers = Qt::NoModifier;
  for (;;) {
    if (text.starts_with("secondary-")) {
      modifiers |= Qt::ControlModifier;
      // 10 is the length of "secondary-", as 6 is that of "shift-" below; each count has to follow
      // its literal.
      text.remove_prefix(10);
    } else if (text.starts_with("shift-")) {
      modifiers |= Qt::ShiftModifier;
      text.remove_prefix(6);
    } else {
      break;
    }
  }
  struct Named {
    std::string_view name;
    int key;
  };
  static constexpr Named kNamed[] = {
      {"down", Qt::Key_Down},     {"up", Qt::Key_Up},
      {"left", Qt::Key_Left},     {"right", Qt::Key_Right},
      {"tab", Qt::Key_Tab},       {"enter", Qt::Key_Return},
      {"escape", Qt::Key_Escape}, {"backspace", Qt::Key_Backspace},
      {"delete", Qt::Key_Delete}, {"space", Qt::Key_Space},
  };
  for (const Named& named : kNamed) {
    if (text == named.name) {
      // Qt reports Shift+Tab as Key_Backtab with the Shift modifier still set, so a plain Key_Tab
      // would not look like the real key press.
      keystroke.key =
          named.key == Qt::Key_Tab && (modifiers & Qt::ShiftModifier) ? Qt::Key_Backtab : named.key;
      keystroke.modifiers = modifiers;
      // Space is the one named key that types something. With Control held the text stays empty,
      // so a shortcut does not also insert a character.
      if (named.key == Qt::Key_Space && !(modifiers & Qt::ControlModifier)) keystroke.text = " ";
      return keystroke;
    }
  }
  if (text.size() == 1 &&
      ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= '0' && text[0] <= '9'))) {
    const char c = text[0];
    // Letters and digits are consecutive both in ASCII and in Qt's key codes, so the offset
    // carries over: 'c' is 2 past 'a' and gives Key_C. Digits sort before letters, so c >= 'a'
    // tells the two apart.
    keystroke.key = c >= 'a' ? Qt::Key_A + (c - 'a') : Qt::Key_0 + (c - '0');
    keystroke.modifiers = modifiers;
    if (!(modifiers & Qt::ControlModifier)) {
      // Subtracting 32 turns a lower case ASCII letter into its capital, 97 'a' into 65 'A'.
      // Digits are left alone, so "shift-2" has the text "2" and no layout-dependent symbol.
      keystroke.text = std::string(1, (modifiers & Qt::ShiftModifier) && c >= 'a' ? c - 32 : c);
    }
    return keystroke;
  }
  return std::nullopt;
}

// A window without an accessible interface gives an empty object. Both label searches find nothing
// in it, so the checks fail in the ordinary way.
nlohmann::json accessibility_tree_json(QWidget* window) {
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
  if (root == nullptr) return nlohmann::json::object();
  return node_json(root, 0);
}

bool a11y_has_list_label(const nlohmann::json& tree) {
  return search_tree(tree, [](const nlohmann::json& aria) {
    const auto role = aria.find("role");
    const auto label = aria.find("label");
    return role != aria.end() && *role == "ListBox" && label != aria.end() &&
           (*label == "剪贴板历史" || *label == "Clipboard history");
  });
}

// The type is tested before get, which throws on a label that is not a string. A name made only of
// whitespace counts as missing.
bool a11y_has_option_label(const nlohmann::json& tree) {
  return search_tree(tree, [](const nlohmann::json& aria) {
    const auto role = aria.find("role");
    const auto label = aria.find("label");
    return role != aria.end() && *role == "ListBoxOption" && label != aria.end() &&
           label->is_string() &&
           !core::text::trim_unicode_whitespace(label->get<std::string>()).empty();
  });
}

namespace {

// Logs the failures and the totals, then ends the process.
void report_and_exit(PanelHarness& h, const std::function<void(int)>& exit_now) {
  const SelftestTally& tally = h.context().tally;
  // The tests pick failures out of the log by the text "panel ui selftest FAILED: ", which differs
  // from the "FAIL" line written when the check ran. Changing this wording means changing it there
  // too.
  for (const auto& failure : tally.failures) {
    core::log::error(core::log::target::kClipboardViewSelftest, "panel ui selftest FAILED: {}",
                     failure);
  }
  core::log::info(core::log::target::kClipboardViewSelftest,
                  "panel ui selftest: {} passed, {} failed", tally.passed, tally.failures.size());
  const int code = tally.failures.empty() ? 0 : 1;
  // A supplied exit_now may return, as it does in the tests, and then this function returns as
  // well. Without one, _Exit ends the process without running destructors or exit handlers.
  if (exit_now) return exit_now(code);
  std::_Exit(code);
}

// The harness goes on the heap and nothing here deletes it, because the steps and the closing
// callback use its address after this function has returned. It is built from parts before
// exit_now is moved out of them.
void run_and_report(PanelUiSelftestParts parts, std::vector<Step> (*build)(PanelHarness&)) {
  auto* h = new PanelHarness(parts);
  h->run_steps(build(*h),
               [h, exit_now = std::move(parts.exit_now)] { report_and_exit(*h, exit_now); });
}

std::vector<Step> main_scenario(PanelHarness& h) {
  // Each section is built when it starts, on the state the one before it
  // left.
  return {h.section([&h] { return panel_ui_navigation_steps(h); }),
          h.section([&h] { return panel_ui_search_steps(h); }),
          h.section([&h] { return panel_ui_rows_steps(h); }),
          h.section([&h] { return panel_ui_menus_steps(h); }),
          h.section([&h] { return panel_ui_groups_steps(h); }),
          h.section([&h] { return panel_ui_finale_steps(h); })};
}

// A section alone: it starts once the fixture has loaded, with the values
// of the first load noted, as after the sections before it.
template <std::vector<Step> (*Section)(PanelHarness&)>
std::vector<Step> section_alone(PanelHarness& h) {
  // The poll's result is ignored and no check is recorded, so the report holds only the section's
  // own checks. On a fixture that never loads the section still runs and reports what it finds.
  Step load = [&h](Next next) {
    h.poll([&h] { return h.list().model().loaded && h.list().row_count() > 0; },
           [&h, next](bool) {
             collect_first_load(h);
             next();
           });
  };
  return {std::move(load), h.section([&h] { return Section(h); })};
}

}  // namespace

// The pointers in parts are not owned: window, panel and events have to stay alive until the run
// has ended.
void start_panel_ui_selftest(PanelUiSelftestParts parts) {
  run_and_report(std::move(parts), &main_scenario);
}

// There is no default branch, so a compiler that warns about unhandled enumerators points at a
// section added without a case. A value without a case starts nothing, and exit_now is then not
// called.
void start_panel_ui_section(PanelUiSelftestParts parts, PanelUiSection section) {
  switch (section) {
    case PanelUiSection::Rows:
      // The section is a template argument because run_and_report takes a plain function pointer,
      // which cannot carry a captured value.
      return run_and_report(std::move(parts), &section_alone<&panel_ui_rows_steps>);
    case PanelUiSection::Menus:
      return run_and_report(std::move(parts), &section_alone<&panel_ui_menus_steps>);
    case PanelUiSection::Groups:
      return run_and_report(std::move(parts), &section_alone<&panel_ui_groups_steps>);
    case PanelUiSection::Preview:
      return run_and_report(std::move(parts), &section_alone<&panel_ui_preview_steps>);
    case PanelUiSection::Reorder:
      return run_and_report(std::move(parts), &section_alone<&panel_ui_reorder_steps>);
    case PanelUiSection::Finale:
      return run_and_report(std::move(parts), &section_alone<&panel_ui_finale_steps>);
  }
}

}  // namespace sv::app::selftest
