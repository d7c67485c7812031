#pragma once

// Checkbox and Switch: on/off controls whose checked state lives in the
// caller. A click asks the caller's on-click to change it, passing the value
// the control would take; the control keeps its look until the caller sets
// the new value. Values set by the program never call the on-click.

#include <QCheckBox>
#include <QFont>
#include <functional>
#include <optional>

#include "ui/animation.h"

namespace sv::ui {

using ToggleHandler = std::function<void(bool)>;

struct CheckboxStyle {
  QFont font;  // 0.875 rem (TextSize Small)
  float line_height;
  float box;     // 1 rem square
  float radius;  // 0.25 rem
  float gap;     // 0.5 rem between box and label
  QColor box_fill;
  QColor box_border;
  QColor mark;
  QColor label;
};
[[nodiscard]] CheckboxStyle checkbox_style(bool checked, bool enabled, bool hovered);

struct SwitchStyle {
  QFont font;  // the label: 0.875 rem in every size
  float line_height;
  float track_width;   // 2.75 rem, small 1.75 rem
  float track_height;  // 1.375 rem, small 1 rem
  float knob_inset;    // 2 px
  float gap;           // 0.5 rem between track and label
  QColor track_on;
  QColor track_off;
  QColor knob;
  QColor label;
  float disabled_opacity;
};
[[nodiscard]] SwitchStyle switch_style(bool small, bool enabled, bool hovered);

// The common part: the caller's checked value, its on-click and the visible
// and accessible labels. Accessible role: check box.
class ToggleBase : public QCheckBox {
  Q_OBJECT

 public:
  explicit ToggleBase(const QString& id, QWidget* parent = nullptr);

  void set_checked(bool checked);
  void set_disabled(bool disabled);
  void set_label(std::optional<QString> label);
  void set_accessible_label(std::optional<QString> label);
  void set_on_click(ToggleHandler on_click);

  [[nodiscard]] const std::optional<QString>& label() const { return label_; }

 protected:
  // The state changes only through set_checked.
  void nextCheckState() override {}
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
  virtual void checked_changed() {}

 private:
  void refresh_accessible_name();

  std::optional<QString> label_;
  std::optional<QString> accessible_label_;
  ToggleHandler on_click_;
};

class Checkbox final : public ToggleBase {
  Q_OBJECT

 public:
  using ToggleBase::ToggleBase;

  [[nodiscard]] CheckboxStyle style_record() const;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class Switch final : public ToggleBase {
  Q_OBJECT

 public:
  explicit Switch(const QString& id, QWidget* parent = nullptr);

  void set_small(bool small);
  [[nodiscard]] bool small() const { return small_; }
  [[nodiscard]] SwitchStyle style_record() const;
  // Where the knob is, 0 off to 1 on; it slides there after a change.
  [[nodiscard]] float knob_position() const { return knob_position_; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void checked_changed() override;

 private:
  bool small_ = false;
  float knob_position_ = 0;
  AnimationId slide_ = 0;
};

}  // namespace sv::ui
