#pragma once

// The building blocks of the overview dashboard, each a retained widget that
// paints itself from what its setters last gave it: the card frame and its
// header, the caption, the usage rows of the list cards with their clean-up
// button, the list card, the compact rows of groups and marks, the tiles,
// the storage bar with its limit marker and legend, and the trend chart
// with one column per day. The dashboard makes them once and feeds them
// the new figures; nothing here is built again per paint.

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/retention/overview.h"
#include "ui/themed_widget.h"

class QGraphicsOpacityEffect;
class QPainter;
class QVBoxLayout;

namespace sv::app::clipboard {
class SvImageCache;
}
namespace sv::ui {
class Button;
}

namespace sv::app::preferences::view::overview {

// ---- colours and shared painting ----

// The accent of bars and icons, and the track under a usage bar.
[[nodiscard]] QColor overview_accent();
[[nodiscard]] QColor overview_track();
// The four storage segments' colours, in the order database, image, icon,
// other.
[[nodiscard]] QColor storage_segment_color(std::size_t segment);

// ---- cards ----

// The frame every card shares: the card background, a 1 px border, 0.375 rem
// corners; its column holds the children 1 rem inside (`vertical_padding` rem
// above and below).
class OverviewCard : public ui::ThemedWidget {
  Q_OBJECT

 public:
  explicit OverviewCard(QWidget* parent = nullptr, float vertical_padding = 1.0F,
                        float horizontal_padding = 1.0F);
  [[nodiscard]] QVBoxLayout* column() const { return column_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* column_;
};

// A card's header: the badge in the accent colour, the title in small
// semibold text, an optional subtitle in extra-small faint text cut with an
// ellipsis, and an optional trailing widget at the right end.
class OverviewCardHeader final : public ui::ThemedWidget {
  Q_OBJECT

 public:
  OverviewCardHeader(std::uint8_t badge, QWidget* parent = nullptr);

  void set_title(const QString& title);
  // None: no subtitle. `color` defaults to the faint foreground.
  void set_subtitle(std::optional<QString> subtitle, std::optional<QColor> color = std::nullopt);
  // The header takes `trailing` as its child.
  void set_trailing(QWidget* trailing);
  // The trailing widget was shown, hidden or resized.
  void trailing_changed();
  [[nodiscard]] const QString& title() const { return title_; }
  [[nodiscard]] const std::optional<QString>& subtitle() const { return subtitle_; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place_trailing();

  std::uint8_t badge_;
  QString title_;
  std::optional<QString> subtitle_;
  std::optional<QColor> subtitle_color_;
  QWidget* trailing_ = nullptr;
};

// Extra-small faint text with 0.25 rem below it.
[[nodiscard]] QLabel* overview_caption(QWidget* parent = nullptr);

// ---- usage rows ----

// What stands before a row's name: a badge, an application's icon file, or
// the question mark of records without a source application.
struct RowLeading {
  enum class Kind : std::uint8_t { Badge, AppIcon, UnknownApp };
  Kind kind = Kind::Badge;
  std::uint8_t badge = 0;
  std::optional<std::string> icon_path;  // AppIcon: none draws the monitor icon
};

// The part of a usage row that carries its tooltip: the leading element,
// the name and the count on one line, and under them the usage bar.
class OverviewRowMain final : public ui::ThemedWidget {
  Q_OBJECT

 public:
  OverviewRowMain(std::shared_ptr<clipboard::SvImageCache> cache, QWidget* parent = nullptr);

  void set_content(RowLeading leading, QString name, std::uint64_t count, std::uint64_t total);
  [[nodiscard]] const QString& name() const { return name_; }
  [[nodiscard]] float fraction() const { return fraction_; }
  // Whether an application's icon is drawn by the monitor icon in its box
  // (no icon file, or one that could not be read).
  [[nodiscard]] bool shows_fallback_icon() const;

  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void paint_leading(QPainter& painter, const QRect& box) const;

