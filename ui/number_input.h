#pragma once

// NumberInput: a one-line field for a whole number of up to 64 bits (by
// default the whole unsigned 32-bit range), with an optional unit after it.
// It takes digits only and says so when it refuses a character; its value
// is the typed text clamped to the bounds, and a committed value outside
// them is written back as the nearest bound, with a word about it.
// `value_edited` follows the user's edits only, never set_value;
// `committed` comes on Enter and when the field loses the focus, with the
// value the text stands for (a setting is written then, not per keystroke).

#include <QLabel>
#include <cstdint>
#include <limits>
#include <optional>

#include "ui/input_state.h"
#include "ui/text_input.h"

namespace sv::ui {

class NumberInput final : public TextInput {
  Q_OBJECT

 public:
  explicit NumberInput(const QString& id, std::uint64_t min = 0,
                       std::uint64_t max = std::numeric_limits<std::uint32_t>::max(),
                       QWidget* parent = nullptr);

  void set_unit(std::optional<QString> unit);
  // Writes the value unless the text already says it (the caret stays).
  void set_value(std::uint64_t value);
  [[nodiscard]] std::uint64_t value() const { return integer_input_value(state_); }
  [[nodiscard]] const IntegerInputState& state() const { return state_; }
  // The unit's colour: secondary, disabled while the field is disabled.
  [[nodiscard]] QColor unit_color() const;

 Q_SIGNALS:
  void value_edited(std::uint64_t value);
  void committed(std::uint64_t value);

 protected:
  void changeEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void commit();
  // A warning toast in the field's window, one at a time per field.
  void say(const QString& text);
  void refresh_unit();

  IntegerInputState state_;
  QLabel* unit_ = nullptr;
};

}  // namespace sv::ui
