#include "app/clipboard/list/list.h"

#include "app/clipboard/list/list_accessible.h"
#include "app/clipboard/list/list_view.h"
#include "app/clipboard/list/row_card_input.h"
#include "app/commands/show_trace.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <utility>

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "app/i18n/i18n.h"
#include "app/probe/switches.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/presenter/list_row.h"
#include "core/time/rfc3339.h"
#include "ui/hash_mix.h"
#include "ui/integration.h"
#include "ui/theme.h"
#include "ui/reduce_motion.h"

namespace sv::app::clipboard {

namespace {

using core::log::target::kClipboardList;

// The benchmark's lines go under a target of their own.
constexpr std::string_view kListBenchTarget = "Skelvoran::clipboard::view::bench";

double millis_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

QPointer<PanelNotifications>& installed_notifications() {
  static QPointer<PanelNotifications> notifications;
  return notifications;
}

std::uint64_t micros_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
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

bool list_point_in_list(const HitMap& map, QPointF point) {
  return map.list_bounds && map.list_bounds->contains(point);
}

std::optional<QRectF> list_row_bounds_of(const HitMap& map, std::string_view id) {
  for (const auto& row : map.rows) {
    if (row.id == id) return row.bounds;
  }
  return std::nullopt;
}

void record_row_bounds(HitMap& map, std::string_view id, std::uint8_t partition, QRectF bounds) {
  if (partition > 1) return;
  std::erase_if(map.rows, [id](const HitMap::Row& row) { return row.id == id; });
  map.rows.push_back({std::string(id), partition, bounds});
}

void card_bounds_record(CardBoundsRegistry& registry, std::string_view id, QRectF rect) {
  std::erase_if(registry, [id](const CardBounds& card) { return card.id == id; });
  registry.push_back({std::string(id), rect});
}

std::optional<QRectF> card_bounds_lookup(const CardBoundsRegistry& registry, std::string_view id) {
  for (const CardBounds& card : registry) {
    if (card.id == id) return card.rect;
  }
  return std::nullopt;
}

std::uint8_t list_reorder_partition(const ListItem& item, const ListFilter& query) {
  if (!query.keyword.empty()) return 2;
  if (item.is_pinned) return 0;
  if (item.is_favorite && query.range == ListRange::Favorites) return 1;
  return 2;
}

DeleteRules delete_rules_of(const core::settings::Content& content) {
  return {.confirm = content.delete_confirm,
          .favorite_items = content.delete_favorite_items,
          .favorite_confirm = content.delete_favorite_confirm,
          .pinned_items = content.delete_pinned_items,
          .pinned_confirm = content.delete_pinned_confirm,
          .favorite_only_in_favorite_group = content.delete_favorite_items_only_in_favorite_group};
}

bool item_is_deletable(const DeleteRules& rules, bool favorites_view, bool favorite, bool pinned) {
  if (pinned && !rules.pinned_items) return false;
  if (!favorite) return true;
  return rules.favorite_items && (!rules.favorite_only_in_favorite_group || favorites_view);
}

bool delete_needs_confirmation(const DeleteRules& rules, bool favorite, bool pinned) {
  if (favorite) return rules.favorite_confirm || (pinned && rules.pinned_confirm);
  if (pinned) return rules.pinned_confirm;
  return rules.confirm;
}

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

std::optional<std::uint64_t> quick_paste_slot(char key) {
  if (key >= '1' && key <= '9') return static_cast<std::uint64_t>(key - '1');
  if (key == '0') return 9;
  return std::nullopt;
}

void PanelNotifications::install(PanelNotifications* notifications) {
  installed_notifications() = notifications;
}

PanelNotifications* PanelNotifications::installed() { return installed_notifications().data(); }

void bench_log_line(ListBench& bench, std::string_view message) {
  const double at = millis_between(bench.started, Clock::now());
  core::log::info(kListBenchTarget, "list bench: {}", message);
  bench.events.push_back(fmt::format("[{:9.1f} ms] {}", at, message));
}

void first_frame_report(ListBench& bench, const FrameStats& stats) {
  bench.last_stats = stats;
  if (!bench.show_requested) return;
  const double ms = millis_between(*bench.show_requested, Clock::now());
  bench.show_requested.reset();
  bench.first_frame_ms.push_back(ms);
  bench_log_line(bench, fmt::format("first frame after show request: {:.2f} ms", ms));
}

bool list_force_motion(bool selftest_argument, const char* force_motion_variable) {
  return selftest_argument && force_motion_variable != nullptr &&
         std::string_view(force_motion_variable) == "1";
}

ClipboardList::ClipboardList(SourceHandle source, QWidget* parent)
    : ui::VariableList(QStringLiteral("clipboard-list"), parent),
      source_(std::move(source)),
      thumbnail_cache_(std::make_unique<SvImageCache>(kThumbnailCacheLimit)),
      preview_cache_(std::make_unique<SvImageCache>(kPreviewCacheLimit)),
      force_motion_(
          list_force_motion(selftest::any_selftest_argument(), std::getenv("SV_FORCE_MOTION"))) {
  auto redraw = [this] { viewport()->update(); };
  connect(thumbnail_cache_.get(), &SvImageCache::changed, this, redraw);
  connect(preview_cache_.get(), &SvImageCache::changed, this, redraw);
  if (PanelNotifications* notifications = PanelNotifications::installed()) {
    connect(notifications, &PanelNotifications::notified, this,
            &ClipboardList::list_panel_visibility);
  }
  activation_fallback_.setSingleShot(true);
  activation_fallback_.setInterval(kActivationFallback);
  connect(&activation_fallback_, &QTimer::timeout, this, [this] {
    if (!pending_activation_) return;
    core::log::warn(kClipboardList, "{} ran on data that has not caught up",
                    to_string(*pending_activation_));
    run_activation();
  });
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
  send(list_model_reset(model_));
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
  query_pending_ = visible_ && model_.loaded;
  list_reset_view();
}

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

bool ClipboardList::list_replace_item(ListItemPtr item) {
  const auto row = list_model_row_of_id(model_, item->id.view());
  if (!row || !model_.rows.contains(*row)) return false;
  model_.rows[*row] = std::move(item);
  if (*row < row_count_) list_state().remeasure(*row, *row + 1);
  viewport()->update();
  return true;
}

void ClipboardList::list_refresh_in_place() {
  if (auto refresh = list_model_invalidate(model_)) {
    refresh_generation_ = refresh->generation;
    list_reload_items(*refresh);
  }
}

void ClipboardList::list_restart_at_top() {
  focus_.focused_id.reset();
  refresh_after_reset_ = true;
  list_reset_and_reload();
}

void ClipboardList::send(const std::optional<ListRequest>& request) {
  if (request) list_reload_items(*request);
}

void ClipboardList::list_reload_items(const ListRequest& request) {
  if (request.reset) reset_request_ = std::pair(request.generation, reload_seq_);
  ListQuery query = list_page_query();
  query.offset = request.start;
  query.limit = request.end > request.start ? request.end - request.start : 0;
  std::erase_if(tasks_, [](const bridge::UiTask& task) { return task.finished(); });
  tasks_.push_back(source_->list_page(query).start(this, [this, request](Result<ItemPage> answer) {
    list_apply_page(request, std::move(answer));
  }));
}

ListQuery ClipboardList::list_page_query() const { return list_page_query_for(query_, display_); }

ListItemPtr ClipboardList::list_current_item() const {
  if (focus_.focused_id) {
    if (ListItemPtr item = list_item_by_id(*focus_.focused_id)) return item;
  }
  return list_model_item_at(model_, focus_.top_row);
}

ListItemPtr ClipboardList::list_item_by_id(std::string_view id) const {
  const auto row = list_model_row_of_id(model_, id);
  return row ? list_model_item_at(model_, *row) : nullptr;
}

void ClipboardList::list_toggle_check(const std::string& id) {
  if (selection_.checked.erase(id) == 0) {
    const ListItemPtr item = list_item_by_id(id);
    if (!item) return;
    selection_.checked.emplace(id, std::pair(item->is_favorite, item->is_pinned));
    selection_.anchor_id = id;
  }
  selection_.all_checked = false;
  viewport()->update();
}

void ClipboardList::list_focus_item(std::string id) {
  if (reorder_focus_ != id) reorder_focus_.reset();
  list_state_set_focus_id(focus_, std::move(id));
  viewport()->update();
}

void ClipboardList::settle_reset_request(const ListRequest& request) {
  if (reset_request_ && reset_request_->first == request.generation) {
    applied_seq_ = std::max(applied_seq_, reset_request_->second);
    reset_request_.reset();
  }
}

void ClipboardList::list_apply_page(const ListRequest& request, Result<ItemPage> answer) {
  if (!answer) {
    core::log::warn(kClipboardList, "list page {}..{} could not be loaded: {}", request.start,
                    request.end, answer.error().full());
    if (request.generation != model_.generation) return;
    list_model_remove_pending(model_, request.start, request.end);
    if (!model_.loaded) {
      // Nothing was ever shown: an error state, never the empty history.
      model_.rows.clear();
      model_.total = 0;
      model_.loaded = true;
      load_failed_ = true;
      list_sync_rows(std::nullopt);
    }
    if (request.reset) {
      query_pending_ = false;
      settle_reset_request(request);
      list_resume_activation();
    }
    viewport()->update();
    Q_EMIT total_changed();
    return;
  }
  if (request.generation != model_.generation) return;
  if (request.reset) query_pending_ = false;
  const auto shown = list_rows_in_view();
  ItemPage& page = *answer;
  ui::VariableListState& state = list_state();
  const auto top = state.scroll_top();
  std::optional<std::string> anchor;
  if (request.reset && !list_at_top() && refresh_generation_ != model_.generation) {
    if (auto item = list_model_item_at(model_, top.row)) anchor = item->id.str();
  }
  if (refresh_generation_ == model_.generation) refresh_generation_.reset();
  list_model_remove_pending(model_, request.start, request.end);
  const std::uint64_t old_total = model_.total;
  const std::uint64_t new_total = page.counted ? page.total : list_uncounted_total(page);
  if (!page.counted && (!count_ || count_->generation != model_.generation)) {
    list_request_count();
  }
  if (request.reset) model_.rows.clear();
  std::unordered_set<std::string_view> ids;
  for (const auto& item : page.items) ids.insert(item->id.view());
  const std::uint64_t page_end = request.start + page.items.size();
  // An item that moved to another row must not be listed twice.
  std::erase_if(model_.rows, [&](const auto& entry) {
    const bool outside = entry.first < request.start || entry.first >= page_end;
    return entry.first >= new_total || (outside && ids.contains(entry.second->id.view()));
  });
  std::uint64_t stored_end = request.start;
  for (std::size_t i = 0; i < page.items.size(); ++i) {
    const std::uint64_t row = request.start + i;
    if (row >= new_total) break;
    model_.rows[row] = page.items[i];
    stored_end = row + 1;
  }
  model_.total = new_total;
  model_.loaded = true;
  load_failed_ = false;
  list_model_prune(model_);
  list_sync_rows(PageInfo{request.start, stored_end, old_total, new_total, request.reset});
  if (anchor) {
    if (auto row = list_model_row_of_id(model_, *anchor)) {
      state.scroll_to(*row, top.offset);
      focus_.top_row = *row;
    }
  }
  if (request.reset) {
    if (request.start == 0 && refresh_after_reset_) {
      refresh_after_reset_ = false;
      send(list_model_refill(model_));
    }
    settle_reset_request(request);
  }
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
    if (row.top + row.height <= 0 || row.top >= state.viewport_height()) continue;
    const auto found = model_.rows.find(row.row);
    shown.emplace_back(row.row, found == model_.rows.end() ? nullptr : found->second);
  }
  return shown;
}

void ClipboardList::list_update_if_changed(
    const std::vector<std::pair<std::uint64_t, ListItemPtr>>& shown) {
  const bool same = std::all_of(shown.begin(), shown.end(), [&](const auto& row) {
    const auto found = model_.rows.find(row.first);
    if (row.first >= model_.total || found == model_.rows.end() || !row.second) return false;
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

// Until the count comes, an uncounted page tells where the list ends when no
// rows follow it. Otherwise the list is taken to hold another page (so that
// the prefetch asks for whole pages, not one row at a time), or as many rows
// as the last count of the same query said (a reload after a capture keeps
// its length rather than shrinking to the page).
std::uint64_t ClipboardList::list_uncounted_total(const ItemPage& page) const {
  if (!page.more) return page.total;
  const ListQuery query = list_page_query();
  const bool same_query =
      count_ && count_->answered && list_filter_eq(count_->query.filter, query.filter) &&
      count_->query.hide_favorites == query.hide_favorites && count_->query.sort == query.sort;
  return std::max(page.total + kPageRows, same_query ? model_.total : 0);
}

void ClipboardList::list_request_count() {
  const std::uint64_t generation = model_.generation;
  count_ = Count{generation, list_page_query(), false};
  tasks_.push_back(source_->count_items(count_->query)
                       .start(this, [this, generation](Result<std::uint64_t> answer) {
                         list_apply_count(generation, std::move(answer));
                       }));
}

bool ClipboardList::counting() const {
  return count_ && count_->generation == model_.generation && !count_->answered;
}

void ClipboardList::list_apply_count(std::uint64_t generation, Result<std::uint64_t> answer) {
  if (generation != model_.generation || !count_ || count_->generation != generation) return;
  count_->answered = true;
  if (!answer) {
    // The rows stay as the pages estimated them.
    core::log::warn(kClipboardList, "list count could not be read: {}", answer.error().full());
    Q_EMIT total_changed();
    return;
  }
  const auto shown = list_rows_in_view();
  const std::uint64_t old_total = model_.total;
  model_.total = *answer;
  std::erase_if(model_.rows, [&](const auto& entry) { return entry.first >= model_.total; });
  list_sync_rows(PageInfo{0, 0, old_total, model_.total, false});
  list_update_if_changed(shown);
  Q_EMIT total_changed();
}

void ClipboardList::list_sync_rows(const std::optional<PageInfo>& info) {
  ui::VariableListState& state = list_state();
  const std::uint64_t total = model_.total;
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
    const std::uint64_t from = std::min(row_count_, total);
    if (total > row_count_) {
      state.splice(from, 0, total - row_count_);
    } else {
      state.splice(from, row_count_ - total, 0);
    }
    row_count_ = total;
    estimate_dirty_ = true;
  }
  state.remeasure(info->start, std::min(total, info->end));
}

void ClipboardList::list_reset_and_reload() {
  ++model_.generation;
  model_.pending.clear();
  if (!model_.loaded) {
    model_.rows.clear();
    model_.total = 0;
  }
  model_.visible = {0, kPageRows};
  send(list_model_reset_window(model_));
}

void ClipboardList::list_reset_view() {
  ui::VariableListState& state = list_state();
  state.reset(0);
  row_count_ = 0;
  focus_.top_row = 0;
  geometry_ = {};
  scroll_target_.reset();
  pending_scroll_ = 0;
  estimate_dirty_ = true;
  measured_rows_.clear();
  load_failed_ = false;
  send(list_model_reset(model_));
}

void ClipboardList::list_remove_item_by_id(const std::string& id) {
  auto found = list_model_find_by_id(model_, id);
  selection_.checked.erase(id);
  if (selection_.anchor_id == id) selection_.anchor_id.reset();
  if (hovered_id_ == id) hovered_id_.reset();
  if (reorder_focus_ == id) reorder_focus_.reset();
  if (found) {
    const std::uint64_t row = found->first;
    const bool focused = focus_.focused_id ? *focus_.focused_id == id : row == focus_.top_row;
    if (focused) {
      if (auto next = list_model_item_at(model_, row + 1)) {
        focus_.focused_id = next->id.str();
      } else if (auto previous = row > 0 ? list_model_item_at(model_, row - 1) : nullptr) {
        focus_.focused_id = previous->id.str();
      } else {
        focus_.focused_id.reset();
      }
    }
  }
  std::optional<ListRequest> request;
  if (found) {
    const std::uint64_t k = found->first;
    ++model_.generation;
    model_.pending.clear();
    std::unordered_map<std::uint64_t, ListItemPtr> rows;
    for (auto& [row, item] : model_.rows) {
      if (row == k) continue;
      rows.emplace(row > k ? row - 1 : row, std::move(item));
    }
    model_.rows = std::move(rows);
    if (model_.total > 0) --model_.total;
    list_model_prune(model_);
    request = list_model_refill(model_);
    if (k < row_count_) {
      list_state().splice(k, 1, 0);
      --row_count_;
    }
    focus_.top_row = row_count_ == 0 ? 0 : std::min(row_count_ - 1, list_state().scroll_top().row);
  }
  send(request);
  viewport()->update();
}

bool ClipboardList::list_at_top() const {
  const auto top = list_state().scroll_top();
  return top.row == 0 && std::abs(top.offset) <= 0.5f;
}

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
      if (!request.deduplicated && (query_.group_id || query_.range == ListRange::Favorites)) {
        break;
      }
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
  if (plan.kind != ReloadPlan::Kind::Ignore) ++reload_seq_;
  switch (plan.kind) {
    case ReloadPlan::Kind::ReloadNow:
      list_reset_and_reload();
      break;
    case ReloadPlan::Kind::RefreshInPlace:
      if (auto refresh = list_model_invalidate(model_)) {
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
    send(list_model_invalidate(model_));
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
      if (model_.total > 0 && !model_.rows.contains(0)) {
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
      std::erase_if(model_.rows, [](const auto& entry) { return entry.first >= kPageRows; });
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

void ClipboardList::list_move_focus(int direction) {
  if (model_.total == 0) return;
  const std::uint64_t current = list_focused_row(focus_, model_);
  const std::uint64_t target =
      direction == 0 ? (current == 0 ? 0 : current - 1) : std::min(current + 1, model_.total - 1);
  reorder_focus_.reset();
  if (auto item = list_model_item_at(model_, target)) {
    focus_.focused_id = item->id.str();
    scroll_target_ = target;
    request_frame();
    if (hover_preview_) hover_preview_->focus_moved();
  } else {
    send(list_model_set_visible(model_, target, target + 1));
  }
  viewport()->update();
}

void ClipboardList::list_subscribe(bridge::CoreEventBridge* events) {
  connect(events, &bridge::CoreEventBridge::coreEvent, this, &ClipboardList::list_on_core_event);
}

void ClipboardList::list_request_activation(const ListActivation& activation) {
  pending_activation_ = activation;
  if (applied_seq_ == reload_seq_ && model_.loaded && !model_.rows.empty()) {
    run_activation();
    return;
  }
  core::log::debug(kClipboardList, "{} waits for the first page to catch up",
                   to_string(activation));
  if (!reset_request_ || reset_request_->second != reload_seq_) list_reset_and_reload();
  activation_fallback_.start();
}

void ClipboardList::list_resume_activation() {
  if (!pending_activation_ || applied_seq_ < reload_seq_) return;
  std::uint64_t row = 0;
  if (pending_activation_->kind == ListActivation::Kind::QuickPaste) {
    const auto slot = quick_paste_slot(pending_activation_->key);
    if (!slot) return;
    row = focus_.top_row + *slot;
  } else {
    row = list_focused_row(focus_, model_);
  }
  if (row < model_.total && !model_.rows.contains(row)) {
    // Its row is not here yet: ask for its page and wait for it.
    const auto at = static_cast<std::int64_t>(row);
    send(list_model_request_window(model_, at, at, false, false));
    return;
  }
  run_activation();
}

void ClipboardList::run_activation() {
  activation_fallback_.stop();
  if (auto activation = std::exchange(pending_activation_, std::nullopt)) {
    Q_EMIT activation_ready(*activation);
  }
}

void ClipboardList::list_stop_drag() {
  const ListDrag::Phase was = std::exchange(drag_.phase, ListDrag::Phase::None);
  if (was == ListDrag::Phase::None) return;
  drag_ticker_.stop();
  press_.reset();
  pressed_id_.reset();
  hit_map_.ghost.reset();
  hit_map_.indicator.reset();
  viewport()->update();
}

void ClipboardList::list_drop_reorder() {
  const ListDrag drag = drag_;
  list_stop_drag();
  if (!drag.target_id || drag.partition > 1) return;
  const std::optional<std::uint64_t> from = list_model_row_of_id(model_, drag.dragged_id);
  bool in_order = *drag.target_id == drag.dragged_id;
  std::optional<std::uint64_t> to;
  if (from && !in_order) {
    // Move the dragged item among the cached rows at once; the source
    // stores the order and the refresh that follows confirms it.
    std::vector<std::uint64_t> indices;
    indices.reserve(model_.rows.size());
    for (const auto& entry : model_.rows) indices.push_back(entry.first);
    std::sort(indices.begin(), indices.end());
    std::vector<ListItemPtr> items;
    items.reserve(indices.size());
    for (const std::uint64_t index : indices) items.push_back(model_.rows.at(index));
    auto position_of = [&items](std::string_view id) -> std::optional<std::size_t> {
      for (std::size_t k = 0; k < items.size(); ++k) {
        if (items[k]->id.view() == id) return k;
      }
      return std::nullopt;
    };
    const std::size_t i = *position_of(drag.dragged_id);
    if (const auto j = position_of(*drag.target_id)) {
      if ((!drag.insert_after && *j == i + 1) || (drag.insert_after && i == *j + 1)) {
        in_order = true;
      } else {
        ListItemPtr moved = items[i];
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        std::size_t at = *position_of(*drag.target_id) + (drag.insert_after ? 1 : 0);
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), moved);
        for (std::size_t k = 0; k < indices.size(); ++k) model_.rows[indices[k]] = items[k];
        to = indices[at];
      }
    }
  }
  if (from && in_order) {
    viewport()->update();
    return;
  }
  if (from && to) list_state().remeasure(std::min(*from, *to), std::max(*from, *to) + 1);
  const ReorderSection section =
      drag.partition == 0 ? ReorderSection::Pinned : ReorderSection::Favorites;
  const ReorderTarget target{SharedText(*drag.target_id), drag.insert_after
                                                              ? ReorderPlacement::After
                                                              : ReorderPlacement::Before};
  reorder_focus_ = drag.dragged_id;
  std::erase_if(tasks_, [](const bridge::UiTask& task) { return task.finished(); });
  tasks_.push_back(source_->reorder_item(section, SharedText(drag.dragged_id), target)
                       .start(this, [this, id = drag.dragged_id](Result<void> result) {
                         if (result) {
                           list_state_set_focus_id(focus_, id);
                         } else {
                           core::log::warn(kClipboardList, "{} failed: {}",
                                           i18n::i18n_log_text("commands:labels.reorder"),
                                           result.error().full());
                           if (reorder_focus_ == id) reorder_focus_.reset();
                         }
                         // Either way the rows show what the source holds.
                         list_refresh_in_place();
                         Q_EMIT reorder_finished(
                             id,
                             result ? QString() : QString::fromStdString(result.error().full()));
                       }));
  viewport()->update();
}

void ClipboardList::list_drag_move(QPointF position) {
  if (drag_.phase == ListDrag::Phase::None) return;
  drag_.start = position;
  if (position.x() >= 0 && position.y() >= 0 && position.x() < width() && position.y() < height()) {
    std::vector<const HitMap::Row*> rows;
    for (const HitMap::Row& row : hit_map_.rows) {
      if (row.partition == drag_.partition) rows.push_back(&row);
    }
    std::sort(rows.begin(), rows.end(), [](const HitMap::Row* a, const HitMap::Row* b) {
      return a->bounds.top() < b->bounds.top();
    });
    drag_.target_id.reset();
    drag_.insert_after = false;
    for (const HitMap::Row* row : rows) {
      if (row->bounds.center().y() > position.y()) {
        drag_.target_id = row->id;
        break;
      }
    }
    if (!drag_.target_id && !rows.empty()) {
      drag_.target_id = rows.back()->id;
      drag_.insert_after = true;
    }
    viewport()->update();
    return;
  }
  // Out of the window: no reorder, the item is dragged out instead.
  const std::string id = drag_.dragged_id;
  list_stop_drag();
  list_request_drag_out(id);
  request_frame();
}

bool ClipboardList::list_auto_scroll_tick() {
  if (drag_.phase != ListDrag::Phase::Dragging || !hit_map_.list_bounds) {
    return drag_.phase == ListDrag::Phase::Dragging;
  }
  constexpr float kEdge = 40;
  const float y = static_cast<float>(drag_.start.y());
  const float top = static_cast<float>(hit_map_.list_bounds->top());
  const float bottom = static_cast<float>(hit_map_.list_bounds->bottom());
  float depth = 0;
  float direction = 0;
  if (y < top + kEdge) {
    depth = top + kEdge - y;
    direction = -1;
  } else if (y > bottom - kEdge) {
    depth = y - (bottom - kEdge);
    direction = 1;
  }
  const float d = std::min(depth, kEdge);
  if (d > 0) {
    list_state().scroll_by(direction * std::max(d / kEdge, 0.2f) * 12.0f);
    list_drag_move(drag_.start);
    request_frame();
  }
  return drag_.phase == ListDrag::Phase::Dragging;
}

QPointF ClipboardList::to_list(QPointF viewport_point) const {
  return viewport_point + QPointF(viewport()->geometry().topLeft());
}

void ClipboardList::pointer_down(QMouseEvent* event, int clicks) {
  setFocus();
  const QPointF position = to_list(event->position());
  const auto row = row_at(event->position());
  const ListItemPtr item = row ? list_model_item_at(model_, *row) : nullptr;
  clicks_ = clicks;
  if (!item) {
    pressed_id_.reset();
    press_.reset();
    return;
  }
  const std::string id = item->id.str();
  if (selection_.active) {
    if (event->button() == Qt::LeftButton) {
      // A drag from a checked row takes the selection; a press on an
      // unchecked one checks it.
      if (selection_.checked.contains(id)) {
        pressed_id_ = id;
      } else {
        list_toggle_check(id);
        pressed_id_.reset();
      }
      press_ = Press{id, position};
    }
    return;
  }
  if (event->button() == Qt::MiddleButton) {
    list_focus_item(id);
    Q_EMIT row_middle_clicked(QString::fromStdString(id));
    return;
  }
  list_focus_item(id);
  if (event->button() != Qt::LeftButton) return;
  press_ = Press{id, position};
  pressed_id_ = id;
  const std::uint8_t partition = list_reorder_partition(*item, query_);
  ListDrag drag;
  drag.dragged_id = id;
  drag.start = position;
  drag.item = item;
  drag.partition = partition;
  drag.phase = partition <= 1 ? ListDrag::Phase::Pressed : ListDrag::Phase::None;
  if (partition <= 1) {
    if (const auto bounds = list_row_bounds_of(hit_map_, id)) {
      drag.row_bounds = *bounds;
      drag.grab_offset = static_cast<float>(position.y() - bounds->top());
    }
  }
  drag_ = std::move(drag);
}

void ClipboardList::mousePressEvent(QMouseEvent* event) {
  pointer_down(event, 1);
  event->accept();
}

void ClipboardList::mouseDoubleClickEvent(QMouseEvent* event) {
  pointer_down(event, 2);
  event->accept();
}

void ClipboardList::mouseMoveEvent(QMouseEvent* event) {
  const QPointF position = to_list(event->position());
  const bool held = (event->buttons() & Qt::LeftButton) != 0;
  if (!held && drag_.phase != ListDrag::Phase::None) list_stop_drag();
  const bool past_threshold = press_ && (position - press_->position).manhattanLength() >=
                                            QApplication::startDragDistance();
  if ((drag_.phase == ListDrag::Phase::Pressed && past_threshold) ||
      drag_.phase == ListDrag::Phase::Dragging) {
    if (drag_.phase != ListDrag::Phase::Dragging) {
      drag_.phase = ListDrag::Phase::Dragging;
      pressed_id_.reset();
      if (hover_preview_) hover_preview_->close();
      if (!drag_ticker_.isActive()) drag_ticker_.start();
    }
    list_drag_move(position);
    event->accept();
    return;
  }
  last_pointer_ = viewport()->mapTo(window(), event->position());
  if (hover_source_ == 0) {
    hover_source_ = 1;
    hover_origin_ = position;
  } else if (hover_source_ == 1) {
    const QPointF moved = position - hover_origin_;
    if (std::hypot(moved.x(), moved.y()) > 2.0) {
      hover_source_ = 2;
      // The row under a pointer that starts to move gets its preview now.
      if (hovered_id_ && hover_preview_) hover_preview_->row_hover(*hovered_id_, true);
    }
  }
  if (hover_source_ == 2 && !held) {
    if (const auto row = row_at(event->position())) {
      if (const ListItemPtr item = list_model_item_at(model_, *row)) {
        if (list_state_focus_id_if_changed(focus_, item->id.view())) viewport()->update();
      }
    }
  }
  // A row that does not reorder leaves the list as a drag-out.
  if (held && past_threshold && drag_.phase == ListDrag::Phase::None) {
    const std::string id = std::exchange(press_, std::nullopt)->id;
    pressed_id_.reset();
    list_request_drag_out(id);
    request_frame();
  }
  event->accept();
}

void ClipboardList::mouseReleaseEvent(QMouseEvent* event) {
  const QPointF position = to_list(event->position());
  if (drag_.phase == ListDrag::Phase::Dragging) {
    list_release_drag(position);
    request_frame();
    event->accept();
    return;
  }
  drag_.phase = ListDrag::Phase::None;
  press_.reset();
  const std::optional<std::string> pressed = std::exchange(pressed_id_, std::nullopt);
  if (event->button() == Qt::LeftButton) {
    if (const auto row = row_at(event->position())) {
      if (const ListItemPtr item = list_model_item_at(model_, *row)) {
        Q_EMIT row_clicked(QString::fromStdString(pressed.value_or("")),
                           QString::fromStdString(item->id.str()), clicks_);
      }
    }
  }
  event->accept();
}

void ClipboardList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && drag_.phase != ListDrag::Phase::None) {
    list_stop_drag();
    event->accept();
    return;
  }
  if (event->key() != Qt::Key_Space) {
    ui::VariableList::keyPressEvent(event);
    return;
  }
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (modifiers == Qt::NoModifier) {
    if (hover_preview_) hover_preview_->space(true);
    event->accept();
    return;
  }
  if (modifiers == Qt::ShiftModifier) {
    // Shift+Space belongs to Space Preview: switched off, it does nothing.
    const ListItemPtr item = list_current_item();
    if (display().clipboard.preview.space_enabled && item && item->kind == ClipboardKind::Image) {
      Q_EMIT image_viewer_requested(QString::fromStdString(item->id.str()));
    }
    event->accept();
    return;
  }
  ui::VariableList::keyPressEvent(event);
}

// The release of a Space that opened a preview: it closes, or stays while
// the pointer is inside it.
void ClipboardList::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Space || event->isAutoRepeat()) {
    ui::VariableList::keyReleaseEvent(event);
    return;
  }
  if (hover_preview_) hover_preview_->space(false);
  event->accept();
}