  std::shared_ptr<clipboard::SvImageCache> cache_;
  RowLeading leading_;
  QString name_;
  QString count_;
  float fraction_ = 0;
};

// One row of the content-types and source-apps cards: hover tint, the main
// part and the clean-up button, which stays fully transparent until the
// pointer is over the row.
class OverviewRow final : public ui::ThemedWidget {
  Q_OBJECT

 public:
  OverviewRow(std::shared_ptr<clipboard::SvImageCache> cache, QWidget* parent = nullptr);

  [[nodiscard]] OverviewRowMain* main_part() const { return main_; }
  [[nodiscard]] ui::Button* clear_button() const { return clear_; }
  [[nodiscard]] bool hovered() const { return hovered_; }
  // The clean-up button's opacity: 0 or 1.
  [[nodiscard]] qreal trailing_opacity() const;
  void set_tooltip(const QString& text);

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void set_hovered(bool hovered);

  OverviewRowMain* main_;
  ui::Button* clear_;
  QGraphicsOpacityEffect* clear_opacity_;
  bool hovered_ = false;
};

// A list card: header, then its rows 0.5 rem below, or "No records yet" in a
// 6 rem area when there are none, and an optional footer line at the bottom.
class OverviewListCard final : public OverviewCard {
  Q_OBJECT

 public:
  OverviewListCard(std::uint8_t badge, std::shared_ptr<clipboard::SvImageCache> cache,
                   QWidget* parent = nullptr);

  [[nodiscard]] OverviewCardHeader* header() const { return header_; }
  // Shows the first `count` rows (made on first need), hides the others and
  // shows the empty state for 0.
  void show_rows(std::size_t count);
  [[nodiscard]] OverviewRow* row(std::size_t index) const { return rows_.at(index); }
  [[nodiscard]] std::size_t shown_rows() const { return shown_; }
  void set_footer(std::optional<QString> footer);
  void set_empty_text(const QString& text);
  [[nodiscard]] QLabel* empty_state() const { return empty_; }
  [[nodiscard]] QLabel* footer() const { return footer_; }

 private:
  std::shared_ptr<clipboard::SvImageCache> cache_;
  OverviewCardHeader* header_;
  QWidget* rows_area_;
  QVBoxLayout* rows_column_;
  std::vector<OverviewRow*> rows_;
  std::size_t shown_ = 0;
  QLabel* empty_;
  QLabel* footer_;
};

// ---- compact rows ----

// A row of the groups and marks card: the icon (1 rem, muted), the label in
// a fixed 6 rem cut with an ellipsis, the crossed-out eye for a hidden
// group, a usage bar of count / maximum and the count at the right.
class OverviewCompactRow final : public ui::ThemedWidget {
  Q_OBJECT

 public:
  explicit OverviewCompactRow(QWidget* parent = nullptr);

  // `icon_path` is an asset path of the widget library.
  void set_content(QString icon_path, QString label, bool hidden, std::uint64_t count,
                   std::uint64_t maximum);
  [[nodiscard]] const QString& label() const { return label_; }
  [[nodiscard]] bool hidden_mark() const { return hidden_; }
  [[nodiscard]] float fraction() const { return fraction_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString icon_path_;
  QString label_;
  QString count_;
  bool hidden_ = false;
  float fraction_ = 0;
};

// ---- tiles ----

// A statistic tile: icon and label in a line, the value in figure text, the
// hint under it; label and hint are cut with an ellipsis (their full text is
// the tooltip).
class StatTile final : public ui::ThemedWidget {
  Q_OBJECT

 public:
  StatTile(std::uint8_t badge, QWidget* parent = nullptr);

  void set_texts(QString label, QString value, QString hint);
  [[nodiscard]] const QString& label() const { return label_; }
  [[nodiscard]] const QString& value() const { return value_; }
  [[nodiscard]] const QString& hint() const { return hint_; }
  // Whether the value fits the tile's width as it is laid out.
  [[nodiscard]] bool value_fits() const;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::uint8_t badge_;
  QString label_;
  QString value_;
  QString hint_;
};

// ---- the storage bar ----

// One segment of the storage bar and its legend entry.
struct StorageSegment {
  const char* kind;  // "database", "image", "icon", "other"
  std::uint64_t bytes = 0;
};

// The limit marker over the bar, with the tooltip "Storage limit".
class LimitMarker final : public ui::ThemedWidget {
  Q_OBJECT

