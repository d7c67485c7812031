/*
 * Lays out and paints the blocks of the overview page: bordered cards with headers, usage rows,
 * stat tiles, a segmented storage bar with its legend, and a trend chart. Setters turn raw numbers
 * into stored text and bar fractions and ask for a repaint; the paint handlers then draw from that
 * stored state and take their colours from the current theme palette. Lengths are given in rem and
 * turned into pixels where they are used. A list card hands one shared image cache down to its
 * rows, whose main part looks icons up while painting and repaints when the cache reports a
 * change. The header, the storage bar and the chart position their child widgets by hand, so they
 * do it again both on resize and when the content changes.
 */
#include "app/preferences/view/overview/blocks.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/clipboard/list/image_cache.h"
#include "app/i18n/i18n.h"
#include "app/preferences/view/controls/badges.h"
#include "app/preferences/view/overview/figures.h"
#include "app/preferences/view/view_text.h"
#include "ui/button.h"
#include "ui/icon.h"
#include "ui/icon_name.h"
#include "ui/theme.h"
#include "ui/tooltip.h"

namespace sv::app::preferences::view::overview {

namespace {

const ui::Palette& overview_colors() { return ui::theme_palette(); }

float overview_rems(float value) { return ui::rems(value); }

// The cast lets callers give a plain number; 600, used for titles and tile values, is Qt's
// DemiBold.
QFont overview_weighted_font(ui::TextSize size, int weight) {
  QFont font = ui::text_size_font(size);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

// The tooltip and, for the accessibility tree, the same text as the
// element's description.
void overview_tooltip(QWidget* element, const QString& text) {
  ui::with_tooltip(element, text);
  element->setAccessibleDescription(text);
}

// The icon is sized by the width of `box` alone and put at its top left corner, so callers pass a
// square box that they have already centred.
void overview_paint_badge(QPainter& painter, std::uint8_t badge, const QRect& box,
                          const QColor& color, qreal ratio) {
  const QPixmap pixmap =
      ui::icon_pixmap(ui::icon_asset_path(badge_icon(badge)), box.width(), color, ratio);
  painter.drawPixmap(box.topLeft(), pixmap);
}

// The usage bar: the rounded track, and the fill of `fraction` on it.
void overview_paint_usage_bar(QPainter& painter, const QRectF& track, float fraction,
                              const QColor& fill) {
  const qreal radius = track.height() / 2;
  painter.setPen(Qt::NoPen);
  painter.setBrush(overview_track());
  painter.drawRoundedRect(track, radius, radius);
  // Must return before the minimum width below applies, or a fraction of zero would still show a
  // dot of fill.
  if (fraction <= 0) return;
  QRectF filled = track;
  // The fill is never narrower than it is high, so its rounded ends keep their shape. On a track
  // 200 wide and 6 high, a fraction of 0.01 gives 2, which is raised to 6.
  filled.setWidth(std::max(track.width() * fraction, track.height()));
  painter.setBrush(fill);
  painter.drawRoundedRect(filled, radius, radius);
}

// Measures with the font that is set on the painter at this moment, so the caller must set the
// font before calling. Text too wide for the box ends in an ellipsis.
void overview_draw_elided(QPainter& painter, const QRect& box, const QString& text,
                          Qt::Alignment align) {
  const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, box.width());
  painter.drawText(box, static_cast<int>(align | Qt::AlignVCenter), shown);
}

}  // namespace

QColor overview_accent() { return overview_colors().primary; }

QColor overview_track() { return overview_colors().fill_secondary; }

// The index is both the position in StorageSegmentBar's widths and the number given to a
// StorageLegendEntry, so the bar and its legend agree on colours. An index of 3 or more gets the
// neutral colour.
QColor storage_segment_color(std::size_t segment) {
  switch (segment) {
    case 0:
      return overview_colors().blue_6;
    case 1:
      return overview_colors().green_6;
    case 2:
      return overview_colors().orange_6;
    default:
      return overview_colors().quaternary;
  }
}

// ---- cards ----

OverviewCard::OverviewCard(QWidget* parent, float vertical_padding, float horizontal_padding)
    : ThemedWidget(parent), column_(new QVBoxLayout(this)) {
  const int side = px(horizontal_padding);
  const int ends = px(vertical_padding);
  column_->setContentsMargins(side, ends, side, ends);
  column_->setSpacing(0);
  // Maximum makes the size hint the upper limit of the height, so a plain card does not stretch
  // beyond its content. OverviewListCard replaces this policy.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void OverviewCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal radius = overview_rems(0.375F);
  painter.setPen(QPen(overview_colors().border, 1));
  painter.setBrush(overview_colors().bg_container);
  // A 1 px pen is centred on its path, so the half pixel inset puts the border on whole pixels
  // inside the widget. At a width of 100 the outline runs from 0.5 to 99.5 and covers pixels 0 and
  // 99.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

OverviewCardHeader::OverviewCardHeader(std::uint8_t badge, QWidget* parent)
    : ThemedWidget(parent), badge_(badge) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void OverviewCardHeader::set_title(const QString& title) {
  if (title == title_) return;
  title_ = title;
  setAccessibleName(title);
  update();
}

// Without a colour the choice is left to paintEvent, which falls back to the theme's tertiary
// colour at that time. Without a subtitle only the title is drawn.
void OverviewCardHeader::set_subtitle(std::optional<QString> subtitle,
                                      std::optional<QColor> color) {
  subtitle_ = std::move(subtitle);
  subtitle_color_ = color;
  update();
}

// Takes the widget over as a child of the header; null leaves the header without one.
void OverviewCardHeader::set_trailing(QWidget* trailing) {
  trailing_ = trailing;
  if (trailing_ != nullptr) {
    trailing_->setParent(this);
    // Qt hides a widget when it gets a new parent, so it has to be shown again.
    trailing_->show();
  }
  trailing_changed();
}

// Needed after the trailing widget's size or visibility changes, not only when it is swapped: its
// position, the header's height hint and the room left for the text all depend on it.
void OverviewCardHeader::trailing_changed() {
  place_trailing();
  updateGeometry();
  update();
}

QSize OverviewCardHeader::sizeHint() const {
  int height = px(1.5F);
  // Asks isHidden() and not isVisible(), because a child of a window that is not yet shown is
  // never visible and its height would be left out of the first layout.
  if (trailing_ != nullptr && !trailing_->isHidden()) {
    height = std::max(height, trailing_->sizeHint().height());
  }
  return {px(10), height};
}

// A minimum width of zero lets the card become narrow; the title and subtitle are then elided.
QSize OverviewCardHeader::minimumSizeHint() const { return {0, sizeHint().height()}; }

void OverviewCardHeader::resizeEvent(QResizeEvent*) { place_trailing(); }

// Puts the trailing widget at the right edge, centred vertically, in its hinted size. With a
// header 400 wide and 24 high, a hint of 80 by 24 lands at x 320, y 0.
void OverviewCardHeader::place_trailing() {
  if (trailing_ == nullptr) return;
  const QSize size = trailing_->sizeHint();
  trailing_->setGeometry(width() - size.width(), (height() - size.height()) / 2, size.width(),
                         size.height());
}

void OverviewCardHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int icon = px(1);
  int x = 0;
  overview_paint_badge(painter, badge_, QRect(0, (height() - icon) / 2, icon, icon),
                       overview_accent(), devicePixelRatioF());
  x += icon + px(0.5F);
  // The text ends 0.75 rem before the trailing widget. This reads the widget's x, so
  // place_trailing must have run since the last change of size.
  const int right =
      trailing_ != nullptr && !trailing_->isHidden() ? trailing_->x() - px(0.75F) : width();
  painter.setFont(overview_weighted_font(ui::TextSize::Small, 600));
  painter.setPen(overview_colors().text);
  // Measured in fractions: a whole-pixel advance can fall short of what the
  // text needs and cut the title although it fits.
  const int title_width = std::min(
      static_cast<int>(std::ceil(QFontMetricsF(painter.font()).horizontalAdvance(title_))) + 1,
      right - x);
  overview_draw_elided(painter, QRect(x, 0, title_width, height()), title_, Qt::AlignLeft);
  // A title that needs all the room pushes x past `right`, and the subtitle is dropped. With right
  // at 300, x at 24 and a title needing 350, the title gets 276 and x becomes 308 when the gap is
  // 8.
  x += title_width + px(0.5F);
  if (subtitle_ && x < right) {
    painter.setFont(ui::text_size_font(ui::TextSize::XSmall));
    painter.setPen(subtitle_color_.value_or(overview_colors().tertiary));
    overview_draw_elided(painter, QRect(x, 0, right - x, height()), *subtitle_, Qt::AlignLeft);
  }
}

QLabel* overview_caption(QWidget* parent) {
  auto* caption = new QLabel(parent);
  caption->setFont(ui::text_size_font(ui::TextSize::XSmall));
  // Plain text keeps Qt from guessing that a caption with angle brackets is rich text.
  caption->setTextFormat(Qt::PlainText);
  caption->setContentsMargins(0, 0, 0, px(0.25F));
  set_color(caption, QPalette::WindowText, overview_colors().tertiary);
  return caption;
}

// ---- usage rows ----

namespace {

constexpr float kOverviewAppIconRems = 1.25F;

// The side is in device pixels, at least 1: an icon of 20 logical pixels at a ratio of 1.5 asks
// for 30. Painting and shows_fallback_icon both build their key here, so they ask about the same
// image.
clipboard::ImageKey overview_app_icon_key(const std::string& path, qreal ratio) {
  const auto side = static_cast<std::uint32_t>(
      std::max(1L, std::lround(static_cast<double>(overview_rems(kOverviewAppIconRems)) * ratio)));
  return {path, std::nullopt, side, side, true};
}

}  // namespace

OverviewRowMain::OverviewRowMain(std::shared_ptr<clipboard::SvImageCache> cache, QWidget* parent)
    : ThemedWidget(parent), cache_(std::move(cache)) {
  // Ignored drops the width hint, so a long name cannot widen the row; the main part takes what
  // the layout leaves.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  if (cache_) {
    // Passing `this` as the context ends the connection when the row goes away, which matters
    // because the shared cache can outlive it. Rows with a badge or without an icon path draw
    // nothing from the cache and skip the repaint.
    connect(cache_.get(), &clipboard::SvImageCache::changed, this, [this] {
      if (leading_.kind == RowLeading::Kind::AppIcon && leading_.icon_path) update();
    });
  }
}

