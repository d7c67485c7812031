// Shows a window with an English and a Chinese label, then waits for the text given as the
// first argument to appear on the clipboard. Prints "shown" once the window is on screen
// and exits 0 only when the clipboard held the text within the time allowed.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Qt reads the command line as UTF-16 on Windows; argv is in the ANSI code page.
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() < 2) {
    std::fprintf(stderr, "usage: qt_window_probe EXPECTED-CLIPBOARD-TEXT\n");
    return 2;
  }
  const QString expected = arguments.at(1);

  QWidget window;
  window.setWindowTitle(QStringLiteral("Skelvoran"));
  auto* layout = new QVBoxLayout(&window);
  auto* english = new QLabel(QStringLiteral("Clipboard history"));
  auto* chinese = new QLabel(QStringLiteral("剪贴板历史"));
  english->setAccessibleName(english->text());
  chinese->setAccessibleName(chinese->text());
  QFont font = window.font();
  font.setPointSize(16);
  english->setFont(font);
  chinese->setFont(font);
  layout->addWidget(english);
  layout->addWidget(chinese);
  window.resize(360, 140);
  window.show();

  constexpr int kTimeoutMs = 20000;
  int result = 1;
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (window.windowHandle() == nullptr || !window.windowHandle()->isExposed()) return;
    static bool announced = false;
    if (!announced) {
      announced = true;
      std::printf("shown\n");
      std::fflush(stdout);
    }
    const QString text = QGuiApplication::clipboard()->text();
    if (text == expected) {
      std::printf("clipboard: %s\n", text.toUtf8().constData());
      result = 0;
    } else if (clock.elapsed() < kTimeoutMs) {
      return;
    } else {
      std::printf("clipboard held \"%s\", not the expected text\n", text.toUtf8().constData());
    }
    std::fflush(stdout);
    poll.stop();
    // Left on screen a moment for a screen grab.
    QTimer::singleShot(1500, &app, [&] { app.exit(result); });
  });
  poll.start(200);
  return app.exec();
}
