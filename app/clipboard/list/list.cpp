// The list's construction, its query and settings, the page reads and
// counts that fill its model, the reload plans of history changes, the
// panel's show and hide, and the parked activations.

#include "app/clipboard/list/list.h"

#include "app/clipboard/list/list_accessible.h"
#include "app/clipboard/list/row_card_input.h"
#include "app/commands/show_trace.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include <QPointer>

#include "app/probe/switches.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "ui/integration.h"

namespace sv::app::clipboard {

namespace {

using core::log::target::kClipboardList;

// Turns query, settings, panel and history changes into page requests on the pager's model, and
// turns the answers back into rows on screen. Most reads go out through `send` or
// `list_reload_items`; pages come back to `list_apply_page` and counts to `list_apply_count`,
// where an answer for a replaced generation changes no rows. `list_sync_rows` then brings the
// view's row count and heights in line with the model's total. Two numbers order the reloads:
// `reload_seq_` rises when a change is planned, and `applied_seq_` follows once a reset read sent
// at that number is answered. A paste asked for while they differ is parked until they meet or a
// timer runs out.
QPointer<PanelNotifications>& installed_notifications() {
  // A QPointer turns null when its QObject is destroyed, so `installed()` then answers null
  // instead of a dangling pointer.
  static QPointer<PanelNotifications> notifications;
  return notifications;
}

const char* reload_kind_name(ReloadRequest::Kind kind) {
  switch (kind) {
    case ReloadRequest::Kind::Upserted:
      return "Upserted";
    case ReloadRequest::Kind::Cleaned:
      return "Cleaned";
    case ReloadRequest::Kind::Reloaded:
      return "Reloaded";
    case ReloadRequest::Kind::ImageTextChanged:
      return "ImageTextChanged";
  }
  return "";
}

}  // namespace

std::string to_string(const ReloadRequest& request) {
  switch (request.kind) {
    // Doubled braces print as single ones in fmt, so this reads like "Upserted { kind: 1,
    // deduplicated: true }".
    case ReloadRequest::Kind::Upserted:
      return fmt::format("Upserted {{ kind: {}, deduplicated: {} }}",
                         static_cast<int>(request.item_kind), request.deduplicated);
    case ReloadRequest::Kind::Cleaned:
      return fmt::format("Cleaned {{ removed: {} }}", request.removed);
    default:
      return reload_kind_name(request.kind);
  }
}

std::string to_string(const ReloadPlan& plan) {
  switch (plan.kind) {
    case ReloadPlan::Kind::Ignore:
      return "Ignore";
    case ReloadPlan::Kind::ReloadNow:
      return fmt::format("ReloadNow {{ reset_selection: {} }}", plan.reset_selection);
    case ReloadPlan::Kind::Defer:
      return fmt::format("Defer {{ reset_selection: {} }}", plan.reset_selection);
    case ReloadPlan::Kind::RefreshInPlace:
      return "RefreshInPlace";
  }
  return "";
}
DeleteRules delete_rules_of(const core::settings::Content& content) {
  return {.confirm = content.delete_confirm,
          .favorite_items = content.delete_favorite_items,
          .favorite_confirm = content.delete_favorite_confirm,
          .pinned_items = content.delete_pinned_items,
          .pinned_confirm = content.delete_pinned_confirm,
          .favorite_only_in_favorite_group = content.delete_favorite_items_only_in_favorite_group};
}

// The pinned rule is a gate in front of the favourite rules, so an item that is both must pass
// both. With `pinned_items`, `favorite_items` and `favorite_only_in_favorite_group` all on, a
// pinned favourite is deletable in the favourites view and nowhere else.
bool item_is_deletable(const DeleteRules& rules, bool favorites_view, bool favorite, bool pinned) {
  if (pinned && !rules.pinned_items) return false;
  if (!favorite) return true;
  return rules.favorite_items && (!rules.favorite_only_in_favorite_group || favorites_view);
}

// The general `confirm` switch counts only for items that are neither favourite nor pinned. With
// `confirm` on and the other two off, a favourite needs no confirmation; a pinned favourite needs
// one as soon as either of its two switches is on.
bool delete_needs_confirmation(const DeleteRules& rules, bool favorite, bool pinned) {
  if (favorite) return rules.favorite_confirm || (pinned && rules.pinned_confirm);
  if (pinned) return rules.pinned_confirm;
  return rules.confirm;
}

// Sorts a settings difference by the work it costs: `query` changes which rows come back or their
// order, `content` changes how the same rows look, `preview` concerns the hover preview. Changed
// custom rules set both `content` and `preview`, and several flags can be set at once.
SettingsChange settings_change(const core::settings::Settings& old_settings,
                               const core::settings::Settings& new_settings) {
  const auto& a = old_settings.clipboard;
  const auto& b = new_settings.clipboard;
  const bool rules = a.custom_rules() != b.custom_rules();
  return {.query = a.content.hide_favorites_in_all != b.content.hide_favorites_in_all ||
                   a.content.sort != b.content.sort,
          .content = rules || a.display != b.display,
          .preview = rules || a.preview != b.preview};
}

// `clear_count` rises even when nothing was checked, so it counts calls and not changes. `active`
// is left alone here; `selection_leave` is the one that ends it too.
void selection_clear(ListSelection& selection) {
  ++selection.clear_count;
  selection.checked.clear();
  selection.anchor_id.reset();
  selection.all_checked = false;
}

void selection_leave(ListSelection& selection) {
  selection.active = false;
  selection_clear(selection);
}

std::string to_string(const ListActivation& activation) {
  if (activation.kind == ListActivation::Kind::QuickPaste) {
    return fmt::format("QuickPaste {{ key: '{}' }}", activation.key);
  }
  return fmt::format("Paste {{ plain: {} }}", activation.plain);
}

// Follows the order of the digit keys on a keyboard: '1' gives 0, '9' gives 8 and '0' comes last
// with 9. Other characters have no slot.
std::optional<std::uint64_t> quick_paste_slot(char key) {
  if (key >= '1' && key <= '9') return static_cast<std::uint64_t>(key - '1');
  if (key == '0') return 9;
  return std::nullopt;
}

void PanelNotifications::install(PanelNotifications* notifications) {
  installed_notifications() = notifications;
}

PanelNotifications* PanelNotifications::installed() { return installed_notifications().data(); }

// The variable is null when it is not set, and a string_view must not be built from null, so that
// test comes first. Only the exact text "1" counts.
bool list_force_motion(bool selftest_argument, const char* force_motion_variable) {
  return selftest_argument && force_motion_variable != nullptr &&
         std::string_view(force_motion_variable) == "1";
}

// `source_` is declared before `pager_` and so is initialised first; the pager has to be given the
// member, because the parameter has already been moved from.
ClipboardList::ClipboardList(SourceHandle source, QWidget* parent)
    : ui::VariableList(QStringLiteral("clipboard-list"), parent),
      source_(std::move(source)),
      pager_(
          source_, this,
          [this](const ListRequest& request, Result<ItemPage> answer) {
            list_apply_page(request, std::move(answer));
          },
          [this](std::uint64_t generation, Result<std::uint64_t> answer) {
            list_apply_count(generation, std::move(answer));
          }),
      thumbnail_cache_(std::make_unique<SvImageCache>(kThumbnailCacheLimit)),
      preview_cache_(std::make_unique<SvImageCache>(kPreviewCacheLimit)),
      force_motion_(
          list_force_motion(probe::any_selftest_argument(), std::getenv("SV_FORCE_MOTION"))) {
  auto redraw = [this] { viewport()->update(); };
  connect(thumbnail_cache_.get(), &SvImageCache::changed, this, redraw);
  connect(preview_cache_.get(), &SvImageCache::changed, this, redraw);
  if (PanelNotifications* notifications = PanelNotifications::installed()) {
    connect(notifications, &PanelNotifications::notified, this,
            &ClipboardList::list_panel_visibility);
  }
  // Bounds the wait of a parked activation: `list_request_activation` starts the timer, and on
  // timeout the activation runs although the reload has not been applied.
  activation_fallback_.setSingleShot(true);
  activation_fallback_.setInterval(kActivationFallback);
  connect(&activation_fallback_, &QTimer::timeout, this, [this] {
    if (!pending_activation_) return;
    // The text is made before `run_activation`, which empties `pending_activation_`.
    core::log::warn(kClipboardList, "{} ran on data that has not caught up",
                    to_string(*pending_activation_));
    run_activation();
  });
  // About 60 ticks a second (1000 / 16 = 62.5). The timer ends itself on the first tick that
  // reports nothing more to scroll.
  drag_ticker_.setInterval(std::chrono::milliseconds(16));
  connect(&drag_ticker_, &QTimer::timeout, this, [this] {
    if (!list_auto_scroll_tick()) drag_ticker_.stop();
  });
  display_ = source_->settings();
  delete_rules_ = delete_rules_of(display_.clipboard.content);
  row_metrics_ = row_metrics_from_display(display_.clipboard.display);
  now_ = ui::integration().now();
  // Before the name: naming the list makes its accessible interface.
  install_clipboard_list_accessibility();
  setAccessibleName(ui::integration().text("clipboard:accessibility.list"));
  card_input_ = new RowCardInput(this);
  // Must come after `display_` is filled, because the page query takes its sort and
  // hide-favourites rule from there.
  send(list_model_reset(pager_.model()));
}

ClipboardList::~ClipboardList() = default;

void ClipboardList::list_apply_query(ListFilter query) {
  if (list_filter_eq(query, query_)) return;
  list_close_preview();
  query_ = std::move(query);
  focus_.focused_id.reset();
  reorder_focus_.reset();
  deferred_reload_ = false;
  selection_clear(selection_);
  hovered_id_.reset();
  // Holding the last frame makes sense only when the panel shows and rows were loaded before. The
  // flag is worked out before the view and model are reset below; the answer to the reset read
  // clears it, also when that read fails, and so does hiding the panel.
  query_pending_ = visible_ && pager_.model().loaded;
  list_reset_view();
}

// The order matters: differences are taken against the old `display_`, then the new settings are
// stored, and only then is a read sent, since the read's query is built from `display_`. A reset
// of the view reads the rows anyway, so the in-place refresh is needed only without one: a new
// sort together with new custom rules causes one reset and no refresh.
void ClipboardList::list_apply_settings(const core::settings::Settings& settings) {
  const SettingsChange change = settings_change(display_, settings);
  const RowMetrics metrics = row_metrics_from_display(settings.clipboard.display);
  const bool metrics_changed = metrics != row_metrics_;
  delete_rules_ = delete_rules_of(settings.clipboard.content);
  const core::settings::Settings before = std::exchange(display_, settings);
  row_metrics_ = metrics;
  if (change.preview && hover_preview_) hover_preview_->settings_changed(before);
  if (change.query || metrics_changed) {
    list_reset_view();
  } else if (change.content) {
    list_refresh_in_place();
  }
  viewport()->update();
}

ListQuery list_page_query_for(const ListFilter& filter, const core::settings::Settings& settings) {
  ListQuery query;
  query.filter = filter;
  // A category alone does not lift the rule: an images-only view still leaves favourites out,
  // while a group, a search text or the favourites range brings them back.
  query.hide_favorites = settings.clipboard.content.hide_favorites_in_all &&
                         filter.range != ListRange::Favorites && !filter.group_id &&
                         filter.keyword.empty();
  query.sort = settings.clipboard.content.sort;
  return query;
}

bool ClipboardList::list_hides_favorites() const {
  return list_page_query_for(query_, display_).hide_favorites;
}

bool ClipboardList::list_item_is_deletable(bool favorite, bool pinned) const {
  return item_is_deletable(delete_rules_, query_.range == ListRange::Favorites, favorite, pinned);
}

void ClipboardList::list_close_preview(std::optional<std::string_view> id) {
  if (!hover_preview_) return;
  if (id) {
    hover_preview_->close_if_showing(*id);
  } else {
    hover_preview_->close();
  }
}

void ClipboardList::list_set_groups(std::vector<Group> groups) {
  groups_ = std::move(groups);
  viewport()->update();
}

// The item must not be null, as its id is read to find the row. It is matched by id and not by
// position, so it lands correctly even if rows moved since the caller fetched it.
bool ClipboardList::list_replace_item(ListItemPtr item) {
  const auto row = list_model_row_of_id(pager_.model(), item->id.view());
  if (!row || !pager_.model().rows.contains(*row)) return false;
  pager_.model().rows[*row] = std::move(item);
  // `row_count_` is what the view was last told and can be behind the model, so a row the view
  // does not have yet is not remeasured.
  if (*row < row_count_) list_state().remeasure(*row, *row + 1);
  viewport()->update();
  return true;
}

// Recording the generation tells `list_apply_page` that this answer must keep the scroll position
// as it is and not follow the top item to a new row.
void ClipboardList::list_refresh_in_place() {
  if (auto refresh = list_model_invalidate(pager_.model())) {
    refresh_generation_ = refresh->generation;
    list_reload_items(*refresh);
  }
}

void ClipboardList::list_restart_at_top() {
  focus_.focused_id.reset();
  // Once the page at row 0 has arrived, `list_apply_page` sees this flag and sends a refill for
  // the rest of the window.
  refresh_after_reset_ = true;
  list_reset_and_reload();
}

void ClipboardList::send(const std::optional<ListRequest>& request) {
  if (request) list_reload_items(*request);
}

void ClipboardList::list_reload_items(const ListRequest& request) {
  // Remembers which planned change this read covers. If it leaves at `reload_seq_` 4 and a
  // deferred change then raises that to 5, its answer lifts `applied_seq_` to 4 only, and a parked
  // paste keeps waiting.
  if (request.reset) reset_request_ = std::pair(request.generation, reload_seq_);
  pager_.read(request, list_page_query());
}

ListQuery ClipboardList::list_page_query() const { return list_page_query_for(query_, display_); }

ListItemPtr ClipboardList::list_current_item() const {
  // A focused item whose row is not loaded is passed over in favour of the top row's item.
  if (focus_.focused_id) {
    if (ListItemPtr item = list_item_by_id(*focus_.focused_id)) return item;
  }
  return list_model_item_at(pager_.model(), focus_.top_row);
}

ListItemPtr ClipboardList::list_item_by_id(std::string_view id) const {
  const auto row = list_model_row_of_id(pager_.model(), id);
  return row ? list_model_item_at(pager_.model(), *row) : nullptr;
}

void ClipboardList::list_toggle_check(const std::string& id) {
  if (selection_.checked.erase(id) == 0) {
    const ListItemPtr item = list_item_by_id(id);
    if (!item) return;
    // The favourite and pinned flags are stored as they are now, which is why only a loaded item
    // can be checked. They stay with the id even if its row is later dropped from the model.
    selection_.checked.emplace(id, std::pair(item->is_favorite, item->is_pinned));
    selection_.anchor_id = id;
  }
  selection_.all_checked = false;
  viewport()->update();
}

void ClipboardList::list_focus_item(std::string id) {
  // Compared before `id` is moved away below. Focusing the reordered item itself keeps the
  // reorder's claim on the focus.
  if (reorder_focus_ != id) reorder_focus_.reset();
  list_state_set_focus_id(focus_, std::move(id));
  viewport()->update();
}

// Only the answer to the latest reset read counts, recognised by its generation. The maximum keeps
// `applied_seq_` from ever going back.
void ClipboardList::settle_reset_request(const ListRequest& request) {
  if (reset_request_ && reset_request_->first == request.generation) {
    applied_seq_ = std::max(applied_seq_, reset_request_->second);
    reset_request_.reset();
  }
}

// Runs in a fixed order: drop stale answers, remember what is on screen, store the page, adjust
// the view's length, restore the scroll position, then resume a parked activation. What is on
// screen has to be captured before the model changes, or there would be nothing to compare or
// return to.
void ClipboardList::list_apply_page(const ListRequest& request, Result<ItemPage> answer) {
  if (!answer) {
    core::log::warn(kClipboardList, "list page {}..{} could not be loaded: {}", request.start,
                    request.end, answer.error().full());
    if (request.generation != pager_.model().generation) return;
    list_model_remove_pending(pager_.model(), request.start, request.end);
    if (!pager_.model().loaded) {
      // Nothing was ever shown: an error state, never the empty history.
      pager_.model().rows.clear();
      pager_.model().total = 0;
      pager_.model().loaded = true;
      load_failed_ = true;
      list_sync_rows(std::nullopt);
    }
    // A failed reset still counts as settled. Otherwise the held frame would stay up, and a parked
    // activation would have to wait for the timer although no answer is coming.
    if (request.reset) {
      query_pending_ = false;
      settle_reset_request(request);
      list_resume_activation();
    }
    viewport()->update();
    Q_EMIT total_changed();
    return;
  }
  // Row numbers mean something only within one generation: a page asked under generation 6 that
  // arrives at generation 7 must not be stored.
  if (request.generation != pager_.model().generation) return;
  if (request.reset) query_pending_ = false;
  const auto shown = list_rows_in_view();
  ItemPage& page = *answer;
  ui::VariableListState& state = list_state();
  const auto top = state.scroll_top();
  std::optional<std::string> anchor;
  // Away from the top, the item in the top row is remembered by id so that the view can follow it.
  // At the top there is no anchor, so that new entries come into view, and an in-place refresh
  // keeps its position by row number.
  if (request.reset && !list_at_top() && refresh_generation_ != pager_.model().generation) {
    if (auto item = list_model_item_at(pager_.model(), top.row)) anchor = item->id.str();
  }
  if (refresh_generation_ == pager_.model().generation) refresh_generation_.reset();
  list_model_remove_pending(pager_.model(), request.start, request.end);
  const std::uint64_t old_total = pager_.model().total;
  // An uncounted page yields an estimate for the total, which `list_apply_count` later replaces.
  // The count is asked for once and not again with each further page.
  const std::uint64_t new_total =
      page.counted ? page.total : pager_.uncounted_total(page, list_page_query());
  if (!page.counted && !pager_.count_asked()) pager_.ask_count(list_page_query());
  const std::uint64_t stored_end = pager_.store_page(request, page, new_total);
  load_failed_ = false;
  list_sync_rows(PageInfo{request.start, stored_end, old_total, new_total, request.reset});
  if (anchor) {
    // If the anchor was in row 40 and two entries arrived above it, it is now found in row 42, and
    // the view goes there with the same pixel offset. This needs the new length set by
    // `list_sync_rows`; an anchor outside the loaded rows leaves the scroll where it is.
    if (auto row = list_model_row_of_id(pager_.model(), *anchor)) {
      state.scroll_to(*row, top.offset);
      focus_.top_row = *row;
    }
  }
  if (request.reset) {
    if (request.start == 0 && refresh_after_reset_) {
      refresh_after_reset_ = false;
      send(list_model_refill(pager_.model()));
    }
    settle_reset_request(request);
  }
  // Also called for pages that are no reset, because a parked activation may be waiting for just
  // the page that holds its row.
  list_resume_activation();
  if (request.reset) {
    viewport()->update();
  } else {
    list_update_if_changed(shown);
  }
  Q_EMIT total_changed();
}

std::vector<std::pair<std::uint64_t, ListItemPtr>> ClipboardList::list_rows_in_view() const {
  std::vector<std::pair<std::uint64_t, ListItemPtr>> shown;
  const ui::VariableListState& state = list_state();
  for (const auto& row : state.laid_out()) {
    // A row that only touches an edge is out: with height 40, a top of -40 ends at 0 and is
    // skipped, while -39 still shows one pixel.
    if (row.top + row.height <= 0 || row.top >= state.viewport_height()) continue;
    const auto found = pager_.model().rows.find(row.row);
    shown.emplace_back(row.row, found == pager_.model().rows.end() ? nullptr : found->second);
  }
  return shown;
}

void ClipboardList::list_update_if_changed(
    const std::vector<std::pair<std::uint64_t, ListItemPtr>>& shown) {
  // The same pointer settles it cheaply; otherwise the items are compared by value, so a reread
  // that brings equal items needs no paint. A row that was not loaded before counts as changed.
  const bool same = std::all_of(shown.begin(), shown.end(), [&](const auto& row) {
    const auto found = pager_.model().rows.find(row.first);
    if (row.first >= pager_.model().total || found == pager_.model().rows.end() || !row.second)
      return false;
    return found->second == row.second || *found->second == *row.second;
  });
  if (!isVisible() || shown.empty() || !same) {
    viewport()->update();
    return;
  }
  // The same rows stay in view: a frame without a paint brings the
  // scrollbar to the new length.
  run_frame();
}

bool ClipboardList::counting() const { return pager_.counting(); }

void ClipboardList::list_apply_count(std::uint64_t generation, Result<std::uint64_t> answer) {
  if (!pager_.count_answered(generation)) return;
  if (!answer) {
    // The rows stay as the pages estimated them.
    core::log::warn(kClipboardList, "list count could not be read: {}", answer.error().full());
    Q_EMIT total_changed();
    return;
  }
  const auto shown = list_rows_in_view();
  const std::uint64_t old_total = pager_.model().total;
  // The exact count replaces the estimate and rows beyond it are dropped. If 300 rows were
  // estimated and 260 counted, rows 260 and up go, and `list_sync_rows` cuts 40 rows off the end
  // of the view. The empty range 0..0 passed to it means no row is measured again.
  pager_.model().total = *answer;
  std::erase_if(pager_.model().rows,
                [&](const auto& entry) { return entry.first >= pager_.model().total; });
  list_sync_rows(PageInfo{0, 0, old_total, pager_.model().total, false});
  list_update_if_changed(shown);
  Q_EMIT total_changed();
}

// Either starts the view afresh or adjusts it. It starts afresh without page info, or when a reset
// brings the first page while the view is at the top or empty; measured heights are then
// forgotten. In the other cases the scroll position and known heights survive, and only the tail
// and the page's own rows change.
void ClipboardList::list_sync_rows(const std::optional<PageInfo>& info) {
  ui::VariableListState& state = list_state();
  const std::uint64_t total = pager_.model().total;
  if (!info || (info->reset && info->start == 0 && (list_at_top() || row_count_ == 0))) {
    state.reset(total);
    state.scroll_to(0, 0);
    scroll_target_.reset();
    row_count_ = total;
    estimate_dirty_ = true;
    measured_rows_.clear();
    focus_.top_row = 0;
    return;
  }
  if (total != row_count_) {
    // Length changes are applied at the end of the view: from 50 to 80 rows inserts 30 at row 50,
    // from 80 to 50 removes 30 at row 50.
    const std::uint64_t from = std::min(row_count_, total);
    if (total > row_count_) {
      state.splice(from, 0, total - row_count_);
    } else {
      state.splice(from, row_count_ - total, 0);
    }
    row_count_ = total;
    estimate_dirty_ = true;
  }
  // The page may reach beyond the total, so its end is cut to the rows that exist.
  state.remeasure(info->start, std::min(total, info->end));
}

// Asks for the first page again but leaves the view's scroll position and measured heights alone,
// unlike `list_reset_view`. The raised generation turns reads still on their way into stale ones,
// so their pending marks are cleared with it.
void ClipboardList::list_reset_and_reload() {
  ++pager_.model().generation;
  pager_.model().pending.clear();
  if (!pager_.model().loaded) {
    pager_.model().rows.clear();
    pager_.model().total = 0;
  }
  pager_.model().visible = {0, kPageRows};
  send(list_model_reset_window(pager_.model()));
}

void ClipboardList::list_reset_view() {
  ui::VariableListState& state = list_state();
  state.reset(0);
  // With no rows in the view, the first page that arrives takes the start-afresh path in
  // `list_sync_rows`.
  row_count_ = 0;
  focus_.top_row = 0;
  geometry_ = {};
  scroll_target_.reset();
  pending_scroll_ = 0;
  estimate_dirty_ = true;
  measured_rows_.clear();
  load_failed_ = false;
  send(list_model_reset(pager_.model()));
}

// Takes the row out locally, without waiting for a reload. The selection, hover and reorder marks
// are cleared even when the item is not loaded; the model and view change only when it is.
void ClipboardList::list_remove_item_by_id(const std::string& id) {
  auto found = list_model_find_by_id(pager_.model(), id);
  selection_.checked.erase(id);
  if (selection_.anchor_id == id) selection_.anchor_id.reset();
  if (hovered_id_ == id) hovered_id_.reset();
  if (reorder_focus_ == id) reorder_focus_.reset();
  if (found) {
    const std::uint64_t row = found->first;
    // Without a focused id the top row counts as the focused one. The successor is looked up while
    // the old row numbers still hold: the next item, else the previous one, else none.
    const bool focused = focus_.focused_id ? *focus_.focused_id == id : row == focus_.top_row;
    if (focused) {
      if (auto next = list_model_item_at(pager_.model(), row + 1)) {
        focus_.focused_id = next->id.str();
      } else if (auto previous = row > 0 ? list_model_item_at(pager_.model(), row - 1) : nullptr) {
        focus_.focused_id = previous->id.str();
      } else {
        focus_.focused_id.reset();
      }
    }
  }
  std::optional<ListRequest> request;
  if (found) {
    const std::uint64_t k = found->first;
    // Pages on their way were asked with the old row numbers and would land one row off, so they
    // are made stale.
    ++pager_.model().generation;
    pager_.model().pending.clear();
    // Rows after the removed one move up by one: without row 2, rows 3 and 4 become 2 and 3. A new
    // map is filled because shifting keys within the old one could run into rows not yet moved.
    std::unordered_map<std::uint64_t, ListItemPtr> rows;
    for (auto& [row, item] : pager_.model().rows) {
      if (row == k) continue;
      rows.emplace(row > k ? row - 1 : row, std::move(item));
    }
    pager_.model().rows = std::move(rows);
    if (pager_.model().total > 0) --pager_.model().total;
    list_model_prune(pager_.model());
    request = list_model_refill(pager_.model());
    if (k < row_count_) {
      list_state().splice(k, 1, 0);
      --row_count_;
    }
    // Removing the last row can leave the scroll top past the end, hence the limit. The zero case
    // is split off because `row_count_ - 1` would wrap around in unsigned arithmetic.
    focus_.top_row = row_count_ == 0 ? 0 : std::min(row_count_ - 1, list_state().scroll_top().row);
  }
  send(request);
  viewport()->update();
}

bool ClipboardList::list_at_top() const {
  const auto top = list_state().scroll_top();
  // Half a pixel of tolerance absorbs the remains of smooth scrolling: an offset of 0.3 is at the
  // top, 0.8 is not.
  return top.row == 0 && std::abs(top.offset) <= 0.5f;
}

// First decides whether the change can concern the current view, then how to bring it in. When the
// panel is hidden or the view is at the top, a reload disturbs nobody and runs now. For a scrolled
// view, changes to known entries refresh in place, and others wait for the next show: a new entry
// arriving with no filter set gives "Defer" and sends no read.
ReloadPlan ClipboardList::list_apply_reload_plan(const ReloadRequest& request) {
  ReloadPlan plan;
  bool decide = false;
  const auto category = query_.category;
  switch (request.kind) {
    case ReloadRequest::Kind::Cleaned:
    case ReloadRequest::Kind::Reloaded:
      // The reload of a reorder keeps the moved item focused, also when it
      // comes before the reorder's answer.
      focus_.focused_id = reorder_focus_;
      plan.reset_selection = true;
      decide = true;
      break;
    case ReloadRequest::Kind::Upserted:
      // A new entry is ignored in a group or favourites view; a deduplicated one goes on to the
      // category test.
      if (!request.deduplicated && (query_.group_id || query_.range == ListRange::Favorites)) {
        break;
      }
      // The image category also reacts to file entries, so a `Files` upsert is not ignored there.
      decide = !category || *category == request.item_kind ||
               (*category == ClipboardKind::Image && request.item_kind == ClipboardKind::Files);
      break;
    case ReloadRequest::Kind::ImageTextChanged:
      decide = !category || *category == ClipboardKind::Image;
      break;
  }
  if (decide) {
    if (!visible_ || list_at_top()) {
      plan.kind = ReloadPlan::Kind::ReloadNow;
      deferred_reload_ = false;
    } else if (request.kind == ReloadRequest::Kind::ImageTextChanged ||
               (request.kind == ReloadRequest::Kind::Upserted && request.deduplicated)) {
      plan.kind = ReloadPlan::Kind::RefreshInPlace;
    } else {
      plan.kind = ReloadPlan::Kind::Defer;
      deferred_reload_ = true;
    }
  }
  if (plan.kind == ReloadPlan::Kind::Ignore) plan.reset_selection = false;
  core::log::debug(kClipboardList, "list reload {} planned as {}", to_string(request),
                   to_string(plan));
  if (plan.reset_selection &&
      (plan.kind == ReloadPlan::Kind::ReloadNow || plan.kind == ReloadPlan::Kind::Defer)) {
    selection_clear(selection_);
  }
  // Must come before the switch, because the read sent there records `reload_seq_`. A deferred
  // plan raises it too without sending anything, so the next paste sees that the rows are behind
  // and asks for a reload itself.
  if (plan.kind != ReloadPlan::Kind::Ignore) ++reload_seq_;
  switch (plan.kind) {
    case ReloadPlan::Kind::ReloadNow:
      list_reset_and_reload();
      break;
    case ReloadPlan::Kind::RefreshInPlace:
      if (auto refresh = list_model_invalidate(pager_.model())) {
        refresh_generation_ = refresh->generation;
        list_reload_items(*refresh);
      }
      break;
    default:
      break;
  }
  return plan;
}

void ClipboardList::list_on_core_event(const core::root::CoreEvent& event) {
  namespace ev = core::root::core_event;
  if (const auto* upserted = std::get_if<ev::ClipboardUpserted>(&event)) {
    list_apply_reload_plan({ReloadRequest::Kind::Upserted, upserted->kind, upserted->deduplicated});
  } else if (const auto* cleaned = std::get_if<ev::ClipboardCleaned>(&event)) {
    list_apply_reload_plan({ReloadRequest::Kind::Cleaned, {}, false, cleaned->removed});
  } else if (std::holds_alternative<ev::ClipboardReloaded>(event)) {
    list_apply_reload_plan({ReloadRequest::Kind::Reloaded});
  } else if (std::holds_alternative<ev::OcrChanged>(event)) {
    list_apply_reload_plan({ReloadRequest::Kind::ImageTextChanged});
  } else if (std::holds_alternative<ev::ExtensionsChanged>(event)) {
    if (hover_preview_) hover_preview_->close();
    send(list_model_invalidate(pager_.model()));
  } else if (const auto* settings = std::get_if<ev::SettingsUpdated>(&event)) {
    if (settings->settings) list_apply_settings(*settings->settings);
  }
}

void ClipboardList::list_panel_visibility(PanelNotification kind) {
  switch (kind) {
    case PanelNotification::Shown:
      visible_ = true;
      focus_.focused_id.reset();
      focus_.top_row = 0;
      scroll_target_.reset();
      pending_scroll_ = 0;
      last_frame_at_.reset();
      list_state().scroll_to(0, 0);
      hover_source_ = 0;
      // Hiding drops only rows from `kPageRows` on, so the first page is usually still there and
      // can be shown at once. If row 0 is missing, the raised `reload_seq_` makes pastes wait for
      // the new page; a deferred reload already raised it when it was planned.
      if (pager_.model().total > 0 && !pager_.model().rows.contains(0)) {
        ++reload_seq_;
        list_reset_and_reload();
        show_trace().mark("list", "first page asked");
      } else if (deferred_reload_) {
        list_reset_and_reload();
        show_trace().mark("list", "deferred reload asked");
      } else {
        show_trace().mark("list", "first page kept");
      }
      deferred_reload_ = false;
      if (!secondary_) setFocus();
      break;
    case PanelNotification::Hidden:
      // Hiding cancels what would otherwise act on a closed panel: a running drag, scroll motion
      // and a paste still parked, together with its timer.
      visible_ = false;
      query_pending_ = false;
      reorder_focus_.reset();
      list_stop_drag();
      scroll_target_.reset();
      pending_scroll_ = 0;
      hovered_id_.reset();
      pending_activation_.reset();
      activation_fallback_.stop();
      if (hover_preview_) hover_preview_->close();
      selection_leave(selection_);
      // The decoded thumbnails stay (the cache holds a bounded number): the
      // first page the list keeps paints from them on the next show.
      std::erase_if(pager_.model().rows,
                    [](const auto& entry) { return entry.first >= kPageRows; });
      // Keeps this map from growing over many shows; up to 512 entries survive a hide.
      if (thumbnail_requests_.size() > 512) thumbnail_requests_.clear();
      break;
    case PanelNotification::Focus:
      if (!secondary_) setFocus();
      break;
    case PanelNotification::Dismiss:
      break;
  }
}

void ClipboardList::list_scroll_row_into_view(std::uint64_t row) {
  scroll_target_ = row;
  request_frame();
}

// Stops at both ends without wrapping: with 100 rows, down from row 99 stays at 99 and up from row
// 0 stays at 0. The empty list returns early, since `total - 1` would wrap.
void ClipboardList::list_move_focus(int direction) {
  if (pager_.model().total == 0) return;
  const std::uint64_t current = list_focused_row(focus_, pager_.model());
  const std::uint64_t target = direction == 0 ? (current == 0 ? 0 : current - 1)
                                              : std::min(current + 1, pager_.model().total - 1);
  reorder_focus_.reset();
  if (auto item = list_model_item_at(pager_.model(), target)) {
    focus_.focused_id = item->id.str();
    scroll_target_ = target;
    request_frame();
    if (hover_preview_) hover_preview_->focus_moved();
  } else {
    // The target row is not loaded, so the focus stays where it is and the row is asked for; a
    // later key press can then move there.
    send(list_model_set_visible(pager_.model(), target, target + 1));
  }
  viewport()->update();
}

void ClipboardList::list_subscribe(bridge::CoreEventBridge* events) {
  connect(events, &bridge::CoreEventBridge::coreEvent, this, &ClipboardList::list_on_core_event);
}

// A new request replaces one still parked, so at most one is waiting.
void ClipboardList::list_request_activation(const ListActivation& activation) {
  pending_activation_ = activation;
  if (applied_seq_ == reload_seq_ && pager_.model().loaded && !pager_.model().rows.empty()) {
    run_activation();
    return;
  }
  core::log::debug(kClipboardList, "{} waits for the first page to catch up",
                   to_string(activation));
  // A reset read already sent for the current `reload_seq_` is enough and is waited for. A new one
  // goes out when none is open or the open one is older than the latest change.
  if (!reset_request_ || reset_request_->second != reload_seq_) list_reset_and_reload();
  activation_fallback_.start();
}

// Digits count from the top row in view: with `top_row` 20, key '3' means row 22. A row past the
// end does not wait, as no page could bring it.
void ClipboardList::list_resume_activation() {
  if (!pending_activation_ || applied_seq_ < reload_seq_) return;
  std::uint64_t row = 0;
  if (pending_activation_->kind == ListActivation::Kind::QuickPaste) {
    const auto slot = quick_paste_slot(pending_activation_->key);
    if (!slot) return;
    row = focus_.top_row + *slot;
  } else {
    row = list_focused_row(focus_, pager_.model());
  }
  if (row < pager_.model().total && !pager_.model().rows.contains(row)) {
    // Its row is not here yet: ask for its page and wait for it.
    const auto at = static_cast<std::int64_t>(row);
    send(list_model_request_window(pager_.model(), at, at, false, false));
    return;
  }
  run_activation();
}

void ClipboardList::run_activation() {
  activation_fallback_.stop();
  // The slot is emptied before the signal goes out, so a handler that asks for another activation
  // does not have it wiped, and a second call emits nothing.
  if (auto activation = std::exchange(pending_activation_, std::nullopt)) {
    Q_EMIT activation_ready(*activation);
  }
}

}  // namespace sv::app::clipboard
