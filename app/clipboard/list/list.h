#pragma once

// ClipboardList: the virtualised list of the clipboard history in the panel.
// It holds a sparse paged model of the rows near the viewport, fills it page
// by page from the panel's ClipboardSource, keeps the user's place while the
// history changes under it, and decides per core event whether to reload,
// defer, refresh in place or ignore. Every paint starts with the frame
// update (height samples, the pages around the viewport, the row-height
// estimate, smooth motion) and records where the rows really were.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QTimer>

#include "app/bridge/core_event_bridge.h"
#include "app/bridge/ui_task.h"
#include "app/clipboard/model/display_helpers.h"
#include "app/clipboard/list/image_cache.h"
#include "app/clipboard/list/list_bench.h"
#include "app/clipboard/list/list_drag.h"
#include "app/clipboard/model/list_model.h"
#include "app/clipboard/list/list_pager.h"
#include "app/clipboard/list/list_records.h"
#include "app/clipboard/list/row_card.h"
#include "app/clipboard/source/source.h"
#include "core/root/events.h"
#include "ui/list/variable_list.h"

namespace sv::app::clipboard {

// The hover preview beside the panel, as the list drives it: the list tells
// it where the pointer and the keyboard are and when it must close.
class ListHoverPreview {
 public:
  virtual ~ListHoverPreview() = default;
  // The item of the open preview; none while no preview is open.
  [[nodiscard]] virtual std::optional<std::string> shown_id() const = 0;
  [[nodiscard]] bool showing() const { return shown_id().has_value(); }
  // The pointer entered (true) or left the card of a row.
  virtual void row_hover(const std::string& id, bool entered) = 0;
  // Space pressed without modifiers (true) or released.
  virtual void space(bool down) = 0;
  // The keyboard focus moved by one row.
  virtual void focus_moved() = 0;
  // Closes the preview (the panel hid, the wheel scrolled, a drag started,
  // an operation acts on the items); whether one was open.
  virtual bool close() = 0;
  // Closes the preview only when it shows that item.
  virtual void close_if_showing(std::string_view id) = 0;
  // The list took new settings; `before` are the ones it had.
  virtual void settings_changed(const core::settings::Settings& before) = 0;
  // The split-words action of a row: the item's words in the preview, or
  // its other text view when the preview shows it already.
  virtual void split_words(const std::string& id) = 0;
  // Pastes (or copies) the words picked in the preview; false when none are.
  virtual bool words_action(bool paste) = 0;
};

// The panel notifications the list reacts to.
enum class PanelNotification : std::uint8_t { Shown = 0, Hidden = 1, Focus = 4, Dismiss = 5 };

// The application's source of panel notifications. A list built while one
// is installed follows it; without one the list is not told about show and
// hide.
class PanelNotifications final : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  static void install(PanelNotifications* notifications);
  [[nodiscard]] static PanelNotifications* installed();

 Q_SIGNALS:
  void notified(sv::app::clipboard::PanelNotification kind);
};

// Smooth motion is kept under reduced motion only for self-tests that ask
// for it: a self-test switch on the command line and "SV_FORCE_MOTION"=1.
[[nodiscard]] bool list_force_motion(bool selftest_argument, const char* force_motion_variable);

inline constexpr std::size_t kThumbnailCacheLimit = 64;
inline constexpr std::size_t kPreviewCacheLimit = 128;
inline constexpr std::size_t kMaxHeightSamples = 5000;
inline constexpr std::size_t kStableSamples = 8;
// A thumbnail the source could not make is asked for again after this long.
inline constexpr std::chrono::seconds kThumbnailRetry{30};

class RowCardInput;

class ClipboardList final : public ui::VariableList {
  Q_OBJECT

 public:
  // Sends the first page request. Follows the installed panel
  // notifications, if any.
  explicit ClipboardList(SourceHandle source, QWidget* parent = nullptr);
  ~ClipboardList() override;

