#include "app/shell/desktop_shell.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>

#include "app/bridge/ui_integration.h"
#include "app/bridge/ui_task.h"
#include "app/clipboard/source/host.h"
#include "app/clipboard/keys/panel_actions.h"
#include "app/commands/panel_commands.h"
#include "app/clipboard/view/panel_pin.h"
#include "app/clipboard/view/panel_view.h"
#include "app/clipboard/view/panel_window.h"
#include "app/clipboard/source/synthetic.h"
#include "app/platform/admin_restart.h"
#include "app/platform/autostart.h"
#include "app/clipboard/desktop/drag_out.h"
#include "app/feedback/process_start.h"
#include "app/platform/host_requests.h"
#include "app/clipboard/desktop/panel_native.h"
#include "app/clipboard/desktop/panel_opener.h"
#include "app/clipboard/desktop/paste.h"
#include "app/triggers/system_signals.h"
#include "app/triggers/tray.h"
#include "app/update/announcement_dialog.h"
#include "app/update/handoff.h"
#include "app/update/update_client.h"
#include "app/update/updater_selftest.h"
#include "app/health/crash.h"
#include "app/health/crash_handlers.h"
#include "app/health/display_loss.h"
#include "app/platform/gave_up_dialog.h"
#include "app/platform/instance_commands.h"
#include "app/triggers/keys.h"
#include "app/platform/material.h"
#include "app/triggers/mouse.h"
#include "app/platform/settings_dispatch.h"
#include "app/platform/window_state.h"
#include "app/preferences/onboarding/onboarding_window.h"
#include "app/preferences/window.h"
#include "app/selftest/gallery.h"
#include "app/selftest/launch_modes.h"
#include "app/selftest/list_selftests.h"
#include "app/selftest/probe_clipboard.h"
#include "app/probe/probe_log.h"
#include "app/selftest/probe_view.h"
#include "app/selftest/seed.h"
#include "app/selftest/selftest_modes.h"
#include "app/selftest/selftest_verbs.h"
#include "app/probe/switches.h"
#include "app/shell/desktop_notices.h"
#include "app/shell/quit_hooks.h"
#include "app/shell/ui_watchdog.h"
#include "app/viewers/content_editor.h"
#include "app/viewers/previewing.h"
#include "app/viewers/image_viewer.h"
#include "core/fs/path_text.h"
#include "core/json/node.h"
#include "core/log/file_logger.h"
#include "core/ocr/operations.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/ops/copy_paste.h"
#include "core/ops/items.h"
#include "core/ops/settings.h"
#include "core/paths/app_paths.h"
#include "core/retention/storage_usage.h"
#include "core/root/core_root.h"
#include "core/runtime/thread_name.h"
#include "os/keyboard.h"
#include "os/mouse.h"
#include "os/trigger_pause.h"
#include "ui/keymap.h"
#include "ui/overlay.h"
#include "ui/text_input.h"
#include "ui/theme.h"

namespace sv::app::shell {
namespace {

constexpr std::string_view kPlatformTarget = "Skelvoran::platform";
constexpr std::string_view kEventsTarget = "Skelvoran::platform::settings";
constexpr std::string_view kProbeTarget = "Skelvoran::platform::probe";
constexpr std::string_view kAutostartTarget = "Skelvoran::platform::autostart";
// The exit status after the display was lost.
constexpr int kDisplayLostExitCode = 1;

class DesktopShell {
 public:
  DesktopShell(QApplication& app, ShellParts parts) : app_(app), parts_(std::move(parts)) {}
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;
  // Later launches and the desktop no longer reach this shell.
  ~DesktopShell() {
    panel::clear_panel_sender();
    os::mouse_hook().stop();
    parts_.inbox->set_listener({});
    if (parts_.host.clipboard) parts_.host.clipboard->on_display_lost({});
  }

  // The steps in their fixed order. Steps whose subsystem this build does
  // not have yet are named, logged and skipped, so the order stays put as
  // they arrive.
  // False when the panel window could not be created; the start then ends.
  bool platform_start() {
    const auto& args = parts_.arguments;
    platform_selftest_ = probe::has_selftest_argument(args, "--selftest-platform");
    open_probe_log();
    write_health_event();
    watchdog_ = start_ui_watchdog(
        &app_, [this](const health::RestartRequest& request) { orderly_restart(request); });
    if (platform_selftest_ && !clipboard::drag_out_install_selftest_guard()) {
      skipped("self-test drop guard");
    }
    connect_core_events();
    panel_keys();
    // After a hand-off the installation has shut the core down itself.
    quit_hooks_.add("core shutdown", [this] {
      if (!update::update_handed_off()) platform::shutdown_core_host(parts_.host);
    });
    apply_message_language();
    apply_system_signals();
    start_update_client();
    convert_legacy_window_state();
    keys_->start_keyboard();
    start_paste_road();
    if (auto created = create_panel(); !created) {
      core::log::error(core::log::target::kApp, "the panel could not be created: {}",
                       created.error().full());
      parts_.instance.release();
      return false;
    }
    refresh_material();
    show_pending_give_up();
    keys_->install_hook_sinks(panel_window_.get(), platform_selftest_);
    native_panel_->set_keyboard(keys_->keyboard());
    install_mouse_triggers();
    follow_system_signals();
    // The list self-tests run without global hotkeys.
    if (!probe::list_selftest_requested(args)) keys_->start_hotkeys();
    keys_->install_trigger_pause();
    skipped("native menu theme");
    start_tray();
    follow_settings();
    start_at_logon();
    install_preferences();
    request_launch_backup_import();
    preferences::onboarding::start_first_run_onboarding(parts_.arguments, parts_.host.root);
    probe_core_events();
    serve_single_instance();
    start_selftest_switches();
    watch_quit_signals();
    watch_display();
    apply_gallery_environment();
    selftest_verbs_.run(std::span(args).subspan(1));
    start_list_selftests();
    health::set_crash_phase(health::CrashPhase::Idle);
    return true;
  }

