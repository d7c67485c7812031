#pragma once

// TextInput: the one-line text field, plain or in the search presentation (a
// pill with the search icon, or a key hint in its place, and extra leading
// widgets), optionally masked for passwords. The frame of every text field
// (this one, TextArea, NumberInput) is drawn from InputFrameStyle.

#include <QLineEdit>
#include <QPointer>
#include <optional>
#include <vector>

namespace sv::ui {

class Icon;
class KeyHint;

struct InputFrameStyle {
  float height;       // 2 rem, small 1.5 rem
  float padding_x;    // 0.6875 rem, small 0.4375 rem
  float radius;       // the theme's corner radius; a pill for search
  float gap;          // 0.25 rem between prefix pieces
  float search_icon;  // 1 rem, small 0.875 rem
  QColor background;
  QColor border;
  QColor text;
  QColor placeholder;
  QColor search_icon_color;  // primary while focused, else quaternary
};
[[nodiscard]] InputFrameStyle input_frame_style(bool small, bool search, bool focused, bool hovered,
                                                bool enabled);
void paint_input_frame(QPainter& painter, const QRectF& rect, const InputFrameStyle& style);
// The field's palette for text, placeholder and selection.
void apply_input_palette(QWidget& field, const InputFrameStyle& style);

class TextInput : public QLineEdit {
  Q_OBJECT

 public:
  explicit TextInput(const QString& id, QWidget* parent = nullptr);
  // The search presentation: pill, search icon, clear button.
  [[nodiscard]] static TextInput* search(const QString& id, QWidget* parent = nullptr);

  // A preferred width in rem; the field still shrinks to its parent.
  void set_width_rems(std::optional<float> width);
  void set_placeholder(const QString& text) { setPlaceholderText(text); }
  // Search presentation only: a key hint shown in place of the icon.
  void set_key_hint(std::optional<QString> key);
  // Search presentation only: widgets after the icon, before the text. The
  // field takes them over.
  void set_leading(std::vector<QWidget*> widgets);
  // A widget after the text; the field takes it over.
  void set_suffix(QWidget* widget);
  void set_small(bool small);
  void set_cleanable(bool cleanable) { setClearButtonEnabled(cleanable); }
  void set_disabled(bool disabled);
  // Masked: the text shows as dots and cannot be copied out.
  void set_masked(bool masked);

  [[nodiscard]] bool is_search() const { return search_; }
  [[nodiscard]] bool masked() const { return echoMode() == QLineEdit::Password; }
  [[nodiscard]] InputFrameStyle style_record() const;
  // Null outside the search presentation.
  [[nodiscard]] Icon* search_icon() const { return search_icon_; }
  [[nodiscard]] KeyHint* key_hint() const { return key_hint_; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void make_search();
  void refresh();
  void place_children();
  [[nodiscard]] int prefix_width() const;

  bool search_ = false;
  bool small_ = false;
  std::optional<float> width_rems_;
  Icon* search_icon_ = nullptr;
  KeyHint* key_hint_ = nullptr;
  std::vector<QPointer<QWidget>> leading_;
  QPointer<QWidget> suffix_;
};

}  // namespace sv::ui
