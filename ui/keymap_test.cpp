#include "ui/keymap.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/settings/key_chord.h"

namespace sv::ui {
namespace {

using ::testing::ElementsAre;

// A window of the context "Outer" with a text field of its own context and
// a plain child, under a keymap of its own.
class KeystrokeObserver : public ::testing::Test {
 protected:
  void SetUp() override {
    keymap_.register_action(QStringLiteral("test::Next"), {});
    keymap_.register_action(QStringLiteral("test::Copy"), {});
    const auto outer = parse_key_context(QStringLiteral("Outer"));
    keymap_.bind(QStringLiteral("down"), {QStringLiteral("test::Next"), std::nullopt}, outer);
    keymap_.bind(QStringLiteral("secondary-c"), {QStringLiteral("test::Copy"), std::nullopt},
                 outer);
    Keymap::set_key_context(&window_, QStringLiteral("Outer"));
    field_ = new QLineEdit(&window_);
    Keymap::set_key_context(field_, QStringLiteral("Field"));
    plain_ = new QWidget(&window_);
    plain_->setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(&window_);
    layout->addWidget(field_);
    layout->addWidget(plain_);
    Keymap::set_handler(&window_, QStringLiteral("test::Next"),
                        [this](const KeyAction&) { ++next_; });
    keymap_.watch(&window_);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    observer_ = std::make_unique<QObject>();
    keymap_.observe_keystrokes(observer_.get(), [this](const Keystroke& keystroke) {
      seen_.push_back((keystroke.chord ? QString::fromStdString(
                                             core::settings::format_keystroke(*keystroke.chord))
                                       : QStringLiteral("?")) +
                      QStringLiteral(" -> ") +
                      (keystroke.action ? keystroke.action->name : QStringLiteral("none")) +
                      (keystroke.receiver == field_ ? QStringLiteral(" @field") : QString()));
    });
  }

  Keymap keymap_;
  QWidget window_;
  QLineEdit* field_ = nullptr;
  QWidget* plain_ = nullptr;
  std::unique_ptr<QObject> observer_;
  std::vector<QString> seen_;
  int next_ = 0;
};

// A key that nobody takes travels up through the parents; a bound key the
// field keeps (its own Ctrl+C) reports no action.
TEST_F(KeystrokeObserver, EachKeyPressOnceWithTheChosenAction) {
  field_->setFocus();
  QTest::keyClick(field_, Qt::Key_Down);
  QTest::keyClick(field_, Qt::Key_X);
  QTest::keyClick(field_, Qt::Key_F5);
  QTest::keyClick(field_, Qt::Key_C, Qt::ControlModifier);
  plain_->setFocus();
  QTest::keyClick(plain_, Qt::Key_F5);
  QTest::keyClick(plain_, Qt::Key_C, Qt::ControlModifier);
  // QTest presses Ctrl itself before the key: a press that names no chord.
  EXPECT_THAT(seen_,
              ElementsAre("down -> test::Next @field", "x -> none @field", "f5 -> none @field",
                          "? -> none @field", "secondary-c -> none @field", "f5 -> none",
                          "? -> none", "secondary-c -> test::Copy"));
  EXPECT_EQ(next_, 1);
  EXPECT_EQ(field_->text(), QStringLiteral("x"));
}

TEST_F(KeystrokeObserver, EndsWithItsOwner) {
  plain_->setFocus();
  observer_.reset();
  QTest::keyClick(plain_, Qt::Key_Down);
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(next_, 1);
}

}  // namespace
}  // namespace sv::ui