  // The window self-tests and time limits of the command line.
  void start_selftest_modes() {
    selftest::run_selftest_modes({
        .arguments = parts_.arguments,
        .context = &app_,
        .core = parts_.host.root,
        .ocr_status = ocr_status_reader(),
        .panel =
            selftest::SelftestPanel{
                .events = panel_events_.get(),
                .show = [] { panel::send_panel_command(panel::command::Show{selftest_trigger()}); },
                .visible = [this] { return native_panel_->is_visible(); },
                .foreground = [this] { return panel_ops_->foreground(); },
                .phantom_activations =
                    [] { return clipboard::panel_activation_stats().phantom_activations; },
                .styled =
                    [this] { return clipboard::panel_styling_in_place(panel_ops_->handle()); },
            },
        .quit = [this] { quit(); },
        .exit_now = [this](int code) { exit_now(code); },
    });
  }

  // The OCR status of the core, answered on the UI thread; none without a
  // core.
  std::function<void(std::function<void(Result<core::ocr::OcrStatus>)>)> ocr_status_reader() {
    if (!parts_.host.root) return nullptr;
    return [this](std::function<void(Result<core::ocr::OcrStatus>)> done) {
      (void)bridge::UiTask::start(parts_.host.runtime->handle(), &app_,
                                  core::ocr::ocr_stats(parts_.host.root), std::move(done));
    };
  }

  int exec() {
    // A quit during the platform start (a "--quit" that was waiting) has
    // already run the hooks; the loop would never end.
    if (!quitting_) app_.exec();
    if (display_lost_) return kDisplayLostExitCode;
    if (const auto crash = health::crash_exit_code(); crash != 0) return static_cast<int>(crash);
    return update::update_handoff_exit_code();
  }

 private:
  static void skipped(std::string_view step) {
    core::log::debug(kPlatformTarget, "platform start: {} is not part of this build; skipped",
                     step);
  }

  std::optional<core::settings::Shortcuts> shortcuts() const {
    if (!parts_.host.root) return std::nullopt;
    return core::root::settings_snapshot(*parts_.host.root).shortcuts;
  }

  // The panel's actions with their default keys, then the user's keys.
  void panel_keys() {
    ui::Keymap& keymap = ui::Keymap::instance();
    clipboard::register_panel_actions(keymap);
    clipboard::panel_key_bindings({}, keymap);
    if (parts_.host.root) {
      const auto settings = core::root::settings_snapshot(*parts_.host.root);
      ui::theme_set_mode(theme_mode_of(settings.appearance.theme));
      ui::theme_apply_to_component_theme();
    }
    if (const auto stored = shortcuts()) clipboard::panel_key_bindings(stored->panel, keymap);
  }

  static ui::ThemeMode theme_mode_of(core::settings::ThemeChoice choice) {
    switch (choice) {
      case core::settings::ThemeChoice::Light:
        return ui::ThemeMode::Light;
      case core::settings::ThemeChoice::Dark:
        return ui::ThemeMode::Dark;
      case core::settings::ThemeChoice::Auto:
        break;
    }
    return ui::ThemeMode::System;
  }

  // The widget texts follow the language of the settings.
  void apply_message_language() {
    if (parts_.host.root) bridge::apply_message_language(*parts_.host.root);
  }

  static bool crash_degraded() {
    const health::CrashContext* context = health::crash_context();
    return context != nullptr && context->degraded;
  }

  void apply_system_signals() {
    const triggers::SystemSignals signals =
        triggers::read_system_appearance(parts_.arguments, crash_degraded());
    triggers::apply_system_appearance(signals);
    core::log::info("Skelvoran::platform::system", "system signals: {}",
                    triggers::debug_form(signals));
  }

  // A change of the desktop's appearance is read again and applied when
  // something differs; a new text scale goes to the panel.
  void follow_system_signals() {
    on_appearance_change(&app_, [this] {
      const auto previous = triggers::applied_system_signals();
      const triggers::SystemSignals signals =
          triggers::read_system_appearance(parts_.arguments, crash_degraded());
      if (!triggers::signals_differ(signals, previous)) return;
      triggers::apply_system_appearance(signals);
      core::log::info("Skelvoran::platform::system", "system signals changed: {}",
                      triggers::debug_form(signals));
      refresh_material();
      if (!previous || !(previous->text_scale == signals.text_scale)) {
        panel::send_panel_command(panel::command::SetTextScale{signals.text_scale});
      }
    });
  }

  // Self-test windows take the theme, language and text scale that
  // SV_GALLERY_THEME, SV_GALLERY_LANG and SV_TEXT_SCALE ask for.
  void apply_gallery_environment() {
    if (!probe::any_selftest_argument(parts_.arguments) || !probe::selftest_gate_open()) {
      return;
    }
    selftest::gallery_apply_environment();
    if (panel_view_ && std::getenv("SV_GALLERY_LANG") != nullptr) {
      panel_view_->header()->refresh_language();
    }
  }

