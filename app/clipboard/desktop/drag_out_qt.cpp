// The drag loop with Qt's drag and drop (XDND on X11): the payload as MIME
// data, the panel's windows refusing the drag while it runs, and Escape
// noted before the drag loop takes it.

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <atomic>

#include "app/clipboard/desktop/drag_out.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::app::clipboard {
namespace {

std::atomic<bool> g_armed{false};
std::atomic<bool> g_escape_seen{false};
std::atomic<std::int64_t> g_escape_time{0};

// While the panel's own drag runs, its windows take no part in it: every
// drag event aimed at one of them is refused before a widget sees it. An
// event filter on the application, installed after the drag has begun, so
// it also sees the keys first and can note an Escape before the drag loop
// takes it.
class DragWatch final : public QObject {
 public:
  explicit DragWatch(QWidget* source) : source_(source ? source->window() : nullptr) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && g_armed) {
          g_escape_time = drag_out_ticks_now();
          g_escape_seen = true;
        }
        return false;
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (source_.isNull() || widget == nullptr || widget->window() != source_) return false;
        auto* drop = static_cast<QDropEvent*>(event);
        drop->setDropAction(Qt::IgnoreAction);
        drop->ignore();
        if (event->type() == QEvent::Drop) {
          core::log::debug(core::log::target::kOsWinDragOut,
                           "own drag-out released on the panel; not forwarded to Qt");
        }
        return true;
      }
      default:
        return false;
    }
  }

 private:
  QPointer<QWidget> source_;
};

}  // namespace

std::unique_ptr<QMimeData> drag_out_mime_data(const PreparedDrag& drag) {
  auto mime = std::make_unique<QMimeData>();
  if (const auto* files = std::get_if<os::DragOutFiles>(&drag.payload)) {
    QList<QUrl> urls;
    std::string lines;
    for (const auto& path : files->paths) {
      const std::string text = core::fs::path_utf8(path);
      urls.push_back(QUrl::fromLocalFile(QString::fromStdString(text)));
      if (!lines.empty()) lines += '\n';
      lines += text;
    }
    mime->setUrls(urls);
    mime->setData(QStringLiteral("text/plain;charset=utf-8"), QByteArray::fromStdString(lines));
    if (drag.png) mime->setData(QStringLiteral("image/png"), QByteArray::fromStdString(*drag.png));
    return mime;
  }
  const auto& text = std::get<os::DragOutText>(drag.payload);
  mime->setText(QString::fromStdString(text.text));
  mime->setData(QStringLiteral("text/plain;charset=utf-8"), QByteArray::fromStdString(text.text));
  if (text.html) mime->setHtml(QString::fromStdString(*text.html));
  if (text.rtf) mime->setData(QStringLiteral("text/rtf"), QByteArray::fromStdString(*text.rtf));
  return mime;
}

// Qt's drag has no guard: a self-test drag lands wherever it is released.
bool drag_out_install_selftest_guard() { return false; }

bool drag_out_armed() { return g_armed; }

std::optional<std::uint64_t> drag_out_foreground() { return std::nullopt; }

Result<os::DragReport> drag_out_loop(const PreparedDrag& drag, QWidget* source) {
  if (g_armed) return fail("a drag-out is already running");
  if (const auto* files = std::get_if<os::DragOutFiles>(&drag.payload);
      files && files->paths.empty()) {
    return fail("drag-out file list is empty");
  }
  if (const auto* text = std::get_if<os::DragOutText>(&drag.payload); text && text->text.empty()) {
    return fail("drag-out text is empty");
  }
  auto* qdrag = new QDrag(source);
  qdrag->setMimeData(drag_out_mime_data(drag).release());
  if (drag.image) {
    QPixmap pixmap;
    if (pixmap.loadFromData(reinterpret_cast<const uchar*>(drag.image->data()),
                            static_cast<uint>(drag.image->size()))) {
      qdrag->setPixmap(pixmap);
      qdrag->setHotSpot(QPoint(pixmap.width() / 2, pixmap.height() / 2));
    } else {
      core::log::debug(core::log::target::kOsWinDragOut,
                       "drag preview unavailable: the image does not decode");
    }
  }
  auto watch = std::make_unique<DragWatch>(source);
  // Installed once the drag loop runs, so that it comes before the loop's
  // own filter.
  QTimer::singleShot(0, watch.get(), [filter = watch.get()] { qApp->installEventFilter(filter); });
  g_escape_seen = false;
  g_armed = true;
  const Qt::DropAction action = qdrag->exec(Qt::CopyAction, Qt::CopyAction);
  g_armed = false;
  qApp->removeEventFilter(watch.get());
  const bool escape = g_escape_seen.exchange(false);
  // The drag object stays: on X11 the target reads the data after the
  // drop, and Qt drops the object once that transaction has expired.

  os::DragReport report;
  report.effect = action == Qt::CopyAction ? 1 : 0;
  if (action == Qt::CopyAction) {
    report.result = os::DragResult::Dropped;
  } else {
    report.result = escape ? os::DragResult::Cancelled : os::DragResult::Refused;
  }
  if (escape) report.cancel_requested = g_escape_time.load();
  return report;
}

}  // namespace sv::app::clipboard
