#pragma once

// TextArea: the multi-line text field, always as wide as its parent; with
// fill_height it also takes the height its container gives it. Its height
// follows the lines of its text between a fewest and a most count of lines
// (4 and 4 unless set); past the most it scrolls.

#include <QPlainTextEdit>

#include "ui/text_input.h"

namespace sv::ui {

class TextArea final : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TextArea(const QString& id, QWidget* parent = nullptr);

  void set_fill_height(bool fill);
  void set_disabled(bool disabled);
  // The height shows at least `fewest` and at most `most` lines.
  void set_line_range(int fewest, int most);
  [[nodiscard]] InputFrameStyle style_record() const;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void refresh();
  // The lines the text takes at the current width, wrapped lines counted.
  [[nodiscard]] int text_lines() const;

  int fewest_lines_ = 4;
  int most_lines_ = 4;
};

}  // namespace sv::ui
