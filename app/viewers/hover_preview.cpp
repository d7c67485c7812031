#include "app/viewers/hover_preview.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/clipboard/qt_text.h"
#include "app/viewers/preview_lines.h"
#include "core/log/log.h"
#include "ui/overlay.h"
#include "ui/theme.h"

namespace sv::app::viewers {
namespace {

// The window's one-pixel edge, so that it stands apart from the windows
// beneath it.
class PreviewFrame final : public QWidget {
 public:
  explicit PreviewFrame(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ui::theme_palette().border);
  }
};

}  // namespace

HoverPreviewWindow::HoverPreviewWindow() {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setObjectName(QStringLiteral("preview-window"));
  resize(kPreviewInitialWidth, kPreviewInitialHeight);
  auto* frame = new PreviewFrame(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
  auto* inner = new QVBoxLayout(frame);
  inner->setContentsMargins(1, 1, 1, 1);
  panel_ = new PreviewPanel(std::make_shared<SvImageCache>(kPreviewImageCache),
                            std::make_shared<SvImageCache>(kPreviewIconCache),
                            empty_line_index(), frame);
  inner->addWidget(panel_);
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, frame,
          qOverload<>(&QWidget::update));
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
