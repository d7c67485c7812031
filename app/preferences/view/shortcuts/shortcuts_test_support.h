#pragma once

// Test support of the shortcut pages: the hotkey service as the preferences
// host sees it, counted, with a registration report to hand out; key
// presses sent to the view's recorder; and snapshots of a widget in both
// themes and languages.

#include <QApplication>
#include <QDir>
#include <QTest>
#include <functional>
#include <optional>
#include <string>

#include "app/bridge/ui_integration.h"
#include "app/i18n/i18n.h"
#include "app/preferences/view/shortcuts/recording.h"
#include "app/preferences/view/view_test_support.h"
#include "app/preferences/window.h"
#include "ui/theme.h"

namespace sv::app::preferences::view::shortcuts::test_support {

using view::test_support::element;
using view::test_support::open_view;
using view::test_support::OpenView;
using view::test_support::PreferencesOnCore;

// The preferences host with counting hotkey hooks; the host is emptied
// again when it goes.
struct FakeHotkeys {
  int suspends = 0;
  int resumes = 0;
  std::optional<os::HotkeyFailures> report;

  FakeHotkeys() {
    install_preferences_host({.suspend_hotkeys = [this] { ++suspends; },
                              .resume_hotkeys = [this] { ++resumes; },
                              .hotkey_report = [this] { return report; }});
  }
  ~FakeHotkeys() { install_preferences_host({}); }
  FakeHotkeys(const FakeHotkeys&) = delete;
  FakeHotkeys& operator=(const FakeHotkeys&) = delete;
  // Suspended now: every suspension was followed by a resumption or not.
  [[nodiscard]] bool suspended() const { return suspends > resumes; }
};

// The English texts while it lives; the language it found afterwards.
struct EnglishTexts {
  core::InterfaceLanguage before = i18n::current_language();
  EnglishTexts() { bridge::component_strings_refresh(core::InterfaceLanguage::EnUS); }
  ~EnglishTexts() { bridge::component_strings_refresh(before); }
  EnglishTexts(const EnglishTexts&) = delete;
  EnglishTexts& operator=(const EnglishTexts&) = delete;
};

// One key press at the view, as the keyboard gives it.
inline void press(Preferences& view, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  QTest::keyClick(&view, key, modifiers);
}

// The languages and themes every look is checked in; runs `shoot` with a
// tag ("light-en") in each and restores English and light.
inline void in_every_look(const std::function<void(const std::string& tag)>& shoot) {
  ui::install_theme(false);
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      bridge::component_strings_refresh(language);
      QApplication::processEvents();
      shoot(std::string(dark ? "dark" : "light") + "-" +
            (language == core::InterfaceLanguage::EnUS ? "en" : "zh"));
    }
  }
  ui::theme_set_mode(ui::ThemeMode::Light);
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

// Writes `widget`'s picture to SV_UI_SNAPSHOT_DIR as `name`.png when the
// variable is set; the picture in any case.
inline QImage snapshot(QWidget& widget, const std::string& name) {
  QApplication::processEvents();
  const QImage image = widget.grab().toImage();
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  if (!dir.isEmpty()) {
    QDir().mkpath(QString::fromUtf8(dir));
    image.save(QString::fromUtf8(dir) + "/" + QString::fromStdString(name) + ".png");
  }
  return image;
}

}  // namespace sv::app::preferences::view::shortcuts::test_support
