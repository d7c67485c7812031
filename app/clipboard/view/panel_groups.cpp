// The panel's side of the group bars: the events of both bars, the keyboard
// walks over groups and kinds, the Escape key that leaves them, and the
// group operations with their dialogs (group_dialogs.h), toasts and the
// reload of the group list that follows each of them.

#include <QApplication>
#include <QTimer>
#include <algorithm>

#include <fmt/format.h>

#include "app/clipboard/view/editing.h"
#include "app/clipboard/view/group_dialogs.h"
#include "app/clipboard/view/multi_select.h"
#include "app/clipboard/keys/panel_actions.h"
#include "app/clipboard/view/panel_view.h"
#include "app/clipboard/model/qt_text.h"
#include "app/clipboard/keys/shortcut_sheet.h"
#include "app/i18n/core_messages.h"
#include "app/i18n/i18n.h"
#include "app/probe/probe_log.h"
#include "core/log/log.h"
#include "ui/confirm.h"
#include "ui/keymap.h"
#include "ui/overlay.h"

namespace sv::app::clipboard {
namespace {

namespace ev = group_bar_event;

// Panel actions do nothing while a popup menu is open.
bool popup_open() { return QApplication::activePopupWidget() != nullptr; }

}  // namespace

// The bar is made without a parent, so the caller has to place it in a widget that owns it.
GroupBar* ClipboardPanel::new_group_bar(GroupBarLayoutMode layout, bool second) {
  auto* bar = new GroupBar(source_->settings().clipboard.window.group_bar, layout);
  // The bar's free room moves the panel, as the header's does.
  bar->row().setProperty(PanelRoot::kCaptionProperty, true);
  // Which pane the bar serves is fixed here by value; the events themselves do not tell.
  connect(bar, &GroupBar::groupBarEvent, this, [this, second](const GroupBarEvent& event) {
    if (second) {
      panel_on_second_group_bar_event(event);
    } else {
      panel_on_group_bar_event(event);
    }
  });
  return bar;
}

void ClipboardPanel::refresh_group_bar_entries() {
  const auto entries = source_->settings().clipboard.window.group_bar;
  // Unchanged entries end the call here, so other settings changes do not apply the queries again.
  if (entries == group_bar_->entries()) return;
  group_bar_->set_entries(entries);
  if (second_group_bar_) second_group_bar_->set_entries(entries);
  // Drops a kind or a favourites range the bar no longer offers.
  apply_main(main_query_);
  if (second_list_) apply_second(second_query_);
}

bool ClipboardPanel::second_is_active() const {
  return second_list_ != nullptr && active_list() == second_list_;
}

void ClipboardPanel::panel_on_group_bar_event(const GroupBarEvent& event) {
  // The last branch takes every event not named above it, so a new event type without a branch of
  // its own would open the group manager.
  std::visit(
      [this](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::RangeChosen>) {
          // Each filter change works on a copy of the main query, alters one field and goes
          // through apply_main, which leaves main_query_ untouched until then.
          ListFilter query = main_query_;
          query.range = e.range;
          apply_main(std::move(query));
        } else if constexpr (std::is_same_v<E, ev::KindChosen>) {
          ListFilter query = main_query_;
          // Choosing the kind already shown takes the filter off: a second click on the same kind
          // returns to all kinds.
          if (query.category == e.kind) {
            query.category.reset();
          } else {
            query.category = e.kind;
          }
          apply_main(std::move(query));
        } else if constexpr (std::is_same_v<E, ev::GroupChosen>) {
          panel_select_group(e.id);
        } else if constexpr (std::is_same_v<E, ev::EditGroup>) {
          panel_open_group_editor(e.group);
        } else if constexpr (std::is_same_v<E, ev::HideGroup>) {
          panel_hide_group(e.group);
        } else if constexpr (std::is_same_v<E, ev::DeleteGroup>) {
          panel_confirm_delete_group(e.group);
        } else if constexpr (std::is_same_v<E, ev::NewGroup>) {
          panel_open_group_editor(std::nullopt);
        } else {
          panel_open_group_manager();
        }
      },
      event);
}

// The second pane shows either the favourites or one group. Any range event therefore means the
// favourites, kinds are ignored, and the events that edit groups go to the common handler, since
// they do not depend on the pane.
void ClipboardPanel::panel_on_second_group_bar_event(const GroupBarEvent& event) {
  if (std::holds_alternative<ev::RangeChosen>(event)) {
    panel_select_second_pane_group(std::nullopt);
  } else if (std::holds_alternative<ev::KindChosen>(event)) {
    return;
  } else if (const auto* chosen = std::get_if<ev::GroupChosen>(&event)) {
    panel_select_second_pane_group(chosen->id);
  } else {
    panel_on_group_bar_event(event);
  }
}

