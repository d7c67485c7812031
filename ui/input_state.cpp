/*
 * Validates, cuts and parses the text of input fields. Validators act while the user edits; bounds
 * act only when a value is read, so an integer field may show 512 and read as 100.
 */
#include "ui/input_state.h"

#include <algorithm>
#include <limits>

namespace sv::ui {

bool is_digits_only(QStringView text) {
  // A plain range test, because QChar::isDigit also accepts the digits of other scripts.
  return std::all_of(text.begin(), text.end(),
                     [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

QValidator::State DigitsOnlyValidator::validate(QString& input, int&) const {
  return is_digits_only(input) ? Acceptable : Invalid;
}

namespace {

// Whether a surrogate pair starts at `i`.
bool pair_at(const QString& text, qsizetype i) {
  return i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate();
}

// The UTF-16 units of the character that ends at `end`: 2 for a surrogate
// pair, else 1.
qsizetype units_before(const QString& text, qsizetype end) {
  return end >= 2 && pair_at(text, end - 2) ? 2 : 1;
}

qsizetype count_characters(const QString& text) {
  qsizetype count = 0;
  // A surrogate without its partner counts as one character.
  for (qsizetype i = 0; i < text.size(); i += pair_at(text, i) ? 2 : 1) ++count;
  return count;
}

}  // namespace

QValidator::State MaxCharactersValidator::validate(QString& input, int& pos) const {
  qsizetype excess = count_characters(input) - max_;
  if (excess <= 0) return Acceptable;
  // Characters before the caret go first, then any left at the end.
  qsizetype end = std::clamp<qsizetype>(pos, 0, input.size());
  qsizetype start = end;
  // With a maximum of 5, inserting "XYZ" after the "a" of "abcd" gives "aXYZbcd" with the caret at
  // 4 and an excess of 2. `start` steps back to 2, "YZ" goes, and "aXbcd" is left with the caret
  // at 2.
  while (excess > 0 && start > 0) {
    start -= units_before(input, start);
    --excess;
  }
  input.remove(start, end - start);
  pos = static_cast<int>(start);
  // Reached with an excess only when everything before the caret is gone.
  while (excess > 0) {
    input.chop(units_before(input, input.size()));
    --excess;
  }
  pos = std::min(pos, static_cast<int>(input.size()));
  // Validation is a const query in QValidator's terms; the cut it made is
  // news all the same.
  Q_EMIT const_cast<MaxCharactersValidator*>(this)->cut();
  return Acceptable;
}

std::uint64_t parse_clamped_integer(QStringView text, std::uint64_t min, std::uint64_t max) {
  // Keeps the range valid for std::clamp, which needs min <= hi: bounds 60 and 20 give 60 for
  // every text.
  const std::uint64_t hi = std::max(min, max);
  if (text.isEmpty()) return min;
  if (text == u"+" || text == u"-") return hi;
  if (text.front() == QLatin1Char('+')) text = text.mid(1);
  constexpr qsizetype kDigitsThatCannotOverflow = 16;
  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return hi;
    const auto digit = static_cast<std::uint64_t>(c.unicode() - u'0');
    // Sixteen digits stay below 10^16 and need no test. The division comes first so that value *
    // 10 cannot wrap: after 1844674407370955161 a 5 still fits, a 6 does not.
    if (text.size() > kDigitsThatCannotOverflow &&
        (value > kLimit / 10 || value * 10 > kLimit - digit)) {
      return hi;
    }
    value = value * 10 + digit;
  }
  return std::clamp(value, min, hi);
}

QString input_text(const QLineEdit& input) { return input.text(); }

QString textarea_text(const QPlainTextEdit& area) { return area.toPlainText(); }

void input_focus(QLineEdit& input) { input.setFocus(Qt::OtherFocusReason); }

void textarea_focus(QPlainTextEdit& area) { area.setFocus(Qt::OtherFocusReason); }

IntegerInputState integer_input_new(QLineEdit& input, std::uint64_t value, std::uint64_t min,
                                    std::uint64_t max) {
  // The field does not own its validator; the parent makes it die with the field.
  input.setValidator(new DigitsOnlyValidator(&input));
  input.setText(QString::number(value));
  return {&input, min, max};
}

std::uint64_t integer_input_value(const IntegerInputState& state) {
  return parse_clamped_integer(state.input->text(), state.min, state.max);
}

void integer_input_set_value(QLineEdit& input, std::uint64_t value) {
  const QString text = QString::number(value);
  if (input.text() != text) input.setText(text);
}

}  // namespace sv::ui
