#pragma once

// The widget library's own texts (the OK and Cancel of dialogs, the
// placeholder of selects), looked up through the integration from the
// translation bundles. The application installs them at start and again
// after every change of the language; `changed` tells open widgets to
// show the new texts.

#include <QObject>
#include <QString>

namespace sv::ui {

struct ComponentStrings {
  QString ok;
  QString cancel;
  QString select_placeholder;
  // The buttons of the title bar.
  QString minimize;
  QString maximize;
  QString restore;
  QString close;
  // What a number field says when it refused a character, and when it set
  // an out-of-range value to the nearest bound ("{{value}}", "{{min}}" and
  // "{{max}}" stand for the numbers).
  QString number_digits_only;
  QString number_adjusted;
};

// The installed texts; installs them first if nothing has yet.
[[nodiscard]] const ComponentStrings& component_strings();

// Looks up "common:ui.ok", "common:actions.cancel",
// "common:ui.selectPlaceholder" and the title bar's "common:ui.minimize",
// "common:ui.maximize", "common:ui.restore" and "common:ui.close", and the
// number field's "common:ui.numberDigitsOnly" and "common:ui.numberAdjusted",
// in the current language and installs them.
void component_strings_install();

class ComponentStringsNotifier final : public QObject {
  Q_OBJECT

 public:
  static ComponentStringsNotifier& instance();

 Q_SIGNALS:
  void changed();

 private:
  ComponentStringsNotifier() = default;
};

}  // namespace sv::ui