void ClipboardList::set_bench(std::shared_ptr<ListBench> bench) {
  bench_ = std::move(bench);
  if (!bench_) return;
  if (bench_->csv.empty()) bench_->csv.emplace_back(kListBenchHeader);
  if (!frame_stats_) frame_stats_ = std::make_shared<FrameStats>();
}

void ClipboardList::list_remeasure_row(std::uint64_t row) {
  if (row >= row_count_) return;
  list_state().remeasure(row, row + 1);
  measured_rows_.erase(row);
  viewport()->update();
}

void ClipboardList::list_replace_loaded_item(std::uint64_t row, ListItemPtr item) {
  auto found = model_.rows.find(row);
  if (found == model_.rows.end() || !item) return;
  found->second = std::move(item);
}

namespace {

std::string csv_number(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  return fmt::format("{:.{}f}", value, decimals);
}

}  // namespace

// The frame hook of the benchmark, after each layout: the rows are where
// this frame puts them and the model is the one they were laid out from.
void ClipboardList::bench_frame() {
  ListBench& bench = *bench_;
  const auto now = Clock::now();
  const double dt = bench.previous_frame ? millis_between(*bench.previous_frame, now) : 0;
  bench.previous_frame = now;
  ++bench.frame;
  if (!bench.pending.empty() || bench.keys_started) request_frame();
  if (bench.last_layout == geometry_.frame) return;
  bench.last_layout = geometry_.frame;

  std::vector<ListBench::RowAt> current;
  std::size_t placeholders = 0;
  for (const auto& row : geometry_.rows) {
    if (const ListItemPtr item = list_model_item_at(model_, row.row)) {
      current.push_back({item->id.str(), row.top});
    } else {
      ++placeholders;
    }
  }
  // A row's jump is how far it moved on screen beyond what the list's own
  // motion scrolled: scrolling is no jump, a row shifted under the user is.
  double top_jump = std::numeric_limits<double>::quiet_NaN();
  double max_jump = 0;
  if (!bench.dirty) {
    std::unordered_map<std::string_view, float> before;
    for (const auto& row : bench.snapshot) before.emplace(row.id, row.y);
    for (const auto& row : current) {
      const auto found = before.find(row.id);
      if (found == before.end()) continue;
      const double shift = static_cast<double>(row.y - found->second + scrolled_px_);
      max_jump = std::max(max_jump, std::abs(shift));
      if (std::isnan(top_jump) && found->second >= 0) top_jump = shift;
    }
  }
  bench.dirty = false;
  ListBench::PhaseStats& phase = bench.phases[bench.phase];
  const FrameStats& stats = bench.last_stats;
  phase.span_us.push_back(static_cast<double>(stats.span_us));
  if (!std::isnan(top_jump) && std::abs(top_jump) > 0.5) ++phase.jumps;
  if (!std::isnan(top_jump)) {
    phase.largest_jump = std::max(phase.largest_jump, static_cast<float>(std::abs(top_jump)));
  }
  if (placeholders > 0) ++phase.placeholder_frames;
  bench.csv.push_back(fmt::format(
      "{},{:.1f},{:.2f},{},{},{:.1f},{:.1f},{:.1f},{},{},{},{:.1f},{:.1f},{:.1f},{:.2f},{},{:.2f},{"
      "}",
      bench.frame, millis_between(bench.started, now), dt, bench.phase, geometry_.scroll_top.row,
      geometry_.scroll_top.offset, geometry_.scroll_px, geometry_.content_h, row_count_,
      placeholders, stats.rows, static_cast<double>(stats.prepaint_us),
      static_cast<double>(stats.paint_us), static_cast<double>(stats.span_us), scrolled_px_,
      csv_number(top_jump, 2), max_jump, model_.rows.size()));

  // The checks that this layout settles.
  std::erase_if(bench.pending, [&](const ListBench::Check& check) {
    if (geometry_.frame < check.due_layout) return false;
    std::size_t compared = 0;
    float displacement = 0;
    for (const auto& then : check.snapshot) {
      if (check.ids && std::find(check.ids->begin(), check.ids->end(), then.id) == check.ids->end())
        continue;
      const auto now_row = std::find_if(current.begin(), current.end(),
                                        [&](const auto& row) { return row.id == then.id; });
      if (now_row == current.end()) continue;
      ++compared;
      displacement = std::max(displacement, std::abs(now_row->y - then.y));
    }
    bench_log_line(bench,
                   fmt::format("CHECK {}: {} rows compared, max displacement {:.2f} px; logical "
                               "top now ({}, {:.1f})",
                               check.label, compared, displacement, geometry_.scroll_top.row,
                               geometry_.scroll_top.offset));
    bench.anchors.push_back({check.label, displacement, check.gated && compared > 0});
    return true;
  });

  // The keyboard focus moved: the time until its row is in full view.
  if (bench.keys_started && !motion_pending()) {
    for (const auto& row : geometry_.rows) {
      if (row.row != bench.keys_row) continue;
      if (row.top >= -0.5f && row.top + row.height <= geometry_.viewport_height + 0.5f) {
        bench.arrow_reveal_ms.push_back(millis_between(*bench.keys_started, now));
        bench.keys_started.reset();
      }
      break;
    }
  }
  bench.snapshot = std::move(current);
}

