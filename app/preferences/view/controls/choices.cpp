/*
 * Draws and wires the controls that let a preference take one of several values: text pills joined
 * in a group, plain text cards, and cards with a small painted picture. A control paints the
 * selection it was last given through set_selected; where it has a callback, a click only reports
 * the value, and the owner must pass the new selection back. Pictures are painted from theme
 * colours at paint time, so nothing is cached across a theme change. visual_choice_preview chooses
 * the picture by kind and value, and the picture functions share a few helpers that take positions
 * as fractions of an area.
 */
#include "app/preferences/view/controls/choices.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "app/i18n/i18n.h"
#include "app/preferences/view/controls/badges.h"
#include "app/preferences/view/view_text.h"
#include "ui/box_shadow.h"
#include "ui/icon.h"
#include "ui/theme.h"

namespace sv::app::preferences::view {
namespace {

// Lengths stay fractional in the drawing code and are rounded only where Qt wants whole pixels,
// such as size hints and icon sizes.
qreal rem(float value) { return ui::rems(value); }

// Radii and fills of the pictures and of the cards around them.
constexpr float kPreviewHeight = 4.0F;
// These are rem values like the height above, so they must go through rem() before they reach the
// painter.
constexpr float kPreviewRadius = 0.375F;
constexpr float kMiniRadius = 0.25F;
constexpr float kLabelGap = 0.25F;

// A mini window: a rounded, clipped box with the input border.
void mini_window(QPainter& painter, const QRectF& box, const QColor& fill,
                 const ui::Palette& palette) {
  fill_box(painter, box, fill, palette);
}

// A column of `n` bars of full width, centred vertically in `area`, with
// 0.5 rem side padding.
void placeholder_stack(QPainter& painter, const QRectF& area, const QColor& color, int n) {
  // This must equal the height that bar() uses, since bar() takes no height argument; if the two
  // differ, the column is no longer centred.
  const qreal bar_height = rem(0.25F);
  const qreal gap = rem(0.3125F);
  const qreal pad = rem(0.5F);
  // There is one gap fewer than there are bars. Three bars take 3 * 0.25 + 2 * 0.3125 = 1.375 rem,
  // so in an area 2.4 rem high the first starts 0.5125 rem from the top.
  const qreal total = n * bar_height + (n - 1) * gap;
  qreal y = area.top() + (area.height() - total) / 2;
  for (int i = 0; i < n; ++i) {
    bar(painter, QPointF(area.left() + pad, y), area.width() - 2 * pad, 1.0, color);
    y += bar_height + gap;
  }
}

void material_preview(QPainter& painter, const QRectF& area, std::string_view value,
                      const ui::Palette& palette) {
  // The five colours of the material pictures come from the theme's
  // sidebar set: the desktop wash, its accent and the translucent surfaces.
  const ui::SidebarColors& colors = ui::theme_colors().sidebar;
  picture_frame(painter, area, colors.accent_wash);
  // The circle has a fixed size while its position scales with the area, so it stays round on
  // cards of any width.
  const qreal circle = rem(2.5F);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colors.accent);
  painter.drawEllipse(
      QRectF(area.left() + 0.05 * area.width(), area.top() + 0.14 * area.height(), circle, circle));
  const QRectF box = picture_box(area, 0.15, 0.2, 0.75, 0.6);
  painter.save();
  QPainterPath clip;
  clip.addRoundedRect(box, rem(kMiniRadius), rem(kMiniRadius));
  // Intersecting keeps the clip already set by the frame and the card; replacing it would let the
  // fills spill past them.
  painter.setClipPath(clip, Qt::IntersectClip);
  // A value that is neither "mica" nor "acrylic" keeps this plain container colour and gets no
  // backdrop. The two others first paint a backdrop in the box and then lay their own surface
  // colour over it through mini_window.
  QColor window = palette.bg_container;
  if (value == "mica") {
    painter.fillRect(box, colors.accent_blend);
    window = colors.surface;
  } else if (value == "acrylic") {
    painter.fillRect(box, colors.accent_wash);
    // A blurred copy of the highlight shows through the frosted window.
    const QPointF centre(box.left() - 0.1333 * box.width() + circle / 2,
                         box.top() - 0.1 * box.height() + circle / 2);
    // The centre repeats the circle's place in terms of the box. Across: 0.15 - 0.1333 * 0.75
    // gives about 0.05 of the area; down: 0.2 - 0.1 * 0.6 = 0.14. These are the fractions used for
    // the ellipse, so the glow sits over it. The radius reaches 12 pixels past the circle's edge.
    QRadialGradient glow(centre, circle / 2 + 12);
    glow.setColorAt(0.0, colors.accent);
    glow.setColorAt(0.55, colors.accent);
    // The last stop is the same colour with no alpha, so the highlight fades out without changing
    // hue. A gradient continues its last stop outward, so the rest of the box is left untouched by
    // the fill.
    glow.setColorAt(1.0,
                    QColor(colors.accent.red(), colors.accent.green(), colors.accent.blue(), 0));
    painter.fillRect(box, glow);
    window = colors.surface_dim;
  }
  mini_window(painter, box, window, palette);
  painter.restore();
}

void list_style_preview(QPainter& painter, const QRectF& area, std::string_view value,
                        const ui::Palette& palette) {
  const bool card = value == "card";
  picture_frame(painter, area, card ? palette.bg_layout : palette.bg_container);
  const QRectF column = area.adjusted(rem(0.75F), rem(0.5F), -rem(0.75F), -rem(0.5F));
  const qreal gap = card ? rem(0.25F) : 0;
  // Three rows share the height left by two gaps. In a column 3 rem high, cards are (3 - 0.5) / 3,
  // about 0.83 rem, and plain rows are 1 rem.
  const qreal row = (column.height() - 2 * gap) / 3;
  for (int i = 0; i < 3; ++i) {
    const QRectF box(column.left(), column.top() + i * (row + gap), column.width(), row);
    if (card) {
      fill_box(painter, box, palette.bg_elevated, palette);
    } else if (i > 0) {
      // Starting at the second row puts lines only between rows: two lines for three rows, none
      // along the top edge.
      painter.fillRect(QRectF(box.left(), box.top(), box.width(), 1), palette.quaternary);
    }
  }
}

void layout_preview(QPainter& painter, const QRectF& area, std::string_view value,
                    const ui::Palette& palette) {
  picture_frame(painter, area, palette.bg_layout);
  const QRectF box = picture_box(area, 0.1, 0.2, 0.8, 0.6);
  painter.save();
  QPainterPath clip;
  clip.addRoundedRect(box, rem(kMiniRadius), rem(kMiniRadius));
  // The fills below are plain rectangles; this clip is what gives them the rounded corners of the
  // window.
  painter.setClipPath(clip, Qt::IntersectClip);
  painter.fillRect(box, palette.bg_container);
  QRectF list = box;
  if (value == "split") {
    // The side pane takes the right 34 percent of the window. The list is then cut to end where
    // the pane begins, so its bars are laid out in the remaining 66 percent.
    const QRectF side(box.right() - 0.34 * box.width(), box.top(), 0.34 * box.width(),
                      box.height());
    painter.fillRect(side, palette.fill_quaternary);
    painter.fillRect(QRectF(side.left(), side.top(), 1, side.height()), palette.split);
    list_rows_preview(painter, side, palette, 2);
    list.setRight(side.left());
  }
  list_rows_preview(painter, list, palette, 3);
  painter.restore();
  // The border comes after the fills because the side pane reaches the window's edge and would
  // otherwise cover it.
  painter.setPen(QPen(palette.border, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), rem(kMiniRadius), rem(kMiniRadius));
}

void position_preview(QPainter& painter, const QRectF& area, std::string_view value,
                      const ui::Palette& palette) {
  picture_frame(painter, area, palette.bg_layout);
  // The starting fractions centre the window: 0.36 + 0.28 / 2 and 0.25 + 0.5 / 2 are both 0.5.
  // They stay in force for a value not named below.
  qreal left = 0.36;
  qreal top = 0.25;
  if (value == "followCursor") {
    left = 0.5;
    top = 0.3;
  } else if (value == "remember") {
    left = 0.08;
    top = 0.14;
  }
  const QRectF box = picture_box(area, left, top, 0.28, 0.5);
  mini_window(painter, box, palette.bg_container, palette);
  const auto draw_icon = [&](std::uint8_t badge_number, float size, const QColor& color,
                             const QRectF& within) {
    // The icon is rendered at a whole pixel size and at the device's pixel ratio, then drawn at
    // its logical size, so it stays sharp on scaled screens. A painter without a device falls back
    // to a ratio of 1.
    const int px = static_cast<int>(std::lround(rem(size)));
    const QImage image =
        ui::render_icon(ui::icon_asset_path(badge_icon(badge_number)), px, color,
                        painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0);
    const QPointF at(within.center().x() - px / 2.0, within.center().y() - px / 2.0);
    painter.drawImage(QRectF(at, QSizeF(px, px)), image);
  };
  if (value == "remember") draw_icon(badge::kPin, 0.75F, palette.primary, box);
  if (value == "followCursor") {
    // The pointer's box has its centre at 0.42 + 0.05 = 0.47 across and 0.12 + 0.15 = 0.27 down.
    // That is just up and left of the window's corner at 0.5, 0.3, so the window appears to hang
    // from the pointer.
    draw_icon(badge::kMousePointer, 0.875F, palette.text, picture_box(area, 0.42, 0.12, 0.1, 0.3));
  }
}

void check_badge(QPainter& painter, const QRectF& preview, const ui::Palette& palette) {
  const qreal size = rem(1.0F);
  // The badge sits inside the picture, a quarter rem from its top and right edges.
  const QRectF badge(preview.right() - rem(0.25F) - size, preview.top() + rem(0.25F), size, size);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette.primary);
  painter.drawEllipse(badge);
  const int icon = static_cast<int>(std::lround(rem(0.625F)));
  const QImage check = ui::render_icon(ui::icon_asset_path(ui::IconName::Check), icon,
                                       palette.light_solid, painter.device()->devicePixelRatioF());
  painter.drawImage(
      QRectF(badge.center().x() - icon / 2.0, badge.center().y() - icon / 2.0, icon, icon), check);
}

}  // namespace

