/*
 * Places and paints a row of range chips, group squares and one trailing button by hand, without a
 * QLayout. A change of kind, range part or groups, a resize and an applied theme all end in
 * relayout(), which turns range_, groups_ and tabs_ into geometry and records the outcome in
 * tab_ids_, overflow_ids_ and line_x_. trailing(), paintEvent() and the dropdown read that record,
 * so they speak of the last layout. A change of the current group moves nothing and goes through
 * refresh_current() alone. tabs_ must match the groups that are not hidden, in the same order,
 * because the two are walked side by side.
 */
#include "ui/group_bar_layout.h"

#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/asset_source.h"
#include "ui/integration.h"
#include "ui/theme.h"
#include "ui/tooltip.h"

namespace sv::ui {
namespace {

constexpr float kChipUnits = 28;     // a range element or a tab: 24 px and the gap
// At 16 px per rem this equals what relayout() adds for a divider: 4 + 1 + 4 + 4. Change the two
// together.
constexpr float kDividerUnits = 13;  // 1 px, its two margins and the gap
constexpr float kFixedUnits = 25;    // the trailing divider and the margins
constexpr float kTrailingUnits = 28;

int px(float value) { return static_cast<int>(std::lround(value)); }

QString text_of(std::string_view key) { return integration().text(key); }

// Each field is rounded to whole pixels on its own when the struct is built, so layout, size hints
// and painting each build a fresh one and agree while the rem stays the same. At 16 px per rem a
// square is 24, a gap 4 and the row 32 above 8 of bottom padding.
struct RowMetrics {
  int pad_x = px(rems(0.75F));
  int pad_bottom = px(rems(0.5F));
  int gap = px(rems(0.25F));
  int square = px(rems(1.5F));
  int line_margin = px(rems(0.25F));
  int line_height = px(rems(1.0F));
  int row = px(rems(2.0F));
};

// The row reads as a tab list, each group tab as a tab that is selected
// while it shows the current group.
class GroupTabAccessible final : public QAccessibleWidget {
 public:
  explicit GroupTabAccessible(GroupBarSquare* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}
  [[nodiscard]] QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = static_cast<GroupBarSquare*>(widget())->active();
    return state;
  }
};

// Qt offers class names to this factory. A null result leaves the object to other factories, which
// is how the create and "more" squares avoid the tab role. The casts rely on the class name having
// been compared first.
QAccessibleInterface* group_bar_accessible(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String(GroupBarLayout::staticMetaObject.className())) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::PageTabList);
  }
  if (class_name == QLatin1String(GroupBarSquare::staticMetaObject.className())) {
    auto* square = static_cast<GroupBarSquare*>(object);
    if (square->tab()) return new GroupTabAccessible(square);
  }
  return nullptr;
}

}  // namespace

// Dividing by the rem makes the result independent of scale: 600 px at 24 px per rem is 25 rem, or
// 400 units. A rem of zero or less gives 0 and so avoids the division.
float group_bar_width_units(int viewport_px, float rem_px, bool side) {
  if (rem_px <= 0) return 0;
  const float units = static_cast<float>(viewport_px) / rem_px * 16.0F;
  return side ? units / 2 : units;
}

int group_bar_tab_count(float width_units, int range_chips, int range_dividers) {
  const float fixed = kChipUnits * static_cast<float>(range_chips) +
                      kDividerUnits * static_cast<float>(range_dividers) + kFixedUnits;
  // Clamped at zero so that a narrow window cannot yield a negative count, which relayout() would
  // turn into a huge unsigned number.
  const float remaining = std::max(0.0F, width_units - fixed - kTrailingUnits);
  // The 4 gives back one gap, since n tabs have only n - 1 gaps between them. With 400 units and
  // two chips, 400 - 81 - 28 leaves 291, and 295 / 28 rounds down to 10.
  return static_cast<int>(std::floor((remaining + 4) / kChipUnits));
}

