#pragma once

// ChipButton: a small pill with a label and, after it, the key hint of the
// shortcut that does the same (the list's footer and selection bar). A
// disabled chip is dimmed and inert.

#include <optional>

#include <QAbstractButton>
#include <QFont>

#include "ui/palette.h"

namespace sv::ui {

struct ChipButtonStyle {
  QFont font;       // 0.75 rem
  float height;     // 1.5 rem
  float padding_x;  // 0.5 rem
  float gap;        // 0.375 rem between label and hint
  float radius;     // 0.3125 rem
  QColor text;
  QColor hover_fill;
  ForegroundBackground hint;
  float disabled_opacity;  // 0.45
};
[[nodiscard]] ChipButtonStyle chip_button_style();

class ChipButton final : public QAbstractButton {
  Q_OBJECT

 public:
  // `id` is the objectName.
  ChipButton(const QString& id, QString label, QWidget* parent = nullptr);

  void set_label(QString label);
  void set_hint(std::optional<QString> hint);
  [[nodiscard]] const std::optional<QString>& hint() const { return hint_; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  [[nodiscard]] float hint_width(const ChipButtonStyle& style) const;

  std::optional<QString> hint_;
  bool hovered_ = false;
};

}  // namespace sv::ui
