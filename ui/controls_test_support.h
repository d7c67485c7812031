#pragma once

// Shared pieces of the control tests: a light theme for each test and the
// accessible name of a widget as assistive technology reads it.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QWidget>

#include "ui/theme.h"

namespace sv::ui {

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override { install_theme(false); }
  void TearDown() override { uninstall_theme_for_tests(); }
};

inline QString accessible_name(QWidget& widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&widget);
  return face ? face->text(QAccessible::Name) : QString();
}

inline QAccessible::Role accessible_role(QWidget& widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&widget);
  return face ? face->role() : QAccessible::NoRole;
}

// The colour of the pixel at `point` of the widget's picture.
inline QColor pixel(QWidget& widget, QPoint point) {
  return widget.grab().toImage().pixelColor(point);
}

}  // namespace sv::ui