void ClipboardList::drive_bench() {
  if (!bench_ || !bench_->drive) return;
  ListBench::Drive& drive = *bench_->drive;
  const auto elapsed = std::min(std::chrono::duration<float>(now_ - drive.started), drive.duration);
  const float target = drive.speed * elapsed.count();
  const float step = target - drive.driven;
  list_state().scroll_by(step);
  scrolled_px_ += step;
  drive.driven = target;
  if (elapsed >= drive.duration) {
    bench_->drive.reset();
    bench_->phase = "after-drive";
  } else {
    request_frame();
  }
}

void ClipboardList::record_hit_map() {
  const ui::VariableListState& state = list_state();
  hit_map_.list_bounds = QRectF(rect());
  const QRect body = viewport()->geometry();
  hit_map_.body_bounds = QRectF(body);
  // The rows are laid out before they are painted, so the bounds are known
  // within the frame that paints them. The cards go on record in the
  // window's coordinates, where the hover preview is placed from: a
  // buffered frame copies rows it does not paint again.
  card_bounds_.clear();
  const QPointF body_in_window = viewport()->mapTo(window(), QPointF(0, 0));
  for (const auto& row : state.laid_out()) {
    if (row.top + row.height <= 0 || row.top >= state.viewport_height()) continue;
    const ListItemPtr item = list_model_item_at(model_, row.row);
    if (!item) continue;
    record_row_bounds(
        hit_map_, item->id.view(), list_reorder_partition(*item, query_),
        QRectF(body.left(), body.top() + row.top, state.viewport_width(), row.height));
    card_bounds_record(
        card_bounds_, item->id.view(),
        QRectF(body_in_window + QPointF(0, row.top), QSizeF(state.viewport_width(), row.height)));
  }
}

