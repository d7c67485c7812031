/*
 * Paints the viewer's picture and turns Qt pointer events into calls on the ImageViewer, which
 * holds the image, its placement, the text selection and the drag. The stage itself keeps just the
 * last pointer position, from which the cursor is chosen. The viewer is measured before anything
 * is drawn, because painting reads the display rectangle back from it. Child widgets are found by
 * object name and placed by hand, without a layout.
 */
#include "app/viewers/image_viewer_stage.h"

#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <QWindow>

#include "app/viewers/image_viewer.h"
#include "ui/box_shadow.h"
#include "ui/theme.h"

namespace sv::app::viewers {
namespace {

// How close to the window's edge a press resizes the frameless window.
constexpr qreal kResizeMargin = 6;

// The toolbar's medium drop shadow.
ui::ShadowSet toolbar_shadow() {
  const QColor black(0, 0, 0, 26);
  return {ui::ShadowLayer{black, 4, 6, -1}, ui::ShadowLayer{black, 2, 4, -2}, ui::ShadowLayer{}};
}

QPainterPath quad_path(const Quad& quad) {
  QPainterPath path;
  path.moveTo(quad[0].x, quad[0].y);
  for (std::size_t i = 1; i < quad.size(); ++i) path.lineTo(quad[i].x, quad[i].y);
  path.closeSubpath();
  return path;
}

// Expects at least one edge. Left, right, and both together on a very narrow stage end in the
// horizontal cursor.
Qt::CursorShape resize_cursor(Qt::Edges edges) {
  if (edges == (Qt::LeftEdge | Qt::BottomEdge)) return Qt::SizeBDiagCursor;
  if (edges == (Qt::RightEdge | Qt::BottomEdge)) return Qt::SizeFDiagCursor;
  if (edges == Qt::BottomEdge) return Qt::SizeVerCursor;
  return Qt::SizeHorCursor;
}

}  // namespace

// Keeps a reference, so the viewer must outlive the stage. Mouse tracking makes moves arrive with
// no button held, which the hover cursor needs.
ViewerStage::ViewerStage(ImageViewer& viewer, QWidget* parent) : QWidget(parent), viewer_(viewer) {
  setObjectName(QStringLiteral("viewer-stage"));
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumHeight(0);
}

// Absent children are skipped. The boxes and the toolbar take their hinted size first, since
// centring uses it: with a rem of 16 px, an 800 × 600 stage puts a 400 × 40 toolbar at (200, 544).
void ViewerStage::place_children() {
  const int inset = static_cast<int>(std::lround(ui::rems(0.75f)));
  const int bottom = static_cast<int>(std::lround(ui::rems(1.0f)));
  const auto child = [this](const char* name) {
    return findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
  };
  if (QWidget* status = child("viewer-status")) status->setGeometry(rect());
  if (QWidget* box = child("viewer-previous-box")) {
    box->adjustSize();
    box->move(inset, (height() - box->height()) / 2);
  }
  if (QWidget* box = child("viewer-next-box")) {
    box->adjustSize();
    box->move(width() - inset - box->width(), (height() - box->height()) / 2);
  }
  if (QWidget* toolbar = child("viewer-toolbar")) {
    toolbar->adjustSize();
    toolbar->move((width() - toolbar->width()) / 2, height() - bottom - toolbar->height());
  }
}

// Works in stage coordinates, so it matches the window's edges only where the stage reaches them.
// At a width of 800, x = 5 is left, 6 to 793 is neither and 794 is right. The top edge is never
// reported.
std::optional<Qt::Edges> ViewerStage::window_edges_at(QPointF at) const {
  const QWidget* frame = window();
  if (frame->isMaximized() || frame->isFullScreen()) return std::nullopt;
  Qt::Edges edges;
  if (at.x() < kResizeMargin) edges |= Qt::LeftEdge;
  if (at.x() >= width() - kResizeMargin) edges |= Qt::RightEdge;
  if (at.y() >= height() - kResizeMargin) edges |= Qt::BottomEdge;
  if (edges == Qt::Edges()) return std::nullopt;
  return edges;
}

void ViewerStage::refresh_cursor() {
  if (pointer_ && !viewer_.dragging()) {
    if (const auto edges = window_edges_at(*pointer_)) {
      setCursor(resize_cursor(*edges));
      return;
    }
  }
  setCursor(viewer_.stage_cursor());
}

void ViewerStage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  viewer_.viewer_measure(size(), static_cast<float>(devicePixelRatioF()));
  place_children();
}

