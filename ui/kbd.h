#pragma once

// Kbd: one key cap; Shortcut: a row of key caps that spells a keyboard
// shortcut. The texts are shown as given: turning a stored keystroke into
// display words is the caller's task.

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QStringList>

#include "ui/palette.h"
#include "ui/themed_widget.h"

namespace sv::ui {

struct KbdStyle {
  QFont font;       // monospace, 0.75 rem
  float height;     // 1.5 rem
  float min_width;  // 1.5 rem
  float padding_x;  // 0.375 rem each side
  float radius;     // 0.3125 rem
  ForegroundBackground colors;
};
[[nodiscard]] KbdStyle kbd_style();

// Paints a key cap: a rounded box in the background colour with `text`
// centred in the foreground colour. Shared by Kbd and KeyHint.
void paint_key_cap(QPainter& painter, const QRectF& box, const QFont& font,
                   const ForegroundBackground& colors, qreal radius, const QString& text,
                   int text_flags);

class Kbd final : public ThemedWidget {
  Q_OBJECT

 public:
  explicit Kbd(QString key, QWidget* parent = nullptr);

  [[nodiscard]] const QString& key() const { return key_; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString key_;
};

struct ShortcutStyle {
  float gap;                // 0.25 rem between entries
  float separator_padding;  // 0.125 rem each side of "/"
  QFont separator_font;     // 0.75 rem
  QColor separator_color;   // the theme's shortcut_separator
};
[[nodiscard]] ShortcutStyle shortcut_style();

// The "/" between the key caps of alternative keystrokes.
class ShortcutSeparator final : public ThemedWidget {
  Q_OBJECT

 public:
  explicit ShortcutSeparator(QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Each entry is a key cap, except an entry that is exactly "/", which is a
// separator.
class Shortcut final : public ThemedWidget {
  Q_OBJECT

 public:
  explicit Shortcut(const QStringList& keys, QWidget* parent = nullptr);
  void set_keys(const QStringList& keys);

 private:
  void apply_spacing();
};

}  // namespace sv::ui