GroupBarSquare::GroupBarSquare(const QString& id, IconSource icon, QWidget* parent)
    : QAbstractButton(parent), icon_(std::move(icon)) {
  setObjectName(id);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void GroupBarSquare::set_icon_source(IconSource icon) {
  icon_ = std::move(icon);
  update();
}

void GroupBarSquare::set_active(bool active) {
  // refresh_current() calls this for each tab after every layout, so an unchanged state must not
  // cost a repaint.
  if (active == active_) return;
  active_ = active;
  update();
}

QSize GroupBarSquare::sizeHint() const {
  const int side = px(rems(1.5F));
  return {side, side};
}

void GroupBarSquare::paintEvent(QPaintEvent*) {
  const Palette& p = theme_palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A pressed square keeps the hover look even if the pointer has left it.
  const bool hovered = hovered_ || isDown();
  std::optional<QColor> fill;
  // Hovering moves the fill up one step: none to fill_secondary for an idle square, fill_secondary
  // to fill for an active one.
  if (active_) {
    fill = hovered ? p.fill : p.fill_secondary;
  } else if (hovered) {
    fill = p.fill_secondary;
  }
  if (fill) {
    const float radius = rems(0.4375F);
    painter.setPen(Qt::NoPen);
    painter.setBrush(*fill);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
  }
  const int size = px(rems(1.0F));
  const QPixmap pixmap =
      icon_pixmap(icon_.asset_path(), size, active_ ? p.text : p.secondary, devicePixelRatioF());
  painter.drawPixmap(QPoint((width() - size) / 2, (height() - size) / 2), pixmap);
}

void GroupBarSquare::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void GroupBarSquare::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

GroupBarLayout::GroupBarLayout(GroupBarKind kind, GroupBarHandlers handlers, QWidget* parent)
    : QWidget(parent), kind_(kind), handlers_(std::move(handlers)) {
  // The static initialiser installs the factory once for all bars, and does so before the first
  // accessible name is set below.
  static const bool accessible_installed = [] {
    QAccessible::installFactory(group_bar_accessible);
    return true;
  }();
  (void)accessible_installed;
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(text_of("clipboard:accessibility.groupBar"));

  create_ =
      new GroupBarSquare(QStringLiteral("group-create"), IconSource::named(IconName::Plus), this);
  with_tooltip(create_, text_of("clipboard:groups.add"));
  create_->setAccessibleName(text_of("clipboard:groups.add"));
  connect(create_, &QAbstractButton::clicked, this, [this] {
    if (handlers_.create) handlers_.create();
  });
  attach_context_menu(*create_, [this] {
    return handlers_.create_menu ? handlers_.create_menu() : std::vector<MenuEntry>{};
  });

  more_wrapper_ = new QWidget(this);
  more_wrapper_->setObjectName(QStringLiteral("group-more"));
  more_ = new GroupBarSquare(QStringLiteral("group-more-button"),
                             IconSource::named(IconName::Ellipsis), more_wrapper_);
  more_->setAccessibleName(text_of("clipboard:groups.more"));
  with_tooltip(more_, text_of("clipboard:groups.more"));
  // overflow_ids_ is read when the menu is asked for, so the entries follow the latest layout and
  // not the one at construction.
  attach_dropdown_menu(*more_, [this] {
    return handlers_.more_menu ? handlers_.more_menu(overflow_ids_) : std::vector<MenuEntry>{};
  });

  // All sizes derive from rems, so an applied theme may change the size hint as well as the
  // positions.
  connect(&ThemeNotifier::instance(), &ThemeNotifier::applied, this, [this] {
    updateGeometry();
    relayout();
    update();
  });
  // Must come last: it runs relayout(), which dereferences create_, more_wrapper_ and more_.
  set_kind(kind);
}

void GroupBarLayout::set_kind(GroupBarKind kind) {
  kind_ = kind;
  setObjectName(kind == GroupBarKind::Side ? QStringLiteral("clipboard-side-group-bar")
                                           : QStringLiteral("clipboard-group-bar"));
  relayout();
}

void GroupBarLayout::set_range_part(std::vector<GroupBarRangeElement> elements) {
  // The old chips are destroyed before the new ones are adopted, so the new elements must not
  // contain a chip that is already in the row. Divider elements hold null, which delete ignores.
  for (const GroupBarRangeElement& element : range_) delete element.chip;
  range_ = std::move(elements);
  for (const GroupBarRangeElement& element : range_) {
    if (element.chip) {
      element.chip->setParent(this);
      // setParent() hides a widget, so it has to be shown again.
      element.chip->show();
    }
  }
  relayout();
}

void GroupBarLayout::set_groups(std::vector<GroupBarTab> groups) {
  // An equal list keeps the existing squares, along with their hover state, instead of recreating
  // them.
  if (groups == groups_) return;
  groups_ = std::move(groups);
  rebuild_tabs();
}

void GroupBarLayout::set_current(std::optional<QString> id) {
  if (id == current_) return;
  current_ = std::move(id);
  refresh_current();
}

QWidget* GroupBarLayout::trailing() const {
  if (kind_ == GroupBarKind::RangesOnly) return nullptr;
  return overflow_ids_.empty() ? static_cast<QWidget*>(create_) : more_wrapper_;
}

void GroupBarLayout::rebuild_tabs() {
  for (GroupBarSquare* tab : tabs_) delete tab;
  tabs_.clear();
  for (const GroupBarTab& group : groups_) {
    if (group.hidden) continue;
    auto* tab = new GroupBarSquare(QStringLiteral("group-custom-") + group.id,
                                   IconSource::from_path(svg_icon_from_path(group.icon)), this);
    // Set before the accessible name, because the factory picks the interface from this flag and
    // Qt keeps an interface once it has been created.
    tab->set_tab(true);
    tab->setAccessibleName(group.name);
    with_tooltip(tab, group.name);
    // The id is copied into the closure, as the square outlives this loop's reference into
    // groups_.
    connect(tab, &QAbstractButton::clicked, this, [this, id = group.id] {
      if (handlers_.tab) handlers_.tab(id);
    });
    attach_context_menu(*tab, [this, id = group.id] {
      return handlers_.tab_menu ? handlers_.tab_menu(id) : std::vector<MenuEntry>{};
    });
    tabs_.push_back(tab);
  }
  // overflow_ids_ is still that of the previous layout here; relayout() refreshes again once it is
  // rebuilt.
  refresh_current();
  relayout();
}

void GroupBarLayout::refresh_current() {
  // i walks all groups and j only those with a square, so tabs_ must already have been rebuilt
  // from groups_. With no current group the comparison is false for every tab.
  for (std::size_t i = 0, j = 0; i < groups_.size(); ++i) {
    if (groups_[i].hidden) continue;
    tabs_[j++]->set_active(current_ == groups_[i].id);
  }
  more_->set_active(current_ && std::find(overflow_ids_.begin(), overflow_ids_.end(), *current_) !=
                                    overflow_ids_.end());
}

QSize GroupBarLayout::sizeHint() const {
  const RowMetrics m;
  return {px(rems(20.0F)), m.row + m.pad_bottom};
}

// A minimum width of zero lets the window shrink the bar freely; relayout() then moves groups into
// the overflow.
QSize GroupBarLayout::minimumSizeHint() const {
  const RowMetrics m;
  return {0, m.row + m.pad_bottom};
}

void GroupBarLayout::resizeEvent(QResizeEvent*) { relayout(); }

void GroupBarLayout::relayout() {
  const RowMetrics m;
  const int middle = (height() - m.pad_bottom) / 2;
  // The right padding may be given up to the last tab; the bar's edge not.
  const int right_edge = width();
  line_x_.clear();

  int x = m.pad_x;
  int chips = 0;
  int dividers = 0;
  std::vector<std::pair<QWidget*, int>> placed;  // range chips and their right edges
  for (const GroupBarRangeElement& element : range_) {
    if (!element.chip) {
      ++dividers;
      x += m.line_margin;
      line_x_.push_back(x);
      x += 1 + m.line_margin + m.gap;
      continue;
    }
    ++chips;
    const QSize size = element.chip->sizeHint();
    element.chip->setGeometry(x, middle - size.height() / 2, size.width(), size.height());
    // An earlier, narrower layout may have hidden this chip.
    element.chip->show();
    placed.emplace_back(element.chip, x + size.width());
    x += size.width() + m.gap;
  }

  const std::size_t visible = tabs_.size();
  // Divider lines between the chips stay, but no trailing one is added. The ids are cleared before
  // the refresh so that the "more" button cannot stay active.
  if (kind_ == GroupBarKind::RangesOnly) {
    for (GroupBarSquare* tab : tabs_) tab->hide();
    create_->hide();
    more_wrapper_->hide();
    tab_ids_.clear();
    overflow_ids_.clear();
    refresh_current();
    update();
    return;
  }

  const int line = x + m.line_margin;
  const int first_tab = line + 1 + m.line_margin + m.gap;
  const int step = m.square + m.gap;
  // The estimate reads the window's width, while the loop below checks the result against the
  // bar's own width.
  const QWidget* top = window();
  const float units =
      group_bar_width_units(top ? top->width() : width(), rem_px(), kind_ == GroupBarKind::Side);
  std::size_t count = std::min<std::size_t>(
      visible, static_cast<std::size_t>(group_bar_tab_count(units, chips, dividers)));
  // The estimate counts every range element as a square; take tabs away
  // until the trailing button ends inside the bar.
  while (count > 0 && first_tab + static_cast<int>(count) * step + m.square > right_edge) {
    --count;
  }
  // With no tabs left the button may still not fit after the chips, so it is pinned to the right
  // edge. In a 90 px bar with two 24 px chips it moves from 81 to 66; the chip ending at 64 is
  // then hidden and the one ending at 36 stays.
  const int trailing_x =
      std::max(0, std::min(first_tab + static_cast<int>(count) * step, right_edge - m.square));
  // Range chips under the trailing button give way to it.
  for (const auto& [chip, right] : placed) chip->setVisible(right + m.gap <= trailing_x);
  line_x_.push_back(line);
  // Applies to the dividers between chips and the trailing one alike: a line needs its own pixel
  // and a gap before the button.
  std::erase_if(line_x_, [&](int at) { return at + 1 + m.gap > trailing_x; });

  tab_ids_.clear();
  overflow_ids_.clear();
  std::size_t index = 0;
  for (const GroupBarTab& group : groups_) {
    if (group.hidden) continue;
    GroupBarSquare* tab = tabs_[index];
    if (index < count) {
      tab->setGeometry(first_tab + static_cast<int>(index) * step, middle - m.square / 2, m.square,
                       m.square);
      tab->show();
      tab_ids_.push_back(group.id);
    } else {
      tab->hide();
      overflow_ids_.push_back(group.id);
    }
    ++index;
  }

  const QRect trailing(trailing_x, middle - m.square / 2, m.square, m.square);
  if (overflow_ids_.empty()) {
    more_wrapper_->hide();
    create_->setGeometry(trailing);
    create_->show();
    // Chips and tabs added later stack above older siblings, so the button is brought back to the
    // front.
    create_->raise();
  } else {
    create_->hide();
    more_wrapper_->setGeometry(trailing);
    more_->setGeometry(0, 0, m.square, m.square);
    more_wrapper_->show();
    more_wrapper_->raise();
  }
  // Needed after overflow_ids_ is filled, since a resize alone can move the current group into or
  // out of the dropdown.
  refresh_current();
  update();
}

void GroupBarLayout::paintEvent(QPaintEvent*) {
  if (line_x_.empty()) return;
  const RowMetrics m;
  QPainter painter(this);
  // Must stay the same formula as in relayout(), or the lines drift from the squares' centre.
  const int middle = (height() - m.pad_bottom) / 2;
  for (const int x : line_x_) {
    painter.fillRect(QRect(x, middle - m.line_height / 2, 1, m.line_height), theme_palette().split);
  }
}

}  // namespace sv::ui
