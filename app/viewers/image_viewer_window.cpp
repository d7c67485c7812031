// The image viewer's window: the one open window held by ViewerWindow, and
// the list's opener that creates it or hands the open one new entries.

#include <QGuiApplication>
#include <QScreen>

#include "app/viewers/image_viewer.h"
#include "ui/overlay.h"
#include "ui/title_bar.h"

#if defined(_WIN32)
#include "os/win/window_reveal.h"
#endif

namespace sv::app::viewers {
namespace {

QPointer<ImageViewer>& open_viewer() {
  static QPointer<ImageViewer> viewer;
  return viewer;
}

// Centred on the screen under the pointer (the one the panel showed on),
// inside its work area.
void place(QWidget& window, QSize size) {
  window.setMinimumSize(clipboard::kViewerMinimumSize);
  const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    window.resize(size);
    return;
  }
  const QRect area = screen->availableGeometry();
  size = size.boundedTo(area.size()).expandedTo(clipboard::kViewerMinimumSize);
  window.resize(size);
  window.move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

// The viewer is a window the user works in: it comes to the front with
// the keyboard.
void activate(ImageViewer& viewer, const ImageViewerServices& services) {
  if (viewer.isMinimized()) viewer.showNormal();
  viewer.raise();
  viewer.activateWindow();
  viewer.setFocus(Qt::ActiveWindowFocusReason);
  if (services.take_foreground) {
    services.take_foreground(static_cast<std::uint64_t>(viewer.winId()));
  }
}

std::vector<clipboard::ViewerImageEntryPtr> shared_entries(
    std::vector<clipboard::ViewerImageEntry> entries) {
  std::vector<clipboard::ViewerImageEntryPtr> shared;
  shared.reserve(entries.size());
  for (clipboard::ViewerImageEntry& entry : entries) {
    shared.push_back(std::make_shared<const clipboard::ViewerImageEntry>(std::move(entry)));
  }
  return shared;
}

}  // namespace

ImageViewer* ViewerWindow::get() { return open_viewer().data(); }

void ViewerWindow::set(ImageViewer* viewer) { open_viewer() = viewer; }

void ViewerWindow::clear() { open_viewer().clear(); }

std::function<Result<void>(clipboard::ViewerOpenRequest)> image_viewer_opener(
    ImageViewerServices services) {
  return [services = std::move(services)](clipboard::ViewerOpenRequest request) -> Result<void> {
    if (ImageViewer* viewer = ViewerWindow::get()) {
      viewer->viewer_set_entries(shared_entries(std::move(request.entries)), request.start);
      activate(*viewer, services);
      return {};
    }
    if (!request.source) return fail("the list has no data source");
    auto* viewer = new ImageViewer(request.source, request.host, services);
    // Closing the window ends the viewer, and with it its tasks; the
    // pointer the global holds clears itself.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    // The program lives on in the tray when its last window closes.
    viewer->setAttribute(Qt::WA_QuitOnClose, false);
    ui::apply_title_bar_window_options(*viewer, QString::fromStdString(viewer->title()));
    ui::Overlays::install(viewer);
    place(*viewer, request.size);
    ViewerWindow::set(viewer);
#if defined(_WIN32)
    viewer->set_reveal_on_first_frame(
        os::win::open_cloaked_window(reinterpret_cast<HWND>(viewer->winId()), {}));
#endif
    viewer->show();
    viewer->viewer_set_entries(shared_entries(std::move(request.entries)), request.start);
    activate(*viewer, services);
    return {};
  };
}

}  // namespace sv::app::viewers