// ---- pills and the segmented choice ----

ChoicePill::ChoicePill(std::string_view control_id, ChoiceOption option, ChoiceCallback on_select,
                       QWidget* parent)
    : QAbstractButton(parent), value_(std::move(option.value)) {
  // The name is built from value_ because option.value has already been moved from at this point.
  setObjectName(qs(control_id) + QLatin1Char('-') + value_);
  // Being checkable, the button flips its own checked state on a click, but the painting follows
  // selected_. The two agree again at the next set_selected.
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  set_label(option.label);
  connect(this, &QAbstractButton::clicked, this, [this, on_select = std::move(on_select)] {
    // An inert pill is still enabled for Qt and still emits clicked, so this test is what stops
    // the callback. Clicking the pill that is already selected does report its value again.
    if (!inert_ && on_select) on_select(value_);
  });
}

void ChoicePill::set_selected(bool selected) {
  selected_ = selected;
  setChecked(selected);
  update();
}

void ChoicePill::set_inert(bool inert) {
  inert_ = inert;
  // Only the cursor and the reaction change here; the dimmed look is applied once by the group,
  // not by each pill.
  setCursor(inert ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void ChoicePill::set_label(const QString& label) {
  setText(label);
  setAccessibleName(label);
  // The size hint depends on the text, so the layout has to be told to ask for it again, for
  // example after a language change.
  updateGeometry();
}

QSize ChoicePill::sizeHint() const {
  const QFontMetricsF metrics(ui::text_size_font(ui::TextSize::Small));
  // Rounding the width up keeps a fractional text width from being cut. The 1.5 rem added to the
  // text is the padding of both sides.
  return {static_cast<int>(std::ceil(2 * rem(0.75F) + metrics.horizontalAdvance(text()))),
          static_cast<int>(std::lround(rem(1.5F)))};
}

void ChoicePill::paintEvent(QPaintEvent*) {
  const ui::Palette& palette = ui::theme_palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect());
  const qreal radius = rem(0.25F);
  QColor ink = palette.secondary;
  if (selected_) {
    // The shadow has to be painted before the pill's own fill, which then covers the part of it
    // that falls inside the box.
    ui::paint_box_shadow(painter, box, radius, palette.shadow_secondary, 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::theme_is_dark() ? palette.fill : palette.bg_container);
    painter.drawRoundedRect(box, radius, radius);
    ink = palette.text;
  } else if (underMouse() && !inert_) {
    ink = palette.text;
  }
  painter.setPen(ink);
  painter.setFont(ui::text_size_font(ui::TextSize::Small));
  painter.drawText(box, Qt::AlignCenter, text());
}

ChoicePill* choice_pill(std::string_view control_id, ChoiceOption option, bool disabled,
                        const std::optional<QString>& current, ChoiceCallback on_select,
                        QWidget* parent) {
  // The comparison must happen before option is moved into the pill; afterwards its value could no
  // longer be relied on. With no current value nothing is selected.
  const bool selected = current && *current == option.value;
  auto* pill = new ChoicePill(control_id, std::move(option), std::move(on_select), parent);
  pill->set_selected(selected);
  pill->set_inert(disabled);
  return pill;
}

ChoiceGroup::ChoiceGroup(std::string_view id, const std::vector<ChoiceOption>& options,
                         ChoiceCallback on_change, QWidget* parent)
    : QWidget(parent) {
  setObjectName(qs(id) + QStringLiteral("-choices"));
  auto* row = new QHBoxLayout(this);
  // The same 2 pixels serve as margin and spacing, so the track shows evenly around and between
  // the pills.
  const int inset = 2;
  row->setContentsMargins(inset, inset, inset, inset);
  row->setSpacing(inset);
  for (const ChoiceOption& option : options) {
    // Each pill gets its own copy of the callback, so it must not be moved inside this loop. The
    // pills are kept in the order of the options, which set_labels depends on.
    auto* pill = new ChoicePill(id, option, on_change, this);
    row->addWidget(pill);
    pills_.push_back(pill);
  }
  // With the Maximum policy the size hint is also the upper limit, so a wide row does not stretch
  // the track.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void ChoiceGroup::set_selected(const std::optional<QString>& value) {
  // At most the pills holding this value are selected. No value, or one that no option has, clears
  // them all.
  for (ChoicePill* pill : pills_) pill->set_selected(value && pill->value() == *value);
}

void ChoiceGroup::set_disabled(bool disabled) {
  // Returning early when nothing changes avoids building a new opacity effect on repeated calls.
  if (disabled == disabled_) return;
  disabled_ = disabled;
  for (ChoicePill* pill : pills_) pill->set_inert(disabled);
  if (disabled) {
    auto* dimmed = new QGraphicsOpacityEffect(this);
    dimmed->setOpacity(ui::theme_colors().dimmed_opacity);
    // The widget takes ownership of the effect and deletes the one it had, so passing null both
    // removes the dimming and frees it.
    setGraphicsEffect(dimmed);
  } else {
    setGraphicsEffect(nullptr);
  }
}

void ChoiceGroup::set_labels(const std::vector<QString>& labels) {
  // Labels are matched by position, so they must come in the order of the options. If the lengths
  // differ, the surplus pills keep their text and surplus labels are ignored.
  for (std::size_t i = 0; i < pills_.size() && i < labels.size(); ++i) {
    pills_[i]->set_label(labels[i]);
  }
}

void ChoiceGroup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ui::theme_palette().fill_secondary);
  const qreal radius = rem(0.3125F);
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