// The count's text and the bar's fraction are worked out here once, so painting only has to place
// them.
void OverviewRowMain::set_content(RowLeading leading, QString name, std::uint64_t count,
                                  std::uint64_t total) {
  leading_ = std::move(leading);
  name_ = std::move(name);
  count_ = qs(overview_count_text(count));
  fraction_ = overview_bar_fraction(count, total);
  update();
}

// Follows the same choices as paint_leading and must change with it: the monitor icon stands in
// when there is no path, no cache, or the image failed. An image that is still loading does not
// count as a fallback.
bool OverviewRowMain::shows_fallback_icon() const {
  if (leading_.kind != RowLeading::Kind::AppIcon) return false;
  if (!leading_.icon_path || !cache_) return true;
  return cache_->get(overview_app_icon_key(*leading_.icon_path, devicePixelRatioF())).state ==
         clipboard::ImageState::Failed;
}

QSize OverviewRowMain::minimumSizeHint() const { return {px(6), px(2.75F)}; }

void OverviewRowMain::paint_leading(QPainter& painter, const QRect& box) const {
  const qreal ratio = devicePixelRatioF();
  switch (leading_.kind) {
    case RowLeading::Kind::Badge:
    case RowLeading::Kind::UnknownApp: {
      // An unknown app carries no badge of its own, so it gets the fixed number 39 and is
      // otherwise drawn just like a badge row.
      const std::uint8_t number = leading_.kind == RowLeading::Kind::Badge ? leading_.badge : 39;
      const int icon = px(1);
      overview_paint_badge(painter, number,
                           QRect(box.x() + (box.width() - icon) / 2,
                                 box.y() + (box.height() - icon) / 2, icon, icon),
                           overview_colors().secondary, ratio);
      return;
    }
    case RowLeading::Kind::AppIcon:
      break;
  }
  const qreal radius = overview_rems(0.25F);
  if (leading_.icon_path && cache_) {
    const clipboard::ImageAnswer answer =
        cache_->get(overview_app_icon_key(*leading_.icon_path, ratio));
    if (answer.state == clipboard::ImageState::Ready) {
      QPainterPath clip;
      clip.addRoundedRect(QRectF(box), radius, radius);
      // The rounded clip is undone right after the image, or it would also cut off the name, the
      // count and the bar that paintEvent draws next.
      painter.save();
      painter.setClipPath(clip);
      // The image is measured in device pixels, so dividing by the ratio gives its logical size:
      // 40 by 40 at a ratio of 2 is drawn as 20 by 20. Centring also covers an image that does not
      // fill the box.
      const QSizeF shown = QSizeF(answer.image.size()) / ratio;
      painter.drawImage(QRectF(QPointF(box.x() + (box.width() - shown.width()) / 2,
                                       box.y() + (box.height() - shown.height()) / 2),
                               shown),
                        answer.image);
      painter.restore();
      return;
    }
    // While it loads: the empty box alone.
    painter.setPen(Qt::NoPen);
    painter.setBrush(overview_colors().fill_tertiary);
    painter.drawRoundedRect(QRectF(box), radius, radius);
    // A loading image stops here and the cache's change signal brings the next paint. A failed one
    // goes on and gets the monitor icon on top of the box.
    if (answer.state == clipboard::ImageState::Loading) return;
  } else {
    painter.setPen(Qt::NoPen);
    painter.setBrush(overview_colors().fill_tertiary);
    painter.drawRoundedRect(QRectF(box), radius, radius);
  }
  const int side = px(0.875F);
  painter.drawPixmap(
      QPoint(box.x() + (box.width() - side) / 2, box.y() + (box.height() - side) / 2),
      ui::icon_pixmap(ui::icon_asset_path(ui::IconName::Monitor), side, overview_colors().tertiary,
                      ratio));
}

