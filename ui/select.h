#pragma once

// Select: the drop-down choice of the settings. Its options are value and
// label pairs; the selection is found by value. `value_activated` follows
// the user's choices only, never set_value or set_options.

#include <QComboBox>
#include <optional>
#include <vector>

#include "ui/text_input.h"

namespace sv::ui {

struct SelectOption {
  QString value;  // what the caller stores and compares
  QString label;  // what the field and the list show
};

// The first option whose value equals `value` exactly; none without a value
// or a match. Labels are never compared.
[[nodiscard]] std::optional<int> select_option_position(const std::vector<SelectOption>& options,
                                                        const std::optional<QString>& value);

class Select final : public QComboBox {
  Q_OBJECT

 public:
  // Selects the option of `selected`, or nothing.
  Select(const QString& id, std::vector<SelectOption> options, const QString& selected,
         QWidget* parent = nullptr);

  // The selected option's value; none when nothing is selected.
  [[nodiscard]] std::optional<QString> selected_value() const;
  // Replaces the options and keeps the selected value where the new list has
  // it; nothing is selected otherwise.
  void set_options(std::vector<SelectOption> options);
  // Selects the option of `value`; a value no option has selects nothing.
  void set_value(const QString& value);

  void set_width_rems(std::optional<float> width);
  // Without one, the library's "select placeholder" text.
  void set_placeholder(std::optional<QString> placeholder);
  void set_accessible_label(std::optional<QString> label);
  void set_small(bool small);
  void set_disabled(bool disabled);

  [[nodiscard]] const std::vector<SelectOption>& options() const { return options_; }
  [[nodiscard]] InputFrameStyle style_record() const;
  // Where the selected label is drawn, beside the arrow; a longer label is
  // cut with an ellipsis.
  [[nodiscard]] QRect text_rect() const;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;
  void hidePopup() override;

 Q_SIGNALS:
  void value_activated(const QString& value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  [[nodiscard]] int arrow_size() const;

  std::vector<SelectOption> options_;
  std::optional<float> width_rems_;
  std::optional<QString> placeholder_;
  bool small_ = false;
};

}  // namespace sv::ui
