/*
 * Builds the clipboard panel with one pane or two, and ties header, group bars and lists to the
 * keys and the window's events. Shows, hides and header changes rewrite a pane's query, which
 * passes through apply_main or apply_second to the bar and then the list. Key handlers for items
 * look up the active list and hand its current item to that list's operations. The second pane's
 * pointers are null in the single layout, so their users test them first. PanelRoot surrounds the
 * content and turns presses on its border or caption into drags that outside callbacks carry out.
 */
#include "app/clipboard/view/panel_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include <QFileDialog>

#include "app/clipboard/view/context_menu.h"
#include "app/clipboard/view/editing.h"
#include "app/clipboard/view/multi_select.h"
#include "app/clipboard/keys/panel_actions.h"
#include "app/clipboard/view/panel_pin.h"
#include "app/commands/show_trace.h"
#include "app/i18n/i18n.h"
#include "app/probe/probe_log.h"
#include "core/log/log.h"
#ifndef _WIN32
#include "os/x11/file_manager.h"
#endif
#include "ui/keymap.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/text_input.h"
#include "ui/theme.h"

namespace sv::app::clipboard {
namespace {

using core::settings::CategoryOnOpen;
using core::settings::RangeOnOpen;
using editing::EditingTarget;

constexpr std::string_view kGroupPrefix = "group:";

// Drops both halves of a search, the keyword and the filters, and leaves range, category and group
// alone.
void clear_search(ListFilter& query) {
  query.keyword.clear();
  query.search = {};
}

}  // namespace

// Finds the group a show opens on. The setting group:abc gives abc when a loaded list holds that
// id; an unknown id, an empty one or another setting gives none. Before the first successful load
// there is nothing to compare with, so the id is taken unchecked.
std::optional<std::string> group_on_open(std::string_view setting, bool groups_loaded,
                                         const std::vector<Group>& groups) {
  if (!setting.starts_with(kGroupPrefix)) return std::nullopt;
  const std::string_view id = setting.substr(kGroupPrefix.size());
  if (id.empty()) return std::nullopt;
  if (groups_loaded && std::none_of(groups.begin(), groups.end(),
                                    [&](const Group& group) { return group.id.view() == id; })) {
    return std::nullopt;
  }
  return std::string(id);
}

// Derives the query for a show from the pane's last one. It works on a copy, so apply_main can
// still compare the result with the stored query and skip a reload. Range and category come first,
// because the split layout overrides the range afterwards; the category setting holds in both
// layouts.
ListFilter main_query_on_open(ListFilter query, const core::settings::Settings& s, bool split,
                              const std::optional<std::string>& group) {
  const auto& window = s.clipboard.window;
  if (s.clipboard.search.clear_on_hide) clear_search(query);
  switch (window.select_range_on_open) {
    case RangeOnOpen::Preserve:
      break;
    case RangeOnOpen::All:
      query.range = ListRange::All;
      break;
    case RangeOnOpen::Favorite:
      query.range = ListRange::Favorites;
      break;
  }
  switch (window.select_category_on_open) {
    case CategoryOnOpen::Preserve:
      break;
    case CategoryOnOpen::All:
      query.category.reset();
      break;
    case CategoryOnOpen::Text:
      query.category = ClipboardKind::Text;
      break;
    case CategoryOnOpen::Image:
      query.category = ClipboardKind::Image;
      break;
    case CategoryOnOpen::Files:
      query.category = ClipboardKind::Files;
      break;
  }
  if (split) {
    // The main pane of the split layout always opens on everything.
    query.group_id.reset();
    query.range = ListRange::All;
  } else if (window.select_group_on_open == "all") {
    query.group_id.reset();
  } else if (window.select_group_on_open.starts_with(kGroupPrefix)) {
    // group is none when the named group no longer exists, and the pane then opens without a
    // group. A setting that is neither all nor a group: value keeps the last group.
    query.group_id = group;
  }
  return query;
}

// Uses only the group setting; those for range and category belong to the main pane. A named group
// is shown whole, and without one the pane falls back to favorites, the range apply_layout creates
// it with.
ListFilter second_query_on_open(ListFilter query, const core::settings::Settings& s,
                                const std::optional<std::string>& group) {
  if (s.clipboard.search.clear_on_hide) clear_search(query);
  if (s.clipboard.window.select_group_on_open.starts_with(kGroupPrefix)) {
    query.group_id = group;
    query.range = group ? ListRange::All : ListRange::Favorites;
  }
  return query;
}

// Builds the single layout only; the second pane is left to apply_layout, which on_shown calls.
ClipboardPanel::ClipboardPanel(SourceHandle source, HostHandle host, panel::PanelEvents* events,
                               ListOperationsHooks hooks, QWidget* parent)
    : QWidget(parent),
      source_(std::move(source)),
      host_(std::move(host)),
      hooks_(std::move(hooks)),
      events_(events) {
  // Has to be filled in before follow_list runs below, since that copies hooks_ for each list.
  if (!hooks_.toast) {
    hooks_.toast = [this](ui::Toast toast) { ui::overlays(std::move(toast), this); };
  }
  setObjectName(QStringLiteral("clipboard-panel"));
  ui::Keymap::set_key_context(this, QString::fromLatin1(kPanelContext));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  header_ = new Header(this);
  column->addWidget(header_);

  auto* panes = new QHBoxLayout();
  panes->setContentsMargins(0, 0, 0, 0);
  panes->setSpacing(0);
  auto* main_pane = new QWidget(this);
  auto* main_column = new QVBoxLayout(main_pane);
  main_column->setContentsMargins(0, 0, 0, 0);
  main_column->setSpacing(0);
  group_bar_ = new_group_bar(GroupBarLayoutMode::Top, false);
  main_column->addWidget(group_bar_);
  list_view_ = new ClipboardListView(source_, main_pane);
  main_column->addWidget(list_view_, 1);
  list_ = &list_view_->list();
  // The footer's free space is caption too: the header alone leaves little
  // to take hold of.
  list_view_->bar().setProperty(PanelRoot::kCaptionProperty, true);
  follow_bar(list_view_->bar(), list_);
  list_->setObjectName(QStringLiteral("clipboard-list"));
  operations_ = follow_list(list_);
  panes->addWidget(main_pane, 1);
  column->addLayout(panes, 1);

  connect(header_, &Header::searchChanged, this, &ClipboardPanel::on_search_changed);
  connect(header_, &Header::filtersChanged, this, &ClipboardPanel::on_filters_changed);
  connect(header_, &Header::editingRequested, this, [](panel::EditingMode input) {
    editing::editing_log_input(EditingTarget::Search, input);
  });
  connect(header_, &Header::pinToggled, this, &ClipboardPanel::panel_toggle_pin);
  // The source apps of the history take as long as the history is long:
  // a show asks for them once its first frame is on the screen, outside
  // that paint.
  connect(list_, &ClipboardList::frame_painted, this, [this] {
    // exchange clears the flag while reading it, so only the first frame after a show goes on;
    // later repaints stop here.
    if (!std::exchange(apps_after_frame_, false)) return;
    QTimer::singleShot(0, this, [this] {
      // The panel may be hidden again before the timer fires. The load is then dropped, and the
      // next show sets the flag anew.
      if (shown_) load_filter_apps();
    });
  });
  // The pin is global and can be set before this panel exists, so a new header has to be told.
  header_->set_pinned(pin_is_pinned());
  if (events_) {
    connect(events_, &panel::PanelEvents::panelEvent, this, [this](panel::PanelEvent event) {
      switch (event) {
        case panel::PanelEvent::Shown:
          on_shown();
          break;
        case panel::PanelEvent::Hidden:
          on_hidden();
          break;
        // Whatever is neither a show nor a hide goes to on_editing, which ignores the events it
        // does not handle.
        default:
          on_editing(event);
          break;
      }
    });
  }
  bind_actions();
  // Both answers write into the header, the bar or the list, so the loads start once these widgets
  // exist.
  reload_groups();
  load_filter_apps();
  // Key events go to the focused widget of the window, which may be any of
  // the panel's inputs.
  qApp->installEventFilter(this);
}

ClipboardPanel::~ClipboardPanel() = default;

bool ClipboardPanel::layout_is_split() const {
  return source_->settings().clipboard.display.layout == core::settings::PanelLayout::Split;
}

// Brings the panes in line with the layout setting and returns at once when they already are. A
// null second_list_ is the mark of the single layout.
void ClipboardPanel::apply_layout() {
  const bool split = layout_is_split();
  if (split == (second_list_ != nullptr)) return;
  // Relies on the constructor's order: the header is item 0 of the column and the row of panes
  // item 1. Another widget added between them would break these casts.
  auto* panes = static_cast<QHBoxLayout*>(static_cast<QVBoxLayout*>(layout())->itemAt(1)->layout());
  if (!split) {
    // The focus moves before the pane is deleted, so the keyboard is not left without a list.
    if (second_list_->hasFocus()) focus_list();
    panes->removeWidget(second_pane_);
    // Takes the bar, the view and the list along as children, so each pointer into the pane has to
    // be cleared with it.
    delete second_pane_;
    second_pane_ = nullptr;
    second_group_bar_ = nullptr;
    second_view_ = nullptr;
    group_bar_->set_layout_mode(GroupBarLayoutMode::Top);
    second_list_ = nullptr;
    second_operations_ = nullptr;
    return;
  }
  // The main pane keeps its kind chips; the second one takes the groups.
  group_bar_->set_layout_mode(GroupBarLayoutMode::KindsOnly);
  second_pane_ = new QWidget(this);
  auto* second_column = new QVBoxLayout(second_pane_);
  second_column->setContentsMargins(0, 0, 0, 0);
  second_column->setSpacing(0);
  second_group_bar_ = new_group_bar(GroupBarLayoutMode::Side, true);
  // Groups loaded earlier are handed over here, because reload_groups reaches a bar only when a
  // new answer arrives.
  second_group_bar_->group_bar_replace_groups(groups_);
  second_column->addWidget(second_group_bar_);
  second_view_ = new ClipboardListView(source_, second_pane_);
  second_column->addWidget(second_view_, 1);
  second_view_->set_secondary(true);
  second_list_ = &second_view_->list();
  second_view_->bar().setProperty(PanelRoot::kCaptionProperty, true);
  follow_bar(second_view_->bar(), second_list_);
  second_list_->setObjectName(QStringLiteral("clipboard-list-second"));
  second_operations_ = follow_list(second_list_);
  // Comes after follow_list, because targets_of looks up the operations that were made there.
  install_hover_preview(second_list_);
  second_list_->list_set_groups(groups_);
  second_query_ = {};
  second_query_.range = ListRange::Favorites;
  // Applied directly and not through apply_second, whose comparison could find the query unchanged
  // from an earlier second pane and leave the new list without one.
  second_list_->list_apply_query(second_query_);
  second_group_bar_->group_bar_set_selection(second_query_);
  panes->addWidget(second_pane_, 1);
  // A pane made while the panel is open would otherwise miss the notice that it is visible.
  if (shown_) second_list_->list_panel_visibility(PanelNotification::Shown);
}

// Serves the lists that exist now; the factory is kept for a second list that apply_layout makes
// later.
void ClipboardPanel::set_hover_preview_factory(HoverPreviewFactory factory) {
  hover_preview_factory_ = std::move(factory);
  for (ClipboardList* list : {list_, second_list_}) {
    if (list != nullptr) install_hover_preview(list);
  }
}

void ClipboardPanel::install_hover_preview(ClipboardList* list) {
  if (!hover_preview_factory_) return;
  // The factory may return null, and the list then keeps the preview it had, if it had one.
  if (ListHoverPreview* preview = hover_preview_factory_(targets_of(list))) {
    list->set_hover_preview(preview);
  }
}

// Loads the groups and hands them to the bars and lists. A failed load is logged and leaves the
// groups of the last good one in place.
void ClipboardPanel::reload_groups() {
  groups_task_ = source_->list_groups().start(this, [this](Result<std::vector<Group>> answer) {
    if (!answer) {
      core::log::warn(kPanelViewTarget, "clipboard groups could not be loaded: {}",
                      answer.error().full());
      return;
    }
    const auto known = [&](const std::optional<std::string>& id) {
      return !id || std::any_of(answer->begin(), answer->end(),
                                [&](const Group& group) { return group.id.view() == *id; });
    };
    // From here on group_on_open can tell a group that does not exist from one that is not loaded
    // yet.
    groups_loaded_ = true;
    groups_ = std::move(*answer);
    group_bar_->group_bar_replace_groups(groups_);
    if (second_group_bar_) second_group_bar_->group_bar_replace_groups(groups_);
    // The empty states name the group they show.
    list_->list_set_groups(groups_);
    if (second_list_) second_list_->list_set_groups(groups_);
    probe_log_group_bar();
    if (!known(main_query_.group_id)) {
      ListFilter query = main_query_;
      query.group_id.reset();
      apply_main(std::move(query));
    }
    if (second_list_ && !known(second_query_.group_id)) {
      ListFilter query = second_query_;
      query.group_id.reset();
      query.range = ListRange::Favorites;
      apply_second(std::move(query));
    }
  });
}

// A pane reloads only when its query changed.
// A query always fits its pane's bar, which shows it before the list gets it.
void ClipboardPanel::apply_main(ListFilter query) {
  // Fitted to the bar before the comparison, so that the stored query is in the same form as the
  // one it is compared with.
  query = normalize_query_to_bar(std::move(query), group_bar_->entries());
  // Runs even when the query turns out unchanged, so the bar shows the pane's query after each
  // call, whatever it showed before.
  group_bar_->group_bar_set_selection(query);
  if (list_filter_eq(query, main_query_)) return;
  main_query_ = std::move(query);
  list_->list_apply_query(main_query_);
}

void ClipboardPanel::apply_second(ListFilter query) {
  if (!second_list_) return;
  query = normalize_query_to_bar(std::move(query), second_group_bar_->entries());
  second_group_bar_->group_bar_set_selection(query);
  if (list_filter_eq(query, second_query_)) return;
  second_query_ = std::move(query);
  second_list_->list_apply_query(second_query_);
}

// One search box serves both panes. Each new query starts as a copy of the pane's own, so range,
// category, group and filters stay different while the keyword is shared.
void ClipboardPanel::on_search_changed(const QString& text) {
  ListFilter query = main_query_;
  query.keyword = text.toStdString();
  apply_main(std::move(query));
  if (second_list_) {
    ListFilter second = second_query_;
    second.keyword = text.toStdString();
    apply_second(std::move(second));
  }
}

// Replaces the whole filter set in both panes and keeps their keywords, in the same way as
// on_search_changed.
void ClipboardPanel::on_filters_changed(const SearchFilters& filters) {
  ListFilter query = main_query_;
  query.search = filters;
  apply_main(std::move(query));
  if (second_list_) {
    ListFilter second = second_query_;
    second.search = filters;
    apply_second(std::move(second));
  }
}

// A failed load is logged and leaves the header with the apps it already has.
void ClipboardPanel::load_filter_apps() {
  apps_task_ =
      source_->list_history_apps().start(this, [this](Result<std::vector<SourceApp>> answer) {
        if (!answer) {
          core::log::warn(kPanelViewTarget, "filter apps could not be loaded: {}",
                          answer.error().full());
          return;
        }
        header_->set_filter_apps(std::move(*answer));
      });
}

// The header button and the key both end here, so the header is set from the new state and not
// from its own click. The sync has to follow the change, or the window keeps the old rule for
// outside clicks.
void ClipboardPanel::panel_toggle_pin() {
  const bool pinned = !pin_is_pinned();
  core::log::info(kPanelViewTarget, "panel pinned: {}", pinned);
  pin_set_pinned(pinned);
  pin_sync_window();
  header_->set_pinned(pinned);
}

// The order matters: the layout comes first, so that a second pane exists before its query is
// worked out, and the lists get their queries before they hear that they are visible. The trace
// marks measure the time between these steps.
void ClipboardPanel::on_shown() {
  ShowTrace& trace = show_trace();
  shown_ = true;
  apply_layout();
  apps_after_frame_ = true;
  trace.mark("layout");
  refresh_group_bar_entries();
  trace.mark("group bar");
  // One copy serves the rest of the show, so the header, the queries and the focus all follow the
  // same settings.
  const core::settings::Settings settings = source_->settings();
  trace.mark("settings");
  // Taken from the pane that exists and not from the setting, so it matches what apply_layout has
  // just done.
  const bool split = second_list_ != nullptr;
  // on_hidden clears under the same setting; doing it again covers a setting switched on while the
  // panel was hidden.
  if (settings.clipboard.search.clear_on_hide) header_->header_reset();
  trace.mark("header");
  const std::optional<std::string> group =
      group_on_open(settings.clipboard.window.select_group_on_open, groups_loaded_, groups_);
  if (second_list_) apply_second(second_query_on_open(second_query_, settings, group));
  apply_main(main_query_on_open(main_query_, settings, split, group));
  trace.mark("query");
  list_->list_panel_visibility(PanelNotification::Shown);
  if (second_list_) second_list_->list_panel_visibility(PanelNotification::Shown);
  list_->setFocus(Qt::OtherFocusReason);
  // The list keeps the focus for now: this only asks for keyboard input, and the search box is
  // focused when EditingStarted reaches on_editing.
  if (settings.clipboard.search.default_focus) {
    editing::editing_log_input(EditingTarget::Search, panel::EditingMode::Keyboard);
  }
  probe_log_group_bar();
  trace.mark("focus");
}

void ClipboardPanel::on_hidden() {
  shown_ = false;
  // An open note is saved before anything of the panel goes.
  for (ClipboardList* list : {list_, second_list_}) {
    if (list == nullptr) continue;
    if (auto* items = list->findChild<ItemOperations*>()) items->panel_hidden();
  }
  header_->set_search_focused(false);
  header_->clear_icon_cache();
  // Ctrl may still be down when the panel hides, and its release then goes to another window, so
  // the quick-paste hints have to be taken back here.
  panel_set_view_mode(0);
  // Clearing now lets the lists reload while hidden. The next show then finds the search already
  // empty and reloads only if the range, category or group changes.
  if (source_->settings().clipboard.search.clear_on_hide) {
    header_->header_reset();
    ListFilter query = main_query_;
    clear_search(query);
    apply_main(std::move(query));
    if (second_list_) {
      ListFilter second = second_query_;
      clear_search(second);
      apply_second(std::move(second));
    }
  }
  list_->list_panel_visibility(PanelNotification::Hidden);
  if (second_list_) second_list_->list_panel_visibility(PanelNotification::Hidden);
}

// Receives the outcome of the requests made with editing_log_input. The event does not say what is
// being edited, so the current target is asked for: a note in progress must not pull the focus
// into the search box.
void ClipboardPanel::on_editing(panel::PanelEvent event) {
  switch (event) {
    case panel::PanelEvent::EditingStarted:
      if (editing::editing_current_state() == EditingTarget::Search) {
        header_->set_search_focused(true);
        refocus_search();
      }
      break;
    case panel::PanelEvent::EditingRefused:
    case panel::PanelEvent::EditingEnded:
      header_->set_search_focused(false);
      // A refusal and an end are treated alike. The target is cleared only while it is still the
      // search, so that a note's editing is left alone.
      if (editing::editing_current_state() == EditingTarget::Search) {
        editing::editing_clear_target();
        focus_list();
      }
      break;
    default:
      break;
  }
}

void ClipboardPanel::focus_list() { list_->setFocus(Qt::OtherFocusReason); }

void ClipboardPanel::refocus_search() { header_->header_focus_search(); }

// Mode 1 shows the quick-paste hints, mode 0 hides them. Only the active list gets hints, because
// quick_paste acts on that list. The early return also absorbs the repeated key events of a held
// Ctrl.
void ClipboardPanel::panel_set_view_mode(std::uint8_t mode) {
  if (mode == view_mode_) return;
  view_mode_ = mode;
  header_->set_view_mode(mode);
  group_bar_->group_bar_set_view_mode(mode);
  if (second_group_bar_) second_group_bar_->group_bar_set_view_mode(mode);
  ClipboardList* active = active_list();
  for (ClipboardList* list : {list_, second_list_}) {
    if (list != nullptr) list->set_quick_paste_hints(mode == 1 && list == active);
  }
}

// Watches the modifier keys and consumes nothing, since each path returns false. The mode becomes
// 1 only while Ctrl is down without Shift, Alt or Meta.
bool ClipboardPanel::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  Qt::KeyboardModifier changed = Qt::NoModifier;
  switch (key->key()) {
    case Qt::Key_Control:
      changed = Qt::ControlModifier;
      break;
    case Qt::Key_Shift:
      changed = Qt::ShiftModifier;
      break;
    case Qt::Key_Alt:
      changed = Qt::AltModifier;
      break;
    case Qt::Key_Meta:
      changed = Qt::MetaModifier;
      break;
    default:
      return false;
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  // Installed on the application, the filter also sees events of other windows and of objects that
  // are no widgets; both are dropped here.
  if (widget == nullptr || widget->window() != window()) return false;
  // Qt reports a modifier key's event with the modifiers as they were
  // before it; the key itself makes the state after it.
  Qt::KeyboardModifiers after = key->modifiers();
  // Pressing Shift while Ctrl is held arrives with Ctrl alone; adding Shift gives Ctrl and Shift,
  // so mode 0. Releasing Shift arrives with both, and removing it leaves Ctrl, so mode 1.
  after.setFlag(changed, type == QEvent::KeyPress);
  constexpr Qt::KeyboardModifiers kModifiers =
      Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;
  // The mask drops other bits, such as the keypad one, which would otherwise make the comparison
  // with Ctrl fail.
  panel_set_view_mode((after & kModifiers) == Qt::ControlModifier ? 1 : 0);
  return false;
}

// Gives a list its operations, multi-select and context menu. It starts from a copy of the panel's
// hooks and fills the gaps with defaults, but item_action, intent and select_range are replaced in
// every case. The panel's own intent hook still runs, from panel_on_list_intent. Without a host
// nothing is made, so callers have to expect null.
ListOperations* ClipboardPanel::follow_list(ClipboardList* list) {
  if (!host_) return nullptr;
  ListOperationsHooks hooks = hooks_;
  // The strip's item actions reach the list's item operations, made next.
  auto items_cell = std::make_shared<QPointer<ItemOperations>>();
  // The hooks are needed to build the very objects they call. The shared cell is captured empty
  // and filled further down, and its QPointer turns null again when the object is destroyed.
  hooks.item_action = [items_cell](const ListItemPtr& item, ItemAction action) {
    if (*items_cell) (*items_cell)->row_action(item, action);
  };
  // The editing defaults use the same module as the search but with Note as the target, which is
  // how on_editing tells the two apart.
  if (!hooks.begin_editing) {
    hooks.begin_editing = [] {
      editing::editing_log_input(EditingTarget::Note, panel::EditingMode::Keyboard);
    };
  }
  if (!hooks.editing_active) {
    hooks.editing_active = [] { return editing::editing_current_state() == EditingTarget::Note; };
  }
  if (!hooks.end_editing) hooks.end_editing = [] { editing::editing_end(); };
  if (!hooks.hide_panel) {
    hooks.hide_panel = [] { editing::editing_request_hide(panel::TriggerSource::OutsideClick); };
  }
#ifndef _WIN32
  if (!hooks.reveal) {
    hooks.reveal = [](std::string_view path) {
      return os::x11::show_in_file_manager(std::filesystem::path(std::string(path)));
    };
  }
#endif
  if (!hooks.save_file_dialog) {
    hooks.save_file_dialog =
        [this](const std::string& name) -> std::optional<std::filesystem::path> {
      const QString path = QFileDialog::getSaveFileName(this, {}, QString::fromStdString(name));
      if (path.isEmpty()) return std::nullopt;
      return std::filesystem::path(path.toStdString());
    };
  }
  if (!hooks.close_preview) {
    hooks.close_preview = [list =
                               QPointer<ClipboardList>(list)](std::optional<std::string_view> id) {
      if (list) list->list_close_preview(id);
    };
  }
  // A change made in one pane shows in the other at once; the split-words
  // action shows the item's words in the list's preview.
  hooks.intent = [this, list](const PanelIntent& intent) { panel_on_list_intent(list, intent); };
  auto selection_cell = std::make_shared<QPointer<MultiSelect>>();
  // Works like the cell above: MultiSelect is made after the hooks that call it.
  hooks.select_range = [selection_cell](const std::string& id) {
    if (*selection_cell) (*selection_cell)->select_range(id);
  };
  auto* operations = new ListOperations(list, host_, hooks);
  auto* items = new ItemOperations(list, operations, host_, hooks);
  *items_cell = items;
  auto* selection = new MultiSelect(list, operations);
  *selection_cell = selection;
  const ItemMenuTargets targets{list, operations, items, selection};
  // Attached to the viewport, since in a Qt scroll area that is the widget the mouse events go to.
  // targets is copied into the builder, which outlives this function.
  ui::attach_context_menu(*list->viewport(),
                          [targets] { return build_item_context_menu(targets); });
  return operations;
}

void ClipboardPanel::follow_bar(ListBottomBar& bar, ClipboardList* list) {
  connect(&bar, &ListBottomBar::preferences_requested, this, [this, list] {
    panel_on_list_intent(list, {.kind = PanelIntent::Kind::OpenPreferences});
  });
  connect(&bar, &ListBottomBar::shortcuts_requested, this,
          [this, list] { panel_on_list_intent(list, {.kind = PanelIntent::Kind::ShowShortcuts}); });
  // The selection chips act on the bar's own list, as their keys do on the
  // active one.
  const auto on_selection = [this, &bar, list](auto signal, void (MultiSelect::*act)()) {
    connect(&bar, signal, this, [list, act] {
      if (auto* selection = list->findChild<MultiSelect*>()) (selection->*act)();
    });
  };
  on_selection(&ListBottomBar::select_requested, &MultiSelect::select_all);
  on_selection(&ListBottomBar::toggle_all_requested, &MultiSelect::select_all);
  on_selection(&ListBottomBar::paste_requested, &MultiSelect::paste_checked);
  on_selection(&ListBottomBar::delete_requested, &MultiSelect::confirm_batch_delete);
  on_selection(&ListBottomBar::exit_requested, &MultiSelect::leave);
}

// Collects what lists report and what bars and keys ask for. The panel does its own part first and
// then passes the intent on to the outer hook and the signal, whatever its kind and even when it
// was handled here.
void ClipboardPanel::panel_on_list_intent(ClipboardList* list, const PanelIntent& intent) {
  switch (intent.kind) {
    case PanelIntent::Kind::Changed:
      // A change made in one pane shows in the other at once.
      for (ClipboardList* other : {list_, second_list_}) {
        if (other != nullptr && other != list) other->list_refresh_in_place();
      }
      break;
    case PanelIntent::Kind::SplitWords:
      if (list->hover_preview()) list->hover_preview()->split_words(intent.id);
      break;
    case PanelIntent::Kind::ShowShortcuts:
      panel_show_shortcuts();
      break;
    case PanelIntent::Kind::OpenPreferences:
      core::log::info(kPanelViewTarget, "panel intent: {}", debug_form(intent));
      Q_EMIT preferencesRequested();
      break;
    default:
      break;
  }
  if (hooks_.intent) hooks_.intent(intent);
  Q_EMIT listIntent(intent);
}

// Looks the helpers up among the list's children. Everything but the list may be null, as after a
// follow_list without a host, so callers test what they use.
ItemMenuTargets ClipboardPanel::targets_of(ClipboardList* list) const {
  return {list, operations_of(list), list->findChild<ItemOperations*>(),
          list->findChild<MultiSelect*>()};
}

// Anything but a focused second list means the main one, so with the focus in the search box the
// keys act on the main pane.
ClipboardList* ClipboardPanel::active_list() const {
  return second_list_ && second_list_->hasFocus() ? second_list_ : list_;
}

ListOperations* ClipboardPanel::operations_of(const ClipboardList* list) const {
  // In the single layout second_list_ is null and would equal a null list, hence the second test;
  // the main operations are the answer then.
  return list == second_list_ && second_list_ ? second_operations_ : operations_;
}

// Tries three things in turn: the words picked in the preview, the check mark in multi-select
// mode, then the paste itself. A plain paste skips the first two and takes the current item.
void ClipboardPanel::paste_selected(bool plain) {
  ClipboardList* list = active_list();
  // The words picked in the preview go first.
  if (!plain && list->hover_preview() && list->hover_preview()->words_action(true)) return;
  if (!plain && list->selection().active) {
    // Enter in multi-select mode checks or unchecks the focused row.
    if (const ListItemPtr item = list->list_current_item()) {
      if (auto* selection = list->findChild<MultiSelect*>()) selection->enter_with(item->id.str());
    }
    return;
  }
  const ListItemPtr item = list->list_current_item();
  // Logged before the item is tested, so a paste with no current item leaves an entry too, with
  // null as its id.
  probe::probe_log_event("paste_action", fmt::format(R"(,"plain":{},"id":{})", plain,
                                                     item ? fmt::format("\"{}\"", item->id.view())
                                                          : std::string("null")));
  if (ListOperations* operations = operations_of(list); operations && item) {
    operations->paste_current({.kind = ListActivation::Kind::Paste, .key = 0, .plain = plain});
  }
}

// key is the digit's character, '3' and not 3; the list's operations decide which item it stands
// for.
void ClipboardPanel::quick_paste(char key) {
  ClipboardList* list = active_list();
  probe::probe_log_event("quick_paste_action", fmt::format(R"(,"key":"{}")", key));
  if (ListOperations* operations = operations_of(list)) {
    operations->quick_paste({.kind = ListActivation::Kind::QuickPaste, .key = key, .plain = false});
  }
}

// Binds the panel's key actions. Handlers that act on an item ask for the active list when the key
// arrives, because the second pane comes and goes and the focus moves.
void ClipboardPanel::bind_actions() {
  using ui::KeyAction;
  ui::Keymap::set_handler(this, QString::fromLatin1(panel_action::kPasteSelected),
                          [this](const KeyAction&) { paste_selected(false); });
  ui::Keymap::set_handler(this, QString::fromLatin1(panel_action::kPasteSelectedPlain),
                          [this](const KeyAction&) { paste_selected(true); });
  ui::Keymap::set_handler(this, QString::fromLatin1(panel_action::kQuickPaste),
                          [this](const KeyAction& action) {
                            // The binding carries the digit's character.
                            if (action.value && *action.value >= '0' && *action.value <= '9') {
                              quick_paste(static_cast<char>(*action.value));
                            }
                          });
  ui::Keymap::set_handler(
      this, QString::fromLatin1(panel_action::kFocusSearch), [](const KeyAction&) {
        // Only asks for editing; the box gets the focus once the request is granted and on_editing
        // is told.
        editing::editing_log_input(EditingTarget::Search, panel::EditingMode::Keyboard);
      });
  ui::Keymap::set_handler(this, QString::fromLatin1(panel_action::kPinWindow),
                          [this](const KeyAction&) { panel_toggle_pin(); });
  ui::Keymap::set_handler(
      this, QString::fromLatin1(panel_action::kOpenPreferences), [this](const KeyAction&) {
        panel_on_list_intent(active_list(), {.kind = PanelIntent::Kind::OpenPreferences});
      });
  // The item operations on the focused item of the active list.
  const auto on_item = [this](const char* action, auto run) {
    ui::Keymap::set_handler(this, QString::fromLatin1(action), [this, run](const KeyAction&) {
      ClipboardList* list = active_list();
      const ItemMenuTargets targets = targets_of(list);
      const ListItemPtr item = list->list_current_item();
      if (targets.items && item) run(targets, item);
    });
  };
  using Targets = const ItemMenuTargets&;
  using Item = const ListItemPtr&;
  on_item(panel_action::kToggleFavorite, [](Targets t, Item item) {
    // The key can be pressed on any item, so the handler first asks whether this one offers the
    // action. Pinning and the note do the same.
    if (list_item_offers(*item, ListItemAction::ToggleFavorite)) {
      list_menu_command(t, item, MenuCommand::ToggleFavorite);
    }
  });
  on_item(panel_action::kTogglePinned, [](Targets t, Item item) {
    if (list_item_offers(*item, ListItemAction::TogglePinned)) {
      list_menu_command(t, item, MenuCommand::TogglePinned);
    }
  });
  on_item(panel_action::kEditNote, [](Targets t, Item item) {
    if (list_item_offers(*item, ListItemAction::EditNote)) {
      list_menu_command(t, item, MenuCommand::EditNote);
    }
  });
  on_item(panel_action::kEditContent,
          [](Targets t, Item item) { list_menu_command(t, item, MenuCommand::EditContent); });
  on_item(panel_action::kSplitSelected, [](Targets t, Item item) { t.items->split_words(item); });
  on_item(panel_action::kOpenSelected, [](Targets t, Item item) {
    // Runs the first command in this order that the item allows and then stops, so one key opens a
    // link, starts a mail or reveals a file, depending on the item.
    for (const MenuCommand command : {MenuCommand::OpenLink, MenuCommand::SendEmail,
                                      MenuCommand::RevealInExplorer, MenuCommand::RevealInFinder}) {
      if (item_menu_entry_available(*item, command, false, false)) {
        list_menu_command(t, item, command);
        return;
      }
    }
  });
  ui::Keymap::set_handler(this, QString::fromLatin1(panel_action::kSelectAll),
                          [this](const KeyAction&) {
                            if (auto* selection = active_list()->findChild<MultiSelect*>()) {
                              selection->select_all();
                            }
                          });
  ui::Keymap::set_handler(this, QString::fromLatin1(panel_action::kDeleteSelected),
                          [this](const KeyAction&) {
                            ClipboardList* list = active_list();
                            const ItemMenuTargets targets = targets_of(list);
                            // While multi-select is active the focused item is not the target,
                            // even when nothing is checked.
                            if (list->selection().active) {
                              if (targets.selection) targets.selection->confirm_batch_delete();
                            } else if (const ListItemPtr item = list->list_current_item()) {
                              if (targets.items) targets.items->confirm_delete(item->id.str());
                            }
                          });
  ui::Keymap::set_handler(
      this, QString::fromLatin1(panel_action::kCopySelected), [this](const KeyAction&) {
        ClipboardList* list = active_list();
        ListOperations* operations = operations_of(list);
        if (!operations) return;
        // Picked words go first here as in paste_selected; the flag is true on the paste path and
        // false on this copy path.
        if (list->hover_preview() && list->hover_preview()->words_action(false)) return;
        const ListItemPtr focused = list->list_current_item();
        const std::optional<std::string> target = selection_copy_target(
            list->selection(), focused ? std::optional(focused->id.str()) : std::nullopt);
        // In multi-select mode the copy carries the whole checked selection.
        if (target) operations->copy_item(*target, false, std::nullopt);
      });
  ui::Keymap::set_handler(this, QString::fromLatin1(panel_action::kSelectNext),
                          [this](const KeyAction&) { list_->list_move_focus(1); });
  ui::Keymap::set_handler(this, QString::fromLatin1(panel_action::kSelectPrevious),
                          [this](const KeyAction&) { list_->list_move_focus(0); });
  bind_group_actions();
}

namespace {

// The diagonal shapes follow the line they draw: top left to bottom right is SizeFDiagCursor, the
// other diagonal SizeBDiagCursor. The caption is no border and keeps the arrow.
Qt::CursorShape border_cursor(os::PanelHit hit) {
  switch (hit) {
    case os::PanelHit::Left:
    case os::PanelHit::Right:
      return Qt::SizeHorCursor;
    case os::PanelHit::Top:
    case os::PanelHit::Bottom:
      return Qt::SizeVerCursor;
    case os::PanelHit::TopLeft:
    case os::PanelHit::BottomRight:
      return Qt::SizeFDiagCursor;
    case os::PanelHit::TopRight:
    case os::PanelHit::BottomLeft:
      return Qt::SizeBDiagCursor;
    case os::PanelHit::Caption:
      break;
  }
  return Qt::ArrowCursor;
}

}  // namespace

// One edge's strip of the resize band, over the content: it shows the
// resize cursor of the border under the pointer and starts its drag.
class PanelEdge final : public QWidget {
 public:
  explicit PanelEdge(PanelRoot* root) : QWidget(root), root_(root) {
    // Without tracking, Qt sends moves only while a button is down, and the cursor would not
    // change on hovering.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    const std::optional<os::PanelHit> hit = hit_at(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !hit) return QWidget::mousePressEvent(event);
    root_->drag_press(*hit, event);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // The strip that took the press also receives the moves that follow, so it feeds the drag
    // first. During a drag the cursor stays as it was.
    if (root_->drag_motion(event)) return;
    if (const auto hit = hit_at(event->position().toPoint())) setCursor(border_cursor(*hit));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!root_->drag_release(event)) QWidget::mouseReleaseEvent(event);
  }

