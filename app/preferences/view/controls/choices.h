#pragma once

// Choice controls of the preferences and onboarding windows: settings with a
// few exclusive values shown side by side instead of in a drop-down. The
// segmented choice (a track of pills), the choice card, and the picture
// cards whose options carry a miniature of the panel drawn from the palette
// (theme, window material, list style, panel layout, window position). The
// calling row decides what is current and what a click writes; none of
// these writes anything itself.

#include <QAbstractButton>
#include <QPainter>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/preferences/schema.h"
#include "ui/palette.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view {

struct ChoiceOption {
  QString value;
  QString label;
};
// Called with the chosen option's value.
using ChoiceCallback = std::function<void(const QString& value)>;

// One pill of a segmented choice: element id the control id, "-" and the
// value; 1.5 rem high, the label in the small text. The selected pill is
// raised on the surface colour (the muted background in the dark theme);
// the others are flat in the muted foreground colour. A click calls the
// callback with the value, also on the selected pill, unless the pill is
// disabled.
class ChoicePill final : public QAbstractButton {
  Q_OBJECT

 public:
  ChoicePill(std::string_view control_id, ChoiceOption option, ChoiceCallback on_select,
             QWidget* parent = nullptr);

  void set_selected(bool selected);
  void set_inert(bool inert);
  void set_label(const QString& label);
  [[nodiscard]] bool selected() const { return selected_; }
  [[nodiscard]] const QString& value() const { return value_; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override {}

 private:
  QString value_;
  bool selected_ = false;
  bool inert_ = false;
};

[[nodiscard]] ChoicePill* choice_pill(std::string_view control_id, ChoiceOption option,
                                      bool disabled, const std::optional<QString>& current,
                                      ChoiceCallback on_select, QWidget* parent = nullptr);

// The segmented choice: element id the id and "-choices", a row of pills on
// a rounded muted track. A value that matches no option selects none; a
// disabled group is drawn at the theme's dimmed opacity and ignores clicks.
class ChoiceGroup final : public QWidget {
  Q_OBJECT

 public:
  ChoiceGroup(std::string_view id, const std::vector<ChoiceOption>& options,
              ChoiceCallback on_change, QWidget* parent = nullptr);

  void set_selected(const std::optional<QString>& value);
  void set_disabled(bool disabled);
  // The labels in option order (after a change of the language).
  void set_labels(const std::vector<QString>& labels);
  [[nodiscard]] const std::vector<ChoicePill*>& pills() const { return pills_; }
  [[nodiscard]] bool disabled() const { return disabled_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<ChoicePill*> pills_;
  bool disabled_ = false;
};

[[nodiscard]] ChoiceGroup* choice_group(std::string_view id,
                                        const std::vector<ChoiceOption>& options,
                                        const std::optional<QString>& selected, bool disabled,
                                        ChoiceCallback on_change, QWidget* parent = nullptr);

// A card with a label: in the highlight colours when selected, else in the
// neutral style. The calling row connects its click.
class ChoiceCard final : public QAbstractButton {
  Q_OBJECT

 public:
  ChoiceCard(const QString& id, const QString& label, QWidget* parent = nullptr);
  void set_selected(bool selected);
  [[nodiscard]] bool selected() const { return selected_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override {}

 private:
  bool selected_ = false;
};

[[nodiscard]] ChoiceCard* choice_card(const QString& id, const QString& label, bool selected,
                                      QWidget* parent = nullptr);

// The pieces of the miniature pictures, in fractions of the picture.
// The box at (left, top) of size (width, height) within `area`.
[[nodiscard]] QRectF picture_box(const QRectF& area, qreal left, qreal top, qreal width,
                                 qreal height);
// Fills `area` with `color` and clips the painter to it.
void picture_frame(QPainter& painter, const QRectF& area, const QColor& color);
// A rounded box in `fill` with the input border.
void fill_box(QPainter& painter, const QRectF& box, const QColor& fill, const ui::Palette& palette);
// A fully rounded line 0.25 rem high at `origin`, `fraction` of `width` long.
void bar(QPainter& painter, QPointF origin, qreal width, qreal fraction, const QColor& color);

// The panel in theme `theme_index` (0 light, 1 dark) whatever the current
// theme: the desktop backdrop, the panel card at 10 %, 22 %, 80 % x 56 %
// and two text lines of 85 % and 55 % of the card.
void theme_preview(QPainter& painter, const QRectF& area, int theme_index);
// One half of a theme picture in `half`: the picture twice as wide, clipped;
// the right half shows the right half of the picture.
void split_theme_preview(QPainter& painter, const QRectF& half, int theme_index, bool right_half);
// `n` full-width placeholder lines centred in `area`.
void list_rows_preview(QPainter& painter, const QRectF& area, const ui::Palette& palette, int n);
// The picture of `value` of a visual choice, with the current palette.
void visual_choice_preview(QPainter& painter, const QRectF& area, VisualChoiceKind kind,
                           std::string_view value, const ui::Palette& palette);

// A picture card: element id the setting id, "-" and the value; the
// preview box 4 rem high with a 2 px border (accent when selected), the check
// badge over its top-right corner when selected, and the label under it. The
// cards of one setting share the row's width equally.
class VisualOptionCard final : public QAbstractButton {
  Q_OBJECT

 public:
  VisualOptionCard(std::string_view setting_id, VisualChoiceKind kind, QString value,
                   ChoiceCallback on_select, QWidget* parent = nullptr);

  void set_selected(bool selected);
  void set_label(const QString& label);
  [[nodiscard]] bool selected() const { return selected_; }
  [[nodiscard]] const QString& value() const { return value_; }
  // The preview box within the card.
  [[nodiscard]] QRectF preview_rect() const;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override {}

 private:
  VisualChoiceKind kind_;
  QString value_;
  bool selected_ = false;
};

[[nodiscard]] VisualOptionCard* visual_option_card(
    std::string_view setting_id, VisualChoiceKind kind, const ChoiceOption& option,
    const std::optional<QString>& current, ChoiceCallback on_select, QWidget* parent = nullptr);

// A 1.25 rem square that centres `content`, which it takes over.
[[nodiscard]] QWidget* icon_holder(QWidget* content, QWidget* parent = nullptr);

// A checkbox labelled with the translation of `label_key`, checked while
// `flag` is set; a click stores the new state in the flag, which the dialog
// that owns the checkbox reads when it closes.
[[nodiscard]] ui::Checkbox* flag_checkbox(const QString& id, std::string_view label_key,
                                          std::shared_ptr<bool> flag, QWidget* parent = nullptr);

}  // namespace sv::app::preferences::view