 public:
  explicit LimitMarker(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The stacked bar: the segments side by side, each bytes / scale of the
// width, on a rounded track, and the limit marker where the figures put it.
class StorageSegmentBar final : public ui::ThemedWidget {
  Q_OBJECT

 public:
  explicit StorageSegmentBar(QWidget* parent = nullptr);

  void set_segments(std::array<StorageSegment, 4> segments, std::uint64_t scale,
                    std::optional<float> marker_at);
  [[nodiscard]] LimitMarker* marker() const { return marker_; }
  // The painted width fractions of the segments (0 for a left-out one).
  [[nodiscard]] std::array<float, 4> widths() const { return widths_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  [[nodiscard]] QRectF bar_rect() const;
  void place_marker();

  std::array<float, 4> widths_{};
  std::optional<float> marker_at_;
  LimitMarker* marker_;
};

// A legend entry: the swatch in the segment's colour, the segment's name
// (muted) and its size; the tooltip says what the segment holds.
class StorageLegendEntry final : public ui::ThemedWidget {
  Q_OBJECT

 public:
  StorageLegendEntry(std::size_t segment, const char* kind, QWidget* parent = nullptr);

  void set_content(QString name, QString size, QString hint);
  [[nodiscard]] const QString& size_text() const { return size_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::size_t segment_;
  QString name_;
  QString size_;
};

// ---- the trend chart ----

// A 1 px guide line across `plot` at `fraction` of its height from the top.
void overview_grid_line(QPainter& painter, const QRect& plot, float fraction);

// One day of the chart: a hover tint over the full plot height and, for a
// day with records, its bar in the accent colour (the hover accent while
// hovered), 62 % of the column and at most 1.5 rem wide, at least 2 px
// high. The tooltip reads the date and the count.
class TrendDayColumn final : public ui::ThemedWidget {
  Q_OBJECT

 public:
  explicit TrendDayColumn(QWidget* parent = nullptr);

  void set_day(std::uint64_t count, std::uint64_t scale, const QString& tooltip);
  [[nodiscard]] std::uint64_t count() const { return count_; }
  [[nodiscard]] bool hovered() const { return hovered_; }
  // The bar's rectangle in the column; empty for a day without records.
  [[nodiscard]] QRectF bar_rect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::uint64_t count_ = 0;
  std::uint64_t scale_ = 1;
  bool hovered_ = false;
};

// The chart: the scale at the top left and 0 at the bottom, three guide
// lines, the day columns over a 7.5 rem plot, the labels under it, and the
// "no new records" text over an empty chart.
class TrendChart final : public ui::ThemedWidget {
  Q_OBJECT

 public:
  explicit TrendChart(QWidget* parent = nullptr);

  void set_trend(const std::vector<core::retention::TrendDay>& trend);
  [[nodiscard]] const std::vector<TrendDayColumn*>& columns() const { return columns_; }
  [[nodiscard]] std::uint64_t scale() const { return scale_; }
  // The labels under the chart as (index, text), left to right.
  [[nodiscard]] const std::vector<std::pair<std::size_t, QString>>& axis_labels() const {
    return labels_;
  }
  [[nodiscard]] const std::optional<QString>& empty_text() const { return empty_text_; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  [[nodiscard]] QRect plot_rect() const;
  [[nodiscard]] int axis_width() const;
  void place_columns();

  std::vector<TrendDayColumn*> columns_;
  std::uint64_t scale_ = 1;
  QString scale_text_;
  std::vector<std::pair<std::size_t, QString>> labels_;
  std::optional<QString> empty_text_;
};

}  // namespace sv::app::preferences::view::overview
