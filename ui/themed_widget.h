#pragma once

// The base of the widgets that paint from the theme: each application of the
// theme re-reads their style record (new size, new colours) and repaints them.

#include <QWidget>

namespace sv::ui {

class ThemedWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ThemedWidget(QWidget* parent = nullptr);
};

}  // namespace sv::ui