  // Loading and paging.
  void list_reload_items(const ListRequest& request);
  void list_apply_page(const ListRequest& request, Result<ItemPage> answer);
  // The count of the query of `generation`, asked after its first uncounted
  // page; dropped when a newer generation replaced it.
  void list_apply_count(std::uint64_t generation, Result<std::uint64_t> answer);
  // Whether the row count is an estimate until the current query's count
  // comes.
  [[nodiscard]] bool counting() const;
  void list_reset_and_reload();
  void list_reset_view();
  void list_remove_item_by_id(const std::string& id);
  ReloadPlan list_apply_reload_plan(const ReloadRequest& request);
  void list_on_core_event(const core::root::CoreEvent& event);
  void list_panel_visibility(PanelNotification kind);
  void list_move_focus(int direction);  // 0 up, 1 down
  // Core events from the bridge go to list_on_core_event.
  void list_subscribe(bridge::CoreEventBridge* events);

  // Pastes of the focused row or a quick-paste slot: at once when the last
  // reload has been applied, else parked until it has (or the fallback).
  void list_request_activation(const ListActivation& activation);
  [[nodiscard]] const std::optional<ListActivation>& pending_activation() const {
    return pending_activation_;
  }

  // The drag (started by the pointer handlers) and its end.
  [[nodiscard]] ListDrag& drag() { return drag_; }
  void list_release_drag(QPointF position) { pending_drop_ = position; }
  void list_request_drag_out(std::string id) { pending_drag_out_ = std::move(id); }
  void list_stop_drag();
  void list_drop_reorder();
  // The pointer moved while a drag is pressed or running (list coordinates):
  // the insertion target follows it; leaving the list ends the reorder and
  // starts the drag-out of the item.
  void list_drag_move(QPointF position);
  // One tick of the drag ticker: scrolls near the list's edges; whether
  // the ticker keeps running.
  bool list_auto_scroll_tick();
  [[nodiscard]] const HitMap& hit_map() const { return hit_map_; }

  [[nodiscard]] ListSelection& selection() { return selection_; }
  // Checks an unchecked loaded row (it becomes the anchor) or unchecks it.
  void list_toggle_check(const std::string& id);
  [[nodiscard]] const std::optional<std::string>& hovered_id() const { return hovered_id_; }
  [[nodiscard]] const std::optional<SelectedFragment>& selected_fragment() const {
    return selected_fragment_;
  }
  void set_selected_fragment(std::optional<SelectedFragment> fragment) {
    selected_fragment_ = std::move(fragment);
  }
  void set_hovered_id(std::optional<std::string> id) { hovered_id_ = std::move(id); }
  void set_hover_preview(ListHoverPreview* preview) { hover_preview_ = preview; }
  // What the hover preview reads of the list: whether the panel shows,
  // whether the pointer drives the focus (it moved more than 2 px since the
  // panel opened), the last pointer position over the list (window
  // coordinates) and where the cards of the last frame were.
  [[nodiscard]] bool panel_visible() const { return visible_; }
  [[nodiscard]] bool pointer_mode() const { return hover_source_ == 2; }
  [[nodiscard]] const std::optional<QPointF>& last_pointer() const { return last_pointer_; }
  [[nodiscard]] const CardBoundsRegistry& card_bounds() const { return card_bounds_; }
  // The preview's own choice of its text view, before the stored setting
  // comes back.
  void list_set_preview_text_view(core::settings::PreviewTextView view) {
    display_.clipboard.preview.text_view = view;
  }
  [[nodiscard]] bool list_at_top() const;
  [[nodiscard]] float list_estimated_row_height() const;
  [[nodiscard]] static float list_smooth_step(float remaining, float fraction);

