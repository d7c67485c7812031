#pragma once

// Test support of the preferences view's widget tests: a view in a window
// of its own, without a core or on a running core, and the lookups by
// element id.

#include <QApplication>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/bridge/core_event_bridge.h"
#include "app/bridge/ui_integration.h"
#include "app/preferences/view/preferences_view.h"
#include "core/paths/app_paths.h"
#include "core/root/root_test_support.h"
#include "core/settings/store.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "ui/overlay.h"

namespace sv::app::preferences::view::test_support {

// A shown window of `width` x `height` holding a view made with `context`.
struct OpenView {
  std::unique_ptr<QWidget> window;
  Preferences* view = nullptr;
};
inline OpenView open_view(PreferencesContext context = {}, int width = 980, int height = 700) {
  OpenView open;
  open.window = std::make_unique<QWidget>();
  open.window->resize(width, height);
  ui::Overlays::install(open.window.get());
  open.view = new Preferences(std::move(context), open.window.get());
  open.view->resize(width, height);
  open.window->show();
  QApplication::processEvents();
  return open;
}

// The widget of an element id under `root`, of type T; null when none is.
template <class T = QWidget>
T* element(const QWidget& root, const QString& id) {
  return root.findChild<T*>(id);
}

class PreferencesOnCore : public core::root::test_support::RunningCore {
 protected:
  void SetUp() override {
    start();
    reopen();
  }
  void TearDown() override { window_.reset(); }

  // A new window and view on the core's present settings.
  void reopen(PreferencesContext extra = {}) {
    window_.reset();
    extra.core = root();
    extra.core_events = &bridge_;
    OpenView open = open_view(std::move(extra));
    window_ = std::move(open.window);
    view_ = open.view;
  }

  // Hands the events the core announced to the view, as the bridge does.
  void forward_events() {
    const auto events = events_->events();
    events_->clear();
    int delivered = 0;
    QObject context;
    QObject::connect(&bridge_, &bridge::CoreEventBridge::coreEvent, &context,
                     [&](const core::root::CoreEvent&) { ++delivered; });
    for (const auto& event : events) bridge_.post(event);
    ASSERT_TRUE(sv::testing::process_events_until(
        [&] { return delivered == static_cast<int>(events.size()); }));
  }
  // Whether the view's writes are through and the stored settings satisfy
  // `done`.
  bool written(const std::function<bool(const core::settings::Settings&)>& done) {
    return sv::testing::process_events_until([&] {
      return !view_->settings_copy().writing() && done(core::root::settings_snapshot(core()));
    });
  }

  bridge::CoreEventBridge bridge_;
  std::unique_ptr<QWidget> window_;
  Preferences* view_ = nullptr;
};

// A core whose store refuses every write: its settings file holds two equal
// global shortcuts, beside the device name "Desk". The texts are English.
class PreferencesOnARefusingStore : public PreferencesOnCore {
 protected:
  void SetUp() override {
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    const auto config = core::paths::config_dir_path(paths_);
    ASSERT_TRUE(config);
    std::filesystem::create_directories(*config);
    sv::testing::write_file(*config / std::string(core::settings::kSettingsFileName),
                            R"({"sync": {"lan": {"deviceName": "Desk"}},
            "shortcuts": {"openClipboard": "Alt+C", "openPreference": "Alt+C"}})");
    PreferencesOnCore::SetUp();
  }
};

}  // namespace sv::app::preferences::view::test_support