ChoiceGroup* choice_group(std::string_view id, const std::vector<ChoiceOption>& options,
                          const std::optional<QString>& selected, bool disabled,
                          ChoiceCallback on_change, QWidget* parent) {
  auto* group = new ChoiceGroup(id, options, std::move(on_change), parent);
  group->set_selected(selected);
  group->set_disabled(disabled);
  return group;
}

// ---- the choice card ----

ChoiceCard::ChoiceCard(const QString& id, const QString& label, QWidget* parent)
    : QAbstractButton(parent) {
  setObjectName(id);
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setText(label);
  setAccessibleName(label);
}

void ChoiceCard::set_selected(bool selected) {
  selected_ = selected;
  setChecked(selected);
  update();
}

QSize ChoiceCard::sizeHint() const {
  const QFontMetricsF metrics(ui::text_size_font(ui::TextSize::Small));
  return {static_cast<int>(std::ceil(2 * rem(1.0F) + metrics.horizontalAdvance(text()))),
          static_cast<int>(std::lround(rem(2.5F)))};
}

void ChoiceCard::paintEvent(QPaintEvent*) {
  const ui::Palette& palette = ui::theme_palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal radius = rem(0.375F);
  QColor fill = palette.bg_container;
  QColor border = underMouse() ? palette.primary_hover : palette.border;
  QColor ink = palette.text;
  // This comes after the hover colour was chosen, so a selected card keeps its primary border
  // under the pointer.
  if (selected_) {
    fill = palette.primary_bg;
    border = palette.primary;
    ink = palette.primary_text;
  }
  painter.setPen(QPen(border, 1));
  painter.setBrush(fill);
  // The half-pixel inset puts the centre of the one-pixel pen at 0.5, so the stroke covers the
  // first pixel inside the widget and is not cut at its edge.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  painter.setPen(ink);
  painter.setFont(ui::text_size_font(ui::TextSize::Small));
  painter.drawText(QRectF(rect()), Qt::AlignCenter, text());
}

