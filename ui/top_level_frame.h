#pragma once

// TopLevelFrame: the top-level window around one view of the application.
// It is deleted when it closes, keeps its title in the current language,
// hosts the window's toasts and tooltips, and either keeps the system's
// frame or draws its own: the TitleBar over the view and a one-pixel border
// in the palette's border colour. A window made of one derives from it,
// makes its view as a child and hands it over with set_view.

#include <QString>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace sv::ui {

class TitleBar;

struct TopLevelFrameOptions {
  QString object_name;
  // The title in the current language: set at once and again after every
  // change of the language. Without it the window's owner sets the title.
  std::function<QString()> title;
  // The TitleBar and the border instead of the system's frame.
  bool title_bar = false;
  // Whether the title bar offers to maximize.
  bool maximize = true;
  // Whether the window hosts its own toasts and tooltips (Overlays).
  bool overlays = true;
  // Runs when the window is asked to close; false keeps it open.
  std::function<bool()> may_close;
};

class TopLevelFrame : public QWidget {
 public:
  explicit TopLevelFrame(TopLevelFrameOptions options);

  // The window's title, and the title bar's.
  void set_title(const QString& title);
  // The title bar, when the window draws its own frame.
  [[nodiscard]] TitleBar* title_bar() const { return title_bar_; }

 protected:
  // Puts `view` under the title bar, taking the rest of the window; once.
  void set_view(QWidget* view);

  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QVBoxLayout* column_;
  TitleBar* title_bar_ = nullptr;
  bool overlays_;
  std::function<bool()> may_close_;
};

}  // namespace sv::ui