  // The road of every paste: the panel yields through its command loop and
  // the chord goes to the window the panel opened over. Without the keyboard
  // layer or the foreground there is no road, and the panel has no host.
  void start_paste_road() {
    os::KeyboardLayer* keyboard = keys_->keyboard();
    if (keyboard == nullptr) return;
    auto desktop = parts_.desktop->start_paste_desktop();
    if (!desktop) {
      core::log::error(kPlatformTarget, "pastes are unavailable: {}", desktop.error().full());
      return;
    }
    paste_desktop_ = std::move(*desktop);
    paste_road_ = clipboard::open_paste_road(
        *keyboard, *paste_desktop_,
        [this] { return native_panel_ ? native_panel_->opened_over() : std::nullopt; },
        [this] { return native_panel_ && native_panel_->is_visible(); });
  }

  // The updater and its loops on the UI thread; a hand-off reaches the
  // desktop glue through these steps.
  void start_update_client() {
    update_client_ = update::start_update_client({
        .core = parts_.host.root,
        .context = &app_,
        .platform = {.hotkeys = [this] { return keys_->hotkeys(); },
                     .keyboard = [this] { return keys_->keyboard(); },
                     .remove_tray =
                         [this] {
                           if (tray_) tray_->remove();
                         },
                     .release_instance = [this] { parts_.instance.release(); },
                     .quit = [this] { quit(); }},
        .add_quit_hook =
            [this](std::string name, std::function<void()> hook) {
              quit_hooks_.add(std::move(name), std::move(hook));
            },
        .idle = update::program_idle_rule(),
        .open_link = [this](std::string_view url) { return parts_.desktop->open_link(url); },
        .take_foreground =
            [this](std::uint64_t window) { parts_.desktop->take_foreground(window); },
    });
  }

  // The panel window: its command channel, the `Panel` sender, the window
  // with the panel's views on the chosen data source (the probe view in a
  // probe run), the native glue and the command loop.
  Result<void> create_panel() {
    const bool wide = parts_.host.root &&
                      core::root::settings_snapshot(*parts_.host.root).clipboard.display.layout ==
                          core::settings::PanelLayout::Split;
    const panel::PanelWindowOptions options = panel::panel_window_options(wide);
    auto [sender, receiver] = panel::PanelCommandChannel::create();
    panel::install_panel_sender(sender);

    panel_events_ = std::make_unique<panel::PanelEvents>();
    SV_TRY(clipboard::PanelWindow opened, clipboard::open_panel_window(options));
    panel_window_ = std::move(opened.root);
    panel_ops_ = std::move(opened.ops);

    if (probe_view_wanted()) {
      build_probe_view();
    } else {
      build_clipboard_panel();
    }
    ui::Keymap::instance().watch(panel_window_.get());
    panel::count_panel_frames(*panel_window_);

    const double text_scale =
        triggers::applied_system_signals() ? triggers::applied_system_signals()->text_scale : 1.0;
    native_panel_ = std::make_unique<panel::NativePanel>(
        panel::PanelServices{
            .ops = panel_ops_.get(),
            .events = panel_events_.get(),
            .geometry =
                {.load = [this] { return platform::load_panel_geometry(parts_.host.root.get()); },
                 .save =
                     [this](const core::window_state::WindowGeometry& geometry) {
                       platform::schedule_panel_geometry_save(parts_.host.root, geometry);
                     }},
            .keyboard = nullptr,
            .rendering_healthy =
                [this] {
                  return watchdog_report_failure("panel show", &app_, [this](const auto& request) {
                    orderly_restart(request);
                  });
                },
            .visibility_changed =
                [list_selftest = probe::list_selftest_requested(parts_.arguments)](bool visible) {
                  health::set_crash_phase(visible ? health::CrashPhase::Panel
                                                  : health::CrashPhase::Idle);
                  // Clicks elsewhere hide the panel; the list self-tests
                  // run without the hooks.
                  if (!list_selftest) triggers::mouse_watch_panel(visible);
                },
            .list_selftest = probe::list_selftest_requested(parts_.arguments),
        },
        text_scale, wide);
    native_panel_->setup();
    panel_loop_ = std::make_unique<panel::PanelCommandLoop>(std::move(receiver), *native_panel_);
    return {};
  }

  // A probe run shows the probe view, unless it asks for the clipboard panel.
  bool probe_view_wanted() const {
    return platform_selftest_ &&
           !probe::has_selftest_argument(parts_.arguments, "--selftest-ui-panel");
  }

  // What the panel's requests ask of its window.
  static clipboard::HostPanel panel_host_requests() {
    return {.pinned = [] { return clipboard::pin_is_pinned(); },
            .request =
                [](clipboard::HostPanelRequest request) {
                  if (request == clipboard::HostPanelRequest::ReleaseInput) {
                    panel::send_panel_command(panel::command::SetInputCapture{false});
                  } else {
                    panel::send_panel_command(panel::command::Hide{
                        panel::PanelTrigger::with_instant_now(panel::TriggerSource::Copy)});
                  }
                }};
  }

