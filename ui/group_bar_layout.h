#pragma once

// The group bar's row: the range chips that its view hands in (with divider
// lines between them where the view asks for one), then one square tab per
// user group that fits, then either a create button or, when groups
// overflow, a "more" button whose dropdown lists the rest. The view owns the
// state and the handlers; the row places the pieces and, on every resize
// and every change of groups, decides again how many tabs fit.
//
// How many tabs fit is reckoned in 16 px units of the window's width (half
// of it in the side layout): 28 per range element and per tab, 13 per
// divider line, 25 for the trailing divider and the margins, 28 for the
// trailing button. The estimate assumes square range chips; where the real
// chips are wider (a key hint, a long label) the row takes tabs away until
// the trailing button lies inside the bar, and the button never leaves it.

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "ui/icon.h"
#include "ui/popup_menu.h"

namespace sv::ui {

// Width units of a window `viewport_px` wide at `rem_px` per rem; halved in
// the side layout.
[[nodiscard]] float group_bar_width_units(int viewport_px, float rem_px, bool side);

// The number of custom tabs that the formula fits into `width_units`, given
// the range part's elements that are not divider lines and its divider
// lines; never negative.
[[nodiscard]] int group_bar_tab_count(float width_units, int range_chips, int range_dividers);

enum class GroupBarKind : std::uint8_t {
  Top,         // "clipboard-group-bar": range chips, group tabs, trailing button
  RangesOnly,  // range chips alone
  Side,        // "clipboard-side-group-bar": half the window's width counts
};

struct GroupBarTab {
  QString id;
  QString name;
  QString icon;  // the stored icon text: an inline SVG or an icon name
  bool hidden = false;
  friend bool operator==(const GroupBarTab&, const GroupBarTab&) = default;
};

// A piece of the range part: a chip of the view, or a divider line.
struct GroupBarRangeElement {
  QWidget* chip = nullptr;  // none: a divider line
};

struct GroupBarHandlers {
  std::function<void(const QString& id)> tab;
  // The context menu of a tab.
  std::function<std::vector<MenuEntry>(const QString& id)> tab_menu;
  // The dropdown of the "more" button over the overflowing groups' ids.
  std::function<std::vector<MenuEntry>(const std::vector<QString>& overflow)> more_menu;
  std::function<void()> create;
  // The context menu of the create button.
  std::function<std::vector<MenuEntry>()> create_menu;
};

// One square of the row: a group tab, the create or the "more" button.
class GroupBarSquare final : public QAbstractButton {
  Q_OBJECT

 public:
  GroupBarSquare(const QString& id, IconSource icon, QWidget* parent = nullptr);

  void set_icon_source(IconSource icon);
  void set_active(bool active);
  [[nodiscard]] bool active() const { return active_; }
  // A group tab: accessible as a tab, selected while active.
  void set_tab(bool tab) { tab_ = tab; }
  [[nodiscard]] bool tab() const { return tab_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  IconSource icon_;
  bool active_ = false;
  bool tab_ = false;
  bool hovered_ = false;
};

class GroupBarLayout final : public QWidget {
  Q_OBJECT

 public:
  GroupBarLayout(GroupBarKind kind, GroupBarHandlers handlers, QWidget* parent = nullptr);

  void set_kind(GroupBarKind kind);
  // Takes the chips over as children; earlier chips and lines are deleted.
  void set_range_part(std::vector<GroupBarRangeElement> elements);
  void set_groups(std::vector<GroupBarTab> groups);
  void set_current(std::optional<QString> id);
  // Fits the row again, after a range chip changed its size.
  void refit() { relayout(); }

  [[nodiscard]] GroupBarKind kind() const { return kind_; }
  // The groups with a tab of their own, and those in the "more" dropdown,
  // as last laid out.
  [[nodiscard]] const std::vector<QString>& tab_ids() const { return tab_ids_; }
  [[nodiscard]] const std::vector<QString>& overflow_ids() const { return overflow_ids_; }
  // The create button, or the "more" button when groups overflow; none in
  // the ranges-only layout.
  [[nodiscard]] QWidget* trailing() const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild_tabs();
  void relayout();
  void refresh_current();

  GroupBarKind kind_;
  GroupBarHandlers handlers_;
  std::vector<GroupBarRangeElement> range_;
  std::vector<GroupBarTab> groups_;
  std::vector<GroupBarSquare*> tabs_;  // one per group that is not hidden
  std::optional<QString> current_;
  std::vector<QString> tab_ids_;
  std::vector<QString> overflow_ids_;
  std::vector<int> line_x_;  // the divider lines as last laid out
  GroupBarSquare* create_ = nullptr;
  QWidget* more_wrapper_ = nullptr;
  GroupBarSquare* more_ = nullptr;
};

}  // namespace sv::ui
