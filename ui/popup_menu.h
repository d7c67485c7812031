#pragma once

// Popup menus from plain entry lists. A view describes what a menu holds, as
// MenuEntry values built afresh each time the menu opens, and
// popup_menu_build_items fills a QMenu with them. Separators are never first
// and never doubled; a trailing one stays. Labels of submenus are capped so
// that nested menus stay narrow; top-level labels are not.

#include <QAbstractButton>
#include <QImage>
#include <QMenu>
#include <QWidgetAction>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "ui/icon.h"

namespace sv::ui {

struct MenuEntry;

struct MenuItem {
  std::function<void()> action;
  std::optional<QImage> image;  // drawn before the label, 1 rem square
  std::optional<IconSource> icon;
  std::optional<QString> detail;  // secondary text at the row's right end
  std::optional<QString> id;      // the row's element id; none: its label
  QString label;
  bool danger = false;  // label and icon in the error colour
  bool checked = false;
  bool disabled = false;  // shown, not choosable
};

struct MenuSubmenu {
  std::vector<MenuEntry> children;
  QString label;
  std::optional<IconSource> icon;
};

struct MenuSeparator {};

struct MenuEntry {
  std::variant<MenuItem, MenuSubmenu, MenuSeparator> value;

  [[nodiscard]] static MenuEntry item(QString label, std::function<void()> action);
  [[nodiscard]] static MenuEntry submenu(QString label, std::vector<MenuEntry> children);
  [[nodiscard]] static MenuEntry separator() { return {MenuSeparator{}}; }

  // On an item or a submenu; the others change items only.
  MenuEntry&& icon(IconName name) &&;
  MenuEntry&& danger(bool danger = true) &&;
  MenuEntry&& checked(bool checked = true) &&;
  MenuEntry&& disabled(bool disabled = true) &&;
  MenuEntry&& detail(QString detail) &&;
  MenuEntry&& id(QString id) &&;
  MenuEntry&& image(QImage image) &&;
};

// The label cap of submenus opened from a window `window_width` px wide:
// min(15 rem, window width / 2) - 4 rem.
[[nodiscard]] int submenu_label_width(int window_width);

// Fills `menu` with `entries`. `max_label_width` caps the labels of this
// level (callers pass none); `window` is the window that shows the menu.
void popup_menu_build_items(QMenu& menu, std::vector<MenuEntry> entries,
                            std::optional<int> max_label_width, const QWidget* window);

// The row of an item: leading check mark or icon, image, elided label and
// detail. Its action runs through the QWidgetAction that holds it.
struct MenuRowStyle {
  QFont label_font;   // 0.875 rem
  QFont detail_font;  // 0.75 rem
  float height;       // 2 rem
  float padding_x;    // 0.75 rem
  float icon;         // 1 rem
  float gap;          // 0.5 rem inside the left group, 0.75 rem before the detail
  QColor label;       // error for danger entries, quaternary when disabled
  QColor detail;      // tertiary
  QColor hover;
};
[[nodiscard]] MenuRowStyle menu_row_style(bool danger, bool disabled);

class MenuRow final : public QWidget {
  Q_OBJECT

 public:
  MenuRow(QWidgetAction& action, MenuItem item, std::optional<int> max_label_width,
          QWidget* parent);

  [[nodiscard]] const MenuItem& item() const { return item_; }
  [[nodiscard]] MenuRowStyle style_record() const;
  // The label elided to the cap when there is one.
  [[nodiscard]] QString shown_label() const;
  // The label as drawn at the row's width: whole unless the screen has no
  // room for it.
  [[nodiscard]] QString drawn_label() const;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Where the label goes at the row's width, after the leading column and
  // the image, before the detail.
  [[nodiscard]] QRect label_rect() const;

  QWidgetAction& action_;
  MenuItem item_;
  std::optional<int> max_label_width_;
};

using MenuBuilder = std::function<std::vector<MenuEntry>()>;

// The screen point of `local` in `widget`, through the geometry of its
// window, where popups are placed. QWidget::mapToGlobal goes through the
// native window's position, which on X11 can stay where the window was
// first mapped when the window manager moves it without telling the
// client; the window's own geometry follows every placement the program
// makes.
[[nodiscard]] QPoint screen_point(const QWidget& widget, QPoint local);

// A menu that opens on a secondary click on `element`, named
// "context-menu-" and the element's objectName.
void attach_context_menu(QWidget& element, MenuBuilder builder);
// A menu that opens below `trigger` when it is clicked, named
// "dropdown-menu:" and the trigger's objectName ("0" without one).
void attach_dropdown_menu(QAbstractButton& trigger, MenuBuilder builder);

}  // namespace sv::ui