void ClipboardPanel::panel_select_group(const std::optional<std::string>& id) {
  ListFilter query = main_query_;
  // Choosing the group already shown returns to all groups.
  query.group_id = id == main_query_.group_id ? std::nullopt : id;
  apply_main(std::move(query));
}

void ClipboardPanel::panel_select_second_pane_group(const std::optional<std::string>& id) {
  if (!second_list_) return;
  ListFilter query = second_query_;
  query.group_id = id;
  // Group and favourites exclude each other in this pane: an id shows all items of that group, no
  // id shows the favourites of every group. Unlike in the main pane, choosing the same group again
  // keeps it.
  query.range = id ? ListRange::All : ListRange::Favorites;
  apply_second(std::move(query));
}

void ClipboardPanel::panel_cycle_group(bool forward) {
  if (second_list_) {
    // No group (the favourites) first, then the visible groups.
    std::vector<std::optional<std::string>> cycle{std::nullopt};
    for (std::string& id : visible_group_ids(second_group_bar_->groups())) {
      cycle.emplace_back(std::move(id));
    }
    const auto found = std::find(cycle.begin(), cycle.end(), second_query_.group_id);
    // A group that is no longer visible counts as the favourites' place, so a step forward goes to
    // the first visible group.
    const std::size_t at =
        found == cycle.end() ? 0 : static_cast<std::size_t>(found - cycle.begin());
    const std::size_t n = cycle.size();
    // Adding n before taking 1 keeps the unsigned index from wrapping below zero. With groups a
    // and b the cycle has three places: forward from b is (2 + 1) % 3 = 0, the favourites;
    // backward from there is (0 + 3 - 1) % 3 = 2, which is b.
    panel_select_second_pane_group(cycle[forward ? (at + 1) % n : (at + n - 1) % n]);
    return;
  }
  const std::vector<std::string> ids = visible_group_ids(group_bar_->groups());
  if (ids.empty()) return;
  const std::size_t n = ids.size();
  // Used when no group is chosen or the chosen one is not visible: forward starts at the first
  // group, backward at the last. Unlike the second pane's cycle, this one has no place for "no
  // group", so from the last of three groups it goes straight to the first.
  std::size_t next = forward ? 0 : n - 1;
  if (main_query_.group_id) {
    const auto found = std::find(ids.begin(), ids.end(), *main_query_.group_id);
    if (found != ids.end()) {
      const auto at = static_cast<std::size_t>(found - ids.begin());
      next = forward ? (at + 1) % n : (at + n - 1) % n;
    }
  }
  ListFilter query = main_query_;
  // Set directly and not through panel_select_group: with a single visible group the step lands on
  // the group already shown, and that method would then clear it.
  query.group_id = ids[next];
  apply_main(std::move(query));
}

void ClipboardPanel::panel_cycle_category(bool forward) {
  // Walks the kinds the bar offers, in the order decoded from its entries, and does nothing when
  // there are none. The steps and the wrap-around work as for the main pane's groups, so with one
  // kind it stays chosen.
  const std::vector<ClipboardKind> kinds = decode_filter_kinds(group_bar_->entries());
  if (kinds.empty()) return;
  const std::size_t n = kinds.size();
  std::size_t next = forward ? 0 : n - 1;
  if (main_query_.category) {
    const auto found = std::find(kinds.begin(), kinds.end(), *main_query_.category);
    if (found != kinds.end()) {
      const auto at = static_cast<std::size_t>(found - kinds.begin());
      next = forward ? (at + 1) % n : (at + n - 1) % n;
    }
  }
  ListFilter query = main_query_;
  query.category = kinds[next];
  apply_main(std::move(query));
}

void ClipboardPanel::on_toggle_range() {
  if (popup_open()) return;
  if (second_list_) {
    // The split layout: Mod+Q moves between the panes.
    if (second_is_active()) {
      focus_list();
    } else {
      second_list_->setFocus(Qt::OtherFocusReason);
    }
    return;
  }
  ListFilter query = main_query_;
  // Only the range changes in the copy: a chosen group or kind is passed on with it.
  query.range = query.range == ListRange::All ? ListRange::Favorites : ListRange::All;
  apply_main(std::move(query));
}

void ClipboardPanel::on_next_category() {
  if (popup_open()) return;
  // The second pane has no filter by kind, so the same key walks its groups instead.
  if (second_is_active()) {
    panel_cycle_group(true);
  } else {
    panel_cycle_category(true);
  }
}

