#pragma once

// IntegerSlider: the horizontal slider of whole numbers 0..255 between fixed
// bounds. `value_edited` follows the user's moves only, never set_value.

#include <QSlider>
#include <cstdint>

namespace sv::ui {

// `value` limited to [min, max]; defined for min <= max.
[[nodiscard]] std::uint8_t clamp_integer(std::uint8_t value, std::uint8_t min, std::uint8_t max);
// A number from the slider as its integer: rounded half away from zero,
// limited to 0..255 (NaN is 0), then clamped to [min, max(min, max)].
[[nodiscard]] std::uint8_t integer_slider_round(double number, std::uint8_t min, std::uint8_t max);

struct SliderStyle {
  float track_height;  // 0.25 rem
  float thumb;         // 0.875 rem
  float thumb_border;  // 2 px
  QColor track;
  QColor track_active;
  QColor thumb_fill;
  QColor thumb_ring;
};
[[nodiscard]] SliderStyle slider_style(bool enabled, bool hovered);

class IntegerSlider final : public QSlider {
  Q_OBJECT

 public:
  // `label` is the accessible name; the initial value is clamped.
  IntegerSlider(const QString& id, const QString& label, std::uint8_t min, std::uint8_t max,
                std::uint8_t initial, QWidget* parent = nullptr);

  [[nodiscard]] std::uint8_t min() const { return min_; }
  [[nodiscard]] std::uint8_t max() const { return max_; }
  [[nodiscard]] std::uint8_t integer_value() const;
  // Shows `value` clamped to the bounds.
  void set_value(std::uint8_t value);
  void set_width_rems(float width);
  void set_disabled(bool disabled) { setEnabled(!disabled); }

  [[nodiscard]] SliderStyle style_record() const;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void value_edited(std::uint8_t value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::uint8_t min_;
  std::uint8_t max_;
  float width_rems_ = 12.0F;
  bool setting_ = false;  // inside set_value: the change is the program's
};

}  // namespace sv::ui
