#pragma once

// The application's side of the widget library's integration: texts from the
// translation bundles, inline SVG checked by the item store's rules for
// group icons, and the steady clock.

#include "app/i18n/i18n.h"
#include "ui/integration.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::app::bridge {

class AppUiIntegration final : public ui::Integration {
 public:
  [[nodiscard]] QString text(std::string_view key) const override;
  [[nodiscard]] bool inline_svg_allowed(QByteArrayView svg) const override;
  [[nodiscard]] std::chrono::steady_clock::time_point now() const override;
};

// Installs the process's integration into the widget library, once, and the
// widget library's own texts in the current language.
void install_ui_integration();

// Switches the interface language and re-installs the widget library's own
// texts (and Qt's default locale), so that open dialogs and selects show the
// new ones.
void component_strings_refresh(core::InterfaceLanguage language);

// The texts follow the language of the core's settings: switched as
// component_strings_refresh does when it differs from the current one.
void apply_message_language(const core::root::CoreRoot& root);

}  // namespace sv::app::bridge
