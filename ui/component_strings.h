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
};

// The installed texts; installs them first if nothing has yet.
[[nodiscard]] const ComponentStrings& component_strings();

// Looks up "common:ui.ok", "common:actions.cancel",
// "common:ui.selectPlaceholder" and the title bar's "common:ui.minimize",
// "common:ui.maximize", "common:ui.restore" and "common:ui.close" in the
// current language and installs them.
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
