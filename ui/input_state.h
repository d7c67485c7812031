#pragma once

// Helpers around the text of input fields: reading it, focusing a field, and
// integer fields, whose text accepts only decimal digits and reads as a value
// clamped to bounds.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QValidator>
#include <cstdint>

namespace sv::ui {

// Accepts a text when every character is an ASCII digit; the empty text too.
[[nodiscard]] bool is_digits_only(QStringView text);

class DigitsOnlyValidator final : public QValidator {
  Q_OBJECT

 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

// Takes at most `max` characters (Unicode scalar values). What an edit adds
// beyond them is cut just before the caret, where the edit put it, so a long
// paste keeps its beginning and the text already there stays. Each cut is
// signalled, so that the field can say what it left out.
class MaxCharactersValidator final : public QValidator {
  Q_OBJECT

 public:
  explicit MaxCharactersValidator(qsizetype max, QObject* parent = nullptr)
      : QValidator(parent), max_(max) {}
  State validate(QString& input, int& pos) const override;
  [[nodiscard]] qsizetype max() const { return max_; }

 Q_SIGNALS:
  // A text longer than `max` was cut to it.
  void cut();

 private:
  qsizetype max_;
};

// The value of a typed integer, with hi = max(min, max): the empty text is
// `min`; a lone "+" or "-", an invalid digit or an overflow of 64 bits is hi;
// a leading "+" is skipped; a valid value is clamped to [min, hi].
[[nodiscard]] std::uint64_t parse_clamped_integer(QStringView text, std::uint64_t min,
                                                  std::uint64_t max);

[[nodiscard]] QString input_text(const QLineEdit& input);
[[nodiscard]] QString textarea_text(const QPlainTextEdit& area);
// Gives the field the keyboard focus of its window.
void input_focus(QLineEdit& input);
void textarea_focus(QPlainTextEdit& area);

// An integer field: a line edit that takes digits only, and its bounds.
struct IntegerInputState {
  QLineEdit* input = nullptr;
  std::uint64_t min = 0;
  std::uint64_t max = 0;
};

// Installs the digits-only validator on `input` and writes `value` into it
// unclamped.
IntegerInputState integer_input_new(QLineEdit& input, std::uint64_t value, std::uint64_t min,
                                    std::uint64_t max);
[[nodiscard]] std::uint64_t integer_input_value(const IntegerInputState& state);
// Writes the value's decimal text unless the field already holds exactly that
// text, so that the caret and the selection stay where they are.
void integer_input_set_value(QLineEdit& input, std::uint64_t value);

}  // namespace sv::ui