float ClipboardList::list_estimated_row_height() const {
  if (measured_count_ >= kStableSamples) {
    return static_cast<float>(measured_sum_ / static_cast<double>(measured_count_));
  }
  const float header =
      row_metrics_.header_row ? row_metrics_.header_height + row_metrics_.header_gap : 0;
  const float border = row_metrics_.seamless ? 1 : 2;
  return (40 + header + 2 * row_metrics_.padding_y + border + row_metrics_.item_gap) * scale();
}

float ClipboardList::list_smooth_step(float remaining, float fraction) {
  const float step = remaining * fraction;
  if (std::abs(step) < 1) return std::copysign(std::min(1.0f, std::abs(remaining)), remaining);
  return step;
}

bool ClipboardList::reduced_motion() const { return ui::reduce_motion() && !force_motion_; }

void ClipboardList::before_layout() {
  ui::VariableListState& state = list_state();
  // 1. The frame's instant and scale.
  rem_size_ = ui::rem_px();
  now_ = ui::integration().now();
  if (frame_stats_) {
    *frame_stats_ = FrameStats{Clock::now()};
  }
  thumbnail_cache_->begin_frame();
  // 2. Height samples of the rows the last frame drew with their items.
  if (last_geometry_frame_ != geometry_.frame) {
    last_geometry_frame_ = geometry_.frame;
    for (const auto& row : geometry_.rows) {
      if (measured_count_ >= kMaxHeightSamples) break;
      if (row.height <= 0 || missing_rows_.contains(row.row)) continue;
      if (measured_rows_.insert(row.row).second) {
        measured_sum_ += row.height;
        ++measured_count_;
      }
    }
  }
  scrolled_px_ = 0;
  // 3. The pages around the visible rows.
  const std::uint64_t top = state.scroll_top().row;
  const std::uint64_t last =
      geometry_.rows.empty() ? top + 10 : std::max<std::uint64_t>(geometry_.rows.back().row, top);
  focus_.top_row = top;
  if (model_.loaded && row_count_ > 0) send(list_model_set_visible(model_, top, last + 1));
  // 4. A drag-out asked for by the pointer.
  if (auto id = std::exchange(pending_drag_out_, std::nullopt)) Q_EMIT drag_out_requested(*id);
  // 5. A release: a drop inside the list, else the drag is cancelled.
  if (auto drop = std::exchange(pending_drop_, std::nullopt);
      drop && drag_.phase == ListDrag::Phase::Dragging) {
    if (list_point_in_list(hit_map_, *drop)) {
      list_drop_reorder();
    } else {
      list_stop_drag();
    }
  }
  // 6. What this frame draws is recorded again.
  missing_rows_.clear();
  hit_map_.rows.clear();
  // 7. The estimate, applied only when its inputs changed.
  const float width = state.viewport_width();
  if (width > 0 && row_count_ > 0 &&
      (estimate_dirty_ || !width_hint_ || *width_hint_ != width ||
       (!estimate_stable_ && measured_count_ >= kStableSamples))) {
    const auto started = Clock::now();
    const float estimate = list_estimated_row_height();
    state.set_estimate(estimate);
    width_hint_ = width;
    estimate_stable_ = measured_count_ >= kStableSamples;
    estimate_dirty_ = false;
    core::log::debug(kClipboardList, "list hints applied: {}px for {} rows (width {}) in {} us",
                     estimate, row_count_, width, micros_since(started));
  }
  // 8. Frame time.
  float dt = 1.0f / 60;
  if (last_frame_at_) {
    dt = std::chrono::duration<float>(now_ - *last_frame_at_).count();
    if (dt > 1.0f / 60) dt = 1.0f / 60;  // a stall counts as one frame
  }
  last_frame_at_ = now_;
  dt = std::clamp(dt, 0.001f, 1.0f / 60);
  frame_dt_ = dt;
  fraction_ = 1 - std::exp(dt / -0.03f);
  // 9. The benchmark's driven scroll.
  drive_bench();
  // 10. Smooth scrolling of wheel input.
  if (std::abs(pending_scroll_) > 0.5f) {
    const float step = list_smooth_step(pending_scroll_, fraction_);
    state.scroll_by(step);
    scrolled_px_ += step;
    pending_scroll_ -= step;
    request_frame();
  } else {
    pending_scroll_ = 0;
  }
  // 11. Bringing the focused row into view.
  if (scroll_target_ && state.has_layout()) {
    const auto before = state.scroll_top();
    const float from = state.scroll_px();
    state.reveal(*scroll_target_);
    const float distance = state.scroll_px() - from;
    state.scroll_to(before.row, before.offset);
    if (std::abs(distance) < 0.5f || reduced_motion()) {
      if (std::abs(distance) >= 0.5f) {
        state.scroll_by(distance);
        scrolled_px_ += distance;
      }
      scroll_target_.reset();
    } else {
      const float step = list_smooth_step(distance, fraction_);
      state.scroll_by(step);
      scrolled_px_ += step;
      request_frame();
    }
  }
  // 12, 13. The top row after the motion, and a reload deferred until the
  // user came back to the top.
  focus_.top_row = state.scroll_top().row;
  if (visible_ && list_at_top() && deferred_reload_) {
    deferred_reload_ = false;
    core::log::debug(kClipboardList, "deferred list reload consumed at the top");
    list_reset_and_reload();
  }
}

