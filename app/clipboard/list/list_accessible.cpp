/*
 * Exposes the clipboard list to assistive technology through Qt's accessibility interfaces. Once
 * installed, the factory gives Qt an interface for the list, which works out its children afresh
 * from the laid-out rows on each query. A child index therefore counts rows on screen, while a
 * row's interface keeps its row number in the whole list and reads label, focus and position from
 * the live widget when asked. Row interfaces are created on first request and cached by row number
 * until the list's interface is destroyed.
 */
#include "app/clipboard/list/list_accessible.h"

#include <unordered_map>

#include <QAccessible>
#include <QAccessibleWidget>

#include "app/clipboard/list/list.h"
#include "ui/popup_menu.h"

namespace sv::app::clipboard {

namespace {

class RowAccessible;

class ListAccessible final : public QAccessibleWidget {
 public:
  explicit ListAccessible(ClipboardList* list)
      : QAccessibleWidget(list, QAccessible::List), list_(list) {}
  // Qt's cache owns the registered row interfaces, so they are deleted through their ids. Each
  // holds a raw pointer to this object and must not outlive it.
  ~ListAccessible() override {
    for (auto& [row, id] : rows_) QAccessible::deleteAccessibleInterface(id);
  }

  [[nodiscard]] QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return list_->accessibleName();
    return QAccessibleWidget::text(t);
  }
  [[nodiscard]] int childCount() const override { return static_cast<int>(visible_rows().size()); }
  [[nodiscard]] QAccessibleInterface* child(int index) const override;
  [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override;

  [[nodiscard]] ClipboardList* list() const { return list_; }

 private:
  [[nodiscard]] std::vector<std::size_t> visible_rows() const {
    std::vector<std::size_t> rows;
    const auto& state = list_->list_state();
    for (const auto& row : state.laid_out()) {
      // Rows laid out beyond the viewport are skipped. With a viewport 400 high, a row at top -40
      // and height 40 ends at 0 and is left out, while one at top 399 counts.
      if (row.top + row.height > 0 && row.top < state.viewport_height()) rows.push_back(row.row);
    }
    return rows;
  }

  ClipboardList* list_;
  mutable std::unordered_map<std::size_t, QAccessible::Id> rows_;
};

class RowAccessible final : public QAccessibleInterface {
 public:
  RowAccessible(ListAccessible* list, std::size_t row) : list_(list), row_(row) {}

  [[nodiscard]] bool isValid() const override { return list_->isValid(); }
  [[nodiscard]] QObject* object() const override { return nullptr; }
  [[nodiscard]] QWindow* window() const override { return list_->window(); }
  [[nodiscard]] QAccessibleInterface* parent() const override { return list_; }
  [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
  [[nodiscard]] int childCount() const override { return 0; }
  [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  [[nodiscard]] QAccessible::Role role() const override { return QAccessible::ListItem; }
  [[nodiscard]] QAccessible::State state() const override {
    QAccessible::State s;
    s.selectable = true;
    const ListItemPtr item = list_model_item_at(list_->list()->model(), row_);
    // Selected here means that the list's focus is on this row; a row whose item is not loaded
    // reports false.
    s.selected = item && list_is_focused(list_->list()->focus(), row_, item->id.view());
    return s;
  }
  [[nodiscard]] QString text(QAccessible::Text t) const override {
    ClipboardList* list = list_->list();
    switch (t) {
      case QAccessible::Name:
        return list->row_accessible_label(row_);
      case QAccessible::Description:
        return QStringLiteral("%1 / %2").arg(row_ + 1).arg(list->model().total);
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}
  [[nodiscard]] QRect rect() const override {
    ClipboardList* list = list_->list();
    const auto bounds = list->list_state().bounds(row_);
    if (!bounds) return {};
    // Row tops are relative to the viewport, so its screen origin is added: origin y 200 and top
    // 35.8 give 235, the fraction being cut.
    const QPoint origin = ui::screen_point(*list->viewport(), QPoint(0, 0));
    return QRect(origin.x(), origin.y() + static_cast<int>(bounds->top), list->viewport()->width(),
                 static_cast<int>(bounds->height));
  }

 private:
  ListAccessible* list_;
  std::size_t row_;
};

QAccessibleInterface* ListAccessible::child(int index) const {
  const auto rows = visible_rows();
  if (index < 0 || index >= static_cast<int>(rows.size())) return nullptr;
  const std::size_t row = rows[static_cast<std::size_t>(index)];
  // The same row has to yield the same interface on every call, because indexOfChild finds a child
  // by comparing pointers.
  auto it = rows_.find(row);
  if (it == rows_.end()) {
    auto* iface = new RowAccessible(const_cast<ListAccessible*>(this), row);
    it = rows_.emplace(row, QAccessible::registerAccessibleInterface(iface)).first;
  }
  return QAccessible::accessibleInterface(it->second);
}

int ListAccessible::indexOfChild(const QAccessibleInterface* child) const {
  for (int i = 0; i < childCount(); ++i) {
    if (this->child(i) == child) return i;
  }
  return -1;
}

}  // namespace

QAccessibleInterface* clipboard_list_accessible_factory(const QString& class_name,
                                                        QObject* object) {
  if (class_name == QLatin1String("sv::app::clipboard::ClipboardList")) {
    if (auto* list = qobject_cast<ClipboardList*>(object)) return new ListAccessible(list);
  }
  // Null tells Qt that this factory does not handle the class, so it goes on to others.
  return nullptr;
}

void install_clipboard_list_accessibility() {
  // The static initializer runs once, so repeated calls install the factory a single time.
  static const bool installed = [] {
    QAccessible::installFactory(clipboard_list_accessible_factory);
    return true;
  }();
  (void)installed;
}

}  // namespace sv::app::clipboard
