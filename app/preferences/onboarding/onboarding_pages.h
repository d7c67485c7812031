#pragma once

// The pieces of the onboarding window: the labels and cards whose texts
// follow the language and whose colours follow the theme, the progress
// segments of the header, the step heading, and the welcome, permissions
// and done steps. The shortcut and ignored-apps steps are in
// onboarding_steps.h.

#include <QLabel>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/theme.h"

namespace sv::ui {
class Icon;
}

namespace sv::app::preferences::onboarding {

class Onboarding;

// What follows the language and the theme: the view calls this on every
// widget of the window that has it after either changed.
class FollowsLook {
 public:
  virtual ~FollowsLook() = default;
  virtual void refresh_look() = 0;
};

// The colour a text takes from the palette.
enum class TextTone : std::uint8_t { Normal, Secondary, Tertiary, Error };
[[nodiscard]] QColor text_tone_color(TextTone tone);

// A label showing the translation of `key` in `size`; wrapping unless told
// otherwise.
class KeyLabel final : public QLabel, public FollowsLook {
  Q_OBJECT

 public:
  KeyLabel(std::string key, ui::TextSize size, TextTone tone, QWidget* parent = nullptr);
  void set_key(std::string key);
  void set_bold(bool bold);
  void refresh_look() override;

 private:
  std::string key_;
  ui::TextSize size_;
  TextTone tone_;
  bool bold_ = false;
};

// The segments of the header's progress, one per step: the steps up to and
// including the current one in the accent colour, the others muted.
class StepProgress final : public QWidget {
  Q_OBJECT

 public:
  explicit StepProgress(QWidget* parent = nullptr);
  void set_state(std::size_t count, std::size_t current);
  [[nodiscard]] std::size_t count() const { return count_; }
  [[nodiscard]] std::size_t current() const { return current_; }
  // Whether segment `index` is filled.
  [[nodiscard]] bool filled(std::size_t index) const { return index <= current_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::size_t count_ = 0;
  std::size_t current_ = 0;
};

// The bordered, rounded box of a group of rows.
class CardFrame final : public QWidget {
  Q_OBJECT

 public:
  explicit CardFrame(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A bordered card with a badge icon, a title and a description.
class FeatureCard final : public QWidget, public FollowsLook {
  Q_OBJECT

 public:
  FeatureCard(std::uint8_t badge, std::string title_key, std::string description_key,
              QWidget* parent = nullptr);
  void refresh_look() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ui::Icon* icon_;
};

[[nodiscard]] FeatureCard* onboarding_feature_card(std::uint8_t badge, std::string title_key,
                                                   std::string description_key,
                                                   QWidget* parent = nullptr);

// A row of three feature cards of equal width with 0.75 rem gaps.
[[nodiscard]] QWidget* feature_card_row(FeatureCard* first, FeatureCard* second, FeatureCard* third,
                                        QWidget* parent = nullptr);

// The title of a step in the large text and its description in the small
// secondary text.
[[nodiscard]] QWidget* onboarding_step_heading(std::string title_key, std::string description_key,
                                               QWidget* parent = nullptr);

[[nodiscard]] QWidget* welcome_page(QWidget* parent = nullptr);
// The administrator start: "onboarding-admin" restarts the program elevated.
[[nodiscard]] QWidget* permissions_page(Onboarding& view, QWidget* parent = nullptr);
[[nodiscard]] QWidget* done_page(QWidget* parent = nullptr);

}  // namespace sv::app::preferences::onboarding