ChoiceCard* choice_card(const QString& id, const QString& label, bool selected, QWidget* parent) {
  auto* card = new ChoiceCard(id, label, parent);
  card->set_selected(selected);
  return card;
}

// ---- the pictures ----

QRectF picture_box(const QRectF& area, qreal left, qreal top, qreal width, qreal height) {
  return {area.left() + left * area.width(), area.top() + top * area.height(), width * area.width(),
          height * area.height()};
}

void picture_frame(QPainter& painter, const QRectF& area, const QColor& color) {
  // The clip stays on the painter after this returns so that later pieces cannot leave the
  // picture. Callers therefore need a save before it and a restore once the picture is done.
  painter.setClipRect(area, Qt::IntersectClip);
  painter.fillRect(area, color);
}

void fill_box(QPainter& painter, const QRectF& box, const QColor& fill,
              const ui::Palette& palette) {
  painter.setPen(QPen(palette.border, 1));
  painter.setBrush(fill);
  painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), rem(kMiniRadius), rem(kMiniRadius));
}

void bar(QPainter& painter, QPointF origin, qreal width, qreal fraction, const QColor& color) {
  const qreal height = rem(0.25F);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  // The corner radius is half the height, which gives the bar fully round ends. The fraction
  // shortens it from the right, as the origin is its left end.
  painter.drawRoundedRect(QRectF(origin, QSizeF(width * fraction, height)), height / 2, height / 2);
}

