/*
 * Checks which targets platform_settings_changed calls for a settings event, and in which order.
 * Each test passes in an event built by updated() along with targets whose lambdas append a name
 * to the Recorder's list, then compares that list or its size. The settings snapshot behind those
 * events is the same throughout and only the delta varies, so a patch decides which targets run
 * while the values they receive come from the snapshot.
 */
#include "app/platform/settings_dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sv::app::platform {
namespace {

using core::json::Document;

// Every target records its name, so a case reads as the calls it makes.
struct Recorder {
  std::vector<std::string> calls;
  // The lambdas capture this Recorder's address, so it must outlive the returned targets and stay
  // in place while they are in use.
  SettingsDispatchTargets targets() {
    return {
        .panel_key_bindings = [this](const auto&) { calls.push_back("panel keys"); },
        .set_layout = [this](bool wide) { calls.push_back(wide ? "layout wide" : "layout"); },
        .register_hotkeys = [this](const auto&) { calls.push_back("hotkeys"); },
        .start_trigger_pause = [this](const auto&) { calls.push_back("trigger pause"); },
        .apply_message_language = [this](auto) { calls.push_back("language"); },
        .theme_set_mode = [this](auto) { calls.push_back("theme"); },
        .autostart = [this](bool on) { calls.push_back(on ? "autostart on" : "autostart off"); },
        .admin_task = [this](bool on) { calls.push_back(on ? "admin on" : "admin off"); },
        .tray = [this](bool english, bool) { calls.push_back(english ? "tray en" : "tray zh"); },
        .apply_mouse_triggers = [this](const auto&) { calls.push_back("mouse triggers"); },
        .material_refresh = [this] { calls.push_back("material"); },
    };
  }
};

// The patch is not merged into the settings. That is why the case patching the language to en-US
// still expects "tray zh": the snapshot keeps its default language. Without a patch the delta is
// null, which the reset test expects to apply everything.
core::root::core_event::SettingsUpdated updated(std::optional<Document> patch) {
  auto settings = std::make_shared<core::settings::Settings>(core::settings::settings_default());
  // Split is the value that reaches set_layout as true and is recorded as "layout wide".
  settings->clipboard.display.layout = core::settings::PanelLayout::Split;
  settings->general.auto_start = true;
  return {.settings = settings,
          .delta = patch ? std::make_shared<const Document>(std::move(*patch)) : nullptr};
}

TEST(SettingsDispatch, EachPatchAppliesOnlyWhatItTouches) {
  struct Case {
    const char* patch;
    // Compared as a whole vector, so a missing call, an extra one or a changed order fails the
    // case.
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {R"({"shortcuts":{"openClipboard":"Alt+V"}})", {"hotkeys"}},
      {R"({"shortcuts":{"quickPaste":"Ctrl","pastePlain":"Ctrl+Shift+V"}})", {"hotkeys"}},
      {R"({"shortcuts":{"panel":{"pasteSelected":"enter"}}})", {"panel keys"}},
      {R"({"shortcuts":{"pauseAppIds":["a.exe"]}})", {"trigger pause"}},
      {R"({"clipboard":{"display":{"layout":"split"}}})", {"layout wide"}},
      // The texts and the tray menu follow; the theme and material stay.
      {R"({"appearance":{"language":"en-US"}})", {"language", "tray zh"}},
      {R"({"general":{"trayIcon":false}})", {"tray zh"}},
      {R"({"shortcuts":{"doubleTap":"ctrl"}})", {"mouse triggers"}},
      {R"({"shortcuts":{"winV":true,"mouseTrigger":"middle"}})", {"mouse triggers"}},
      // One material refresh for both keys.
      {R"({"appearance":{"theme":"dark","material":"mica"}})", {"theme", "material"}},
      {R"({"appearance":{"material":"acrylic"}})", {"material"}},
      {R"({"appearance":{"theme":"light","language":"zh-CN"}})",
       {"language", "theme", "tray zh", "material"}},
      {R"({"general":{"autoStart":true}})", {"autostart on"}},
      {R"({"general":{"runAsAdmin":false}})", {"admin off"}},
      // A whole section set at once reaches every key below it.
      {R"({"general":null})", {"tray zh", "autostart on", "admin off"}},
      {R"({"clipboard":{"history":{"maxItems":10}}})", {}},
      {R"({})", {}},
  };
  for (const Case& c : cases) {
    // A fresh recorder for each case keeps calls from leaking into the next comparison.
    Recorder recorder;
    platform_settings_changed(updated(Document::parse(c.patch)), recorder.targets());
    EXPECT_EQ(recorder.calls, c.calls) << c.patch;
  }
}

TEST(SettingsDispatch, ResetAppliesEverythingInOrder) {
  Recorder recorder;
  platform_settings_changed(updated(std::nullopt), recorder.targets());
  // All eleven targets run once each. This is also the order the partial patches above keep among
  // the targets they reach.
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"panel keys", "layout wide", "hotkeys", "trigger pause",
                                      "language", "theme", "tray zh", "autostart on", "admin off",
                                      "mouse triggers", "material"}));
}

TEST(SettingsDispatch, MissingTargetsAreSkipped) {
  Recorder recorder;
  SettingsDispatchTargets targets = recorder.targets();
  // An empty std::function throws when called, so the dispatcher has to test each target first.
  targets.set_layout = {};
  targets.register_hotkeys = {};
  platform_settings_changed(updated(std::nullopt), targets);
  // Eleven targets less the two emptied ones leave nine calls.
  EXPECT_EQ(recorder.calls.size(), 9u);
  // An event without settings changes nothing.
  recorder.calls.clear();
  // The null delta alone would mean a full reset; the null settings must win over it.
  platform_settings_changed({.settings = nullptr, .delta = nullptr}, recorder.targets());
  EXPECT_TRUE(recorder.calls.empty());
}

}  // namespace
}  // namespace sv::app::platform