  // The clipboard panel's views on the chosen data source.
  void build_clipboard_panel() {
    if (!parts_.host.root) {
      core::log::error("Skelvoran::clipboard",
                       "no core is running; the clipboard list stays empty");
    }
    const clipboard::HostPanel host_panel = panel_host_requests();
    list_selftest_ = selftest::list_selftest_source(parts_.arguments);
    if (list_selftest_) {
      quit_hooks_.add("selftest assets removal", [this] { remove_selftest_assets(); });
    }
    const clipboard::PanelWiring wiring = clipboard::panel_wiring({
        .self_test_source = list_selftest_ ? list_selftest_->source : nullptr,
        .self_test = probe::any_selftest_argument(parts_.arguments),
        .core = parts_.host.root,
        .platform_host = [this, host_panel]() -> clipboard::HostHandle {
          if (!paste_road_) return nullptr;
          return std::make_shared<clipboard::PlatformHost>(parts_.host.root, paste_road_,
                                                           host_panel);
        },
        .fixture_assets = clipboard::native_fixtures_dir(),
        .panel = host_panel,
    });
    // The lists and the image viewer follow the history of the core they
    // show: the throw-away core's in the core list.
    bridge::CoreEventBridge* history = list_selftest_ && list_selftest_->core
                                           ? list_selftest_->core->events()
                                           : parts_.core_events.get();
    panel_view_ = new clipboard::ClipboardPanel(
        wiring.source, wiring.host, panel_events_.get(),
        {.toast = {},
         .restart =
             [this] {
               orderly_restart(
                   {.reason = "restart asked for by the user", .count = 0, .degraded = false});
             },
         .open_link = [this](std::string_view text) { return parts_.desktop->open_link(text); },
         .intent = {},
         .close_preview = {},
         .item_action = {},
         .open_image_viewer = viewers::image_viewer_opener(
             {.core_events = history,
              .open_external =
                  [this](const std::filesystem::path& path) {
                    return parts_.desktop->host_services()->open_with_platform(
                        core::fs::path_utf8(path));
                  },
              .take_foreground =
                  [this](std::uint64_t window) { parts_.desktop->take_foreground(window); }}),
         .open_content_editor = viewers::content_editor_opener(
             {.take_foreground =
                  [this](std::uint64_t window) { parts_.desktop->take_foreground(window); },
              .track_material = [this](QWidget& window) { track_material(window); }})});
    panel_window_->set_content(panel_view_);
    panel_view_->set_hover_preview_factory(viewers::hover_preview_factory({
        .panel_window = panel_ops_.get(),
        .preview_window =
            [](QWidget& window) {
              return clipboard::make_panel_native_ops(
                  &window, [](std::function<void(std::int64_t)>) {}, [](bool) {});
            },
        .host = wiring.host,
        .open_file = [services = parts_.desktop->host_services()](
                         std::string_view path) { return services->open_with_platform(path); },
        .text_recognition =
            [root = parts_.host.root] {
              return !root || core::extensions::ocr_extension_installed(root->extensions);
            },
    }));
    // The toasts of the panel's lists, such as a paste that failed.
    ui::Overlays::install(panel_window_.get());
    if (list_selftest_ && list_selftest_->core) {
      quit_hooks_.add("selftest core shutdown",
                      [core = list_selftest_->core] { (void)core->shutdown(); });
    }
    QObject::connect(history, &bridge::CoreEventBridge::coreEvent, panel_view_,
                     [view = panel_view_](const core::root::CoreEvent& event) {
                       view->list()->list_on_core_event(event);
                       if (view->second_list()) view->second_list()->list_on_core_event(event);
                       if (std::holds_alternative<core::root::core_event::GroupsUpdated>(event)) {
                         view->reload_groups();
                       }
                       if (std::holds_alternative<core::root::core_event::SettingsUpdated>(event)) {
                         view->refresh_group_bar_entries();
                       }
                       // A new layout setting: the panes follow (the settings dispatch
                       // gives the window the width of the layout).
                       if (std::holds_alternative<core::root::core_event::SettingsUpdated>(event) &&
                           view->layout_is_split() != (view->second_list() != nullptr)) {
                         view->apply_layout();
                       }
                     });
  }

  // The probe view in place of the panel's views: no data source is chosen.
  void build_probe_view() {
    selftest::register_probe_bindings(ui::Keymap::instance());
    clipboard::HostHandle host;
    if (paste_road_) {
      host = std::make_shared<clipboard::PlatformHost>(parts_.host.root, paste_road_,
                                                       panel_host_requests());
    }
    probe_view_ = new selftest::ProbeView(
        {.core = parts_.host.root, .host = std::move(host), .events = panel_events_.get()});
    panel_window_->set_content(probe_view_);
  }

  // The list self-tests run on the panel once it exists.
  void start_list_selftests() {
    if (!list_selftest_) return;
    selftest::start_list_selftests(*list_selftest_, parts_.arguments,
                                   {.window = panel_window_.get(),
                                    .panel = panel_view_,
                                    .events = panel_events_.get(),
                                    .exit_now = [this](int code) { exit_now(code); }},
                                   [this] { quit(); });
  }

  // Ends the process at once with `code`, releasing what a later start
  // would otherwise find taken.
  [[noreturn]] void exit_now(int code) {
    remove_selftest_assets();
    core::log::logger_flush();
    parts_.instance.release();
    health::finish_shutdown();
    std::_Exit(code);
  }

  void remove_selftest_assets() {
    if (list_selftest_) selftest::remove_list_selftest_assets(*list_selftest_);
  }

