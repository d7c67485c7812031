#pragma once

// ChipButton: a small pill with an optional leading icon, a label and,
// after it, the key hint of the shortcut that does the same (the list's
// footer and selection bar, the group bar's range and kind chips). A chip
// is drawn normal, hovered or active (selected); an icon-only chip keeps its
// label as its accessible name and draws the icon alone. A disabled chip is
// dimmed and inert.
//
// ShortcutChip: the key cap of the shortcut pages, a small rounded box with
// a border around a shortcut's text, coloured by what the key is: set and
// at its default, not set, changed by the user, fixed, being recorded, or
// in trouble (a conflict or a hotkey another program holds).

#include <cstdint>
#include <optional>

#include <QAbstractButton>
#include <QFont>

#include "ui/icon.h"
#include "ui/palette.h"

namespace sv::ui {

// The look a chip is drawn in; Hovered is also taken while the pointer is on
// a normal chip.
enum class ChipState : std::uint8_t { Normal = 0, Hovered = 1, Active = 2 };

struct ChipButtonStyle {
  QFont font;       // 0.75 rem
  float height;     // 1.5 rem
  float padding_x;  // 0.5 rem
  float gap;        // 0.375 rem between label and hint
  float radius;     // 0.3125 rem
  QColor text;
  QColor hover_fill;
  QColor active_text;   // text
  QColor active_fill;   // fill_secondary
  QColor active_hover;  // fill
  float icon;           // 1 rem
  ForegroundBackground hint;
  float disabled_opacity;  // 0.45
};
[[nodiscard]] ChipButtonStyle chip_button_style();

class ChipButton final : public QAbstractButton {
  Q_OBJECT

 public:
  // `id` is the objectName.
  ChipButton(const QString& id, QString label, QWidget* parent = nullptr);

  void set_label(QString label);
  void set_hint(std::optional<QString> hint);
  void set_leading_icon(std::optional<IconSource> icon);
  void set_state(ChipState state);
  void set_icon_only(bool icon_only);
  [[nodiscard]] const std::optional<QString>& hint() const { return hint_; }
  [[nodiscard]] ChipState state() const { return state_; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  [[nodiscard]] float hint_width(const ChipButtonStyle& style) const;

  std::optional<QString> hint_;
  std::optional<IconSource> icon_;
  ChipState state_ = ChipState::Normal;
  bool icon_only_ = false;
  bool hovered_ = false;
};

// The colour states of a shortcut chip. Unset and Fixed share their
// colours (no fill, muted text), as do Changed and Recording (the accent).
enum class ShortcutChipState : std::uint8_t {
  Default = 0,    // set and at its default: the key-cap fill and text
  Unset = 1,      // no key
  Changed = 2,    // a key the user chose
  Fixed = 3,      // a key that cannot be changed
  Recording = 4,  // the prompt while a key is recorded
  Danger = 5,     // a key with a status line, in the danger colours
};

struct ShortcutChipStyle {
  QFont font;       // small text
  float height;     // 1.75 rem
  float padding_x;  // 0.5 rem
  float radius;     // 0.375 rem
  std::optional<QColor> fill;
  QColor border;
  QColor text;
  QColor hover_fill;  // over the fill while a clickable chip is hovered
};
[[nodiscard]] ShortcutChipStyle shortcut_chip_style(ShortcutChipState state);

class ShortcutChip final : public QAbstractButton {
  Q_OBJECT

 public:
  // `id` is the objectName; the text is also the accessible name.
  ShortcutChip(const QString& id, const QString& text, ShortcutChipState state,
               QWidget* parent = nullptr);

  void set_text(const QString& text);
  void set_state(ShortcutChipState state);
  [[nodiscard]] ShortcutChipState state() const { return state_; }
  // A clickable chip takes the focus by Tab, shows a pointing hand and a
  // hover fill; any other chip lets the pointer through to what lies under
  // it. Chips start unclickable.
  void set_clickable(bool clickable);
  [[nodiscard]] bool clickable() const { return clickable_; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  ShortcutChipState state_;
  bool clickable_ = false;
  bool hovered_ = false;
};

}  // namespace sv::ui
