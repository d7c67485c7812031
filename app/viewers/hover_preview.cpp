#include "app/viewers/hover_preview.h"

#include <QEvent>
#include <QPainter>

#include "app/clipboard/model/qt_text.h"
#include "app/viewers/preview_lines.h"
#include "core/log/log.h"
#include "ui/overlay.h"
#include "ui/theme.h"

namespace sv::app::viewers {
namespace {

// The window's one-pixel edge, over the panel's own edge, so that it
// stands apart from the windows beneath it.
class PreviewEdge final : public QWidget {
 public:
  explicit PreviewEdge(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(ui::theme_palette().border);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
};

}  // namespace

HoverPreviewWindow::HoverPreviewWindow() {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setObjectName(QStringLiteral("preview-window"));
  resize(kPreviewInitialWidth, kPreviewInitialHeight);
  panel_ =
      new PreviewPanel(std::make_shared<SvImageCache>(kPreviewImageCache),
                       std::make_shared<SvImageCache>(kPreviewIconCache), empty_line_index(), this);
  edge_ = new PreviewEdge(this);
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, edge_,
          qOverload<>(&QWidget::update));
  panel_->setGeometry(rect());
  edge_->setGeometry(rect());
  // The snippet menu and the tooltips open inside the window.
  ui::Overlays::install(this);
  translate();
}

HoverPreviewWindow::~HoverPreviewWindow() = default;

Result<std::unique_ptr<HoverPreviewWindow>> HoverPreviewWindow::open(
    const PreviewNativeOps& native) {
  if (!native) return fail("the preview window has no window layer");
  std::unique_ptr<HoverPreviewWindow> window(new HoverPreviewWindow());
  SV_TRY(window->native_, native(*window));
  // No minimum size: the window is as small as its content.
  if (Result<void> installed = window->native_->install({1.0, 1.0, 1.0}); !installed) {
    core::log::error(kPreviewNativeTarget, "preview window setup failed: {}",
                     installed.error().full());
  }
  return window;
}

Result<void> HoverPreviewWindow::place(const os::Rect& client, std::uint32_t dpi) {
  SV_TRY(native_->place(client, dpi));
  return {};
}

void HoverPreviewWindow::show_no_activate() { native_->show_no_activate(); }

void HoverPreviewWindow::hide_release_capture() { native_->hide_release_capture(); }

// The panel takes the whole window, whatever its smallest size: the window
// is placed at the size its content was estimated at.
void HoverPreviewWindow::resizeEvent(QResizeEvent*) {
  panel_->setGeometry(rect());
  edge_->setGeometry(rect());
}

void HoverPreviewWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) translate();
}

void HoverPreviewWindow::translate() {
  const QString title = clipboard::tr_key("preview:window.title");
  setWindowTitle(title);
  setAccessibleName(title);
}

}  // namespace sv::app::viewers