 private:
  std::optional<os::PanelHit> hit_at(QPoint point) const {
    // Mapped to the root, because the hit test measures from the window's edges. Near a corner a
    // side strip can therefore report a corner.
    return root_->border_at(mapTo(root_, point));
  }

  PanelRoot* root_;
};

PanelRoot::PanelRoot(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("panel-root"));
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  // paintEvent reads the palette afresh, so a repaint is all a theme change needs here.
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this, [this] { update(); });
  for (QWidget*& edge : edges_) edge = new PanelEdge(this);
  place_edges();
}

void PanelRoot::set_content(QWidget* content) {
  content_ = content;
  content_->setParent(this);
  content_->setGeometry(rect());
  // The content joins on top of its siblings, so the strips have to be raised above it again.
  place_edges();
}

std::optional<os::PanelHit> PanelRoot::border_at(QPoint point) const {
  return os::panel_border_hit(width(), height(), point.x(), point.y(), kBorderBand);
}

// The side strips take the full height, corners included, and the other two fill the width between
// them. A band of 6 in a window of 400 by 300 gives 6 by 300 at x 0 and 394, and 388 by 6 at y 0
// and 294. In a tiny window min shrinks the band and max keeps the middle width from going
// negative.
void PanelRoot::place_edges() {
  const int band = std::min({kBorderBand, width(), height()});
  edges_[0]->setGeometry(0, 0, band, height());
  edges_[1]->setGeometry(band, 0, std::max(0, width() - 2 * band), band);
  edges_[2]->setGeometry(width() - band, 0, band, height());
  edges_[3]->setGeometry(band, height() - band, std::max(0, width() - 2 * band), band);
  for (QWidget* edge : edges_) edge->raise();
}

