#pragma once

// TextArea: the multi-line text field, always as wide as its parent; with
// fill_height it also takes the height its container gives it.

#include <QPlainTextEdit>

#include "ui/text_input.h"

namespace sv::ui {

class TextArea final : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TextArea(const QString& id, QWidget* parent = nullptr);

  void set_fill_height(bool fill);
  void set_disabled(bool disabled);
  [[nodiscard]] InputFrameStyle style_record() const;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void refresh();
};

}  // namespace sv::ui
