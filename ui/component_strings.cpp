/*
 * Keeps one set of texts for the whole process in a static optional that is empty until the first
 * install. Reading installs on demand, and an install replaces the set before it emits the signal,
 * so a slot that reads the texts gets the new ones.
 */
#include "ui/component_strings.h"

#include <optional>

#include "ui/integration.h"

namespace sv::ui {

namespace {

std::optional<ComponentStrings>& installed() {
  static std::optional<ComponentStrings> strings;
  return strings;
}

}  // namespace

const ComponentStrings& component_strings() {
  if (!installed()) component_strings_install();
  return *installed();
}

void component_strings_install() {
  const Integration& app = integration();
  // Filled by position: the order must be that of the members, and as all are QString a swap would
  // still compile.
  installed() = ComponentStrings{app.text("common:ui.ok"),
                                 app.text("common:actions.cancel"),
                                 app.text("common:ui.selectPlaceholder"),
                                 app.text("common:ui.minimize"),
                                 app.text("common:ui.maximize"),
                                 app.text("common:ui.restore"),
                                 app.text("common:ui.close"),
                                 app.text("common:ui.numberDigitsOnly"),
                                 app.text("common:ui.numberAdjusted")};
  Q_EMIT ComponentStringsNotifier::instance().changed();
}

ComponentStringsNotifier& ComponentStringsNotifier::instance() {
  static ComponentStringsNotifier* notifier = new ComponentStringsNotifier();
  return *notifier;
}

}  // namespace sv::ui
