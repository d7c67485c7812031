#pragma once

// KeyHint: a small square badge with one key, over or beside another
// element. It shows its key in upper case (full case mapping: "ß" shows
// "SS"); a longer text overflows the square rather than widening it.

#include <QFont>

#include "ui/palette.h"
#include "ui/themed_widget.h"

namespace sv::ui {

struct KeyHintStyle {
  QFont font;    // monospace, 0.75 rem, bold
  float size;    // 1 rem square
  float radius;  // 0.25 rem
  ForegroundBackground colors;
};
[[nodiscard]] KeyHintStyle key_hint_style();

class KeyHint final : public ThemedWidget {
  Q_OBJECT

 public:
  explicit KeyHint(const QString& key, QWidget* parent = nullptr);

  // The text shown: the key in upper case.
  [[nodiscard]] const QString& shown_text() const { return shown_; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString shown_;
};

}  // namespace sv::ui
