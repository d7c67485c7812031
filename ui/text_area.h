#pragma once

// TextArea: the multi-line text field, always as wide as its parent; with
// fill_height it also takes the height its container gives it. Its height
// follows the lines of its text between a fewest and a most count of lines
// (4 and 4 unless set); past the most it scrolls.

#include <QPlainTextEdit>
#include <QStringView>
#include <utility>

#include "ui/text_input.h"

namespace sv::ui {

// The character of `text` at `at`, a surrogate pair read as one, and its
// length in UTF-16 units.
[[nodiscard]] std::pair<char32_t, qsizetype> code_point_at(QStringView text, qsizetype at);
// Whether `code` is a combining mark (categories Mn, Mc, Me): it joins the
// cluster of the character before it.
[[nodiscard]] bool is_combining_mark(char32_t code);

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

  // Shows `text` read-only, each line longer than `piece` characters cut
  // into display lines of at most that many (after a space where one is
  // near), and each run of more than `marks` combining marks cut after that
  // many: the text layout takes a whole line and a whole cluster at once,
  // and a line of millions of characters or a base with thousands of marks
  // would hold the UI thread for seconds. A copy hands out the text as it
  // is, without the cuts.
  void show_read_only_in_pieces(QStringView text, qsizetype piece, qsizetype marks);

 protected:
  bool event(QEvent* event) override;
  [[nodiscard]] QMimeData* createMimeDataFromSelection() const override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void refresh();
  // The lines the text takes at the current width, wrapped lines counted.
  [[nodiscard]] int text_lines() const;

  int fewest_lines_ = 4;
  int most_lines_ = 4;
  bool in_pieces_ = false;
};

}  // namespace sv::ui