void theme_preview(QPainter& painter, const QRectF& area, int theme_index) {
  // Index 1 means dark and anything else light. The palette is asked for by mode, so the picture
  // shows its own theme whichever one is active.
  const ui::Palette& palette = ui::theme_palette_for_mode(theme_index == 1);
  painter.save();
  picture_frame(painter, area, palette.bg_layout);
  const QRectF card = picture_box(area, 0.1, 0.22, 0.8, 0.56);
  fill_box(painter, card, palette.bg_container, palette);
  const QRectF inner = card.adjusted(rem(0.5F), rem(0.5F), -rem(0.5F), -rem(0.5F));
  bar(painter, inner.topLeft(), inner.width(), 0.85, palette.fill);
  // The second bar starts below the first bar's 0.25 rem and a gap of 0.375 rem, that is 0.625 rem
  // from the inner top.
  bar(painter, QPointF(inner.left(), inner.top() + rem(0.25F) + rem(0.375F)), inner.width(), 0.55,
      palette.fill);
  painter.restore();
}

void split_theme_preview(QPainter& painter, const QRectF& half, int theme_index, bool right_half) {
  painter.save();
  // theme_preview draws the full picture and only intersects the clip, so setting the half first
  // is what keeps the rest of it hidden.
  painter.setClipRect(half, Qt::IntersectClip);
  // Rebuilds the full area from one half. For a right half from 50 to 100 the whole starts at 50 -
  // 50 = 0 and is 100 wide. Both halves thus cut the same picture, and the two themes meet in one
  // continuous window.
  const QRectF whole(right_half ? half.left() - half.width() : half.left(), half.top(),
                     2 * half.width(), half.height());
  theme_preview(painter, whole, theme_index);
  painter.restore();
}

