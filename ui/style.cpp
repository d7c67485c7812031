/*
 * Builds the application style as a proxy over Fusion, which does all drawing except the one
 * primitive dropped here. The palette is derived from the theme colours at each request, so
 * nothing is cached in the style and a later request sees the colours of that moment.
 */
#include "ui/style.h"

#include <QApplication>
#include <QStyleFactory>

#include "ui/theme.h"

namespace sv::ui {

SvStyle::SvStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void SvStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
  // Dropped for every widget drawn through this style, so a control without its own focus drawing
  // shows no rectangle when focused.
  if (element == PE_FrameFocusRect) return;
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QPalette SvStyle::standardPalette() const { return qt_palette(theme_colors()); }

QPalette qt_palette(const ThemeColors& colors) {
  const Palette& p = colors.palette;
  const QColor selected = token_color(colors.tokens->item_selected);
  QPalette q;
  // Active and Inactive get equal colours, so a window looks the same when it loses focus; only
  // the text roles and Highlight differ for Disabled.
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    const QColor& text = disabled ? p.disabled : p.text;
    q.setColor(group, QPalette::Window, p.bg_layout);
    q.setColor(group, QPalette::WindowText, text);
    q.setColor(group, QPalette::Base, p.bg_container);
    q.setColor(group, QPalette::AlternateBase, p.fill_quaternary);
    q.setColor(group, QPalette::Text, text);
    q.setColor(group, QPalette::PlaceholderText, p.placeholder);
    q.setColor(group, QPalette::Button, p.bg_container);
    q.setColor(group, QPalette::ButtonText, text);
    q.setColor(group, QPalette::BrightText, p.light_solid);
    q.setColor(group, QPalette::Highlight, disabled ? p.fill_secondary : selected);
    // Selected text keeps the ordinary text colour, so item_selected must stay readable beneath
    // it.
    q.setColor(group, QPalette::HighlightedText, text);
    q.setColor(group, QPalette::Link, p.link);
    q.setColor(group, QPalette::LinkVisited, p.link);
    q.setColor(group, QPalette::ToolTipBase, p.bg_spotlight);
    q.setColor(group, QPalette::ToolTipText, p.light_solid);
    q.setColor(group, QPalette::Light, p.bg_elevated);
    q.setColor(group, QPalette::Midlight, p.border_secondary);
    q.setColor(group, QPalette::Mid, p.border);
    q.setColor(group, QPalette::Dark, p.quaternary);
    q.setColor(group, QPalette::Shadow, p.mask);
  }
  return q;
}

void install_style() {
  // Makes repeated calls harmless: a second SvStyle would replace the first and restyle every
  // widget for nothing.
  if (dynamic_cast<SvStyle*>(QApplication::style()) != nullptr) return;
  QApplication::setStyle(new SvStyle());  // the application takes ownership
}

}  // namespace sv::ui
