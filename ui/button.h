#pragma once

// Button: the one push button of the system's windows, in six looks and
// three sizes, painted from its style record. A disabled or loading button is
// inactive: it draws the grey look and never calls its on-click.

#include <QAbstractButton>
#include <QFont>
#include <cstdint>
#include <functional>
#include <optional>

#include "ui/icon_name.h"

namespace sv::ui {

enum class ButtonVariant : std::uint8_t {
  Default = 0,
  Primary = 1,
  Danger = 2,
  DangerOutline = 3,
  Ghost = 4,
  Link = 5
};
enum class ButtonSize : std::uint8_t { XSmall = 0, Small = 1, Medium = 2 };

struct ButtonColors {
  QColor background;
  QColor border;
  QColor text;
};

// Everything a button paints with, from the current theme.
struct ButtonStyle {
  QFont font;          // 0.75 rem for XSmall, else 0.875 rem
  float height;        // 1, 1.5 or 2 rem
  float padding_x;     // 0.25, 0.4375 or 0.9375 rem
  float radius;        // 0.25, 0.25 or 0.3125 rem
  float gap;           // 0.5 rem between icon and label
  float icon_size;     // 0.75 rem for XSmall, else 0.875 rem
  float border_width;  // 1 px
  ButtonColors normal;
  ButtonColors hover;    // the pointer is over the button
  ButtonColors pressed;  // held down
};
[[nodiscard]] ButtonStyle button_style(ButtonVariant variant, ButtonSize size, bool active,
                                       bool selected);
// The height of a button with `label`: the style's, except that a framed
// XSmall button (not Ghost or Link) whose label holds Chinese, Japanese or
// Korean characters, which fill the whole em square, grows to give them
// the room above and below that a Latin label has around its capitals.
[[nodiscard]] int button_label_height(const ButtonStyle& style, ButtonVariant variant,
                                      ButtonSize size, const QString& label);

class Button final : public QAbstractButton {
  Q_OBJECT

 public:
  // `id` becomes the objectName.
  explicit Button(const QString& id, QString label = {}, QWidget* parent = nullptr);

  void set_label(QString label);
  void set_accessible_label(std::optional<QString> label);
  void set_icon(std::optional<IconName> icon);
  void set_variant(ButtonVariant variant);
  void set_size(ButtonSize size);
  void set_selected(std::optional<bool> selected);
  void set_icon_only(bool icon_only);
  void set_loading(bool loading);
  void set_disabled(bool disabled);
  // Called on a click of the active button.
  void set_on_click(std::function<void()> on_click);

  [[nodiscard]] bool active() const { return !disabled_ && !loading_; }
  [[nodiscard]] const QString& label() const { return label_; }
  [[nodiscard]] ButtonVariant variant() const { return variant_; }
  [[nodiscard]] ButtonSize button_size() const { return size_; }
  [[nodiscard]] ButtonStyle style_record() const;
  // The icon drawn before the label: the own icon, else the loading
  // indicator while loading, else none.
  [[nodiscard]] std::optional<IconName> shown_icon() const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void refresh();

  QString label_;
  std::optional<QString> accessible_label_;
  std::optional<IconName> icon_;
  ButtonVariant variant_ = ButtonVariant::Default;
  ButtonSize size_ = ButtonSize::Medium;
  std::optional<bool> selected_;
  bool icon_only_ = false;
  bool loading_ = false;
  bool disabled_ = false;
  std::function<void()> on_click_;
};

}  // namespace sv::ui
