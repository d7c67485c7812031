#pragma once

// The detail page of a global shortcut, shown by the shortcuts page in
// place of its sections while a shortcut row is open: a back button, the
// shortcut's title and description, then either the quick-paste settings
// (the switch, the modifier chips, the status line and the ten slots) or
// the cards of the triggers in use (key combination, double tap, mouse
// button, Win+V) with their controls, the recording prompt, the status line
// and the inline conflict dialog, and the control that adds a trigger.
//
// A page is built once per key and follows the view's settings copy and
// shortcut state through refresh().

#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/settings/shortcuts.h"

namespace sv::app::preferences::view {
class Preferences;
class ChoiceCard;
}  // namespace sv::app::preferences::view

namespace sv::app::preferences::view::shortcuts {

// One column of the quick-paste strip: the key cap of `key` over the
// caption "Item <ordinal>"; the columns share the strip's width.
[[nodiscard]] QWidget* quick_paste_slot(const QString& key, int ordinal, QWidget* parent = nullptr);
// The choice chip of a quick-paste modifier option, "quick-paste-mod-" and
// its name in kebab case, labelled in key caps ("Ctrl+Shift"); a click
// writes the option.
[[nodiscard]] ChoiceCard* quick_paste_modifier_chip(core::settings::QuickPasteModifiers option,
                                                    Preferences& view, QWidget* parent = nullptr);

class ShortcutDetailPage final : public QWidget {
  Q_OBJECT

 public:
  ShortcutDetailPage(Preferences& view, std::string key, QWidget* parent = nullptr);
  ~ShortcutDetailPage() override;

  [[nodiscard]] const std::string& key() const { return key_; }
  // Follows the settings copy, the recording, the conflict, the language
  // and the theme.
  void refresh();

 private:
  struct Parts;
  void build_quick_paste();
  void build_triggers();
  void refresh_quick_paste();
  void refresh_triggers();

  Preferences& view_;
  std::string key_;
  std::unique_ptr<Parts> parts_;
};

// Whether the body shows a detail page: the shortcuts page is current and
// a row is open.
[[nodiscard]] bool shortcut_detail_shown(const Preferences& view);

// The host of the detail pages in the page body: it shows the page of the
// open row, built the first time it opens.
class ShortcutDetailPages final : public QWidget {
  Q_OBJECT

 public:
  explicit ShortcutDetailPages(Preferences& view, QWidget* parent = nullptr);
  // The page shown now; none while no row is open.
  [[nodiscard]] ShortcutDetailPage* current() const;
  void refresh();

 private:
  Preferences& view_;
  std::map<std::string, ShortcutDetailPage*, std::less<>> pages_;
};

}  // namespace sv::app::preferences::view::shortcuts