void ClipboardList::after_layout() {
  const ui::VariableListState& state = list_state();
  // The probe: where the rows are in this frame.
  ++geometry_.frame;
  geometry_.scroll_top = state.scroll_top();
  geometry_.rows.clear();
  for (const auto& row : state.laid_out()) {
    if (row.row < state.scroll_top().row) continue;
    if (row.top >= state.viewport_height() || geometry_.rows.size() >= kGeometryRows) break;
    geometry_.rows.push_back({row.row, row.top, row.height});
  }
  geometry_.viewport_width = state.viewport_width();
  geometry_.viewport_height = state.viewport_height();
  geometry_.scroll_px = state.scroll_px();
  geometry_.content_h = state.max_scroll() + state.viewport_height();
  for (const auto& row : geometry_.rows) {
    if (!model_.rows.contains(row.row)) missing_rows_.insert(row.row);
  }
  record_hit_map();
  show_trace().mark("list layout");
  if (frame_stats_ && frame_stats_->start)
    frame_stats_->prepaint_us = micros_since(*frame_stats_->start);
  if (bench_) bench_frame();
}

float ClipboardList::measure_row(std::size_t row, float width) {
  const ListItemPtr item = list_model_item_at(model_, row);
  const RowCardContext context = card_context();
  if (!item) return cards_.render_skeleton(context, width);
  return cards_.render(context, item, card_options(row, *item, false), width).height;
}

