#pragma once

// The recording field of a global shortcut, as the shortcut page and
// onboarding show it: its label, element id and hint, and what a click on it
// does. The page or window that shows it answers, through a small context,
// whether another action already uses the shortcut and how the shortcut is
// displayed.

#include <QString>
#include <functional>
#include <optional>
#include <string_view>

namespace sv::app::preferences {

class ShortcutFieldContext {
 public:
  virtual ~ShortcutFieldContext() = default;
  // The message that another action already uses `shortcut` for the field
  // `field`; none when it is free (and while that field is `recording`).
  [[nodiscard]] virtual std::optional<QString> shortcut_in_use_message(std::string_view field,
                                                                       std::string_view shortcut,
                                                                       bool recording) const = 0;
  // The shortcut as the user sees it ("Alt + X").
  [[nodiscard]] virtual QString shortcut_display_text(std::string_view shortcut) const = 0;
};

struct ShortcutRecorderField {
  // "Record shortcut" while recording; else the shortcut's display text, or
  // "Not set" for a blank one; followed by " ⚠" when another action uses it.
  QString label;
  QString element_id;  // "shortcut-" and the field name
  // "Record shortcut", or the in-use message for the page to show.
  QString hint;
  std::function<void()> on_click;
};

[[nodiscard]] ShortcutRecorderField shortcut_recorder_field(std::string_view field,
                                                            std::string_view shortcut,
                                                            bool recording,
                                                            const ShortcutFieldContext& context,
                                                            std::function<void()> on_click);

}  // namespace sv::app::preferences
