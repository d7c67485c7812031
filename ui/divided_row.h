#pragma once

// A row of a stacked list: a one-pixel divider in the theme's secondary
// border colour along its top, unless it is the first row.

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include "ui/theme.h"

namespace sv::ui {

class DividedRow final : public QWidget {
 public:
  DividedRow(bool first, QWidget* parent) : QWidget(parent), first_(first) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (first_) return;
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), theme_palette().border_secondary);
  }

 private:
  bool first_;
};

}  // namespace sv::ui