  // A new query: unless it equals the current one, the preview closes, the
  // focus, the deferred reload, the selection and the hovered row are
  // forgotten and the view starts again from row 0.
  void list_apply_query(ListFilter query);
  [[nodiscard]] const ListFilter& query() const { return query_; }
  // A settings snapshot: a new sort, hide-favourites rule or row metrics
  // start the view again; a changed custom rule or display value refreshes
  // the rows in place; the open preview follows its switches.
  void list_apply_settings(const core::settings::Settings& settings);
  // Favourites are left out of this view: hideFavoritesInAll is on and the
  // query shows everything with no group and no search text.
  [[nodiscard]] bool list_hides_favorites() const;
  [[nodiscard]] const DeleteRules& delete_rules() const { return delete_rules_; }
  [[nodiscard]] bool list_item_is_deletable(bool favorite, bool pinned) const;
  [[nodiscard]] const SourceHandle& source() const { return source_; }
  [[nodiscard]] ListHoverPreview* hover_preview() const { return hover_preview_; }
  // Closes the hover preview; with an id only when it shows that item.
  void list_close_preview(std::optional<std::string_view> id = std::nullopt);
  // The query of a page read, without its window: the filter with the sort
  // setting and the hide-favourites rule filled in.
  [[nodiscard]] ListQuery list_page_query() const;
  // The focused item, else the item of the top row; none when not loaded.
  [[nodiscard]] ListItemPtr list_current_item() const;
  // A loaded item by id.
  [[nodiscard]] ListItemPtr list_item_by_id(std::string_view id) const;
  void list_focus_item(std::string id);
  // The settings the list was built with.
  [[nodiscard]] const core::settings::Settings& display() const { return display_; }
  // The groups the empty state names its group from and the context menu
  // moves items into.
  void list_set_groups(std::vector<Group> groups);
  [[nodiscard]] const std::vector<Group>& groups() const { return groups_; }
  // Puts a new version of a loaded item in its row, measured and drawn
  // again; answers false (and drops it) when the item's row is not loaded.
  bool list_replace_item(ListItemPtr item);
  // Reads the loaded rows again in place, keeping the scroll position.
  void list_refresh_in_place();
  // Starts again at the first page with nothing focused (after a batch
  // delete).
  void list_restart_at_top();
  void set_secondary(bool secondary) { secondary_ = secondary; }

  // Read access for the panel, the self-tests and tests.
  [[nodiscard]] const ListModel& model() const { return pager_.model(); }
  [[nodiscard]] const ListGeometry& geometry() const { return geometry_; }
  [[nodiscard]] const ListFocus& focus() const { return focus_; }
  [[nodiscard]] std::uint64_t row_count() const { return row_count_; }
  [[nodiscard]] bool deferred_reload() const { return deferred_reload_; }
  [[nodiscard]] std::uint64_t reload_seq() const { return reload_seq_; }
  [[nodiscard]] std::uint64_t applied_seq() const { return applied_seq_; }
  [[nodiscard]] std::size_t measured_count() const { return measured_count_; }
  [[nodiscard]] float pending_scroll() const { return pending_scroll_; }
  [[nodiscard]] std::optional<std::uint64_t> scroll_target() const { return scroll_target_; }
  // Scrolls the row into view over the next frames, as a keyboard move
  // does; dropping the request stops where the list stands.
  void list_scroll_row_into_view(std::uint64_t row);
  void list_drop_scroll_request() { scroll_target_.reset(); }
  // The first page could not be read: the list shows an error, not an
  // empty history.
  [[nodiscard]] bool load_failed() const { return load_failed_; }
  [[nodiscard]] SvImageCache& thumbnail_cache() { return *thumbnail_cache_; }
  [[nodiscard]] SvImageCache& preview_cache() { return *preview_cache_; }
  // The thumbnail of a row's image item at a box size in device pixels.
  ImageAnswer list_row_thumbnail(const ListItem& item, QSize box);

  // The row cards: the card of a laid-out row as the last frame drew it,
  // the row under the pointer with the pointer's place in it, the last
  // copy's mark and the quick-paste digits.
  [[nodiscard]] std::optional<RowCardLayout> row_card_layout(std::size_t row);
  [[nodiscard]] std::optional<std::size_t> row_at(QPointF viewport_point) const;
  void set_card_pointer(std::optional<std::string> hovered_id, std::optional<QPointF> pointer);
  void set_copy_feedback(std::optional<CopyFeedback> feedback);
  void set_quick_paste_hints(bool shown);
  [[nodiscard]] bool quick_paste_hints() const { return quick_paste_hints_; }
  [[nodiscard]] const RowCards& row_cards() const { return cards_; }
  [[nodiscard]] RowCardInput& card_input() const { return *card_input_; }
  [[nodiscard]] QString row_accessible_label(std::size_t row) const;