void ClipboardList::paint_row(QPainter& painter, std::size_t row, const QRectF& bounds) {
  const ListItemPtr item = list_model_item_at(model_, row);
  const RowCardContext context = card_context();
  // A buffered frame counts the rows it shows as it fingerprints them.
  const bool counted = frame_stats_ && !buffered_frame_;
  if (counted) ++frame_stats_->rows;
  painter.save();
  painter.translate(bounds.topLeft());
  if (!item) {
    if (counted) ++frame_stats_->placeholders;
    cards_.render_skeleton(context, static_cast<float>(bounds.width()), &painter);
  } else {
    RowCardOptions options = card_options(row, *item, true);
    if (options.hovered && pointer_) options.pointer = *pointer_ - bounds.topLeft();
    if (options.thumbnail && options.thumbnail->state == ImageState::Loading) {
      loading_thumbnails_ = true;
    }
    cards_.render(context, item, options, static_cast<float>(bounds.width()), &painter);
  }
  painter.restore();
}

namespace {

// Where the insertion line of a reorder goes, in the viewport: between the
// target's row and its neighbour on the side of the insertion, or at the
// target's edge where it has none.
std::optional<float> reorder_line_y(const ui::VariableListState& state, const ListModel& model,
                                    std::string_view target_id, bool after) {
  const std::vector<ui::VariableListState::RowBounds>& rows = state.laid_out();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ListItemPtr item = list_model_item_at(model, rows[i].row);
    if (!item || item->id.view() != target_id) continue;
    const float top = rows[i].top;
    const float bottom = rows[i].top + rows[i].height;
    if (after) return i + 1 < rows.size() ? (bottom + rows[i + 1].top) / 2 : bottom;
    return i > 0 ? (rows[i - 1].top + rows[i - 1].height + top) / 2 : top;
  }
  return std::nullopt;
}

}  // namespace

void ClipboardList::paint_reorder_drag(QPainter& painter) {
  hit_map_.ghost.reset();
  hit_map_.indicator.reset();
  if (!drag_.item) return;
  const ui::VariableListState& state = list_state();
  const QPointF body = QRectF(viewport()->geometry()).topLeft();
  const float width = state.viewport_width();
  const RowCardContext context = card_context();
  if (drag_.target_id) {
    if (const auto y = reorder_line_y(state, model_, *drag_.target_id, drag_.insert_after)) {
      const float inset = 8 * scale();
      const QRectF line(inset, *y - scale(), std::max(0.0F, width - 2 * inset), 2 * scale());
      painter.fillRect(line, context.colors->palette.primary);
      hit_map_.indicator = line.translated(body);
    }
  }
  // The card stays where the pointer holds it, grabbed where it was pressed.
  const QRectF ghost(0, drag_.start.y() - body.y() - drag_.grab_offset, width,
                     drag_.row_bounds.height());
  const std::size_t row = list_model_row_of_id(model_, drag_.dragged_id).value_or(0);
  RowCardOptions options = card_options(row, *drag_.item, true);
  options.ghost = true;
  options.dragged = false;
  options.focused = false;
  options.hovered = false;
  options.hover_content = false;
  options.strip = false;
  options.actions.clear();
  options.key_hint.reset();
  painter.save();
  painter.translate(ghost.topLeft());
  cards_.render(context, drag_.item, options, width, &painter);
  painter.restore();
  hit_map_.ghost = ghost.translated(body);
}

