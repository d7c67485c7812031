/*
 * On each `applied`, layouts ask for the size hint again and the widget repaints.
 */
#include "ui/themed_widget.h"

#include "ui/theme.h"

namespace sv::ui {

ThemedWidget::ThemedWidget(QWidget* parent) : QWidget(parent) {
  connect(&ThemeNotifier::instance(), &ThemeNotifier::applied, this, [this] {
    updateGeometry();
    update();
  });
}

}  // namespace sv::ui
