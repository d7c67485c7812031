#pragma once

// ScrollArea: content that scrolls vertically with a ListScrollbar beside
// it, filling its parent. Content wider than the area is clipped, never
// scrolled sideways. The scroll offset is the vertical scroll bar's value.

#include <QScrollArea>
#include <QVBoxLayout>

namespace sv::ui {

class ListScrollbar;

class ScrollArea final : public QScrollArea {
  Q_OBJECT

 public:
  // `id` is the objectName; the scrollbar's is `id` and "-scrollbar".
  explicit ScrollArea(const QString& id, QWidget* parent = nullptr);

  // The content: add children to its column.
  [[nodiscard]] QWidget* content() const { return content_; }
  [[nodiscard]] QVBoxLayout* content_layout() const { return layout_; }
  [[nodiscard]] ListScrollbar* scrollbar() const;

  [[nodiscard]] int offset() const;
  void set_offset(int offset);

 private:
  QWidget* content_;
  QVBoxLayout* layout_;
};

}  // namespace sv::ui