namespace {

// A running hash of what a row's pixels depend on.
class Fingerprint {
 public:
  void add(std::uint64_t value) { ui::hash_mix(hash_, value); }
  void add(double value) { add(std::bit_cast<std::uint64_t>(value)); }
  void add(const ImageAnswer& image) {
    add(static_cast<std::uint64_t>(image.state));
    add(static_cast<std::uint64_t>(image.image.cacheKey()));
  }
  template <class T>
  void add(const std::optional<T>& value) {
    add(std::uint64_t{value.has_value()});
    if (value) add(*value);
  }
  void add(const QString& text) { add(static_cast<std::uint64_t>(qHash(text))); }
  void add(const QPointF& point) {
    add(point.x());
    add(point.y());
  }
  void add(bool value) { add(std::uint64_t{value}); }
  void add(const CopyFeedback& feedback) {
    add(static_cast<std::uint64_t>(std::hash<std::string>{}(feedback.item_id)));
    add(static_cast<std::uint64_t>(feedback.action));
  }
  [[nodiscard]] std::uint64_t value() const { return hash_ == 0 ? 1 : hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

}  // namespace

std::uint64_t ClipboardList::frame_fingerprint() {
  buffered_frame_ = true;
  fingerprinted_before_ = std::exchange(fingerprinted_, {});
  const RowCardContext context = card_context();
  Fingerprint print;
  print.add(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(context.colors)));
  const RowMetrics& m = context.metrics;
  for (const float value : {m.item_gap, m.outer_padding, m.padding_x, m.padding_y, m.header_height,
                            m.header_gap, m.image_height, context.rem, context.drag_opacity}) {
    print.add(static_cast<double>(value));
  }
  print.add(std::uint64_t{m.text_lines});
  print.add(m.seamless);
  print.add(m.header_row);
  print.add(m.joined_rows);
  // The time labels name the day.
  print.add(
      static_cast<std::uint64_t>(context.now_local.tm_year * 1000 + context.now_local.tm_yday));
  print.add(context.reduce_motion);
  print.add(context.snippet_colors);
  print.add(static_cast<double>(context.device_pixel_ratio));
  print.add(static_cast<std::uint64_t>(i18n::current_language()));
  return print.value();
}

ui::VariableList::RowPrint ClipboardList::row_fingerprint(std::size_t row, const QRectF& bounds) {
  const ListItemPtr item = list_model_item_at(model_, row);
  Fingerprint print;
  print.add(static_cast<std::uint64_t>(row));
  if (frame_stats_) {
    ++frame_stats_->rows;
    if (!item) ++frame_stats_->placeholders;
  }
  if (!item) return {print.value()};
  fingerprinted_.push_back(item);
  RowCardOptions o = card_options(row, *item, true);
  if (o.hovered && pointer_) o.pointer = *pointer_ - bounds.topLeft();
  print.add(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(item.get())));
  print.add(o.position);
  print.add(o.total);
  for (const bool flag : {o.focused, o.hovered, o.hover_content, o.checked, o.dragged, o.ghost,
                          o.strip, o.checkbox_protected, o.snippet_handler, o.link_handler}) {
    print.add(flag);
  }
  print.add(o.key_hint);
  for (const ItemAction action : o.actions) print.add(static_cast<std::uint64_t>(action));
  print.add(o.copy_feedback);
  print.add(o.checkbox);
  print.add(o.thumbnail);
  print.add(o.icon);
  print.add(static_cast<std::uint64_t>(o.file_count));
  for (const QImage& icon : o.file_icons) print.add(static_cast<std::uint64_t>(icon.cacheKey()));
  print.add(o.pointer);
  const RowCardContext context = card_context();
  RowPrint out{print.value()};
  // The divider follows the highlight of the row above: when the keyboard's
  // place moves, only its band is painted again.
  const auto [band_top, band_height] = row_card_divider_band(context);
  out.parts[0] = {std::uint64_t{o.previous_highlighted} + 1, band_top, band_height};
  if (o.thumbnail && o.thumbnail->state == ImageState::Loading) {
    // The placeholder of a loading thumbnail breathes in its box alone.
    loading_thumbnails_ = true;
    if (!reduced_motion()) {
      const QRectF box =
          cards_.render(context, item, o, static_cast<float>(bounds.width())).thumbnail;
      Fingerprint pulse;
      pulse.add(static_cast<double>(context.pulse));
      out.parts[1] = {pulse.value(), static_cast<float>(box.top()),
                      static_cast<float>(box.height())};
    }
  }
  return out;
}

// Without a focused item the keyboard's place is the top row, and the
// quick-paste hints count from it: rows painted ahead see the top row the
// next frame is expected to have.
void ClipboardList::predict_top_row(std::optional<std::size_t> row) {
  if (row) {
    actual_top_row_ = focus_.top_row;
    focus_.top_row = *row;
  } else {
    focus_.top_row = actual_top_row_;
  }
}

RowCardContext ClipboardList::card_context() const {
  RowCardContext context;
  context.colors = &ui::theme_colors();
  context.metrics = row_metrics_;
  context.rem = rem_size_;
  context.now_local = core::presenter::local_time(core::time::now_utc());
  context.reduce_motion = reduced_motion();
  context.snippet_colors = display_.clipboard.display.quick_snippet_colors;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now_.time_since_epoch());
  context.pulse = static_cast<float>(ms.count() % 2000) / 2000.0F;
  context.device_pixel_ratio = devicePixelRatioF();
  return context;
}

ImageAnswer ClipboardList::card_image(const std::string& path, float width, float height) {
  const float px = scale() * static_cast<float>(devicePixelRatioF());
  return thumbnail_cache_->get(ImageKey{
      path, std::nullopt, static_cast<std::uint32_t>(std::max(1L, std::lround(width * px))),
      static_cast<std::uint32_t>(std::max(1L, std::lround(height * px))), true});
}

RowCardOptions ClipboardList::card_options(std::size_t row, const ListItem& item, bool images) {
  const auto& content = display_.clipboard.content;
  const bool selecting = selection_.active;
  auto highlighted = [&](std::size_t r, const ListItem& it) {
    return list_is_focused(focus_, r, it.id.view()) ||
           (hovered_id_ && *hovered_id_ == it.id.view()) ||
           (selecting && selection_.checked.contains(it.id.str()));
  };
  RowCardOptions o;
  o.position = row + 1;
  o.total = model_.total;
  o.focused = list_is_focused(focus_, row, item.id.view());
  o.hovered = hovered_id_ && *hovered_id_ == item.id.view();
  o.hover_content = o.hovered && content.show_original_preview;
  o.checked = selecting && selection_.checked.contains(item.id.str());
  o.dragged = drag_.phase == ListDrag::Phase::Dragging && drag_.dragged_id == item.id.view();
  if (row > 0) {
    if (auto above = list_model_item_at(model_, row - 1)) {
      o.previous_highlighted = highlighted(row - 1, *above);
    }
  }
  if (quick_paste_hints_ && !selecting && row >= focus_.top_row && row <= focus_.top_row + 9) {
    o.key_hint = QString::number((row - focus_.top_row + 1) % 10);
  }
  const bool deletable = list_item_is_deletable(item.is_favorite, item.is_pinned);
  if (selecting) {
    o.checkbox = o.checked;
    o.checkbox_protected = !deletable;
  } else if (o.hovered) {
    o.strip = true;
    std::span<const ItemAction> rest = content.item_actions;
    while (auto action = quick_action_next_visible(rest, item, deletable)) {
      o.actions.push_back(*action);
    }
  }
  o.copy_feedback = copy_feedback_;
  o.snippet_handler = !selecting && !row_snippets(item).empty();
  o.link_handler = quick_paste_hints_ && !selecting;
  o.file_count = display_.clipboard.display.file_max_count;
  if (!images) return o;
  if (const auto source = row_thumbnail_source(item, row_metrics_.image_height)) {
    if (item.kind == ClipboardKind::Image) {
      const float px = scale() * static_cast<float>(devicePixelRatioF());
      o.thumbnail = list_row_thumbnail(
          item, QSize(std::max(1, static_cast<int>(std::lround(source->width * px))),
                      std::max(1, static_cast<int>(std::lround(source->height * px)))));
    } else {
      o.thumbnail = card_image(source->path, source->width, source->height);
    }
  }
  if (item.source_app_id && item.source_app_icon_path) {
    const float size = row_metrics_.header_row ? 14 : 16;
    o.icon = card_image(item.source_app_icon_path->str(), size, size);
  }
  for (const FileRow& entry : list_item_entries(item)) {
    if (o.file_icons.size() >= o.file_count) break;
    QImage icon;
    if (entry.icon_path) {
      ImageAnswer answer = card_image(entry.icon_path->str(), 20, 20);
      if (answer.state == ImageState::Ready) icon = std::move(answer.image);
    }
    o.file_icons.push_back(std::move(icon));
  }
  return o;
}

