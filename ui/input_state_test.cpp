/*
 * Tests the text helpers from the parser up to the widget built for numbers. The parser is checked
 * by a table, the character limit by real insertions into a line edit, and integer fields by
 * simulated keys, so the validators run as they do for a user. The NumberInput tests then follow
 * its edit and commit signals and the toasts that explain a refused key or a changed value.
 */
#include "ui/input_state.h"

#include <QApplication>
#include <QFocusEvent>

#include <QTest>
#include <limits>

#include "ui/controls_test_support.h"
#include "ui/component_strings.h"
#include "ui/number_input.h"
#include "ui/overlay.h"
#include "ui/test_integration.h"
#include "ui/toast.h"

namespace sv::ui {
namespace {

TEST(ParseClampedInteger, Table) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* text;
    std::uint64_t min;
    std::uint64_t max;
    std::uint64_t expected;
  };
  // With bounds 1 and 100, every malformed text must give the upper bound, so "-5" and " 7" read
  // as 100, not as 1 or 7. The long run of zeros takes the path with the overflow test yet stays
  // at 7, which shows that length alone is no overflow.
  const Case cases[] = {
      {"", 1, 100, 1},
      {"+", 1, 100, 100},
      {"-", 1, 100, 100},
      {"+42", 1, 100, 42},
      {"-5", 1, 100, 100},
      {"0", 1, 100, 1},
      {"250", 1, 100, 100},
      {"12a", 1, 100, 100},
      {" 7", 1, 100, 100},
      {"50", 60, 20, 60},  // max below min: min is the upper bound too
      {"4294967295", 0, 4294967295, 4294967295},
      {"18446744073709551615", 0, kMax, kMax},
      {"18446744073709551616", 0, kMax, kMax},  // one past 64 bits
      {"99999999999999999999", 3, 1000, 1000},
      {"00000000000000000000007", 0, 1000, 7},  // long but no overflow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_clamped_integer(QString::fromLatin1(c.text), c.min, c.max), c.expected);
  }
}

// An insertion into a field of at most 5 characters, as typing or a paste
// makes it: what does not fit is dropped from the inserted text.
TEST(MaxCharactersValidator, AnInsertionKeepsWhatFits) {
  struct Case {
    QString before;
    int caret;
    QString inserted;
    QString after;
  };
  const QString emoji = QStringLiteral("\U0001F600");  // two UTF-16 units, one character
  // An insertion that fits whole must have its caret at the end, because the expected number of
  // cuts is found by comparing `after` with `before` followed by `inserted`. In the case with
  // caret 2 the "Q" itself is cut, so the text is unchanged and a cut is still signalled.
  const Case cases[] = {
      {QString(), 0, QStringLiteral("abc"), QStringLiteral("abc")},
      {QString(), 0, QString(5000, QLatin1Char('x')), QStringLiteral("xxxxx")},
      {QStringLiteral("abcd"), 4, QStringLiteral("efg"), QStringLiteral("abcde")},
      {QStringLiteral("abcd"), 1, QStringLiteral("XYZ"), QStringLiteral("aXbcd")},
      {QStringLiteral("abcde"), 2, QStringLiteral("Q"), QStringLiteral("abcde")},
      // Characters, not UTF-16 units, are counted, and no pair is split.
      {QString(), 0, emoji.repeated(7), emoji.repeated(5)},
      {QStringLiteral("abc"), 3, QStringLiteral("d") + emoji + QStringLiteral("e"),
       QStringLiteral("abcd") + emoji},
      {QStringLiteral("名字"), 2, QStringLiteral("很长很长的"), QStringLiteral("名字很长很")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after.toStdString());
    QLineEdit field;
    auto* validator = new MaxCharactersValidator(5, &field);
    field.setValidator(validator);
    field.setText(c.before);
    field.setCursorPosition(c.caret);
    // Connected after setText, so only cuts made by the insertion are counted.
    int cuts = 0;
    QObject::connect(validator, &MaxCharactersValidator::cut, [&cuts] { ++cuts; });
    field.insert(c.inserted);
    EXPECT_EQ(field.text(), c.after);
    // A cut is signalled, once per edit; an insertion that fits is not.
    EXPECT_EQ(cuts, c.before + c.inserted == c.after ? 0 : 1);
  }
}

using IntegerInputTest = ControlTest;

TEST_F(IntegerInputTest, DigitsOnlyFieldRefusesLetters) {
  QLineEdit field;
  const IntegerInputState state = integer_input_new(field, 5, 1, 100);
  EXPECT_EQ(field.text(), QStringLiteral("5"));
  field.setFocus();
  // The caret stands behind the "5", so the accepted keys give "512"; "x" and "-" are refused one
  // by one without stopping the rest. The text keeps 512 although the value reads as 100.
  QTest::keyClicks(&field, QStringLiteral("1x-2"));
  EXPECT_EQ(field.text(), QStringLiteral("512"));
  EXPECT_EQ(integer_input_value(state), 100u);
  EXPECT_TRUE(is_digits_only(u""));
  EXPECT_FALSE(is_digits_only(u"１"));  // a full-width digit is not ASCII
}

TEST_F(IntegerInputTest, SetValueKeepsTheCaretWhenTheTextIsTheSame) {
  QLineEdit field;
  integer_input_new(field, 1234, 0, 10000);
  // A caret in the middle tells the two outcomes apart: setText would move it to the end, at 4.
  field.setCursorPosition(2);
  integer_input_set_value(field, 1234);
  EXPECT_EQ(field.cursorPosition(), 2);
  integer_input_set_value(field, 99);
  EXPECT_EQ(field.text(), QStringLiteral("99"));
}