void ViewerStage::paintEvent(QPaintEvent*) {
  // Measured again here because the device pixel ratio can change without a resize, as when the
  // window moves to another screen.
  viewer_.viewer_measure(size(), static_cast<float>(devicePixelRatioF()));
  const ui::Palette& palette = ui::theme_palette();
  QPainter painter(this);
  painter.fillRect(rect(), palette.bg_layout);
  if (const RenderedImage* shown = viewer_.painted_image()) {
    const DisplayRect placed = viewer_.display_rect();
    const QRectF picture(placed.x, placed.y, placed.width, placed.height);
    if (shown->transparent) {
      paint_checkerboard(painter, picture & QRectF(rect()), palette.bg_elevated,
                         ui::blend(palette.bg_elevated, palette.fill));
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(picture, shown->image);
    const std::vector<OverlayPolygon> polygons = viewer_.overlay_polygons();
    if (!polygons.empty()) {
      painter.setRenderHint(QPainter::Antialiasing);
      for (const OverlayPolygon& polygon : polygons) {
        painter.fillPath(quad_path(polygon.points), polygon.color);
      }
    }
  }
  // A child cannot paint outside its own rectangle, so the stage draws the shadow and the toolbar
  // is painted over it afterwards.
  if (const QWidget* toolbar =
          findChild<QWidget*>(QStringLiteral("viewer-toolbar"), Qt::FindDirectChildrenOnly);
      toolbar != nullptr && toolbar->isVisible()) {
    ui::paint_box_shadow(painter, QRectF(toolbar->geometry()), ui::rems(0.375f), toolbar_shadow(),
                         ui::rems(1.0f));
  }
}

void ViewerStage::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  event->accept();
  // The edges are tested first, so a press there never reaches the viewer. The window handle is
  // null until the native window exists.
  if (const auto edges = window_edges_at(event->position())) {
    if (QWindow* handle = window()->windowHandle()) handle->startSystemResize(*edges);
    return;
  }
  viewer_.stage_press(event->position(), 1);
}

void ViewerStage::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  event->accept();
  // Qt sends a plain press and release before the double click, so the viewer has already had a
  // press with count 1.
  viewer_.stage_press(event->position(), 2);
}

void ViewerStage::mouseMoveEvent(QMouseEvent* event) {
  pointer_ = event->position();
  viewer_.stage_move(event->position(), event->buttons());
  refresh_cursor();
}

void ViewerStage::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  event->accept();
  viewer_.stage_release();
  refresh_cursor();
}

void ViewerStage::wheelEvent(QWheelEvent* event) {
  event->accept();
  // Qt gives the angle in eighths of a degree, 120 for a usual wheel notch, so one notch becomes
  // 1.0.
  viewer_.stage_wheel(event->position(), QPointF(event->angleDelta()) / 120.0,
                      QPointF(event->pixelDelta()),
                      event->modifiers().testFlag(Qt::ControlModifier));
}

void ViewerStage::leaveEvent(QEvent* event) {
  pointer_.reset();
  QWidget::leaveEvent(event);
}

ViewerToolbar::ViewerToolbar(float radius_rems, QWidget* parent)
    : QWidget(parent), radius_rems_(radius_rems) {
  // Presses here neither pan nor clear a selection.
  setAttribute(Qt::WA_NoMousePropagation);
}

void ViewerToolbar::paintEvent(QPaintEvent*) {
  const ui::Palette& palette = ui::theme_palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(palette.border, 1));
  painter.setBrush(palette.bg_elevated);
  const qreal radius = ui::rems(radius_rems_);
  // The half-pixel inset centres the 1 px pen on the outermost pixels, so the border is neither
  // blurred nor cut off.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// Accepting the press also brings the moves and the release that follow here instead of to the
// stage.
void ViewerToolbar::mousePressEvent(QMouseEvent* event) { event->accept(); }

ToolbarSeparator::ToolbarSeparator(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToolbarSeparator::sizeHint() const {
  // With a rem of 16 px this is 9 × 16, and the line is painted at x = 4 with four pixels on each
  // side.
  return {1 + 2 * static_cast<int>(std::lround(ui::rems(0.25f))),
          static_cast<int>(std::lround(ui::rems(1.0f)))};
}

void ToolbarSeparator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(QRect(width() / 2, 0, 1, height()), ui::theme_palette().border);
}

}  // namespace sv::app::viewers