  triggers::KeyActions key_actions() {
    return {
        .panel =
            [](std::string_view source) {
              panel::send_panel_command(
                  panel::command::Toggle{panel::PanelTrigger::with_instant_now(
                      panel::trigger_source_of(source).value_or(panel::TriggerSource::Hotkey))});
            },
        .quick_paste =
            [this](int slot) {
              if (!paste_road_ || !parts_.host.root || slot < 0) return;
              clipboard::quick_paste_task(parts_.host.root, paste_road_, &app_,
                                          static_cast<std::uint32_t>(slot));
            },
        .plain_paste =
            [this] {
              if (!paste_road_ || !parts_.host.root) return;
              clipboard::plain_paste_task(parts_.host.root, paste_road_, &app_);
            },
        .preference = [] { preferences::show_preferences_window(); },
    };
  }

  std::optional<core::settings::Settings> settings() const {
    if (!parts_.host.root) return std::nullopt;
    return core::root::settings_snapshot(*parts_.host.root);
  }

  // The preferences window's opener, and the host handler through which the
  // tray, a second launch and the panel reach it.
  void install_preferences() {
    const auto& root = parts_.host.root;
    preferences::install_preferences_host({
        .context = {.core = root,
                    .core_events = parts_.core_events.get(),
                    .scope = {.portable = root && root->paths.portable_dir.has_value(),
                              .windows_facilities = parts_.desktop->windows_build() != 0},
                    .selftest = probe::any_selftest_argument(parts_.arguments) &&
                                probe::selftest_gate_open(),
                    .autostart_is_enabled = [this]() -> std::optional<bool> {
                      const auto service = parts_.desktop->autostart();
                      if (!service) return std::nullopt;
                      return platform::autostart_is_enabled(*service, probe::app_identifier());
                    },
                    .open_link =
                        [this](std::string_view address) {
                          return parts_.desktop->open_link(address);
                        },
                    .admin_restart = admin_restart_host()},
        .hide_panel =
            [] {
              panel::send_panel_command(panel::command::Hide{
                  panel::PanelTrigger::with_instant_now(panel::TriggerSource::OutsideClick)});
            },
        .suspend_hotkeys = [this] { keys_->hotkeys_suspend(); },
        .resume_hotkeys = [this] { keys_->hotkeys_resume(); },
        .hotkey_report = [this]() -> std::optional<os::HotkeyFailures> {
          if (keys_->hotkeys() == nullptr) return std::nullopt;
          return keys_->hotkeys_state_snapshot();
        },
        .trigger_hook_states = [this]() -> std::optional<preferences::TriggerHookStates> {
          const os::KeyboardLayer* keyboard = keys_->keyboard();
          return preferences::TriggerHookStates{
              .paused = os::trigger_pause().paused(),
              .keyboard_trigger_running = keyboard != nullptr && keyboard->trigger_hook_running(),
              .panel_shown = panel_window_ != nullptr && panel_window_->isVisible(),
              .panel_keyboard_installed = keyboard != nullptr && keyboard->panel_hook_installed(),
              .mouse_running = os::mouse_hook().running(),
          };
        },
        .text_scale = []() -> std::optional<double> {
          const auto applied = triggers::applied_system_signals();
          return applied ? std::optional<double>(applied->text_scale) : std::nullopt;
        },
        .take_foreground =
            [this](std::uint64_t window) { parts_.desktop->take_foreground(window); },
    });
    platform::install_host_handler(preferences::preferences_host_handler());
    if (panel_view_ != nullptr) {
      QObject::connect(panel_view_, &clipboard::ClipboardPanel::preferencesRequested, &app_, [] {
        platform::host_request(
            platform::host_request_kind::OpenPreferences{platform::HostRequestSource::Panel});
      });
    }
  }

  // What the relaunch as administrator needs; none without elevation.
  std::shared_ptr<const platform::AdminRestartHost> admin_restart_host() {
    std::shared_ptr<os::ElevationService> elevation = parts_.desktop->elevation();
    if (!elevation || !elevation->available()) return nullptr;
    return std::make_shared<platform::AdminRestartHost>(platform::AdminRestartHost{
        .core = parts_.host.root,
        .elevation = std::move(elevation),
        .task = platform::admin_task_name(probe::app_identifier()),
        .instance = {.release = [this] { parts_.instance.release(); },
                     .reacquire = [this] { return parts_.instance.reacquire(); }},
        .quit = [this] { quit(); }});
  }

  // A backup file named on the command line opens its import.
  void request_launch_backup_import() {
    std::error_code unknown;
    std::filesystem::path working_directory = std::filesystem::current_path(unknown);
    if (unknown) working_directory.clear();
    if (auto file = platform::launch_backup_file(parts_.arguments, working_directory)) {
      platform::host_request(platform::host_request_kind::ImportBackup{
          std::move(*file), platform::HostRequestSource::Launch});
    }
  }

  // The tray icon with its menu in the settings' language (the settings
  // dispatch rebuilds it), leaving the notification area at quit.
  void start_tray() {
    const auto stored = settings();
    const bool english = (stored ? stored->appearance.language : i18n::current_language()) ==
                         core::InterfaceLanguage::EnUS;
    tray_ = std::make_unique<triggers::Tray>(
        english, stored ? stored->general.tray_icon : true,
        triggers::TrayActions{.quit = [this] { quit(); },
                              .settings = [this] { return settings(); }});
    // The icon belongs to the UI thread.
    quit_hooks_.add_on_caller("tray removal", [this] { tray_->remove(); });
  }

  // The mouse sink and hook, and the trigger settings of the start.
  void install_mouse_triggers() {
    triggers::install_mouse_hook(*parts_.desktop);
    if (const auto stored = shortcuts()) triggers::apply_mouse_triggers(*keys_, *stored);
  }