std::optional<RowCardLayout> ClipboardList::row_card_layout(std::size_t row) {
  const auto bounds = list_state().bounds(row);
  const ListItemPtr item = list_model_item_at(model_, row);
  if (!bounds || !item) return std::nullopt;
  RowCardOptions options = card_options(row, *item, false);
  if (options.hovered && pointer_) options.pointer = *pointer_ - QPointF(0, bounds->top);
  return cards_.render(card_context(), item, options, list_state().viewport_width());
}

std::optional<std::size_t> ClipboardList::row_at(QPointF point) const {
  for (const auto& row : list_state().laid_out()) {
    if (point.y() >= row.top && point.y() < row.top + row.height) return row.row;
  }
  return std::nullopt;
}

void ClipboardList::set_card_pointer(std::optional<std::string> hovered_id,
                                     std::optional<QPointF> pointer) {
  if (hovered_id == hovered_id_ && pointer == pointer_) return;
  pointer_ = pointer;
  if (hovered_id == hovered_id_) {
    viewport()->update();
    return;
  }
  // A hovered card with a note may show its content instead: the rows
  // that gain or lose the hover are measured again.
  for (const auto* id : {&hovered_id_, &hovered_id}) {
    if (!*id) continue;
    if (auto found = list_model_find_by_id(model_, **id)) {
      list_state().remeasure(found->first, found->first + 1);
    }
  }
  const std::optional<std::string> left = std::exchange(hovered_id_, std::move(hovered_id));
  // The hover preview follows the rows the pointer enters and leaves,
  // outside a drag.
  const bool dragging = drag_.phase == ListDrag::Phase::Dragging || pending_drag_out_;
  if (hover_preview_ && !dragging) {
    if (left) hover_preview_->row_hover(*left, false);
    if (hovered_id_) hover_preview_->row_hover(*hovered_id_, true);
  }
  viewport()->update();
}

void ClipboardList::set_copy_feedback(std::optional<CopyFeedback> feedback) {
  copy_feedback_ = std::move(feedback);
  viewport()->update();
}

void ClipboardList::set_quick_paste_hints(bool shown) {
  if (quick_paste_hints_ == shown) return;
  quick_paste_hints_ = shown;
  viewport()->update();
}

QString ClipboardList::row_accessible_label(std::size_t row) const {
  const ListItemPtr item = list_model_item_at(model_, row);
  if (!item) return ui::integration().text("clipboard:accessibility.loading");
  return row_card_accessible_label(*item, core::presenter::local_time(core::time::now_utc()));
}

ImageAnswer ClipboardList::list_row_thumbnail(const ListItem& item, QSize box) {
  auto ask = [&](const std::string& path) {
    return thumbnail_cache_->get(ImageKey{path, std::nullopt,
                                          static_cast<std::uint32_t>(box.width()),
                                          static_cast<std::uint32_t>(box.height()), true});
  };
  if (item.image_thumbnail_path) return ask(item.image_thumbnail_path->str());
  const std::string name = item.content.str();
  auto it = thumbnail_requests_.find(name);
  if (it != thumbnail_requests_.end()) {
    switch (it->second.state) {
      case ThumbnailRequest::State::Loading:
        return {ImageState::Loading, {}};
      case ThumbnailRequest::State::Ready:
        return ask(it->second.path);
      case ThumbnailRequest::State::Failed:
        // A failure may pass (the file was still being written, a disk was
        // busy): ask the source again after a while.
        if (now_ - it->second.failed_at < kThumbnailRetry) return {ImageState::Failed, {}};
        break;
    }
  }
  thumbnail_requests_[name] = ThumbnailRequest{};
  std::erase_if(tasks_, [](const bridge::UiTask& task) { return task.finished(); });
  tasks_.push_back(source_->ensure_thumbnail(item.content)
                       .start(this, [this, name](Result<std::filesystem::path> path) {
                         ThumbnailRequest& request = thumbnail_requests_[name];
                         if (path) {
                           request = {ThumbnailRequest::State::Ready, path->string(), {}};
                         } else {
                           // The core logs a thumbnail that cannot be made
                           // once and answers the same failure from then on.
                           core::log::debug(kClipboardList, "thumbnail for {} is unavailable: {}",
                                            name, path.error().full());
                           request = {ThumbnailRequest::State::Failed, {}, ui::integration().now()};
                         }
                         viewport()->update();
                       }));
  return {ImageState::Loading, {}};
}

void ClipboardList::paintEvent(QPaintEvent* event) {
  show_trace().mark("to list paint");
  if (query_pending_) {
    QPainter painter(viewport());
    // Not a frame of its own: the last one again.
    if (paint_last_frame(painter)) return;
  }
  if (model_.loaded && model_.total == 0) {
    run_frame();
    QPainter painter(viewport());
    // A failed first page is not an empty history.
    const QString text = load_failed_ ? ui::integration().text("clipboard:list.loadFailed")
                                      : empty_state_text(query_, groups_);
    const bool searching =
        !query_.keyword.empty() || query_.category || !search_filters_is_empty(query_.search);
    paint_empty_state(painter, viewport()->rect(), text, searching);
    forget_painted_rows();
  } else {
    loading_thumbnails_ = false;
    buffered_frame_ = false;
    ui::VariableList::paintEvent(event);
    if (drag_.phase == ListDrag::Phase::Dragging) {
      QPainter painter(viewport());
      paint_reorder_drag(painter);
    }
    // A loading thumbnail pulses: keep the frames coming while one is seen.
    if (loading_thumbnails_ && !reduced_motion()) request_frame();
  }
  if (frame_stats_ && frame_stats_->start) {
    frame_stats_->span_us = micros_since(*frame_stats_->start);
    frame_stats_->paint_us = frame_stats_->span_us - frame_stats_->prepaint_us;
  }
  const FrameStats stats = frame_stats_ ? *frame_stats_ : FrameStats{};
  show_trace().finish("list rows");
  if (bench_) first_frame_report(*bench_, stats);
  if (auto report = std::exchange(first_frame_callback_, nullptr)) report(stats);
  Q_EMIT frame_painted();
}

void ClipboardList::wheelEvent(QWheelEvent* event) {
  if (hover_preview_) hover_preview_->close();
  // 25/12 rem a line; a positive delta scrolls toward the top.
  const float lines = static_cast<float>(event->angleDelta().y()) / 120.0f *
                      static_cast<float>(QApplication::wheelScrollLines());
  const float distance = -lines * rem_size_ * 25.0f / 12.0f;
  if (reduced_motion()) {
    list_state().scroll_by(distance);
    viewport()->update();
  } else {
    // Spread over the next frames.
    pending_scroll_ += distance;
    request_frame();
  }
  event->accept();
}

}  // namespace sv::app::clipboard