// Gathers what is open or chosen and lets list_dismiss_step pick a single step, so each press
// undoes one thing. A new step needs both a field in the state and a case below.
void ClipboardPanel::panel_dismiss() {
  ClipboardList* list = active_list();
  const ListHoverPreview* preview = list->hover_preview();
  // Drag, preview and multi-selection are read from the active list, but group and kind from the
  // main query even while the second pane is active.
  const DismissState state{
      .popup_open = popup_open(),
      .drag = list->drag().phase != ListDrag::Phase::None,
      .preview_open = preview != nullptr && preview->showing(),
      .multi_select = list->selection().active,
      .second_pane_active = second_is_active(),
      .group_selected = main_query_.group_id.has_value(),
      .all_kinds = !main_query_.category.has_value(),
  };
  // Only the two cases that break change this copy and reach apply_main at the end; the others
  // return, so that dismissing a preview, say, does not apply the query again.
  ListFilter query = main_query_;
  switch (list_dismiss_step(state)) {
    case DismissStep::Nothing:
      return;
    case DismissStep::StopDrag:
      list->list_stop_drag();
      return;
    case DismissStep::ClosePreview:
      list->list_close_preview();
      return;
    case DismissStep::LeaveMultiSelect:
      // The panel needs no pointer of its own: MultiSelect is a child of its list, so each pane's
      // list yields its own.
      if (auto* selection = list->findChild<MultiSelect*>()) selection->leave();
      return;
    case DismissStep::SwitchPane:
      focus_list();
      return;
    case DismissStep::ClearGroup:
      query.group_id.reset();
      break;
    case DismissStep::ShowAllKinds:
      query.category.reset();
      break;
    case DismissStep::HidePanel:
      editing::editing_request_hide(panel::TriggerSource::Ui);
      return;
  }
  apply_main(std::move(query));
}

void ClipboardPanel::bind_group_actions() {
  using ui::KeyAction;
  // Drops the key action's argument, so the handlers below can be plain functions without
  // parameters.
  const auto bind = [this](const char* action, auto handler) {
    ui::Keymap::set_handler(this, QString::fromLatin1(action),
                            [handler](const KeyAction&) { handler(); });
  };
  // Bound without a popup check because panel_dismiss passes the popup's state into its decision.
  // The next two handlers check for themselves, and the short ones below do so in place.
  bind(panel_action::kDismiss, [this] { panel_dismiss(); });
  bind(panel_action::kToggleRange, [this] { on_toggle_range(); });
  bind(panel_action::kNextCategory, [this] { on_next_category(); });
  bind(panel_action::kPreviousCategory, [this] {
    if (!popup_open()) panel_cycle_category(false);
  });
  bind(panel_action::kNextGroup, [this] {
    if (!popup_open()) panel_cycle_group(true);
  });
  bind(panel_action::kPreviousGroup, [this] {
    if (!popup_open()) panel_cycle_group(false);
  });
  bind(panel_action::kNewGroup, [this] {
    if (!popup_open()) panel_open_group_editor(std::nullopt);
  });
  // Sent as a list intent, so that the key takes the same path as a request coming from the list.
  bind(panel_action::kShowShortcuts,
       [this] { panel_on_list_intent(active_list(), {.kind = PanelIntent::Kind::ShowShortcuts}); });
}

void ClipboardPanel::panel_show_shortcuts() {
  if (popup_open()) return;
  open_shortcut_sheet(window(), source_->settings());
}

void ClipboardPanel::panel_report_failure(std::string_view label_key, const Error& error) {
  // The log and the toast both carry the full error text, but the label is looked up separately
  // for each.
  core::log::warn(kPanelViewTarget, "{} failed: {}", i18n::i18n_log_text(label_key), error.full());
  hooks_.toast(ui::Toast(ui::ToastKind::Error, qs(i18n::error_text(label_key, error.full()))));
}

void ClipboardPanel::show_success(std::string_view key) {
  hooks_.toast(ui::Toast(ui::ToastKind::Success, qs(i18n::i18n_text(key))));
}

void ClipboardPanel::panel_open_group_editor(const std::optional<Group>& group) {
  // The dialog may still answer after the panel is gone. The guarded pointer is then null and the
  // callback does nothing.
  QPointer<ClipboardPanel> self(this);
  open_group_editor_dialog(
      group, source_,
      [self](QWidget* window, Result<Group> saved) {
        if (self) self->panel_group_saved(window, saved);
      },
      window());
}

void ClipboardPanel::panel_group_saved(const QWidget* window, const Result<Group>& saved) {
  // Toasts go to the window the dialog passes in. A failed save returns before the reload, whereas
  // hiding and deleting reload either way.
  if (!saved) return group_dialogs_report_failure(kLabelSaveGroup, saved.error(), window);
  group_dialogs_show_success("commands:messages.clipboardGroupSaved", window);
  reload_groups();
}