  // The desktop glue follows every settings change: the dispatch applies
  // the parts whose keys the patch touches.
  void follow_settings() {
    const platform::SettingsDispatchTargets targets{
        .panel_key_bindings =
            [](const core::settings::Settings& settings) {
              clipboard::panel_key_bindings(settings.shortcuts.panel, ui::Keymap::instance());
            },
        .set_layout =
            [this](bool wide) {
              if (panel_loop_) panel::send_panel_command(panel::command::SetLayout{wide});
            },
        .register_hotkeys =
            [this](const core::settings::Shortcuts& shortcuts) {
              if (keys_->hotkeys() != nullptr) keys_->hotkeys()->register_hotkeys(shortcuts);
            },
        .start_trigger_pause =
            [this](const core::settings::Shortcuts& shortcuts) {
              keys_->start_trigger_pause(shortcuts);
            },
        .apply_message_language =
            [](core::InterfaceLanguage language) { bridge::component_strings_refresh(language); },
        .theme_set_mode =
            [](core::settings::ThemeChoice choice) {
              ui::theme_set_mode(theme_mode_of(choice));
              ui::theme_apply_to_component_theme();
            },
        .autostart =
            [this](bool on) {
              const auto entry = platform::autostart_registration(probe::app_identifier(),
                                                                  platform::is_portable_mode());
              if (!entry) {
                core::log::error(kAutostartTarget, "autostart is unavailable: {}",
                                 entry.error().full());
                return;
              }
              if (const auto service = parts_.desktop->autostart()) {
                platform::set_autostart(*service, *entry, on);
              }
            },
        .admin_task =
            [this](bool run_as_admin) {
              if (const auto elevation = parts_.desktop->elevation()) {
                platform::sync_admin_task(*elevation, probe::app_identifier(), run_as_admin);
              }
            },
        .tray =
            [this](bool english, bool visible) {
              if (!tray_) return;
              tray_->set_menu(english);
              tray_->set_visible(visible);
            },
        .apply_mouse_triggers =
            [this](const core::settings::Shortcuts& shortcuts) {
              triggers::apply_mouse_triggers(*keys_, shortcuts);
            },
        .material_refresh = [this] { refresh_material(); },
    };
    QObject::connect(
        parts_.core_events.get(), &bridge::CoreEventBridge::coreEvent, &app_,
        [targets](const core::root::CoreEvent& event) {
          if (const auto* updated = std::get_if<core::root::core_event::SettingsUpdated>(&event)) {
            platform::platform_settings_changed(*updated, targets);
          }
        });
  }

  // Start at log-on as the settings ask, or the setting follows the system.
  void start_at_logon() {
    if (!parts_.host.root) return;
    const auto service = parts_.desktop->autostart();
    if (!service) return;
    platform::start_at_logon(*service, probe::app_identifier(),
                             core::root::settings_snapshot(*parts_.host.root),
                             [this](bool enabled) { autostart_follow_system(enabled); });
  }

  // Stores the system's start-at-log-on state as "general.autoStart".
  void autostart_follow_system(bool enabled) {
    core::json::Document patch = {{"general", {{"autoStart", enabled}}}};
    follow_task_ = bridge::UiTask::start(
        parts_.host.runtime->handle(), &app_,
        core::ops::root_update_settings_task(parts_.host.root, std::move(patch)),
        [](Result<core::settings::Settings> stored) {
          if (!stored) {
            core::log::error(kAutostartTarget, "autostart setting could not follow the system: {}",
                             stored.error().full());
          }
        });
  }

  void open_probe_log() {
    if (!platform_selftest_) return;
    const char* path = std::getenv(probe::kProbeLogVariable.data());
    if (path == nullptr) {
      core::log::warn(kProbeTarget, "--selftest-platform is set but {} is not; no probe log",
                      probe::kProbeLogVariable);
      return;
    }
    if (auto opened = probe::open_probe_log(path); !opened) {
      core::log::error(kProbeTarget, "{}", opened.error().full());
      return;
    }
    // When main began, on the clock of the events' ticks: bench/start_to_ready.sh
    // counts from there to "ready".
    if (const auto start = feedback::process_start_time()) {
      const auto ticks =
          std::chrono::duration_cast<std::chrono::nanoseconds>(start->time_since_epoch()).count();
      probe::probe_log_event("started", fmt::format(R"(,"process_start_ticks":{})", ticks));
    }
  }

  static void write_health_event() {
    const health::CrashContext* context = health::crash_context();
    probe::probe_log_event(
        "health", fmt::format(R"(,"relaunch":{},"degraded":{},"direct_composition_disabled":false)",
                              context ? context->relaunch_count : 0, context && context->degraded));
  }

  // The 1.x window positions, converted once with this desktop's monitors.
  void convert_legacy_window_state() {
    if (!parts_.host.root || !parts_.host.root->window_state || parts_.desktop == nullptr) return;
    platform::convert_legacy_window_state(*parts_.host.root->window_state,
                                          parts_.desktop->monitors());
  }

  // A window of ours follows the window material while it is open.
  void track_material(QWidget& window) {
    const auto id = static_cast<std::uint64_t>(window.winId());
    material_windows_.track(
        id,
        [guard = QPointer<QWidget>(&window), desktop = parts_.desktop,
         id](const os::WindowMaterialState& state) {
          if (!guard) return false;
          desktop->apply_window_material(id, state);
          return true;
        },
        material_);
  }

