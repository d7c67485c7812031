#include "app/bridge/ui_integration.h"

#include <memory>
#include <string_view>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "core/db/groups.h"
#include "core/root/core_root.h"
#include "ui/component_strings.h"

namespace sv::app::bridge {

QString AppUiIntegration::text(std::string_view key) const {
  return QString::fromStdString(i18n::i18n_text(key));
}

bool AppUiIntegration::inline_svg_allowed(QByteArrayView svg) const {
  const std::string_view document(svg.data(), static_cast<std::size_t>(svg.size()));
  return document.size() <= core::db::kMaxGroupIconBytes &&
         core::db::validate_svg_icon_text(document).has_value();
}

std::chrono::steady_clock::time_point AppUiIntegration::now() const {
  return std::chrono::steady_clock::now();
}

namespace {

// Where Qt's translations are: compiled into the Windows build, whose Qt has
// none of its own; installed with Qt on Linux.
QString qt_translations_dir() {
#ifdef _WIN32
  return QStringLiteral(":/qt-translations");
#else
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
}

// Qt's own texts (its file dialogs) in Chinese; English, Qt's source
// language, needs none. Without the file, Qt's texts stay English.
void install_qt_translation(core::InterfaceLanguage language) {
  static QTranslator* installed = nullptr;
  if (installed != nullptr) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
    installed = nullptr;
  }
  if (language == core::InterfaceLanguage::EnUS) return;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QLocale(QStringLiteral("zh_CN")), QStringLiteral("qtbase"),
                        QStringLiteral("_"), qt_translations_dir())) {
    return;
  }
  installed = translator.release();
  QCoreApplication::installTranslator(installed);
}

// The widgets' own texts, Qt's and Qt's formatting of numbers and dates
// follow the interface language.
void install_component_strings() {
  const core::InterfaceLanguage language = i18n::current_language();
  QLocale::setDefault(QLocale(language == core::InterfaceLanguage::EnUS ? QStringLiteral("en_US")
                                                                        : QStringLiteral("zh_CN")));
  install_qt_translation(language);
  ui::component_strings_install();
}

}  // namespace

void install_ui_integration() {
  static const AppUiIntegration integration;
  ui::install_integration(&integration);
  install_component_strings();
}

void component_strings_refresh(core::InterfaceLanguage language) {
  i18n::set_current_language(language);
  install_component_strings();
}

void apply_message_language(const core::root::CoreRoot& root) {
  const auto language = core::root::settings_message_language(root);
  if (language != i18n::current_language()) component_strings_refresh(language);
}

}  // namespace sv::app::bridge