QPoint PanelRoot::screen_physical(const QMouseEvent* event) const {
  // Root positions only: the window moves under the pointer while it is
  // dragged, so a position relative to it would count the move twice.
  const QPointF global = event->globalPosition() * devicePixelRatioF();
  return {qRound(global.x()), qRound(global.y())};
}

// Starts a drag for an edge strip or for the root itself. Without a begin callback the press is
// still accepted, but dragging_ stays false, so later moves and releases are handled as ordinary
// ones.
void PanelRoot::drag_press(os::PanelHit hit, QMouseEvent* event) {
  event->accept();
  if (!drag_.begin) return;
  dragging_ = true;
  drag_.begin(hit, screen_physical(event));
}

// Returns whether the event belonged to a running drag; on false the caller treats it as its own.
bool PanelRoot::drag_motion(QMouseEvent* event) {
  if (!dragging_) return false;
  if (!(event->buttons() & Qt::LeftButton)) {
    // The release went elsewhere (the panel hid during the drag).
    dragging_ = false;
    // A drag ends once, here or in drag_release: both clear dragging_ before they call end, so a
    // call back into the root finds no drag running.
    if (drag_.end) drag_.end();
    return false;
  }
  event->accept();
  if (drag_.move) drag_.move(screen_physical(event));
  return true;
}