  void refresh_material() {
    if (!parts_.host.root || parts_.desktop == nullptr) return;
    std::optional<os::MaterialSignals> signals;
    if (const auto applied = triggers::applied_system_signals()) {
      signals = os::MaterialSignals{.transparency = applied->transparency,
                                    .high_contrast = applied->high_contrast,
                                    .dark = applied->dark};
    }
    platform::material_refresh(
        {.appearance = core::root::settings_snapshot(*parts_.host.root).appearance,
         .signals = signals,
         .windows_build = parts_.desktop->windows_build(),
         .crash_degraded = crash_degraded()},
        material_);
    if (material_) {
      material_windows_.apply(*material_);
      panel::send_panel_command(panel::command::SetMaterial{
          .dark = material_->dark,
          .requested = std::string(os::material_name(material_->requested)),
          .effective = std::string(os::material_name(material_->effective))});
    }
  }

  void connect_core_events() {
    // Every event that reaches the UI thread, in its order, for diagnosis.
    QObject::connect(parts_.core_events.get(), &bridge::CoreEventBridge::coreEvent, &app_,
                     [](const core::root::CoreEvent& event) {
                       core::log::debug(kEventsTarget, "core event {}",
                                        core::root::core_event_name(event));
                     });
  }

  // In the platform self-test every core event that reaches `CoreEvents`
  // goes to the probe log, in the order it arrives.
  void probe_core_events() {
    if (platform_selftest_) selftest_verbs_.probe_core_events(*parts_.core_events);
  }

  // The self-tests of the desktop glue that show one window each; they run
  // once the start is over, the dialogs being modal.
  void start_selftest_switches() {
    if (probe::has_selftest_argument(parts_.arguments, "--selftest-announcement")) {
      QTimer::singleShot(0, &app_, [] { update::announcement_dialog_selftest(); });
    }
    if (probe::has_selftest_argument(parts_.arguments, "--selftest-crash-gave-up") &&
        parts_.host.root) {
      show_gave_up_dialog(core::retention::logs_dir(parts_.host.root->paths));
    }
  }

  // The notice that automatic restart was paused, which the previous-run
  // check leaves for the first normal start after a give-up.
  void show_pending_give_up() {
    if (probe::any_selftest_argument(parts_.arguments)) return;
    if (auto logs = std::exchange(parts_.give_up_logs, std::nullopt)) {
      show_gave_up_dialog(std::move(*logs));
    }
  }

  void show_gave_up_dialog(std::filesystem::path logs) {
    platform::gave_up_dialog(
        std::move(logs),
        {.show = &platform::gave_up_notice_show,
         .open_folder = [root =
                             parts_.host.root](const std::filesystem::path& dir) -> Result<void> {
           if (!root) return fail("no core is running");
           return core::root::core_host_services(*root)->open_with_platform(
               core::fs::path_utf8(dir));
         },
         .selftest = probe::has_selftest_argument(parts_.arguments, "--selftest-crash-gave-up")},
        &app_);
  }

  void serve_single_instance() {
    // On the UI thread: on Windows the instance's message window is that
    // thread's, and only its own thread can destroy it.
    quit_hooks_.add_on_caller("single instance release", [this] { parts_.instance.release(); });
    // Commands may have arrived since the instance was taken; they are
    // served first, in their order, by the UI loop once the start is over.
    parts_.inbox->set_listener([this] {
      QMetaObject::invokeMethod(
          &app_, [this] { serve_forwarded(); }, Qt::QueuedConnection);
    });
    QMetaObject::invokeMethod(
        &app_, [this] { serve_forwarded(); }, Qt::QueuedConnection);
  }

  void serve_forwarded() {
    for (const auto& forwarded : parts_.inbox->take()) {
      core::log::info(platform::kInstanceTarget, "another launch handed over {}",
                      platform::handed_over_arguments(forwarded));
      if (probe::any_selftest_argument(forwarded.arguments) && probe::selftest_gate_open()) {
        selftest_verbs_.run(std::span(forwarded.arguments).subspan(1));
        continue;
      }
      std::visit([this](const auto& command) { serve(command); },
                 platform::instance_command_of(forwarded));
    }
  }

  void serve(const platform::instance_command::Quit&) {
    core::log::info(core::log::target::kApp, "quit requested by a later launch");
    health::write_watchdog_stop();
    quit();
  }
  static void serve(const platform::instance_command::ImportBackup& command) {
    platform::host_request(platform::host_request_kind::ImportBackup{
        command.path, platform::HostRequestSource::SecondLaunch});
  }
  static void serve(const platform::instance_command::AutoLaunch&) {}
  // The host handler opens the preferences window or brings it forward.
  static void serve(const platform::instance_command::OpenPreferences&) {
    platform::host_request(
        platform::host_request_kind::OpenPreferences{platform::HostRequestSource::SecondLaunch},
        {});
  }

  void watch_quit_signals() {
    on_quit_signal(parts_.quit_signals, &app_, [this](int signal_number) {
      core::log::info(core::log::target::kApp, "received signal {}; shutting down", signal_number);
      quit();
    });
  }

  // Without its display the process would live on deaf to the clipboard:
  // it ends in order and with a failure status, so that the next start (or
  // the session's own restart of it) takes over.
  void watch_display() {
    if (!parts_.host.clipboard) return;
    parts_.host.clipboard->on_display_lost([this] {
      QMetaObject::invokeMethod(
          &app_,
          [this] {
            core::log::error(core::log::target::kApp,
                             "the connection to the display was lost; shutting down so that the "
                             "next start takes over");
            display_lost_ = true;
            health::record_display_lost();
            quit();
          },
          Qt::QueuedConnection);
    });
  }

