// A Qt window that takes drops, for the drag-out tests: it accepts every
// drag that offers URLs or text as a copy and writes each drop to its
// standard output as one line per part:
//   drop <formats separated by blanks>
//   url <local path>          (each URL of text/uri-list, in order)
//   text <text/plain;charset=utf-8>
//   end
// Usage: sv_drop_target <title> <x> <y> <width> <height>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

class DropTarget final : public QWidget {
 public:
  DropTarget() { setAcceptDrops(true); }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) {
      event->setDropAction(Qt::CopyAction);
      event->accept();
    }
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }
  void dropEvent(QDropEvent* event) override {
    const QMimeData* data = event->mimeData();
    std::printf("drop %s\n", data->formats().join(' ').toUtf8().constData());
    for (const QUrl& url : data->urls()) {
      std::printf("url %s\n", url.toLocalFile().toUtf8().constData());
    }
    const QByteArray text = data->data(QStringLiteral("text/plain;charset=utf-8"));
    std::printf("text %s\nend\n", text.constData());
    std::fflush(stdout);
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 6) {
    std::fprintf(stderr, "usage: sv_drop_target <title> <x> <y> <width> <height>\n");
    return 2;
  }
  DropTarget window;
  window.setWindowTitle(QString::fromLocal8Bit(argv[1]));
  window.setGeometry(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                     std::atoi(argv[5]));
  window.show();
  // The process id, for a drag that may only drop over allowed processes.
  std::printf("ready %lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
  std::fflush(stdout);
  return app.exec();
}
