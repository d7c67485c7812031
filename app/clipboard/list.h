#pragma once

// ClipboardList: the virtualised list of the clipboard history in the panel.
// It holds a sparse paged model of the rows near the viewport, fills it page
// by page from the panel's ClipboardSource, keeps the user's place while the
// history changes under it, and decides per core event whether to reload,
// defer, refresh in place or ignore. Every paint starts with the frame
// update (height samples, the pages around the viewport, the row-height
// estimate, smooth motion) and records where the rows really were.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/bridge/ui_task.h"
#include "app/clipboard/display_helpers.h"
#include "app/clipboard/image_cache.h"
#include "app/clipboard/list_model.h"
#include "app/clipboard/row_card.h"
#include "app/clipboard/source.h"
#include "core/root/events.h"
#include "ui/list/variable_list.h"

namespace sv::app::clipboard {

using Clock = std::chrono::steady_clock;

// What a history change asks of the list.
struct ReloadRequest {
  enum class Kind : std::uint8_t { Upserted, Cleaned, Reloaded, ImageTextChanged };
  Kind kind = Kind::Reloaded;
  ClipboardKind item_kind = ClipboardKind::Text;  // Upserted
  bool deduplicated = false;                      // Upserted
  std::uint64_t removed = 0;                      // Cleaned
};

struct ReloadPlan {
  enum class Kind : std::uint8_t { Ignore, ReloadNow, Defer, RefreshInPlace };
  Kind kind = Kind::Ignore;
  bool reset_selection = false;
  friend bool operator==(const ReloadPlan&, const ReloadPlan&) = default;
};

// "Upserted { kind: 0, deduplicated: false }", "Defer { reset_selection: true }".
[[nodiscard]] std::string to_string(const ReloadRequest& request);
[[nodiscard]] std::string to_string(const ReloadPlan& plan);

// Where the rows were in the last frame, recorded after its layout.
struct ListGeometry {
  struct Row {
    std::uint64_t row = 0;
    float top = 0;  // relative to the viewport top
    float height = 0;
  };
  std::uint64_t frame = 0;
  std::vector<Row> rows;  // in row order, at most 256
  ui::VariableListState::ScrollTop scroll_top;
  float viewport_width = 0;
  float viewport_height = 0;
  float scroll_px = 0;
  float content_h = 0;
};
inline constexpr std::size_t kGeometryRows = 256;

// The panel notifications the list reacts to.
enum class PanelNotification : std::uint8_t { Shown = 0, Hidden = 1, Focus = 4, Dismiss = 5 };

// The frame counters of the list benchmark.
struct FrameStats {
  std::optional<Clock::time_point> start;
  std::uint64_t prepaint_us = 0;
  std::uint64_t paint_us = 0;
  std::uint64_t span_us = 0;
  std::uint64_t rows = 0;
  std::uint64_t placeholders = 0;
};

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
  // `force_motion`: keep smooth motion when the system asks for reduced
  // motion (self-tests with "SV_FORCE_MOTION"=1). Sends the first page
  // request.
  ClipboardList(SourceHandle source, bool force_motion = false, QWidget* parent = nullptr);
  ~ClipboardList() override;

  // Loading and paging.
  void list_reload_items(const ListRequest& request);
  void list_apply_page(const ListRequest& request, Result<ItemPage> answer);
  void list_reset_and_reload();
  void list_reset_view();
  void list_remove_item_by_id(const std::string& id);
  ReloadPlan list_apply_reload_plan(const ReloadRequest& request);
  void list_on_core_event(const core::root::CoreEvent& event);
  void list_panel_visibility(PanelNotification kind);
  void list_move_focus(int direction);  // 0 up, 1 down
  [[nodiscard]] bool list_at_top() const;
  [[nodiscard]] float list_estimated_row_height() const;
  [[nodiscard]] static float list_smooth_step(float remaining, float fraction);

  void set_query(ListFilter query);
  [[nodiscard]] const ListFilter& query() const { return query_; }
  // The groups the empty state names its group from.
  void set_groups(std::vector<Group> groups);
  void set_secondary(bool secondary) { secondary_ = secondary; }

  // Read access for the panel, the self-tests and tests.
  [[nodiscard]] const ListModel& model() const { return model_; }
  [[nodiscard]] const ListGeometry& geometry() const { return geometry_; }
  [[nodiscard]] const ListFocus& focus() const { return focus_; }
  [[nodiscard]] std::uint64_t row_count() const { return row_count_; }
  [[nodiscard]] bool deferred_reload() const { return deferred_reload_; }
  [[nodiscard]] std::uint64_t reload_seq() const { return reload_seq_; }
  [[nodiscard]] std::uint64_t applied_seq() const { return applied_seq_; }
  [[nodiscard]] std::size_t measured_count() const { return measured_count_; }
  [[nodiscard]] float pending_scroll() const { return pending_scroll_; }
  [[nodiscard]] std::optional<std::uint64_t> scroll_target() const { return scroll_target_; }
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
  [[nodiscard]] const std::optional<std::string>& hovered_id() const { return hovered_id_; }
  void set_copy_feedback(std::optional<CopyFeedback> feedback);
  void set_quick_paste_hints(bool shown);
  [[nodiscard]] const RowCards& row_cards() const { return cards_; }
  [[nodiscard]] RowCardInput& card_input() const { return *card_input_; }
  [[nodiscard]] QString row_accessible_label(std::size_t row) const;

  // Benchmark hook: counters of the frames painted from now on.
  void set_frame_stats(std::shared_ptr<FrameStats> stats) { frame_stats_ = std::move(stats); }

 Q_SIGNALS:
  // After every paint: views beside the list (its bottom bar) follow it.
  void frame_painted();

 protected:
  void before_layout() override;
  void after_layout() override;
  float measure_row(std::size_t row, float width) override;
  void paint_row(QPainter& painter, std::size_t row, const QRectF& bounds) override;
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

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
  [[nodiscard]] RowCardContext card_context() const;
  [[nodiscard]] RowCardOptions card_options(std::size_t row, const ListItem& item, bool images);
  [[nodiscard]] ImageAnswer card_image(const std::string& path, float width, float height);
  void list_sync_rows(const std::optional<PageInfo>& info);
  void settle_reset_request(const ListRequest& request);
  [[nodiscard]] float scale() const { return rem_size_ / 16.0f; }
  [[nodiscard]] bool reduced_motion() const;

  SourceHandle source_;
  core::settings::Settings display_;
  RowMetrics row_metrics_;
  float rem_size_ = 16;
  Clock::time_point now_;

  ListModel model_;
  ListFilter query_;
  ListFocus focus_;
  std::uint64_t row_count_ = 0;
  std::uint64_t reload_seq_ = 0;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> reset_request_;
  std::uint64_t applied_seq_ = 0;
  std::optional<std::uint64_t> refresh_generation_;
  bool deferred_reload_ = false;
  bool refresh_after_reset_ = false;
  bool load_failed_ = false;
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
  std::shared_ptr<FrameStats> frame_stats_;

  bool visible_ = false;
  bool secondary_ = false;

  std::vector<Group> groups_;
  RowCards cards_;
  RowCardInput* card_input_ = nullptr;  // a child
  std::optional<std::string> hovered_id_;
  std::optional<QPointF> pointer_;  // in the viewport
  std::optional<CopyFeedback> copy_feedback_;
  bool quick_paste_hints_ = false;
  bool loading_thumbnails_ = false;  // a pulse runs: frames keep coming
};

}  // namespace sv::app::clipboard
