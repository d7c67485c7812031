#pragma once

// The repeated cells of the group dialogs: the icon choice of the group
// editor (one square per group icon; a click chooses it), its custom-icon
// and small buttons, and the group row of the group manager (drag grip,
// icon, name, visibility checkbox and a "more" button with the group's menu;
// rows are reordered by dragging one onto another). The dialogs own the
// state, the order and the handlers; the cells show them and pass the
// user's input on.

#include <QAbstractButton>
#include <QByteArray>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "app/clipboard/source/source.h"
#include "ui/button.h"
#include "ui/toggle.h"

namespace sv::app::clipboard {

// The drag of a manager row carries its index under this type.
inline constexpr char kGroupRowMimeType[] = "application/x-skelvoran-group-row";

// One icon choice: "group-icon-" and the icon's stored name
// ("i-lets-icons:star"), drawn from its asset (svg_icon_from_path).
class GroupIconCell final : public QAbstractButton {
  Q_OBJECT

 public:
  GroupIconCell(QString icon_name, bool selected, std::function<void(const QString&)> choose,
                QWidget* parent = nullptr);

  void set_selected(bool selected);
  [[nodiscard]] bool selected() const { return selected_; }
  [[nodiscard]] const QString& icon_name() const { return icon_name_; }
  // The fill and the icon colour as drawn now.
  [[nodiscard]] QColor fill() const;
  [[nodiscard]] QColor ink() const;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString icon_name_;
  bool selected_;
  bool hovered_ = false;
};

// The icon choice cell of `icon_name`, selected when it is the editor's
// current icon; a click hands the name to `choose`.
[[nodiscard]] GroupIconCell* group_icon_cell(const QString& icon_name, const QString& current,
                                             std::function<void(const QString&)> choose,
                                             QWidget* parent = nullptr);

// The editor's button that imports an SVG file ("group-icon-custom"): the
// current icon, an SVG document or a stored name alike, before a label cut
// with an ellipsis. It takes the free width of its row.
class GroupCustomIconButton final : public QAbstractButton {
  Q_OBJECT

 public:
  explicit GroupCustomIconButton(QWidget* parent = nullptr);

  void set_icon_text(const QString& icon);
  void set_label(const QString& label);
  [[nodiscard]] const QString& label() const { return label_; }
  // The label as drawn: elided to the room it has.
  [[nodiscard]] QString shown_label() const;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString icon_path_;
  QString label_;
  bool hovered_ = false;
};

// A small plain button with an element id and a label.
[[nodiscard]] ui::Button* small_button(const QString& id, const QString& label,
                                       QWidget* parent = nullptr);

// The picture a dragged manager row shows under the pointer: a chip with the
// group's icon and name.
[[nodiscard]] QPixmap group_drag_preview(const Group& group, qreal device_pixel_ratio);

// The dragging of a row that a drop on another row of its list moves there:
// a left press, then a drag once the pointer has moved the system's drag
// distance, carrying `payload` under the row kind's MIME type and showing a
// picture of the row under the pointer; the row under a drag of its kind is
// marked as the drop target. The row forwards its mouse and drag events.
class RowReorderDrag {
 public:
  RowReorderDrag(QWidget& row, QString mime_type);

  void press(const QMouseEvent& event);
  // Starts the drag when the move has gone far enough, with the payload and
  // the picture made then; answers whether it did (the drag has ended).
  bool move(const QMouseEvent& event, const std::function<QByteArray()>& payload,
            const std::function<QPixmap()>& picture, QPoint hot_spot);
  void enter(QDragEnterEvent& event);
  void leave();
  // The payload of a drop of the row kind; none for anything else.
  [[nodiscard]] std::optional<QByteArray> drop(QDropEvent& event);
  [[nodiscard]] bool drop_target() const { return drop_target_; }
  // Where the press was, in the row.
  [[nodiscard]] QPoint press_point() const { return press_; }

 private:
  QWidget& row_;
  QString mime_type_;
  QPoint press_;
  bool pressed_ = false;
  bool drop_target_ = false;
};

// What a manager row hands back to its manager.
struct GroupRowHandlers {
  std::function<void(const std::string& id, bool visible)> visibility;
  std::function<void(const std::string& id)> edit;
  std::function<void(const std::string& id)> remove;
  // The row at `from` was dropped on the row at `to`.
  std::function<void(int from, int to)> drop;
};

class GroupManagerRow final : public QWidget {
  Q_OBJECT

 public:
  GroupManagerRow(Group group, int index, bool visible, GroupRowHandlers handlers,
                  QWidget* parent = nullptr);

  [[nodiscard]] const Group& group() const { return group_; }
  [[nodiscard]] int index() const { return index_; }
  // The row moved: its drag and its drop carry the new index.
  void set_index(int index) { index_ = index; }
  void set_visible(bool visible);
  [[nodiscard]] ui::Checkbox& visibility() const { return *visible_; }
  // The name as drawn: elided to the room it has.
  [[nodiscard]] QString shown_name() const;
  // Whether a dragged group row is over this one.
  [[nodiscard]] bool drop_target() const { return drag_.drop_target(); }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void update_name();

  Group group_;
  int index_;
  GroupRowHandlers handlers_;
  QWidget* name_ = nullptr;
  ui::Checkbox* visible_ = nullptr;
  RowReorderDrag drag_;
  bool hovered_ = false;
};

// The manager row of the group at `index`, visible when its id is in
// `visible_ids`.
[[nodiscard]] GroupManagerRow* group_manager_row(const Group& group, int index,
                                                 const std::set<std::string>& visible_ids,
                                                 GroupRowHandlers handlers,
                                                 QWidget* parent = nullptr);

}  // namespace sv::app::clipboard
