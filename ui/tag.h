#pragma once

// Tag: a rounded coloured label for a status or a remark, in one of five
// colour kinds of the theme.

#include <cstdint>

#include <QFont>

#include "ui/palette.h"
#include "ui/themed_widget.h"

namespace sv::ui {

enum class TagKind : std::uint8_t { Default = 0, Primary = 1, Success = 2, Warning = 3, Error = 4 };

// Everything a tag paints with, from the current theme.
struct TagStyle {
  QFont font;          // 0.75 rem
  float line_height;   // 1.25 rem
  float padding_x;     // 0.4375 rem each side; none above or below
  float radius;        // 0.25 rem
  float border_width;  // 1 px
  TagColors colors;
};
[[nodiscard]] TagStyle tag_style(TagKind kind);

class Tag final : public ThemedWidget {
  Q_OBJECT

 public:
  explicit Tag(QString text, TagKind kind = TagKind::Default, QWidget* parent = nullptr);

  void set_text(QString text);
  void set_kind(TagKind kind);
  [[nodiscard]] const QString& text() const { return text_; }
  [[nodiscard]] TagKind kind() const { return kind_; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  TagKind kind_;
};

}  // namespace sv::ui