  // Benchmark hook: counters of the frames painted from now on.
  void set_frame_stats(std::shared_ptr<FrameStats> stats) {
    bench_.set_frame_stats(std::move(stats));
  }
  // Benchmark hook: a CSV row per frame, the anchoring checks and the
  // first-frame report; the list counts its frames from then on.
  void set_bench(std::shared_ptr<ListBench> bench);
  // Benchmark hook: asks the list to measure a row again at the next frame
  // (its item changed in place).
  void list_remeasure_row(std::uint64_t row);
  // Benchmark hook: the item of a loaded row replaced in place.
  void list_replace_loaded_item(std::uint64_t row, ListItemPtr item);
  // The scroll applied by the list's own motion in the last frame.
  [[nodiscard]] float scrolled_px() const { return scrolled_px_; }
  [[nodiscard]] bool motion_pending() const {
    return scroll_target_.has_value() || std::abs(pending_scroll_) > 0.5f;
  }
  // The next paint reports to `report` once.
  void set_first_frame_callback(std::function<void(const FrameStats&)> report) {
    bench_.set_first_frame_callback(std::move(report));
  }

 Q_SIGNALS:
  // The activation may run now: the list operations paste.
  void activation_ready(const sv::app::clipboard::ListActivation& activation);
  // A drag left the list or never was a reorder: the list operations start
  // the drag-out of the item.
  void drag_out_requested(const std::string& id);
  // The source answered a reorder (error empty on success).
  void reorder_finished(const std::string& id, const QString& error);
  // After every paint: views beside the list (its bottom bar) follow it.
  void frame_painted();
  // A page or a count changed the list's length or ended its count, which
  // need not repaint a row: the bottom bar follows it.
  void total_changed();
  // A mouse-up over a row outside a drag: the row of the press (empty when
  // there was none on a row), the row of the release and the click count.
  void row_clicked(const QString& pressed_id, const QString& released_id, int clicks);
  // A middle-button press on a row: the middle-click action runs on it.
  void row_middle_clicked(const QString& item_id);
  // Shift+Space on an image row.
  void image_viewer_requested(const QString& item_id);

 protected:
  void before_layout() override;
  void after_layout() override;
  float measure_row(std::size_t row, float width) override;
  void paint_row(QPainter& painter, std::size_t row, const QRectF& bounds) override;
  // Over the painted rows, during a reorder: the insertion line and the
  // dragged card under the pointer, both put on the hit map.
  void paint_reorder_drag(QPainter& painter);
  RowPrint row_fingerprint(std::size_t row, const QRectF& bounds) override;
  std::uint64_t frame_fingerprint() override;
  void predict_top_row(std::optional<std::size_t> row) override;
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  struct ThumbnailRequest {
    enum class State : std::uint8_t { Loading, Ready, Failed };
    State state = State::Loading;
    std::string path;
    Clock::time_point failed_at;
  };
  struct PageInfo {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t old_total = 0;
    std::uint64_t new_total = 0;
    bool reset = false;
  };

  void send(const std::optional<ListRequest>& request);
  void pointer_down(QMouseEvent* event, int clicks);
  // Viewport coordinates of an event to the list's (the hit map's).
  [[nodiscard]] QPointF to_list(QPointF viewport_point) const;
  void list_resume_activation();
  void run_activation();
  void record_hit_map();
  [[nodiscard]] RowCardContext card_context() const;
  [[nodiscard]] RowCardOptions card_options(std::size_t row, const ListItem& item, bool images);
  [[nodiscard]] ImageAnswer card_image(const std::string& path, float width, float height);
  void list_sync_rows(const std::optional<PageInfo>& info);
  void settle_reset_request(const ListRequest& request);
  // The rows the viewport showed at the last layout and the items the
  // model holds for them (null for a row not loaded).
  [[nodiscard]] std::vector<std::pair<std::uint64_t, ListItemPtr>> list_rows_in_view() const;
  // After a page or a count: paints again only when one of the rows
  // `shown` holds another item now or is gone (a later page or a count
  // mostly changes rows below the viewport and the list's length; a page
  // that reads the rows in view again mostly brings equal items).
  void list_update_if_changed(const std::vector<std::pair<std::uint64_t, ListItemPtr>>& shown);
  [[nodiscard]] float scale() const { return rem_size_ / 16.0f; }
  [[nodiscard]] bool reduced_motion() const;

