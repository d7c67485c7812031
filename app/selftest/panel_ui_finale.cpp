// The last section of the panel self-test: the preview scenario, split
// words, the shortcuts
// sheet, dragging cards out
// (threshold and selection), the reorder scenario, what Enter pastes right
// after the panel is shown again while records arrive, the order in which
// Escape undoes state, the range reset on showing, the header's update
// badge and the footer's settings chip.

#include <fmt/format.h>

#include <QAbstractButton>
#include <memory>

#include "app/clipboard/source/fixture_store.h"
#include "app/clipboard/list/list.h"
#include "app/clipboard/model/list_model.h"
#include "app/clipboard/view/header.h"
#include "app/clipboard/view/panel_view.h"
#include "app/platform/update_state.h"
#include "app/selftest/panel_harness.h"
#include "ui/modal_layer.h"

namespace sv::app::selftest {

namespace cb = sv::app::clipboard;

namespace {

// The rounds vary two things, the order of insert and showing (n % 2) and whether the pointer
// rests on a card (n % 4 < 2), so four combinations exist and 8 rounds run each one twice. The two
// summary checks compare their counts with this same constant.
constexpr int kReshowCycles = 8;

// Shared by the steps through a shared_ptr, because the steps run after the function that builds
// them has returned. Fields written by one step are read by later ones, so the steps depend on
// their order.
struct FinaleState {
  std::optional<std::string> text_row;
  // Set by the nudge step and read by the checked-card step after it; null when no card was found,
  // and both checks then fail without dragging.
  cb::ListItemPtr hovered;
  // The text record the fresh records are copied from. While it is null, the re-show rounds and
  // their summary checks are skipped.
  cb::ListItemPtr template_record;
  // Counted apart from `active`: a round can paste the right row and still end with another row
  // active, or the reverse.
  int pasted = 0;
  int active = 0;
  // A round adds up to two notes, one for a wrong paste and one for a wrong active row. Both
  // summary checks print the whole list.
  std::vector<std::string> notes;
};

// The id of the first record of the default filter, read from the store
// itself, not through the list.
std::optional<std::string> finale_store_first(PanelHarness& h) {
  const auto& shared = h.context().store;
  // Without a fixture store there is no expected id, so a round that relies on it counts as
  // failed.
  if (!shared) return std::nullopt;
  cb::ListQuery query;
  query.offset = 0;
  query.limit = 1;
  // The lock is held until the function returns, so it covers the query and the copying of the id
  // into a string.
  const std::lock_guard lock(shared->mutex);
  const cb::ItemPage page = shared->store.query(query);
  if (page.items.empty()) return std::nullopt;
  return page.items.front()->id.str();
}

// The separator goes in only once there is text before it: "a" and "b" give "a; b", and an empty
// list gives an empty string.
std::string finale_join(const std::vector<std::string>& notes) {
  std::string text;
  for (const std::string& note : notes) {
    if (!text.empty()) text += "; ";
    text += note;
  }
  return text;
}

// One re-show cycle: the fresh record arrives before or after the shown
// event, the pointer rests on a card or not, and Enter must paste the row
// that is first after the refresh.
Step finale_reshow_cycle(PanelHarness& h, std::shared_ptr<FinaleState> s, int n) {
  return [&h, s, n](Next next) {
    // The missing template has already been recorded as a failed check, so the round just passes
    // control on.
    if (!s->template_record) return next();
    const std::string name = fmt::format("selftest-fresh-{}", n);
    // Rounds 0, 1, 4 and 5 hover a card, and rounds 2, 3, 6 and 7 do not. Together with the parity
    // tests below, round 1 for example hovers and inserts after showing.
    const bool hover = n % 4 < 2;
    h.selftest_emit_panel_event(panel::PanelEvent::Hidden);
    h.selftest_wait_ms(30, [&h, s, n, name, hover, next] {
      // The previous round may have left the pointer on a card; moving it away keeps that hover
      // out of this round.
      h.selftest_hover_at(kOffCardPoint);
      if (n % 2 == 0) h.selftest_insert_record(*s->template_record, name);
      // Cleared before the panel is shown, so the first recorded intent is the first one since
      // then. Anything emitted ahead of the paste would be taken for the result and fail the
      // round.
      h.context().intents.clear();
      h.selftest_emit_panel_event(panel::PanelEvent::Shown);
      if (n % 2 == 1) h.selftest_insert_record(*s->template_record, name);
      auto paste = [&h, s, n, next] {
        // Read after the insert in either order, so the fresh record is already in the store.
        // Asking the store instead of the list means that a list still holding old rows cannot
        // confirm itself.
        const std::optional<std::string> expected = finale_store_first(h);
        h.selftest_press_keys("enter");
        // The poll's answer is ignored because the callback looks at the recorder itself: after a
        // timeout `got` stays empty and the round is noted as failed.
        h.poll([&h] { return !h.context().intents.empty(); },
               [&h, s, n, next, expected](bool) {
                 std::optional<cb::PanelIntent> got;
                 if (!h.context().intents.empty()) got = h.context().intents.front();
                 // Both optionals are tested before they are dereferenced. The whole intent is
                 // compared, so a plain paste of the right row does not count.
                 const bool ok = expected && got &&
                                 *got == cb::PanelIntent{.kind = cb::PanelIntent::Kind::Paste,
                                                         .id = *expected,
                                                         .plain = false,
                                                         .text = {}};
                 if (ok) {
                   ++s->pasted;
                 } else {
                   s->notes.push_back(fmt::format("round {}: pasted {}", n, intent_debug(got)));
                 }
                 // The active row may settle later than the paste, so it gets a poll of its own.
                 // The condition needs the expected record to be loaded in the model as well as
                 // current.
                 h.poll(
                     [&h, expected] {
                       const cb::ListItemPtr current = h.list().list_current_item();
                       return expected && h.item_of(*expected) && current &&
                              current->id.view() == *expected;
                     },
                     [&h, s, n, next](bool active) {
                       if (active) {
                         ++s->active;
                       } else {
                         const cb::ListItemPtr current = h.list().list_current_item();
                         s->notes.push_back(fmt::format(
                             "round {}: active {}", n,
                             id_debug(current ? std::optional(current->id.str()) : std::nullopt)));
                       }
                       // Called whether or not the round succeeded, so one failed round does not
                       // keep the later ones from running.
                       next();
                     });
               },
               10);
      };
      // Without hover, Enter follows the shown event in the same call, with no wait for the list
      // to settle in between.
      if (!hover) return paste();
      // The pointer reaches the card just before Enter. The expected row stays the store's first,
      // so a hovered card must not change what is pasted.
      h.selftest_wait_ms(20, [&h, paste] {
        h.selftest_hover_at(kCardPoint);
        paste();
      });
    });
  };
}

struct FinaleUpdateCase {
  std::string_view name;
  sv::updater::UpdateStatus status;
  // The version text the badge must show, or none when the header must show no badge.
  std::optional<std::string> badge;
};

// The pending update of the header cases, on the kept state: a managed
// copy that may be asked to install it, at addresses under a reserved test
// domain.
std::vector<FinaleUpdateCase> finale_update_cases(const sv::updater::UpdateStatus& kept) {
  // Starts as a copy of the kept state, so fields not set here keep their values. The three later
  // variants each change one thing in this pending update: the prompt permission, the install kind
  // or the details.
  sv::updater::UpdateStatus pending = kept;
  pending.target = sv::updater::InstallKind::portable();
  pending.prompt_allowed = true;
  pending.details = sv::updater::UpdateDetails{
      .current_version = kept.current_version,
      .version = "9.9.9-selftest",
      .name = "9.9.9-selftest",
      .download_url = "https://updates.example.test/selftest/skelvoran-9.9.9-selftest.zip",
      .release_page_url = "https://updates.example.test/selftest/releases/9.9.9-selftest"};
  sv::updater::UpdateStatus no_self_install = pending;
  no_self_install.prompt_allowed = false;
  sv::updater::UpdateStatus unmanaged = pending;
  unmanaged.target = sv::updater::InstallKind::unmanaged();
  sv::updater::UpdateStatus withdrawn = pending;
  withdrawn.details.reset();
  // The badge text expected in the first case must match the version put into the pending details
  // above.
  return {{"header shows a pending update badge", pending, "9.9.9-selftest"},
          {"header hides updates that cannot self-install", no_self_install, std::nullopt},
          {"header hides unmanaged updates", unmanaged, std::nullopt},
          {"header removes a withdrawn update badge", withdrawn, std::nullopt}};
}

// The case is taken by value and moved into the step, since the step runs after the loop that made
// it has ended.
Step finale_update_case(PanelHarness& h, FinaleUpdateCase c) {
  return [&h, c = std::move(c)](Next next) {
    platform::UpdateState* state = platform::update_state_host();
    if (state == nullptr) return next();
    state->set_status(c.status);
    // Gives the UI thread time to bring the header in line with the new status before the badge is
    // read.
    h.selftest_wait_ms(32, [&h, c, next] {
      const std::optional<std::string> badge = h.panel().header()->header_update_badge_visible();
      // Two empty optionals compare equal, so the hiding cases pass when no badge is shown, and
      // the first case also fails on a badge with another version.
      h.selftest_check(c.name, badge == c.badge, fmt::format("version {}", id_debug(badge)));
      next();
    });
  };
}

}  // namespace

// Only assembles the steps; nothing here touches the panel until the harness runs them. A step
// must call its continuation on each path, early exits included, or the scenario stops there.
std::vector<Step> panel_ui_finale_steps(PanelHarness& h) {
  auto s = std::make_shared<FinaleState>();
  std::vector<Step> steps;
  // 1. The preview scenario.
  steps.push_back(h.section([&h] { return panel_ui_preview_steps(h); }));
  // 2, 3. Mod+S asks for the text row's words.
  steps.push_back([&h, s](Next next) {
    // pick_row also focuses the row it finds, and that is the row the shortcut below acts on.
    s->text_row =
        h.pick_row([](const cb::ListItem& item) { return item.kind == cb::ClipboardKind::Text; });
    if (!s->text_row) {
      h.selftest_check("split words: a text record", false, "no text record");
      return next();
    }
    h.selftest_focus_list();
    // Cleared right before the key, so an earlier split-words intent cannot satisfy the check.
    h.context().intents.clear();
    h.selftest_press_keys("secondary-s");
    h.selftest_wait_ms(80, [&h, s, next] {
      const auto& intents = h.context().intents;
      // Searches the whole recording instead of its first entry, so other intents around the
      // wanted one do no harm.
      const bool found = std::any_of(intents.begin(), intents.end(), [&](const auto& intent) {
        return intent.kind == cb::PanelIntent::Kind::SplitWords && intent.id == *s->text_row;
      });
      h.selftest_check("mod+s emits split words intent", found,
                       fmt::format("intents {}", intents_debug(intents)));
      next();
    });
  });
  // 4, 5. Mod+K opens the shortcuts sheet.
  steps.push_back([&h](Next next) {
    h.selftest_focus_list();
    h.selftest_press_keys("secondary-k");
    // Read straight after the key with no wait, so the sheet has to open while the key is being
    // handled.
    const bool open = h.selftest_dialog_open();
    h.selftest_check("mod+k opens the shortcuts list", open, "dialog is closed");
    if (!open) return next();
    // The sheet has to go before the next step, which sends keys and pointer input through the
    // same window.
    ui::close_top_dialog(h.context().window);
    h.selftest_wait_ms(40, next);
  });
  // 6. A nudge is no drag-out; a drag past the threshold drags the card.
  steps.push_back([&h, s](Next next) {
    h.selftest_focus_list();
    h.selftest_hover_first_card([&h, s, next](cb::ListItemPtr item) {
      s->hovered = std::move(item);
      const std::string name =
          "dragging a card past the threshold drags that card out, a nudge "
          "does not";
      if (!s->hovered) {
        h.selftest_check(name, false, "no hovered card");
        return next();
      }
      h.context().intents.clear();
      // Measured from the standard card point (180, 360), this end point is 1 pixel away, while
      // the later one at (230, 380) is 50 across and 20 down.
      h.selftest_drag_from_card(QPointF(181, 360));
      // The nudge is settled like a real drag, so that a drag-out it had started would reach the
      // recorder before the recorder is read.
      h.selftest_settle_drag_out([&h, s, next, name] {
        const auto nudge = PanelHarness::selftest_find_intent(h.context().intents);
        h.selftest_drag_from_card(QPointF(230, 380));
        h.selftest_settle_drag_out([&h, s, next, name, nudge] {
          const auto drag = PanelHarness::selftest_find_intent(h.context().intents);
          // Intents are not cleared between the two drags. One left by the nudge would be found
          // again here, but `!nudge` already fails the check in that case.
          h.selftest_check(
              name, !nudge && drag && drag->id == s->hovered->id.view(),
              fmt::format("nudge {}, drag {}", intent_debug(nudge), intent_debug(drag)));
          next();
        });
      });
    });
  });
  // 7. Dragging a checked card out keeps the selection.
  steps.push_back([&h, s](Next next) {
    const std::string name = "dragging a checked card drags the selection and keeps it checked";
    if (!s->hovered) {
      h.selftest_check(name, false, "no hovered card");
      return next();
    }
    h.selftest_press_keys("secondary-a");
    h.poll([&h] { return h.checked() > 0; },
           [&h, s, next, name](bool) {
             // Counted after the selection was made and before the drag: 12 checked rows that stay
             // 12 pass, while 12 that drop to 1 fail.
             const std::size_t before = h.checked();
             h.context().intents.clear();
             h.selftest_drag_from_card(QPointF(230, 380));
             h.selftest_settle_drag_out([&h, s, next, name, before] {
               const auto drag = PanelHarness::selftest_find_intent(h.context().intents);
               const std::size_t after = h.checked();
               h.selftest_check(
                   name, drag && drag->id == s->hovered->id.view() && after == before,
                   fmt::format("drag {}, checked {} -> {}", intent_debug(drag), before, after));
               // Ends the selection and takes the pointer off the card, so that neither carries
               // over into the reorder section.
               h.selftest_press_keys("escape");
               h.selftest_hover_at(kOffCardPoint);
               next();
             });
           });
  });
  // 8. The reorder scenario.
  steps.push_back(h.section([&h] { return panel_ui_reorder_steps(h); }));
  // 9 to 12. Enter right after showing pastes the refreshed first row.
  steps.push_back([&h, s](Next next) {
    // Walks the model instead of using pick_row, which would also move the focus. A row without an
    // item is passed over.
    for (std::uint64_t row = 0; row < h.list().row_count(); ++row) {
      const cb::ListItemPtr item = h.row_item(row);
      if (item && item->kind == cb::ClipboardKind::Text) {
        s->template_record = item;
        break;
      }
    }
    if (!s->template_record) {
      h.selftest_check("show then enter: a text record to copy", false, "no text record");
    }
    next();
  });
  for (int n = 0; n < kReshowCycles; ++n) steps.push_back(finale_reshow_cycle(h, s, n));
  steps.push_back([&h, s](Next next) {
    if (!s->template_record) return next();
    const std::string notes = finale_join(s->notes);
    // Both checks need every round to succeed, so 7 of 8 fails, and the shared notes tell which
    // round went wrong and how.
    h.selftest_check("enter right after showing pastes the refreshed first row",
                     s->pasted == kReshowCycles,
                     fmt::format("{}/{}: {}", s->pasted, kReshowCycles, notes));
    h.selftest_check("after showing the active row is the refreshed first row",
                     s->active == kReshowCycles,
                     fmt::format("{}/{}: {}", s->active, kReshowCycles, notes));
    next();
  });
  // 13. Escape leaves multi-select before it clears the category.
  steps.push_back([&h](Next next) {
    h.selftest_hover_at(kOffCardPoint);
    h.selftest_focus_list();
    h.selftest_press_keys("secondary-a");
    h.poll([&h] { return h.list().selection().active; },
           [&h, next](bool) {
             // Chooses a category while multi-select is on, so that the single Escape after it has
             // two things it could undo.
             h.selftest_press_keys("right");
             h.selftest_press_keys("escape");
             const bool selecting = h.list().selection().active;
             const auto category = h.list().query().category;
             // The category must still be set, so the check also fails if the right key chose
             // none. The detail prints -1 for no category.
             h.selftest_check("escape leaves multi-select before clearing the category",
                              !selecting && category.has_value(),
                              fmt::format("selecting {}, category {}", selecting,
                                          category ? static_cast<int>(*category) : -1));
             next();
           });
  });
  // 14. The last Escape hides the panel: a hide request of its own.
  steps.push_back([&h](Next next) {
    // The log keeps earlier requests, so its size is noted first: with 3 entries before and 3
    // after, an old hide at the end does not count.
    const std::size_t before = h.context().requests.requests().size();
    // Builds on the category the previous step left set: the first Escape clears it and the second
    // has nothing left to undo but the panel itself.
    h.selftest_press_keys("escape");
    h.selftest_press_keys("escape");
    const auto& requests = h.context().requests.requests();
    const auto request = h.selftest_last_request();
    const bool hide = requests.size() > before && request &&
                      std::holds_alternative<panel::command::Hide>(*request);
    h.selftest_check("the last escape hides the panel", hide, request_debug(request));
    next();
  });
  // 15. Showing resets the range to all.
  steps.push_back([&h](Next next) {
    h.selftest_press_keys("secondary-q");
    cb::ListFilter favorites;
    favorites.range = cb::ListRange::Favorites;
    // Waits until the list is on favorites, so that the return to the default filter afterwards is
    // a real change.
    h.poll([&h, favorites] { return cb::list_filter_eq(h.list().query(), favorites); },
           [&h, next](bool) {
             h.selftest_emit_panel_event(panel::PanelEvent::Hidden);
             h.selftest_emit_panel_event(panel::PanelEvent::Shown);
             h.selftest_expect_filter(cb::ListFilter{}, "showing resets the range to all", next);
           });
  });
  // 16, 17. The header's update badge follows the update state; the kept
  // state is put back afterwards.
  steps.push_back([&h](Next next) {
    platform::UpdateState* state = platform::update_state_host();
    if (state == nullptr) {
      h.selftest_check("updater state exists for the panel header", false,
                       "missing UpdateStateHost");
      return next();
    }
    // A copy, taken before any case changes the state, so it can serve both as the base of the
    // cases and as the value to restore.
    const sv::updater::UpdateStatus kept = state->status();
    std::vector<Step> cases;
    for (FinaleUpdateCase& c : finale_update_cases(kept)) {
      cases.push_back(finale_update_case(h, std::move(c)));
    }
    h.run_steps(std::move(cases), [kept, next] {
      // The host is looked up again because the cases ran over several waits, and the pointer from
      // the start of the step is not relied on.
      if (platform::UpdateState* host = platform::update_state_host()) {
        host->set_status(kept);
      }
      next();
    });
  });
  // 18. The footer's settings chip asks for the preferences window.
  steps.push_back([&h](Next next) {
    // Zeroed so that only events from this click count. With no chip found it stays 0, and the
    // check fails with a detail saying so.
    h.context().preferences = 0;
    auto* chip = h.panel().findChild<QAbstractButton*>(QStringLiteral("footer-preferences"));
    if (chip != nullptr) chip->click();
    h.selftest_check("footer settings emits the preferences intent", h.context().preferences >= 1,
                     chip != nullptr ? fmt::format("intents {}", h.context().preferences)
                                     : std::string("no footer-preferences chip"));
    next();
  });
  return steps;
}

}  // namespace sv::app::selftest