bool PanelRoot::drag_release(QMouseEvent* event) {
  // Releasing another button during a drag does not end it.
  if (!dragging_ || event->button() != Qt::LeftButton) return false;
  event->accept();
  dragging_ = false;
  // The pointer may have travelled since the last move event, so the final position is sent before
  // the end.
  if (drag_.move) drag_.move(screen_physical(event));
  if (drag_.end) drag_.end();
  return true;
}

// Presses that reach the root were taken by no child; those on the root's
// own background or on a caption area are on the caption. The lists keep
// every press of theirs, on a row or between rows.
void PanelRoot::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const QPoint at = event->position().toPoint();
  // Starts true for the root's bare background, where childAt finds nothing. Otherwise the walk
  // goes from the child under the pointer up to the root, and one widget marked as caption is
  // enough. An unmarked widget yields an invalid QVariant, which reads as false.
  bool caption = true;
  for (QWidget* under = childAt(at); under != nullptr && under != this;
       under = under->parentWidget()) {
    caption = under->property(kCaptionProperty).toBool();
    if (caption) break;
  }
  if (!caption) return QWidget::mousePressEvent(event);
  // Inside the border band the press keeps its border hit; elsewhere it counts as the caption.
  drag_press(border_at(at).value_or(os::PanelHit::Caption), event);
}

