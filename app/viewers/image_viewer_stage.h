#pragma once

// The widgets inside the image viewer's window: the stage that paints the
// picture and takes the pointer, the floating toolbar, and the boxes of the
// next and previous buttons. Presses on the toolbar and on the boxes stop
// there, so that they neither pan nor clear a selection.

#include <optional>

#include <QWidget>

namespace sv::app::viewers {

class ImageViewer;

// The stage ("viewer-stage"): the picture, the checkerboard behind a
// transparent one, the text overlay, and the shadow under the toolbar; it
// hands its pointer events to the viewer. Near the window's left, right
// and bottom edges a press resizes the frameless window instead.
class ViewerStage final : public QWidget {
  Q_OBJECT

 public:
  ViewerStage(ImageViewer& viewer, QWidget* parent);

  // Where the boxes and the toolbar go for the stage's size.
  void place_children();
  // The cursor for the pointer's place and the viewer's state.
  void refresh_cursor();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  [[nodiscard]] std::optional<Qt::Edges> window_edges_at(QPointF at) const;

  ImageViewer& viewer_;
  std::optional<QPointF> pointer_;
};

// A rounded box in the toolbar's colours: the toolbar itself
// ("viewer-toolbar") and the boxes of the navigation buttons.
class ViewerToolbar final : public QWidget {
  Q_OBJECT

 public:
  ViewerToolbar(float radius_rems, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  float radius_rems_;
};

// A separator of the toolbar: 1 px by 1 rem with 0.25 rem on each side.
class ToolbarSeparator final : public QWidget {
  Q_OBJECT

 public:
  explicit ToolbarSeparator(QWidget* parent);
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace sv::app::viewers