void list_rows_preview(QPainter& painter, const QRectF& area, const ui::Palette& palette, int n) {
  placeholder_stack(painter, area, palette.fill, n);
}

void visual_choice_preview(QPainter& painter, const QRectF& area, VisualChoiceKind kind,
                           std::string_view value, const ui::Palette& palette) {
  // The frame helpers leave their clip behind; this pair of save and restore keeps it from
  // reaching what the caller draws next.
  painter.save();
  switch (kind) {
    case VisualChoiceKind::Theme:
      // "auto" shows light on the left and dark on the right. Otherwise only "dark" gives the dark
      // picture, and an unknown value is drawn as light.
      if (value == "auto") {
        const QRectF left(area.left(), area.top(), area.width() / 2, area.height());
        split_theme_preview(painter, left, 0, false);
        split_theme_preview(painter, left.translated(left.width(), 0), 1, true);
      } else {
        theme_preview(painter, area, value == "dark" ? 1 : 0);
      }
      break;
    case VisualChoiceKind::Material:
      material_preview(painter, area, value, palette);
      break;
    case VisualChoiceKind::ListStyle:
      list_style_preview(painter, area, value, palette);
      break;
    case VisualChoiceKind::Layout:
      layout_preview(painter, area, value, palette);
      break;
    case VisualChoiceKind::Position:
      position_preview(painter, area, value, palette);
      break;
  }
  painter.restore();
}

// ---- picture cards ----

VisualOptionCard::VisualOptionCard(std::string_view setting_id, VisualChoiceKind kind,
                                   QString value, ChoiceCallback on_select, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), value_(std::move(value)) {
  setObjectName(qs(setting_id) + QLatin1Char('-') + value_);
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  // Ignoring the width hint lets the cards of a row share the space given to them, whatever the
  // length of their labels.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [this, on_select = std::move(on_select)] {
    if (on_select) on_select(value_);
  });
}

void VisualOptionCard::set_selected(bool selected) {
  selected_ = selected;
  setChecked(selected);
  update();
}

void VisualOptionCard::set_label(const QString& label) {
  setText(label);
  setAccessibleName(label);
  update();
}

QRectF VisualOptionCard::preview_rect() const {
  // The picture fills the card's width at a fixed height from the top; the painting takes the
  // label's place from its bottom edge.
  return {0, 0, static_cast<qreal>(width()), rem(kPreviewHeight)};
}

