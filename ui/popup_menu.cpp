/*
 * Turns lists of menu entries into QMenus and opens them on a secondary click or a button click.
 * The attach functions keep a builder and run it at each opening; popup_menu_build_items then
 * makes a MenuRow inside a QWidgetAction for an item, and calls itself for a submenu. A row
 * measures and paints itself from the current theme, and a click on it hides the chain of menus
 * before triggering its action. A top-level menu belongs to the widget it was opened from and
 * schedules its own deletion when it hides.
 */
#include "ui/popup_menu.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "ui/theme.h"

namespace sv::ui {
namespace {

int px(float value) { return static_cast<int>(std::lround(value)); }

// The room a text takes, in whole pixels: rounded up, so that a row sized by
// it never elides the text it was sized for.
int text_width(const QFont& font, const QString& text) {
  return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// What a menu keeps free on each side of the screen.
constexpr int kScreenMargin = 8;

QPixmap entry_icon(const IconSource& source, int size, const QColor& color, qreal ratio) {
  return icon_pixmap(source.asset_path(), size, color, ratio);
}

// Starts from the menu's own palette, so roles not set here keep their values. The highlight is
// only the faint hover fill, which is why highlighted text keeps the normal text colour.
void apply_menu_palette(QMenu& menu) {
  const Palette& p = theme_palette();
  QPalette palette = menu.palette();
  palette.setColor(QPalette::Window, p.bg_elevated);
  palette.setColor(QPalette::Base, p.bg_elevated);
  palette.setColor(QPalette::WindowText, p.text);
  palette.setColor(QPalette::Text, p.text);
  palette.setColor(QPalette::ButtonText, p.text);
  palette.setColor(QPalette::Highlight, p.text_hover);
  palette.setColor(QPalette::HighlightedText, p.text);
  palette.setColor(QPalette::Disabled, QPalette::Text, p.quaternary);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, p.quaternary);
  menu.setPalette(palette);
  menu.setFont(text_size_font(TextSize::Small));
}

QMenu* new_named_menu(const QString& name, QWidget& parent) {
  auto* menu = new QMenu(&parent);
  menu->setObjectName(name);
  // deleteLater waits for the event loop. A click hides the menu from inside a row's handler, and
  // deleting at once would destroy that row and its action before the action is triggered.
  QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  return menu;
}

}  // namespace

MenuEntry MenuEntry::item(QString label, std::function<void()> action) {
  MenuItem item;
  item.label = std::move(label);
  item.action = std::move(action);
  return {std::move(item)};
}

MenuEntry MenuEntry::submenu(QString label, std::vector<MenuEntry> children) {
  return {MenuSubmenu{std::move(children), std::move(label), std::nullopt}};
}

// The setters work on a temporary and return a reference to it, so calls can be chained, but the
// result has to be moved into a value before the full expression ends. An entry of a kind the
// setter does not cover passes through unchanged.
MenuEntry&& MenuEntry::icon(IconName name) && {
  if (auto* item = std::get_if<MenuItem>(&value)) item->icon = IconSource::named(name);
  if (auto* submenu = std::get_if<MenuSubmenu>(&value)) submenu->icon = IconSource::named(name);
  return std::move(*this);
}

MenuEntry&& MenuEntry::danger(bool danger) && {
  if (auto* item = std::get_if<MenuItem>(&value)) item->danger = danger;
  return std::move(*this);
}

MenuEntry&& MenuEntry::checked(bool checked) && {
  if (auto* item = std::get_if<MenuItem>(&value)) item->checked = checked;
  return std::move(*this);
}

MenuEntry&& MenuEntry::disabled(bool disabled) && {
  if (auto* item = std::get_if<MenuItem>(&value)) item->disabled = disabled;
  return std::move(*this);
}

MenuEntry&& MenuEntry::detail(QString detail) && {
  if (auto* item = std::get_if<MenuItem>(&value)) item->detail = std::move(detail);
  return std::move(*this);
}

MenuEntry&& MenuEntry::id(QString id) && {
  if (auto* item = std::get_if<MenuItem>(&value)) item->id = std::move(id);
  return std::move(*this);
}

MenuEntry&& MenuEntry::image(QImage image) && {
  if (auto* item = std::get_if<MenuItem>(&value)) item->image = std::move(image);
  return std::move(*this);
}

// With a rem of 16 px, a 400 px window gives min(240, 200) - 64 = 136, and from 480 px on the
// result stays at 176. Below 128 px it is negative, so users of the cap clamp it to 0 before
// eliding.
int submenu_label_width(int window_width) {
  return px(std::min(rems(15.0F), 0.5F * static_cast<float>(window_width)) - rems(4.0F));
}

void popup_menu_build_items(QMenu& menu, std::vector<MenuEntry> entries,
                            std::optional<int> max_label_width, const QWidget* window) {
  // The rule below decides about separators; Qt must not hide any.
  menu.setSeparatorsCollapsible(false);
  apply_menu_palette(menu);
  for (MenuEntry& entry : entries) {
    if (auto* item = std::get_if<MenuItem>(&entry.value)) {
      auto* action = new QWidgetAction(&menu);
      action->setText(item->label);
      // Only a checked item becomes checkable. Triggering toggles the action's state, but the row
      // paints its mark from its own MenuItem.
      action->setCheckable(item->checked);
      action->setChecked(item->checked);
      action->setEnabled(!item->disabled);
      // The callback is copied here, before the item is moved into its row below; the other order
      // would capture a moved-from function. An empty callback is allowed and does nothing.
      QObject::connect(action, &QAction::triggered, &menu, [run = item->action] {
        if (run) run();
      });
      // The widget has to be in place before addAction, since QMenu requests it when the action is
      // added. The row's parent is the menu, which painting and clicking rely on to find the
      // active action and the chain to close.
      action->setDefaultWidget(new MenuRow(*action, std::move(*item), max_label_width, &menu));
      menu.addAction(action);
    } else if (auto* submenu = std::get_if<MenuSubmenu>(&entry.value)) {
      auto* child = new QMenu(&menu);
      // Without a window the width counts as 0 and the cap turns negative, which leaves the labels
      // no room.
      const int window_width = window ? window->width() : 0;
      const int cap = submenu_label_width(window_width);
      popup_menu_build_items(*child, std::move(submenu->children), cap, window);
      child->setTitle(QFontMetrics(text_size_font(TextSize::Small))
                          .elidedText(submenu->label, Qt::ElideRight, std::max(cap, 0)));
      // The object name takes the full label, so it does not change with the width the title was
      // elided to.
      child->setObjectName(submenu->label);
      if (submenu->icon) {
        child->setIcon(QIcon(entry_icon(*submenu->icon, px(rems(1.0F)), theme_palette().text,
                                        menu.devicePixelRatioF())));
      }
      menu.addMenu(child);
      // The style draws the submenu's own row: its label lines up with the
      // rows' labels, after their leading column, and it is as tall as they
      // are.
      const MenuRowStyle row = menu_row_style(false, false);
      // With a rem of 16 px the left padding is 12 + 16 + 8 = 36, where label_rect starts a label
      // without an image. HexArgb keeps the alpha of the hover fill, which a plain colour name
      // would drop. A further submenu at this level sets the same sheet again.
      menu.setStyleSheet(
          QStringLiteral("QMenu::item { padding: 0 %1px 0 %2px; min-height: %3px; color: %4; }"
                         " QMenu::item:selected { background: %5; border-radius: %6px; }")
              .arg(px(row.padding_x) + px(row.icon))
              .arg(px(row.padding_x) + px(row.icon) + px(row.gap))
              .arg(px(row.height))
              .arg(row.label.name(QColor::HexArgb), row.hover.name(QColor::HexArgb))
              .arg(static_cast<int>(corner_radius())));
    } else {
      const QList<QAction*> actions = menu.actions();
      if (!actions.isEmpty() && !actions.back()->isSeparator()) menu.addSeparator();
    }
  }
}

// The values are positional and must follow the field order of MenuRowStyle. They are read from
// the theme on each call, and disabled takes precedence over danger.
MenuRowStyle menu_row_style(bool danger, bool disabled) {
  const Palette& p = theme_palette();
  return {text_size_font(TextSize::Small),
          text_size_font(TextSize::XSmall),
          rems(2.0F),
          rems(0.75F),
          rems(1.0F),
          rems(0.5F),
          disabled ? p.quaternary
          : danger ? p.error
                   : p.text,
          p.tertiary,
          p.text_hover};
}

// The row keeps a reference to the action, which must outlive it; as the action's default widget,
// the row is owned by it. The body reads item_ because the parameter has been moved from. WA_Hover
// produces the enter and leave events that event() repaints on.
MenuRow::MenuRow(QWidgetAction& action, MenuItem item, std::optional<int> max_label_width,
                 QWidget* parent)
    : QWidget(parent), action_(action), item_(std::move(item)), max_label_width_(max_label_width) {
  setObjectName(item_.id.value_or(item_.label));
  setAccessibleName(item_.label);
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
}

MenuRowStyle MenuRow::style_record() const { return menu_row_style(item_.danger, item_.disabled); }

QString MenuRow::shown_label() const {
  if (!max_label_width_) return item_.label;
  return QFontMetrics(style_record().label_font)
      .elidedText(item_.label, Qt::ElideRight, std::max(*max_label_width_, 0));
}

// The leading column is counted even with no icon or check mark, so labels line up across rows.
// With a rem of 16 px, a 100 px label alone needs 24 + 16 + 8 + 100 = 148.
QSize MenuRow::sizeHint() const {
  const MenuRowStyle style = style_record();
  int width = 2 * px(style.padding_x) + px(style.icon) + px(style.gap);
  if (item_.image) width += px(style.icon) + px(style.gap);
  width += text_width(style.label_font, shown_label());
  if (item_.detail) width += px(rems(0.75F)) + text_width(style.detail_font, *item_.detail);
  // As wide as the label, within the screen.
  if (const QScreen* shown_on = screen()) {
    width = std::min(width, shown_on->availableGeometry().width() - 2 * kScreenMargin);
  }
  // The 8 rem minimum is applied last, so it wins over the screen limit.
  return {std::max(width, px(rems(8.0F))), px(style.height)};
}

// Subtracts the same parts that sizeHint adds, so a row at its hinted width gives the label
// exactly its measured room: 148 wide leaves 36 to 136, or 100 px. Change the two together, or
// labels will be elided needlessly.
QRect MenuRow::label_rect() const {
  const MenuRowStyle style = style_record();
  int left = px(style.padding_x) + px(style.icon) + px(style.gap);
  if (item_.image) left += px(style.icon) + px(style.gap);
  int right = width() - px(style.padding_x);
  if (item_.detail) right -= text_width(style.detail_font, *item_.detail) + px(rems(0.75F));
  return {left, 0, std::max(right - left, 0), height()};
}

QString MenuRow::drawn_label() const {
  return QFontMetrics(style_record().label_font)
      .elidedText(shown_label(), Qt::ElideRight, label_rect().width());
}

void MenuRow::paintEvent(QPaintEvent*) {
  const MenuRowStyle style = style_record();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto* menu = qobject_cast<const QMenu*>(parentWidget());
  // The active action covers selection by keyboard, underMouse the pointer; either one highlights
  // an enabled row.
  const bool current = menu && menu->activeAction() == &action_;
  if (!item_.disabled && (current || underMouse())) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.hover);
    painter.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), corner_radius(),
                            corner_radius());
  }
  const int icon = px(style.icon);
  int x = px(style.padding_x);
  const int icon_y = (height() - icon) / 2;
  // The leading column: the check mark of a checked entry, else its icon.
  if (item_.checked) {
    painter.drawPixmap(
        x, icon_y,
        icon_pixmap(icon_asset_path(IconName::Check), icon,
                    item_.disabled ? style.label : theme_palette().primary, devicePixelRatioF()));
  } else if (item_.icon) {
    painter.drawPixmap(x, icon_y, entry_icon(*item_.icon, icon, style.label, devicePixelRatioF()));
  }
  // Advances even when nothing was drawn, keeping the image and label where label_rect expects
  // them.
  x += icon + px(style.gap);
  if (item_.image) painter.drawImage(QRect(x, icon_y, icon, icon), *item_.image);
  if (item_.detail) {
    painter.setFont(style.detail_font);
    painter.setPen(style.detail);
    const int right = width() - px(style.padding_x);
    const int detail_width = text_width(style.detail_font, *item_.detail);
    painter.drawText(QRect(right - detail_width, 0, detail_width, height()),
                     Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine, *item_.detail);
  }
  painter.setFont(style.label_font);
  painter.setPen(style.label);
  painter.drawText(label_rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   drawn_label());
}