TEST_F(IntegerInputTest, NumberInputSpansTheUnsigned32BitRangeAndReportsEditsOnly) {
  NumberInput input(QStringLiteral("retention-value"));
  std::vector<std::uint64_t> edited;
  QObject::connect(&input, &NumberInput::value_edited,
                   [&](std::uint64_t value) { edited.push_back(value); });
  input.set_value(4294967295u);
  EXPECT_EQ(input.value(), 4294967295u);
  EXPECT_TRUE(edited.empty());
  input.setFocus();
  // Selected text is replaced by the first key; without this the digits would be added to
  // 4294967295.
  input.selectAll();
  // Eleven digits pass the validator but exceed 32 bits, so the value and the last reported edit
  // are both the upper bound, 4294967295.
  QTest::keyClicks(&input, QStringLiteral("99999999999"));
  EXPECT_EQ(input.value(), 4294967295u);
  // Stops the test here if nothing was reported, as back() on an empty vector is undefined.
  ASSERT_FALSE(edited.empty());
  EXPECT_EQ(edited.back(), 4294967295u);

  input.set_unit(QStringLiteral("MB"));
  EXPECT_EQ(input.unit_color(), theme_palette().secondary);
  input.set_disabled(true);
  EXPECT_EQ(input.unit_color(), theme_palette().disabled);
  // The unit label is found by its object name, the field's own name followed by "-unit".
  const auto* unit = input.findChild<QLabel*>(QStringLiteral("retention-value-unit"));
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->palette().color(QPalette::WindowText), theme_palette().disabled);
}

TEST_F(IntegerInputTest, NumberInputCommitsOnEnterAndFocusLossOnly) {
  NumberInput input(QStringLiteral("idle-seconds"), 5, 86400);
  std::vector<std::uint64_t> committed;
  QObject::connect(&input, &NumberInput::committed,
                   [&](std::uint64_t value) { committed.push_back(value); });
  input.setFocus();
  input.selectAll();
  QTest::keyClicks(&input, QStringLiteral("30"));
  // Focus events are sent straight to the field, so the reason is exact and no other widget has to
  // take the focus.
  QFocusEvent focus_in(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(&input, &focus_in);
  EXPECT_TRUE(committed.empty()) << "typing and focusing commit nothing";

  QTest::keyClick(&input, Qt::Key_Return);
  EXPECT_EQ(committed, std::vector<std::uint64_t>{30});
  input.selectAll();
  QTest::keyClicks(&input, QStringLiteral("999999"));
  // The field now holds 999999, not yet committed. A focus loss with the popup reason must leave
  // it so, and the one with the tab reason that follows commits it as 86400, the upper bound.
  QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
  QApplication::sendEvent(&input, &popup);
  EXPECT_EQ(committed.size(), 1U) << "the field's own context menu is no focus loss";
  QFocusEvent focus_out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(&input, &focus_out);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(committed, (std::vector<std::uint64_t>{30, 86400}));
}

// A refused letter and a committed value set to its bound are said in a
// toast of the field's window; a value in range says nothing.
TEST_F(IntegerInputTest, NumberInputSaysWhatItRefusedAndWhatItChanged) {
  TestIntegration app;
  app.texts = {{"common:ui.numberDigitsOnly", QStringLiteral("Digits only")},
               {"common:ui.numberAdjusted",
                QStringLiteral("Changed to {{value}}: allowed from {{min}} to {{max}}")}};
  component_strings_install();
  QWidget window;
  window.resize(400, 300);
  Overlays::install(&window);
  auto* input = new NumberInput(QStringLiteral("idle-seconds"), 5, 86400, &window);
  window.show();
  input->setFocus();
  // Reads the messages anew at each call, so every check sees the toasts present at that moment.
  const auto toasts = [&] {
    std::vector<QString> messages;
    for (const ToastEntry& toast : window_overlays(&window)->toasts()) {
      messages.push_back(toast.message);
    }
    return messages;
  };
  input->selectAll();
  // The value 30 lies within 5 to 86400, so committing it must not raise a toast.
  QTest::keyClicks(input, QStringLiteral("30"));
  QTest::keyClick(input, Qt::Key_Return);
  EXPECT_TRUE(toasts().empty());

  // The commit left 30 in the field; the refused letter must not change it, only cause the
  // message.
  QTest::keyClicks(input, QStringLiteral("x"));
  EXPECT_EQ(input->text(), QStringLiteral("30"));
  EXPECT_EQ(toasts(), std::vector<QString>{QStringLiteral("Digits only")});

  struct Case {
    const char* typed;
    const char* shown;
  };
  // One value above the range, one below it and one too large for 64 bits. The middle case shows
  // 5, so the toast has to change each time and a stale message from the case before would fail.
  const Case cases[] = {{"999999", "86400"}, {"2", "5"}, {"99999999999999999999999", "86400"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    input->selectAll();
    QTest::keyClicks(input, QString::fromLatin1(c.typed));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(input->text(), QString::fromLatin1(c.shown));
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(
        toasts().back(),
        QStringLiteral("Changed to %1: allowed from 5 to 86400").arg(QString::fromLatin1(c.shown)));
  }
  // One toast per field at a time: a new word replaces the old.
  EXPECT_EQ(toasts().size(), 1u);
}

}  // namespace
}  // namespace sv::ui