void OverviewRowMain::paintEvent(QPaintEvent*) {
  if (cache_) cache_->begin_frame();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int lead = px(kOverviewAppIconRems);
  paint_leading(painter, QRect(0, (height() - lead) / 2, lead, lead));

  const int left = lead + px(0.625F);
  const int right = width();
  const int line_height = px(1.25F);
  const int bar_height = px(0.375F);
  const int gap = px(0.25F);
  // Centres the text line, the gap and the bar as one group. With 16 px to the rem and a row 44
  // high, (44 - 20 - 4 - 6) / 2 puts the top at 7.
  const int top = (height() - line_height - gap - bar_height) / 2;

  painter.setFont(ui::text_size_font(ui::TextSize::XSmall));
  // The count is measured first because it is drawn in full; the name gets what is left after a
  // 0.75 rem gap and is elided if that is too little.
  const int count_width = painter.fontMetrics().horizontalAdvance(count_);
  painter.setPen(overview_colors().secondary);
  painter.drawText(QRect(right - count_width, top, count_width, line_height),
                   Qt::AlignRight | Qt::AlignVCenter, count_);

  painter.setFont(ui::text_size_font(ui::TextSize::Small));
  painter.setPen(overview_colors().text);
  overview_draw_elided(
      painter, QRect(left, top, std::max(0, right - count_width - px(0.75F) - left), line_height),
      name_, Qt::AlignLeft);

  // The bar sits below both texts and so runs on under the count to the right edge.
  overview_paint_usage_bar(
      painter, QRectF(left, top + line_height + gap, std::max(0, right - left), bar_height),
      fraction_, overview_accent());
}