  SourceHandle source_;
  core::settings::Settings display_;
  RowMetrics row_metrics_;
  float rem_size_ = 16;
  Clock::time_point now_;

  ListPager pager_;
  ListFilter query_;
  ListFocus focus_;
  std::uint64_t actual_top_row_ = 0;  // focus_.top_row while a prediction stands in
  std::uint64_t row_count_ = 0;
  std::uint64_t reload_seq_ = 0;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> reset_request_;
  std::uint64_t applied_seq_ = 0;
  std::optional<std::uint64_t> refresh_generation_;
  bool deferred_reload_ = false;
  bool refresh_after_reset_ = false;
  bool load_failed_ = false;
  // A new query's first page is on its way: the viewport keeps the last
  // frame of the previous rows until it is there, so that the answer
  // replaces the list once, without an empty list in between.
  bool query_pending_ = false;
  std::vector<bridge::UiTask> tasks_;

  std::unique_ptr<SvImageCache> thumbnail_cache_;
  std::unique_ptr<SvImageCache> preview_cache_;
  std::unordered_map<std::string, ThumbnailRequest> thumbnail_requests_;

  std::optional<std::uint64_t> scroll_target_;
  std::optional<Clock::time_point> last_frame_at_;
  float frame_dt_ = 1.0f / 60;
  float fraction_ = 0;
  float pending_scroll_ = 0;
  float scrolled_px_ = 0;
  bool force_motion_ = false;
  std::unordered_set<std::uint64_t> measured_rows_;
  double measured_sum_ = 0;
  std::size_t measured_count_ = 0;
  std::optional<float> width_hint_;
  bool estimate_stable_ = false;
  bool estimate_dirty_ = true;
  ListGeometry geometry_;
  std::unordered_set<std::uint64_t> missing_rows_;
  std::optional<std::uint64_t> last_geometry_frame_;
  ListBenchRecorder bench_;

  DeleteRules delete_rules_;
  // The item of the last reorder: it stays focused whichever comes first,
  // the source's answer or the reload event of the change; another focus
  // move, a new query or hiding the panel forget it.
  std::optional<std::string> reorder_focus_;
  ListSelection selection_;
  std::optional<std::string> hovered_id_;
  std::optional<SelectedFragment> selected_fragment_;
  ListHoverPreview* hover_preview_ = nullptr;
  CardBoundsRegistry card_bounds_;
  std::optional<ListActivation> pending_activation_;
  QTimer activation_fallback_;
  ListDrag drag_;
  // The press of the primary button on a row, for the click and the
  // drag-out of a row that does not reorder.
  struct Press {
    std::string id;
    QPointF position;  // list coordinates
  };
  std::optional<Press> press_;
  std::optional<std::string> pressed_id_;  // the click's row
  int clicks_ = 1;
  // 0 keyboard, 1 pointer seen once, 2 pointer moving: a jitter of the
  // pointer after the panel opens does not move the focus.
  std::uint8_t hover_source_ = 0;
  QPointF hover_origin_;
  std::optional<QPointF> last_pointer_;  // window coordinates
  QTimer drag_ticker_;
  std::optional<QPointF> pending_drop_;
  std::optional<std::string> pending_drag_out_;
  HitMap hit_map_;

  bool visible_ = false;
  bool secondary_ = false;

  std::vector<Group> groups_;
  RowCards cards_;
  // The items of the rows fingerprinted in this frame and the last: while
  // they are held, no other item can come to have the same address.
  std::vector<ListItemPtr> fingerprinted_;
  std::vector<ListItemPtr> fingerprinted_before_;
  bool buffered_frame_ = false;         // this paint moves the rows it can
  RowCardInput* card_input_ = nullptr;  // a child
  std::optional<QPointF> pointer_;      // in the viewport
  std::optional<CopyFeedback> copy_feedback_;
  bool quick_paste_hints_ = false;
  bool loading_thumbnails_ = false;  // a pulse runs: frames keep coming
};

}  // namespace sv::app::clipboard