void MenuRow::mouseReleaseEvent(QMouseEvent* event) {
  // The pointer may have left the row between press and release, which cancels the choice. A
  // disabled row swallows the click and the menu stays open.
  if (event->button() != Qt::LeftButton || item_.disabled || !rect().contains(event->pos())) {
    return;
  }
  // Close the whole menu chain first, as a plain action would.
  for (QWidget* widget = parentWidget(); auto* menu = qobject_cast<QMenu*>(widget);
       widget = menu->parentWidget()) {
    menu->hide();
  }
  action_.trigger();
}

bool MenuRow::event(QEvent* event) {
  if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
  return QWidget::event(event);
}

void attach_context_menu(QWidget& element, MenuBuilder builder) {
  // A scroll area handles the context-menu events of its viewport itself
  // and asks for the menu, at the viewport's coordinates.
  QWidget* asker = &element;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(element.parentWidget());
      area != nullptr && area->viewport() == &element) {
    asker = area;
  }
  asker->setContextMenuPolicy(Qt::CustomContextMenu);
  // With the element as context, the connection ends when it is destroyed, so the captured
  // reference cannot dangle. The position is in the element's coordinates in both cases, also when
  // the scroll area asks.
  QObject::connect(
      asker, &QWidget::customContextMenuRequested, &element,
      [&element, builder = std::move(builder)](const QPoint& pos) {
        // No entries: nothing to offer here, and no empty menu.
        std::vector<MenuEntry> entries = builder();
        if (entries.empty()) return;
        // Created only once there are entries: deletion hangs on hiding, so a menu never shown
        // would stay until the element goes.
        QMenu* menu =
            new_named_menu(QStringLiteral("context-menu-") + element.objectName(), element);
        popup_menu_build_items(*menu, std::move(entries), std::nullopt, element.window());
        menu->popup(screen_point(element, pos));
      });
}

void attach_dropdown_menu(QAbstractButton& trigger, MenuBuilder builder) {
  QObject::connect(
      &trigger, &QAbstractButton::clicked, &trigger, [&trigger, builder = std::move(builder)] {
        // Read at each click, so a name given to the trigger after attaching still counts.
        const QString id =
            trigger.objectName().isEmpty() ? QStringLiteral("0") : trigger.objectName();
        QMenu* menu = new_named_menu(QStringLiteral("dropdown-menu:") + id, trigger);
        popup_menu_build_items(*menu, builder(), std::nullopt, trigger.window());
        menu->popup(screen_point(trigger, QPoint(0, trigger.height() + 4)));
      });
}

// The window's geometry excludes its frame, matching the origin mapTo measures from. A window at
// (100, 50) with the widget at (10, 20) maps local (0, 34) to (110, 104).
QPoint screen_point(const QWidget& widget, QPoint local) {
  const QWidget* window = widget.window();
  return window->geometry().topLeft() + widget.mapTo(window, local);
}

}  // namespace sv::ui
