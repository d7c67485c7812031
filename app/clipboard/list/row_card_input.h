#pragma once

// RowCardInput: the pointer on the row cards of a ClipboardList, before the
// list's own handlers. It tracks the row under the pointer (the hovered
// row shows its quick-action strip), shows the tooltips of the strip's
// buttons and of long snippet chips, and takes the presses on the buttons,
// the chips and the link: those never reach the row, so no selection, drag
// or middle-click action starts from them.

#include <cstddef>
#include <optional>
#include <string>

#include <QObject>
#include <QPointF>

#include "app/clipboard/list/row_card.h"

namespace sv::app::clipboard {

class ClipboardList;

class RowCardInput final : public QObject {
  Q_OBJECT

 public:
  explicit RowCardInput(ClipboardList* list);

 Q_SIGNALS:
  // A click on a quick-action button: the row-action dispatcher runs it.
  void action_clicked(const QString& item_id, sv::app::clipboard::ItemAction action);
  // The events of a snippet chip, with the snippet's index on its card.
  void snippet_hovered(const QString& item_id, std::size_t index, bool over);
  void snippet_clicked(const QString& item_id, std::size_t index, bool actionable);
  void snippet_middle_pressed(const QString& item_id, std::size_t index);
  void link_clicked(const QString& item_id);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Target {
    std::string item_id;
    CardHit hit;
  };
  [[nodiscard]] std::optional<Target> target_at(QPointF point);
  void hover(QPointF point);
  void leave();

  ClipboardList* list_;
  std::optional<Target> pressed_;
  std::optional<Target> hovered_;
};

}  // namespace sv::app::clipboard