  static panel::PanelTrigger selftest_trigger() {
    return panel::PanelTrigger::with_instant_now(panel::TriggerSource::Selftest);
  }

  // What the self-test verbs act on.
  selftest::SelftestVerbHost selftest_verb_host() {
    return {.context = &app_,
            .root = parts_.host.root,
            .runtime = parts_.host.runtime.get(),
            .quit = [this] { quit(); },
            .probe_view = [this] { return probe_view_; },
            .panel_in_front = [this] { return panel_ops_->foreground() == panel_ops_->handle(); },
            .panel_window = [this] { return panel_ops_->handle(); },
            .watchdog_running = [this] { return watchdog_ && watchdog_->isActive(); },
            .vsync_dead = [] { set_vsync_dead_override(); },
            .rehearse_handoff = [](std::int32_t code) { update::handoff_rehearsal(code); },
            .updater_ui = [] { update::updater_ui_selftest(); },
            .update_check = [] { update::update_window_check_now(); },
            .set_idle = [](std::chrono::seconds idle) { update::set_selftest_idle_time(idle); },
            .panic = [](std::string_view where) { panic(where); }};
  }

  static void panic(std::string_view where) {
    core::log::warn(kPlatformTarget, "selftest: crashing on {}", where);
    core::log::logger_flush();
    if (where == "thread") {
      try {
        std::thread([] {
          core::runtime::name_current_thread("selftest-panic");
          health::crash_thread("selftest panic on a worker thread");
        }).detach();
      } catch (const std::system_error& error) {
        core::log::error(kPlatformTarget, "selftest panic thread did not start: {}", error.what());
      }
    } else if (where == "native") {
      health::raise_native_fault();
    } else {
      health::crash_thread("selftest panic on the main thread");
    }
  }

  void orderly_restart(const health::RestartRequest& request) {
    core::log::error(kWatchdogTarget, "orderly restart #{}{}: {}", request.count,
                     request.degraded ? " (degraded)" : "", request.reason);
    probe::probe_log_event("quit");
    parts_.instance.release();
    if (auto started = health::crash_relaunch(request); !started) {
      core::log::error(kWatchdogTarget, "the restarted instance could not be started: {}",
                       started.error().full());
    }
    quit();
  }

  // Runs the quit hooks and ends the UI loop. Hooks that overrun their limit
  // leave the process in an unknown state: it then ends here.
  void quit() {
    if (quitting_) return;
    quitting_ = true;
    health::set_crash_phase(health::CrashPhase::Shutdown);
    if (!quit_hooks_.run(kQuitHooksLimit)) {
      health::finish_shutdown();
      std::_Exit(static_cast<int>(health::crash_exit_code()));
    }
    app_.quit();
  }

  QApplication& app_;
  ShellParts parts_;
  QuitHooks quit_hooks_;
  std::unique_ptr<triggers::DesktopKeys> keys_ = std::make_unique<triggers::DesktopKeys>(
      *parts_.desktop, key_actions(), [this] { return shortcuts(); });
  // The periodic check of the UI watchdog; a child of the application.
  QPointer<const QTimer> watchdog_;
  bridge::UiTask follow_task_;
  // The paste road types through the keyboard layer of keys_.
  std::unique_ptr<os::PasteDesktop> paste_desktop_;
  std::shared_ptr<clipboard::PasteRoad> paste_road_;
  // The panel, destroyed loop first and window last.
  std::unique_ptr<panel::PanelEvents> panel_events_;
  std::unique_ptr<clipboard::PanelRoot> panel_window_;
  clipboard::ClipboardPanel* panel_view_ = nullptr;
  selftest::ProbeView* probe_view_ = nullptr;
  std::unique_ptr<panel::PanelNativeOps> panel_ops_;
  std::unique_ptr<panel::NativePanel> native_panel_;
  std::unique_ptr<panel::PanelCommandLoop> panel_loop_;
  std::optional<os::WindowMaterialState> material_;
  platform::MaterialWindows material_windows_;
  std::unique_ptr<triggers::Tray> tray_;
  std::unique_ptr<update::UpdateClient> update_client_;
  std::optional<selftest::ListSelftestSource> list_selftest_;
  selftest::SelftestVerbs selftest_verbs_{selftest_verb_host()};
  bool platform_selftest_ = false;
  bool quitting_ = false;
  bool display_lost_ = false;
};

}  // namespace

int run_desktop_shell(QApplication& app, ShellParts parts) {
  bridge::install_ui_integration();
  ui::install_theme(false);
  ui::theme_apply_to_component_theme();
  // The gallery runs in place of the platform start: no panel, hotkey or
  // hook exists, and the run ends with its window.
  if (probe::has_selftest_argument(parts.arguments, "--selftest-gallery")) {
    selftest::open_gallery_window();
    on_quit_signal(parts.quit_signals, &app, [&app](int) { app.quit(); });
    app.exec();
    platform::shutdown_core_host(parts.host);
    parts.instance.release();
    return 0;
  }
  // The program lives in the tray: closing its last window (the
  // preferences, an editor) leaves it running; only a quit ends it.
  QApplication::setQuitOnLastWindowClosed(false);
  DesktopShell shell(app, std::move(parts));
  if (!shell.platform_start()) return 1;
  shell.start_selftest_modes();
  return shell.exec();
}

}  // namespace sv::app::shell