void ClipboardPanel::panel_open_group_manager() {
  QPointer<ClipboardPanel> self(this);
  // The dialog gets the panel's group list as it stands now; later changes come back through the
  // callback, which reloads it.
  open_group_manager_dialog(
      groups_, source_,
      [self] {
        if (self) self->panel_groups_changed();
      },
      window());
}

void ClipboardPanel::panel_groups_changed() { reload_groups(); }

void ClipboardPanel::probe_log_group_bar() {
  // The tabs in order and the trailing button on the screen, once the bar
  // has laid them out.
  QTimer::singleShot(0, this, [this] {
    // The ids are joined with a comma before each one but the first, so tabs a and b give "a","b"
    // and no tabs give an empty array.
    std::string tabs;
    for (const QString& id : group_bar_->row().tab_ids()) {
      tabs += (tabs.empty() ? "" : ",") + probe::probe_json_string(id.toStdString());
    }
    // The button after the tabs: "group-create", or the "more" menu's box.
    std::string trailing = R"("trailing":null)";
    if (const QWidget* button = group_bar_->row().trailing()) {
      // Mapped to screen coordinates, so the logged position does not depend on where the panel
      // stands in its window.
      const QPoint at = button->mapToGlobal(QPoint(0, 0));
      trailing = fmt::format(R"("trailing":[{},{},{},{}],"trailing_id":{})", at.x(), at.y(),
                             button->width(), button->height(),
                             probe::probe_json_string(button->objectName().toStdString()));
    }
    probe::probe_log_event("group_bar", fmt::format(R"(,"tabs":[{}],{})", tabs, trailing));
  });
}

void ClipboardPanel::panel_open_group_dialog_by_key(std::string_view key,
                                                    const std::optional<Group>& group) {
  // Every other key opens the manager. With "group-edit" and no group the editor starts a new one.
  if (key == "group-edit") {
    panel_open_group_editor(group);
  } else {
    panel_open_group_manager();
  }
}

void ClipboardPanel::panel_hide_group(const Group& group) {
  QPointer<ClipboardPanel> self(this);
  // The reply can come after the panel has closed, so the callback tests the guarded pointer
  // before it touches any member.
  source_->hide_group(group).start(this, [self](Result<void> answer) {
    if (!self) return;
    if (!answer) {
      self->panel_report_failure("commands:labels.saveClipboardGroup", answer.error());
    } else {
      self->show_success("commands:messages.clipboardGroupSaved");
    }
    // Runs after a failure too, so the bars show the stored groups whatever the outcome.
    self->reload_groups();
  });
}

void ClipboardPanel::panel_confirm_delete_group(const Group& group) {
  const std::vector<i18n::TranslationArg> args{{"group", group.name.str()}};
  ui::ConfirmRequest request;
  request.title = qs(i18n::i18n_text("clipboard:groups.delete"));
  request.message = qs(i18n::i18n_text_args("clipboard:groups.deleteConfirmDescription", args));
  request.ok_text = qs(i18n::i18n_text("common:actions.delete"));
  request.cancel_text = qs(i18n::i18n_text("common:actions.cancel"));
  request.danger = true;
  QPointer<ClipboardPanel> self(this);
  // The group is copied into the callback: the reference passed in need not outlive this call,
  // while the dialog answers later. Closing it without a choice counts as no.
  ui::open_confirm(window(), std::move(request))
      .then(this, [self, group](std::optional<bool> answer) {
        if (self && answer.value_or(false)) self->panel_delete_group(group);
      });
}

void ClipboardPanel::panel_delete_group(const Group& group) {
  QPointer<ClipboardPanel> self(this);
  // Only the id is kept for the reply, as a plain string that can be compared with the group ids
  // in both queries.
  source_->delete_group(group.id).start(this, [self, id = group.id.str()](Result<void> answer) {
    if (!self) return;
    if (!answer) {
      self->panel_report_failure("commands:labels.deleteClipboardGroup", answer.error());
    } else {
      self->show_success("commands:messages.clipboardGroupDeleted");
      // Without this the main pane would go on filtering by a group that no longer exists. It is
      // done only on success, so a failed delete leaves the view alone.
      if (self->main_query_.group_id == id) {
        ListFilter query = self->main_query_;
        query.group_id.reset();
        self->apply_main(std::move(query));
      }
      // The second pane has no "all groups" view, so it falls back to the favourites. Both panes
      // can have shown the deleted group, so the two checks are independent.
      if (self->second_list_ && self->second_query_.group_id == id) {
        self->panel_select_second_pane_group(std::nullopt);
      }
    }
    // Comes last, after the queries have let go of the deleted group, and also runs when the
    // delete failed.
    self->reload_groups();
  });
}

}  // namespace sv::app::clipboard
