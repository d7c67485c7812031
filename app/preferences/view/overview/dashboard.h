#pragma once

// The overview dashboard of the data page: what the history holds and how
// much disk it takes, drawn from the view's storage overview and the
// storage-limit settings. While no overview has been read it is one
// "Calculating" row. Otherwise, top to bottom: the storage card (use
// against the limit, the segment bar and legend, the limit action, the
// reclaimable cache), four tiles, the 30-day trend, the content types and
// the source applications with a clean-up per row, and the groups and
// marks. The widgets are made once; a new overview, a settings change or
// a change of language or theme only feeds them new figures.

#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "app/preferences/view/overview/blocks.h"
#include "core/retention/deletion.h"
#include "core/retention/overview.h"
#include "core/error.h"
#include "core/settings/history.h"
#include "ui/one_shot.h"

class QLabel;

namespace sv::ui {
class Button;
class Icon;
}  // namespace sv::ui

namespace sv::app::preferences::view {
class Preferences;
}

namespace sv::app::preferences::view::overview {

// What a row's clean-up button asks: its scope, the confirmation's title and
// text, and the counts the button was made for.
struct CleanupRequest {
  core::retention::ClearScope scope;
  QString title;
  QString content;
};

// The confirmation text of a row: all of it goes, or the favourites and
// pinned records among it stay.
[[nodiscard]] QString cleanup_content_text(std::uint64_t count, std::uint64_t clearable);

class OverviewDashboard final : public QWidget {
  Q_OBJECT

 public:
  explicit OverviewDashboard(Preferences& view, QWidget* parent = nullptr);
  ~OverviewDashboard() override;

  // Draws `overview` (none: the loading row) against the storage settings.
  void set_figures(const std::optional<core::retention::StorageOverview>& overview,
                   const core::settings::History& history);
  // Draws the view's overview and settings again.
  void refresh();

  [[nodiscard]] bool loading() const;
  [[nodiscard]] OverviewCardHeader* storage_header() const { return storage_header_; }
  [[nodiscard]] StorageSegmentBar* segment_bar() const { return segment_bar_; }
  [[nodiscard]] QLabel* used_text() const { return used_; }
  [[nodiscard]] QLabel* limit_text() const { return limit_; }
  [[nodiscard]] StatTile* tile(std::size_t index) const { return tiles_.at(index); }
  [[nodiscard]] OverviewCardHeader* trend_header() const { return trend_header_; }
  [[nodiscard]] TrendChart* trend_chart() const { return chart_; }
  [[nodiscard]] OverviewListCard* categories() const { return categories_; }
  [[nodiscard]] OverviewListCard* sources() const { return sources_; }
  [[nodiscard]] ui::Button* manage_groups() const { return manage_; }
  [[nodiscard]] const std::vector<OverviewCompactRow*>& group_rows() const { return group_rows_; }
  [[nodiscard]] const std::array<OverviewCompactRow*, 5>& mark_rows() const { return mark_rows_; }

 private:
  void build_storage_card(QWidget* parent);
  void build_tiles(QWidget* parent);
  void build_trend_card(QWidget* parent);
  void build_organize_card(QWidget* parent);
  void show_storage(const core::retention::StorageOverview& overview,
                    const core::settings::History& history);
  void show_tiles(const core::retention::StorageOverview& overview);
  void show_trend(const core::retention::StorageOverview& overview);
  void show_categories(const core::retention::StorageOverview& overview);
  void show_sources(const core::retention::StorageOverview& overview);
  void show_organize(const core::retention::StorageOverview& overview);
  // Gives a row's clean-up button its id, tooltip, state and click.
  void overview_clear_button(ui::Button& button, const QString& id, CleanupRequest request,
                             std::uint64_t count, std::uint64_t clearable);

  Preferences& view_;
  std::shared_ptr<clipboard::SvImageCache> cache_;

  QWidget* loading_row_ = nullptr;
  ui::Icon* loading_icon_ = nullptr;
  QLabel* loading_text_ = nullptr;
  QWidget* content_ = nullptr;

  OverviewCardHeader* storage_header_ = nullptr;
  ui::Button* open_directory_ = nullptr;
  QLabel* used_ = nullptr;
  QLabel* limit_ = nullptr;
  StorageSegmentBar* segment_bar_ = nullptr;
  std::array<StorageLegendEntry*, 4> legend_{};
  ui::Icon* limit_action_icon_ = nullptr;
  QLabel* limit_action_ = nullptr;
  ui::Button* adjust_limit_ = nullptr;
  ui::Icon* cache_clean_icon_ = nullptr;
  QLabel* reclaimable_ = nullptr;
  ui::Button* clean_cache_ = nullptr;

  std::array<StatTile*, 4> tiles_{};

  OverviewCardHeader* trend_header_ = nullptr;
  QLabel* peak_ = nullptr;
  TrendChart* chart_ = nullptr;

  OverviewListCard* categories_ = nullptr;
  OverviewListCard* sources_ = nullptr;

  OverviewCardHeader* organize_header_ = nullptr;
  QLabel* groups_heading_ = nullptr;
  QLabel* marks_heading_ = nullptr;
  QLabel* no_groups_ = nullptr;
  ui::Button* manage_ = nullptr;
  std::vector<OverviewCompactRow*> group_rows_;
  std::array<OverviewCompactRow*, 5> mark_rows_{};
};

// Puts the dashboard into the data page's overview host, in place of the
// host's placeholder, and keeps it following the view.
void overview_dashboard_fill(Preferences& view, QWidget* host);

// ---- the dashboard's actions ----

// A row's clean-up button: without a core nothing; otherwise the
// confirmation, then scoped_clear_task.
void overview_cleanup_confirm(Preferences& view, const CleanupRequest& request);
// On OK deletes the scope's records that are neither favourite nor pinned.
void scoped_clear_task(Preferences& view, ui::OneShot<bool>::Receiver answer,
                       core::retention::ClearScope scope);
// "Cleaned up N records" and a reload; a failure is logged and shown as
// "commands:error" with the core's message, and nothing is reloaded.
void scoped_clear_finished(Preferences& view, Result<std::uint64_t> result);
// "overview-manage-groups" and "organizing.customGroups": the groups are
// read, then the group manager opens with them. Nothing without a core.
void open_group_manager(Preferences& view);
// "overview-adjust-limit": the capture page at the storage-limit setting.
void adjust_storage_limit(Preferences& view);

}  // namespace sv::app::preferences::view::overview
