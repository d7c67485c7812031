#pragma once

// TitleBar: the caption strip of the system's own frameless windows: the
// window title and the minimize, maximize or restore, and close buttons. A
// press on the caption starts the window manager's move; a double click
// toggles maximized. A button acts when a press and the following release
// both fall on it.

#include <QAbstractButton>
#include <optional>

#include "ui/icon_name.h"

namespace sv::ui {

struct TitleBarStyle {
  QFont title_font;  // 0.75 rem
  int height;        // 32 px
  int button_width;  // 46 px
  float padding_x;   // 0.75 rem around the title
  float icon;        // 0.9375 rem
  QColor title;      // text while the window is active, tertiary otherwise
};
[[nodiscard]] TitleBarStyle title_bar_style(bool window_active);

enum class TitleBarButtonKind { Minimize, Maximize, Close };

class TitleBarButton final : public QAbstractButton {
  Q_OBJECT

 public:
  TitleBarButton(TitleBarButtonKind kind, QWidget* parent);

  [[nodiscard]] TitleBarButtonKind kind() const { return kind_; }
  // The icon for the window's state: WindowRestore on a maximized window.
  [[nodiscard]] IconName icon() const;
  [[nodiscard]] QColor icon_color() const;
  [[nodiscard]] QColor background() const;
  [[nodiscard]] QSize sizeHint() const override;
  // The accessible name for the window's state, in the current language.
  void refresh_name();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TitleBarButtonKind kind_;
};

class TitleCaption final : public QWidget {
  Q_OBJECT

 public:
  explicit TitleCaption(QWidget* parent);

  void set_title(std::optional<QString> title);
  [[nodiscard]] const std::optional<QString>& title() const { return title_; }
  // The title as drawn, with "…" where it is cut.
  [[nodiscard]] QString shown_title() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  std::optional<QString> title_;
};

class TitleBar final : public QWidget {
  Q_OBJECT

 public:
  explicit TitleBar(std::optional<QString> title = std::nullopt, QWidget* parent = nullptr);

  void set_title(std::optional<QString> title) { caption_->set_title(std::move(title)); }
  [[nodiscard]] TitleCaption* caption() const { return caption_; }
  [[nodiscard]] TitleBarButton* button(TitleBarButtonKind kind) const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  TitleCaption* caption_;
  TitleBarButton* minimize_;
  TitleBarButton* maximize_;
  TitleBarButton* close_;
};

// The options of a window that draws this strip itself: the title, and no
// system frame or title bar.
void apply_title_bar_window_options(QWidget& window, const QString& title);

// Maximized windows restore, others maximize.
void toggle_maximized(QWidget& window);

}  // namespace sv::ui