OverviewRow::OverviewRow(std::shared_ptr<clipboard::SvImageCache> cache, QWidget* parent)
    : ThemedWidget(parent),
      main_(new OverviewRowMain(std::move(cache), this)),
      clear_(new ui::Button(QString(), {}, this)),
      clear_opacity_(new QGraphicsOpacityEffect(clear_)) {
  setObjectName(QStringLiteral("overview-row"));
  setAttribute(Qt::WA_Hover);
  clear_->set_icon(ui::IconName::Trash);
  clear_->set_icon_only(true);
  clear_->set_variant(ui::ButtonVariant::Ghost);
  clear_->set_size(ui::ButtonSize::Small);
  // The clear button is made transparent and not hidden, so it keeps its place in the layout and
  // the name and bar do not shift when the pointer enters the row.
  clear_opacity_->setOpacity(0);
  // The button takes ownership of the effect here; the row only keeps a pointer to change the
  // opacity.
  clear_->setGraphicsEffect(clear_opacity_);
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(px(0.5F), 0, px(0.5F), 0);
  line->setSpacing(px(0.5F));
  // The stretch of 1 hands the main part all spare width, which it needs since its own width hint
  // is ignored.
  line->addWidget(main_, 1);
  line->addWidget(clear_, 0, Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

qreal OverviewRow::trailing_opacity() const { return clear_opacity_->opacity(); }

// Set on the main part only, so the row's text does not belong to the clear button beside it.
void OverviewRow::set_tooltip(const QString& text) { overview_tooltip(main_, text); }

QSize OverviewRow::sizeHint() const { return {px(12), px(2.75F)}; }

// Keeps the button's opacity and the row's highlight in step; paintEvent draws the highlight only
// while hovered_ is set. A repeated state returns early without a repaint.
void OverviewRow::set_hovered(bool hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  clear_opacity_->setOpacity(hovered ? 1.0 : 0.0);
  update();
}

void OverviewRow::enterEvent(QEnterEvent*) { set_hovered(true); }

void OverviewRow::leaveEvent(QEvent*) { set_hovered(false); }

void OverviewRow::paintEvent(QPaintEvent*) {
  if (!hovered_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(overview_colors().text_hover);
  const qreal radius = overview_rems(0.3125F);
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

OverviewListCard::OverviewListCard(std::uint8_t badge,
                                   std::shared_ptr<clipboard::SvImageCache> cache, QWidget* parent)
    : OverviewCard(parent, 1.0F, 0.5F),
      cache_(std::move(cache)),
      header_(new OverviewCardHeader(badge, this)),
      rows_area_(new QWidget(this)),
      rows_column_(new QVBoxLayout(rows_area_)),
      empty_(new QLabel(this)),
      footer_(new QLabel(this)) {
  // The rows reach 0.5 rem into the card's padding; the header and the
  // footer stand 1 rem inside like every card's.
  const int inset = px(0.5F);
  header_->setContentsMargins(inset, 0, inset, 0);
  auto* header_line = new QHBoxLayout();
  header_line->setContentsMargins(inset, 0, inset, 0);
  header_line->addWidget(header_);
  column()->addLayout(header_line);
  column()->addSpacing(px(0.5F));
  rows_column_->setContentsMargins(0, 0, 0, 0);
  rows_column_->setSpacing(0);
  column()->addWidget(rows_area_);
  empty_->setObjectName(QStringLiteral("overview-empty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setFixedHeight(px(6));
  empty_->setFont(ui::text_size_font(ui::TextSize::Small));
  column()->addWidget(empty_);
  // Takes up the spare height when the card is taller than its content, which keeps the footer at
  // the bottom.
  column()->addStretch(1);
  footer_->setFont(ui::text_size_font(ui::TextSize::XSmall));
  footer_->setTextFormat(Qt::PlainText);
  footer_->setContentsMargins(inset, px(0.75F), inset, 0);
  footer_->setObjectName(QStringLiteral("overview-footer"));
  column()->addWidget(footer_);
  footer_->hide();
  // Replaces the Maximum height policy from OverviewCard, so this card may grow beyond its size
  // hint.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Rows are created on demand and then kept: going from 5 to 3 hides rows 3 and 4, and going to 4
// shows row 3 again with its old content until the caller fills it. A count of zero swaps the rows
// for the empty text.
void OverviewListCard::show_rows(std::size_t count) {
  while (rows_.size() < count) {
    auto* row = new OverviewRow(cache_, rows_area_);
    rows_column_->addWidget(row);
    rows_.push_back(row);
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->setVisible(i < count);
  shown_ = count;
  rows_area_->setVisible(count != 0);
  empty_->setVisible(count == 0);
}

// No value hides the label, so it takes no room in the layout; the old text stays in it unseen.
void OverviewListCard::set_footer(std::optional<QString> footer) {
  footer_->setVisible(footer.has_value());
  if (footer) footer_->setText(*footer);
}

// Also colours the footer, which the constructor leaves uncoloured, so this call matters even for
// a list that is never empty.
void OverviewListCard::set_empty_text(const QString& text) {
  empty_->setText(text);
  set_color(empty_, QPalette::WindowText, overview_colors().tertiary);
  set_color(footer_, QPalette::WindowText, overview_colors().tertiary);
}

// ---- compact rows ----

OverviewCompactRow::OverviewCompactRow(QWidget* parent) : ThemedWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void OverviewCompactRow::set_content(QString icon_path, QString label, bool hidden,
                                     std::uint64_t count, std::uint64_t maximum) {
  icon_path_ = std::move(icon_path);
  label_ = std::move(label);
  setAccessibleName(label_);
  // A name cut by the fixed label width reads in full in the tooltip.
  overview_tooltip(this, label_);
  hidden_ = hidden;
  count_ = qs(overview_count_text(count));
  fraction_ = overview_bar_fraction(count, maximum);
  update();
}

QSize OverviewCompactRow::sizeHint() const { return {px(14), px(1.75F)}; }

// The icon, a label column of fixed width, the bar and the count follow each other from left to
// right. The fixed label column makes the bars of rows below one another start at the same x: with
// 16 px to the rem, 16 + 6 + 96 + 8 = 126.
void OverviewCompactRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal ratio = devicePixelRatioF();
  const int icon = px(1);
  painter.drawPixmap(QPoint(0, (height() - icon) / 2),
                     ui::icon_pixmap(icon_path_, icon, overview_colors().secondary, ratio));
  const int gap = px(0.5F);
  const int label_left = icon + px(0.375F);
  const int label_width = px(6);
  painter.setFont(ui::text_size_font(ui::TextSize::Small));
  painter.setPen(overview_colors().text);
  // A hidden entry gives up part of the label column for its mark, so the mark never runs into the
  // bar. With 16 px to the rem the label has 80 instead of 96.
  const int eye = hidden_ ? px(0.75F) + px(0.25F) : 0;
  const QString shown = painter.fontMetrics().elidedText(label_, Qt::ElideRight, label_width - eye);
  painter.drawText(QRect(label_left, 0, label_width - eye, height()),
                   Qt::AlignLeft | Qt::AlignVCenter, shown);
  if (hidden_) {
    // Measured on the elided text, so the mark follows what is really drawn. This must happen
    // before the font changes to the smaller one for the count.
    const int at = label_left + painter.fontMetrics().horizontalAdvance(shown) + px(0.25F);
    const int side = px(0.75F);
    overview_paint_badge(painter, 29, QRect(at, (height() - side) / 2, side, side),
                         overview_colors().tertiary, ratio);
  }
  painter.setFont(ui::text_size_font(ui::TextSize::XSmall));
  // The minimum of 2 rem lets bars end at the same x as long as their counts are short; a wider
  // count shortens its own bar.
  const int count_width = std::max(painter.fontMetrics().horizontalAdvance(count_), px(2));
  painter.setPen(overview_colors().secondary);
  painter.drawText(QRect(width() - count_width, 0, count_width, height()),
                   Qt::AlignRight | Qt::AlignVCenter, count_);
  const int bar_left = label_left + label_width + gap;
  const int bar_right = width() - count_width - gap;
  const int bar_height = px(0.375F);
  overview_paint_usage_bar(painter,
                           QRectF(bar_left, (height() - bar_height) / 2.0,
                                  std::max(0, bar_right - bar_left), bar_height),
                           fraction_, overview_accent());
}

// ---- tiles ----

StatTile::StatTile(std::uint8_t badge, QWidget* parent) : ThemedWidget(parent), badge_(badge) {
  // The width hint is ignored, so a long value does not make one tile wider than its neighbours.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void StatTile::set_texts(QString label, QString value, QString hint) {
  label_ = std::move(label);
  value_ = std::move(value);
  hint_ = std::move(hint);
  setAccessibleName(label_ + QStringLiteral(": ") + value_);
  // The tooltip holds the label, value and hint in full, since paintEvent may elide any of the
  // three.
  overview_tooltip(this, label_ + QStringLiteral(" · ") + value_ + QLatin1Char('\n') + hint_);
  update();
}

// Uses the same font and the same 1 rem side padding as paintEvent; if either changes there, this
// answer goes wrong. A tile 144 wide with 16 px to the rem has 112 for the value.
bool StatTile::value_fits() const {
  const QFontMetrics metrics(overview_weighted_font(ui::TextSize::XLarge, 600));
  return metrics.horizontalAdvance(value_) <= width() - 2 * px(1);
}

QSize StatTile::sizeHint() const {
  // Adds up the steps paintEvent takes downwards: padding, label, gap, value, gap, hint, padding.
  // With 16 px to the rem that is 14 + 16 + 6 + 32 + 2 + 16 + 14 = 100. Change both together.
  const int height = px(0.875F) + px(1) + px(0.375F) + px(2) + px(0.125F) + px(1) + px(0.875F);
  return {px(9), height};
}

QSize StatTile::minimumSizeHint() const { return {px(6), sizeHint().height()}; }

void StatTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal radius = overview_rems(0.375F);
  painter.setPen(QPen(overview_colors().border, 1));
  painter.setBrush(overview_colors().bg_container);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

  const int left = px(1);
  const int inner = width() - 2 * left;
  int y = px(0.875F);
  const int icon = px(0.875F);
  // The icon is smaller than the label's 1 rem line, so half the difference is added to centre it
  // on the text.
  overview_paint_badge(painter, badge_, QRect(left, y + (px(1) - icon) / 2, icon, icon),
                       overview_colors().tertiary, devicePixelRatioF());
  painter.setFont(ui::text_size_font(ui::TextSize::XSmall));
  painter.setPen(overview_colors().secondary);
  const int label_left = left + icon + px(0.375F);
  overview_draw_elided(painter, QRect(label_left, y, width() - left - label_left, px(1)), label_,
                       Qt::AlignLeft);
  y += px(1) + px(0.375F);
  painter.setFont(overview_weighted_font(ui::TextSize::XLarge, 600));
  painter.setPen(overview_colors().text);
  overview_draw_elided(painter, QRect(left, y, inner, px(2)), value_, Qt::AlignLeft);
  y += px(2) + px(0.125F);
  painter.setFont(ui::text_size_font(ui::TextSize::XSmall));
  painter.setPen(overview_colors().tertiary);
  overview_draw_elided(painter, QRect(left, y, inner, px(1)), hint_, Qt::AlignLeft);
}

// ---- the storage bar ----

LimitMarker::LimitMarker(QWidget* parent) : ThemedWidget(parent) {
  setObjectName(QStringLiteral("overview-limit-marker"));
}

void LimitMarker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The line is at least 2 px wide and centred in a wider widget; the empty space beside it makes
  // the marker easier to point at for its tooltip.
  const int line = std::max(2, px(0.125F));
  painter.fillRect(QRect((width() - line) / 2, 0, line, height()), overview_colors().text);
}

StorageSegmentBar::StorageSegmentBar(QWidget* parent)
    : ThemedWidget(parent), marker_(new LimitMarker(this)) {
  setObjectName(QStringLiteral("overview-segment-bar"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  marker_->hide();
}

// Turns bytes into fractions of the bar. A segment for which storage_bar_segment gives nothing
// becomes 0 and is skipped in painting. The marker's fraction must be stored before place_marker,
// which reads it.
void StorageSegmentBar::set_segments(std::array<StorageSegment, 4> segments, std::uint64_t scale,
                                     std::optional<float> marker_at) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    widths_[i] = storage_bar_segment(segments[i].bytes, scale).value_or(0.0F);
  }
  marker_at_ = marker_at;
  marker_->setVisible(marker_at.has_value());
  overview_tooltip(marker_, tr_key("preferences:overview.space.limitMarker"));
  place_marker();
  update();
}

// The bar's own 0.625 rem plus 0.25 rem above and below, where the marker sticks out. bar_rect
// takes the same overhang off again: with 16 px to the rem, 18 high leaves a bar of 10.
QSize StorageSegmentBar::sizeHint() const { return {px(10), px(0.625F) + 2 * px(0.25F)}; }

QRectF StorageSegmentBar::bar_rect() const {
  const int overhang = px(0.25F);
  return {0, static_cast<qreal>(overhang), static_cast<qreal>(width()),
          static_cast<qreal>(height() - 2 * overhang)};
}

void StorageSegmentBar::resizeEvent(QResizeEvent*) { place_marker(); }

// Centres the marker on its fraction, then keeps it inside the widget. With a width of 400 and a
// marker 8 wide, 0.5 starts at 196, while 1.0 would start at 396 and is moved to 392. Without a
// fraction the marker is hidden and stays where it was.
void StorageSegmentBar::place_marker() {
  if (!marker_at_) return;
  const int hit = px(0.5F);
  const int x = static_cast<int>(std::lround(bar_rect().width() * *marker_at_));
  marker_->setGeometry(std::clamp(x - hit / 2, 0, std::max(0, width() - hit)), 0, hit, height());
  marker_->raise();
}

void StorageSegmentBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bar = bar_rect();
  const qreal radius = bar.height() / 2;
  QPainterPath track;
  track.addRoundedRect(bar, radius, radius);
  painter.fillPath(track, overview_track());
  // The clip rounds the outer ends of the coloured part, so the segments themselves can be plain
  // rectangles that meet without gaps.
  painter.setClipPath(track);
  qreal x = bar.x();
  for (std::size_t i = 0; i < widths_.size(); ++i) {
    // A skipped segment does not move x, and colours go by index, so the others keep theirs. On a
    // bar 400 wide, fractions 0.5, 0 and 0.25 paint 0 to 200 in colour 0 and 200 to 300 in colour
    // 2.
    if (widths_[i] <= 0) continue;
    const qreal width = bar.width() * widths_[i];
    painter.fillRect(QRectF(x, bar.y(), width, bar.height()), storage_segment_color(i));
    x += width;
  }
}

StorageLegendEntry::StorageLegendEntry(std::size_t segment, const char* kind, QWidget* parent)
    : ThemedWidget(parent), segment_(segment) {
  setObjectName(QStringLiteral("overview-segment-") + QLatin1String(kind));
  // Both directions are fixed, so the entry is just as wide as its texts need. That is why
  // set_content must report a changed hint with updateGeometry.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StorageLegendEntry::set_content(QString name, QString size, QString hint) {
  name_ = std::move(name);
  size_ = std::move(size);
  setAccessibleName(name_ + QLatin1Char(' ') + size_);
  overview_tooltip(this, hint);
  updateGeometry();
  update();
}

namespace {

// Rounds up, because the legend texts are not elided and a width cut to whole pixels could clip
// the last letter. The size hint and the painting share it so that they agree.
int overview_legend_text_width(const QFont& font, const QString& text) {
  return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

}  // namespace

QSize StorageLegendEntry::sizeHint() const {
  const QFont font = ui::text_size_font(ui::TextSize::XSmall);
  const int gap = px(0.375F);
  // The same run of widths as in paintEvent: a swatch of 8, a gap of 6, a name of 50.2 rounded up
  // to 51, a gap of 6 and a size text of 40 make 111.
  return {px(0.5F) + gap + overview_legend_text_width(font, name_) + gap +
              overview_legend_text_width(font, size_),
          px(1)};
}

void StorageLegendEntry::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int swatch = px(0.5F);
  const int gap = px(0.375F);
  painter.setPen(Qt::NoPen);
  painter.setBrush(storage_segment_color(segment_));
  painter.drawEllipse(QRectF(0, (height() - swatch) / 2.0, swatch, swatch));
  painter.setFont(ui::text_size_font(ui::TextSize::XSmall));
  const int name_width = overview_legend_text_width(painter.font(), name_);
  painter.setPen(overview_colors().secondary);
  int x = swatch + gap;
  painter.drawText(QRect(x, 0, name_width, height()), Qt::AlignLeft | Qt::AlignVCenter, name_);
  x += name_width + gap;
  painter.setPen(overview_colors().text);
  painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, size_);
}

// ---- the trend chart ----

namespace {

constexpr float kOverviewPlotRems = 7.5F;
constexpr float kOverviewLabelStripRems = 1.5F;

}  // namespace

// Fraction 0 is the top of the plot and 1 the bottom. Taking 1 off the height keeps the last line
// inside: for a height of 100 the fractions 0, 0.5 and 1 give rows 0, 50 and 99.
void overview_grid_line(QPainter& painter, const QRect& plot, float fraction) {
  const int y = plot.y() + static_cast<int>(std::lround((plot.height() - 1) * fraction));
  painter.fillRect(QRect(plot.x(), y, plot.width(), 1), overview_colors().border);
}

TrendDayColumn::TrendDayColumn(QWidget* parent) : ThemedWidget(parent) {
  setAttribute(Qt::WA_Hover);
}

void TrendDayColumn::set_day(std::uint64_t count, std::uint64_t scale, const QString& tooltip) {
  count_ = count;
  // At least 1, since bar_rect divides by it.
  scale_ = std::max<std::uint64_t>(scale, 1);
  overview_tooltip(this, tooltip);
  setAccessibleName(tooltip);
  update();
}

// An empty rectangle stands for a day without items. Otherwise the bar is 62 percent of the column
// wide, up to 1.5 rem, and at least 2 px high so a small count still shows. In a column 112 high,
// 1 of 1000 would be 0.112 px and becomes 2. A count above the scale stops at full height.
QRectF TrendDayColumn::bar_rect() const {
  if (count_ == 0) return {};
  const float fraction = std::min(1.0F, static_cast<float>(count_) / static_cast<float>(scale_));
  const qreal bar_width = std::min<qreal>(width() * 0.62, overview_rems(1.5F));
  const qreal bar_height = std::max<qreal>(height() * fraction, 2.0);
  return {(width() - bar_width) / 2, height() - bar_height, bar_width, bar_height};
}

void TrendDayColumn::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void TrendDayColumn::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void TrendDayColumn::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const qreal radius = overview_rems(0.125F);
  // The tint fills the whole column and comes before the check for an empty bar, so days without
  // items react to the pointer too.
  if (hovered_) {
    painter.setBrush(overview_colors().fill_secondary);
    QPainterPath tint;
    tint.addRoundedRect(QRectF(rect()), radius, radius);
    painter.drawPath(tint);
  }
  const QRectF bar = bar_rect();
  if (bar.isEmpty()) return;
  // Rounded at the top only: a rounded rectangle whose lower corners lie
  // below the column.
  painter.setClipRect(rect());
  painter.setBrush(hovered_ ? overview_colors().primary_hover : overview_accent());
  painter.drawRoundedRect(bar.adjusted(0, 0, 0, radius), radius, radius);
}

TrendChart::TrendChart(QWidget* parent) : ThemedWidget(parent) {
  setObjectName(QStringLiteral("overview-trend-chart"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Brings the number of columns in line with the days, so that column i shows day i, and then
// refills them all. The scale is worked out first because the columns' bars and the axis width
// depend on it.
void TrendChart::set_trend(const std::vector<core::retention::TrendDay>& trend) {
  while (columns_.size() < trend.size()) {
    auto* column = new TrendDayColumn(this);
    column->setObjectName(QStringLiteral("overview-trend") + QString::number(columns_.size()));
    // Qt does not show a child that is added to a parent already on screen.
    column->show();
    columns_.push_back(column);
  }
  while (columns_.size() > trend.size()) {
    // Deleting a child also takes it out of the parent's list, so only the pointer kept here is
    // left to remove.
    delete columns_.back();
    columns_.pop_back();
  }
  scale_ = trend_scale(trend);
  scale_text_ = qs(overview_count_text(scale_));
  labels_.clear();
  for (std::size_t i = 0; i < trend.size(); ++i) {
    const auto& day = trend[i];
    // Clamped before the cast, as a negative number would wrap to a huge unsigned count.
    const auto count = static_cast<std::uint64_t>(std::max<std::int64_t>(day.item_count, 0));
    const std::vector<i18n::TranslationArg> args{
        {"date", day_text(day.year, day.month, day.day).toStdString()},
        {"value", overview_count_text(count)}};
    columns_[i]->set_day(
        count, scale_,
        qs(i18n::i18n_text_count("preferences:overview.trend.tooltip", day.item_count, args)));
    // Only days that get an axis label are kept, each with its index, which paintEvent needs to
    // find the matching column.
    if (auto label = trend_axis_label(i, day, trend.size())) labels_.emplace_back(i, *label);
  }
  empty_text_.reset();
  // Without a peak the chart prepares a message that names the number of days; paintEvent puts it
  // in the middle of the plot.
  if (!trend_peak(trend)) {
    const std::vector<i18n::TranslationArg> args{{"count", std::to_string(trend.size())}};
    empty_text_ = qs(i18n::i18n_text_args("preferences:overview.trend.empty", args));
  }
  // The new scale text can change the axis width and with it the plot, even when the chart keeps
  // its size and no resize event comes.
  place_columns();
  updateGeometry();
  update();
}

QSize TrendChart::sizeHint() const {
  return {px(20), px(kOverviewPlotRems) + px(kOverviewLabelStripRems)};
}

QSize TrendChart::minimumSizeHint() const { return {px(10), sizeHint().height()}; }

// Wide enough for the scale's text and for the 0 at the bottom, plus a gap of 0.5 rem that
// paintEvent takes off again when it places them.
int TrendChart::axis_width() const {
  const QFontMetrics metrics(ui::text_size_font(ui::TextSize::XSmall));
  return std::max(metrics.horizontalAdvance(scale_text_), metrics.horizontalAdvance(u'0')) +
         px(0.5F);
}

// The room at the top comes out of the plot's 7.5 rem, so the label strip below starts at the same
// place. With 16 px to the rem the plot is 112 high and starts at 8.
QRect TrendChart::plot_rect() const {
  const int left = axis_width();
  // Half a line of room above, so the scale's text is not cut at the top.
  const int top = px(0.5F);
  return {left, top, std::max(0, width() - left), px(kOverviewPlotRems) - top};
}

void TrendChart::resizeEvent(QResizeEvent*) { place_columns(); }

void TrendChart::place_columns() {
  const QRect plot = plot_rect();
  const std::size_t n = columns_.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Both edges come from the same formula, so neighbours share an edge and rounding leaves no
    // gap. A plot 100 wide with 3 columns splits at 33 and 66, and the last column ends at 100.
    // With no columns the loop does not run, so nothing is divided by zero.
    const int left = plot.x() + static_cast<int>(plot.width() * i / n);
    const int right = plot.x() + static_cast<int>(plot.width() * (i + 1) / n);
    columns_[i]->setGeometry(left, plot.y(), right - left, plot.height());
  }
}

void TrendChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect plot = plot_rect();
  // Qt paints a parent before its children, so the bars in the columns cover these lines.
  for (const float fraction : {0.0F, 0.5F, 1.0F}) overview_grid_line(painter, plot, fraction);
  painter.setFont(ui::text_size_font(ui::TextSize::XSmall));
  painter.setPen(overview_colors().tertiary);
  const int line = px(1);
  const int axis = axis_width() - px(0.5F);
  painter.drawText(QRect(0, plot.y() - line / 2, axis, line), Qt::AlignRight | Qt::AlignVCenter,
                   scale_text_);
  painter.drawText(QRect(0, plot.bottom() - line / 2, axis, line),
                   Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));
  // The labels, each centred under its column, the last one kept inside
  // the chart's right edge.
  const std::size_t n = std::max<std::size_t>(columns_.size(), 1);
  const int strip_top = plot.bottom() + px(0.375F);
  for (const auto& [index, text] : labels_) {
    const int centre =
        plot.x() + static_cast<int>(std::lround(plot.width() * (static_cast<double>(index) + 0.5) /
                                                static_cast<double>(n)));
    const int text_width = painter.fontMetrics().horizontalAdvance(text);
    // With the plot at x 30, 300 wide and 30 days, the label of index 29 is centred at 325. A text
    // 40 wide would start at 305, but in a chart 330 wide it is moved back to 290.
    const int left = std::clamp(centre - text_width / 2, 0, std::max(0, width() - text_width));
    painter.drawText(QRect(left, strip_top, text_width, line), Qt::AlignCenter, text);
  }
  if (empty_text_) {
    painter.setFont(ui::text_size_font(ui::TextSize::Small));
    painter.drawText(plot, Qt::AlignCenter, *empty_text_);
  }
}

}  // namespace sv::app::preferences::view::overview
