// The preferences window without a core, on the offscreen platform: from
// building the view to the end of its first paint, and one keystroke of
// the settings search over every page of the schema (the body's refresh,
// the layout it asks for and the paint of the window). Build in Release.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <memory>

#include "app/preferences/schema.h"
#include "app/preferences/view/preferences_view.h"
#include "ui/text_input.h"
#include "ui/theme.h"

namespace sv::app::preferences::view {
namespace {

void ensure_application() {
  static int argc = 1;
  static char name[] = "preferences_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* created = new QApplication(argc, argv);
    ui::install_theme(false);
    return created;
  }();
  (void)app;
}

// Notes the end of a paint of the watched widget.
class PaintWatch final : public QObject {
 public:
  bool painted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      const bool handled = QObject::eventFilter(watched, event);
      painted = true;
      return handled;
    }
    return false;
  }
};

void BM_PreferencesOpenToFirstPaint(benchmark::State& state) {
  ensure_application();
  for (auto _ : state) {
    auto window = std::make_unique<QWidget>();
    window->resize(980, 700);
    PaintWatch watch;
    auto* view = new Preferences({}, window.get());
    view->resize(window->size());
    view->installEventFilter(&watch);
    window->show();
    while (!watch.painted) QCoreApplication::processEvents(QEventLoop::AllEvents);
    state.PauseTiming();
    window.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PreferencesOpenToFirstPaint)->Unit(benchmark::kMillisecond);

// A shown window of 980 x 700 with a view; every page is built, as the
// window builds them in its first idle moments.
struct OpenWindow {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  Preferences* view = nullptr;
};
OpenWindow open_window() {
  OpenWindow open;
  open.window->resize(980, 700);
  open.view = new Preferences({}, open.window.get());
  open.view->resize(open.window->size());
  open.window->show();
  for (int turn = 0; turn < 2 * static_cast<int>(kTabCount); ++turn) {
    QCoreApplication::processEvents();
  }
  return open;
}

// A keystroke, with the layout it asks for and the window's paint.
void type(OpenWindow& open, const QString& text) {
  open.view->search_input()->setText(text);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  open.window->repaint();
}

// Between two queries that each match rows on several pages.
void BM_PreferencesSearchKeystroke(benchmark::State& state) {
  ensure_application();
  OpenWindow open = open_window();
  type(open, QStringLiteral("win"));
  bool longer = true;
  for (auto _ : state) {
    type(open, longer ? QStringLiteral("wind") : QStringLiteral("win"));
    longer = !longer;
  }
}
BENCHMARK(BM_PreferencesSearchKeystroke)->Unit(benchmark::kMillisecond);

// The first keystroke of a search, which shows every page and moves the
// folded rows beside the others, and the one that clears it again.
void BM_PreferencesSearchStartAndEnd(benchmark::State& state) {
  ensure_application();
  OpenWindow open = open_window();
  bool searching = false;
  for (auto _ : state) {
    searching = !searching;
    type(open, searching ? QStringLiteral("w") : QString());
  }
}
BENCHMARK(BM_PreferencesSearchStartAndEnd)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sv::app::preferences::view
