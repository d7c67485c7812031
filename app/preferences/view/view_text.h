#pragma once

// Small helpers of the preferences views: texts as Qt strings, sizes in rem
// as whole pixels, and a widget's text or background colour.

#include <QPalette>
#include <QString>
#include <QWidget>
#include <cmath>
#include <string_view>

#include "app/i18n/i18n.h"
#include "ui/theme.h"

namespace sv::app::preferences::view {

inline QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
// The text of a translation key in the current language.
inline QString tr_key(std::string_view key) { return qs(i18n::i18n_text(key)); }
// `value` rem in whole pixels at the current text scale.
inline int px(float value) { return static_cast<int>(std::lround(ui::rems(value))); }
inline void set_color(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(role, color);
  widget->setPalette(palette);
}

}  // namespace sv::app::preferences::view