void PanelRoot::mouseMoveEvent(QMouseEvent* event) {
  if (!drag_motion(event)) QWidget::mouseMoveEvent(event);
}

void PanelRoot::mouseReleaseEvent(QMouseEvent* event) {
  if (!drag_release(event)) QWidget::mouseReleaseEvent(event);
}

// Queues a callback for one paint. The update() matters, since a window with nothing to redraw
// would not paint and the callback would keep waiting.
void PanelRoot::on_next_frame(std::function<void(std::int64_t)> first_frame) {
  first_frame_.push_back(std::move(first_frame));
  update();
}

void PanelRoot::set_transparent(bool transparent) {
  transparent_ = transparent;
  update();
}

void PanelRoot::paintEvent(QPaintEvent*) {
  show_trace().mark("to window paint");
  if (!transparent_) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::theme_palette().bg_layout);
  }
  const std::int64_t ticks = panel::ticks_now();
  // The queue is emptied before the callbacks run, so one that calls on_next_frame again waits for
  // the next paint and does not change the vector being walked. All callbacks of a paint get the
  // same tick count.
  for (auto& first_frame : std::exchange(first_frame_, {})) first_frame(ticks);
}

void PanelRoot::resizeEvent(QResizeEvent*) {
  // The root has no layout, so the content is resized by hand; it is null until set_content was
  // called.
  if (content_) content_->setGeometry(rect());
  place_edges();
}

}  // namespace sv::app::clipboard