QSize VisualOptionCard::sizeHint() const {
  const qreal line = rem(ui::line_height_rems(ui::TextSize::Small));
  // The height adds the picture, the gap and one line of small text, rounded up so that the line
  // is not cut.
  return {static_cast<int>(std::lround(rem(7.0F))),
          static_cast<int>(std::ceil(rem(kPreviewHeight) + rem(kLabelGap) + line))};
}

// A minimum width of zero lets a narrow window squeeze the cards; the label is then shortened
// while the height stays whole.
QSize VisualOptionCard::minimumSizeHint() const { return {0, sizeHint().height()}; }

void VisualOptionCard::paintEvent(QPaintEvent*) {
  const ui::Palette& palette = ui::theme_palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF preview = preview_rect();
  const qreal radius = rem(kPreviewRadius);
  painter.save();
  QPainterPath clip;
  clip.addRoundedRect(preview, radius, radius);
  // Rounds the corners of the picture. The frame inside intersects with this clip, so even its
  // full rectangular fill keeps the round shape.
  painter.setClipPath(clip);
  visual_choice_preview(painter, preview, kind_, value_.toStdString(), palette);
  painter.restore();
  QColor border = underMouse() ? palette.quaternary : palette.border;
  if (selected_) border = palette.primary;
  painter.setPen(QPen(border, 2));
  painter.setBrush(Qt::NoBrush);
  // A pen 2 pixels wide needs an inset of 1 to lie inside the picture's edge. The radius shrinks
  // by the same 1 so that the outer side of the stroke follows the clipped corner.
  painter.drawRoundedRect(preview.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
  // The badge is painted last over the picture and outside the rounded clip, so nothing covers it.
  if (selected_) check_badge(painter, preview, palette);

  const QFont font = ui::text_size_font(ui::TextSize::Small);
  painter.setFont(font);
  painter.setPen(selected_ ? palette.text : palette.secondary);
  const QRectF label(0, preview.bottom() + rem(kLabelGap), width(),
                     height() - preview.bottom() - rem(kLabelGap));
  // A label wider than the card ends in an ellipsis instead of running into its neighbour.
  painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop,
                   QFontMetricsF(font).elidedText(text(), Qt::ElideRight, label.width()));
}

VisualOptionCard* visual_option_card(std::string_view setting_id, VisualChoiceKind kind,
                                     const ChoiceOption& option,
                                     const std::optional<QString>& current,
                                     ChoiceCallback on_select, QWidget* parent) {
  auto* card = new VisualOptionCard(setting_id, kind, option.value, std::move(on_select), parent);
  card->set_label(option.label);
  card->set_selected(current && *current == option.value);
  return card;
}

// ---- small pieces ----

QWidget* icon_holder(QWidget* content, QWidget* parent) {
  auto* holder = new QWidget(parent);
  const int side = static_cast<int>(std::lround(rem(1.25F)));
  // The fixed square gives icons of different sizes the same footprint, so the texts beside them
  // line up.
  holder->setFixedSize(side, side);
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  // Adding the content to the layout also makes the holder its parent, so it is deleted together
  // with the holder.
  layout->addWidget(content, 0, Qt::AlignCenter);
  return holder;
}

ui::Checkbox* flag_checkbox(const QString& id, std::string_view label_key,
                            std::shared_ptr<bool> flag, QWidget* parent) {
  auto* box = new ui::Checkbox(id, parent);
  box->set_label(qs(i18n::i18n_text(label_key)));
  // The flag is read here, before the handler below takes over the pointer, and it must not be
  // null.
  box->set_checked(*flag);
  // The handler holds a share of the flag, so the flag lives at least as long as the handler, and
  // whoever else holds it can read the answer after the checkbox is gone.
  box->set_on_click([box, flag = std::move(flag)](bool checked) {
    *flag = checked;
    // The new state is also put on the box here, keeping the picture and the flag in step.
    box->set_checked(checked);
  });
  return box;
}

}  // namespace sv::app::preferences::view
