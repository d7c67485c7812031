#pragma once

// The preferences schema: the one static description of the preferences
// window. Ten tabs, each an ordered list of sections, each an ordered list of
// controls. A control names the dotted settings key it edits, the kind of
// widget that edits it, its options or bounds, the control it hangs under
// with the condition that hides it, whether it is folded under "More
// options", and the keywords the search finds it by. The sidebar, the page
// body, the search and the rows all read this description; no control is
// described anywhere else. The texts come from the "preferences" bundle:
// "preferences:schema.settings." + id + ".title", ".description" and
// ".options." + value.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/item_kinds.h"
#include "core/settings/settings.h"

namespace sv::app::preferences {

// The pages in sidebar order.
enum class PreferenceTab : std::uint8_t {
  General,
  Shortcuts,
  Appearance,
  Window,
  Paste,
  Capture,
  Sync,
  Extensions,
  Data,
  About
};
inline constexpr std::size_t kTabCount = 10;

enum class ControlKind : std::uint8_t {
  Switch,
  Select,
  Choice,
  Number,
  Slider,
  VisualChoice,
  CaptureKinds,
  CaptureOrder,
  ItemActions,
  GroupBar,
  AppList,
  GroupSelect,
  Action,
  Permission,
  Retention,
  RetentionRules,
  CustomRules,
  AutoGroupRules,
  CleanupStatus,
  OverviewDashboard,
  LanDevices,
  ExtensionsManager,
  OcrStatus,
  ShortcutRecorder,
  Shortcut,
  PanelShortcuts
};

enum class VisualChoiceKind : std::uint8_t { Theme, Material, ListStyle, Layout, Position };
enum class ActionStyle : std::uint8_t { Normal, Danger };
// The permission of a Permission control; 2 is run as administrator.
inline constexpr std::uint8_t kPermissionRunAsAdministrator = 2;

// Whether a control with a parent is hidden, read from the settings copy.
using HiddenCondition = bool (*)(const core::settings::Settings&);

struct Control {
  ControlKind kind = ControlKind::Switch;
  std::string_view id;
  std::optional<std::string_view> key;
  // Select and Choice: the option values; numeric Choice options are their
  // decimal texts and are written as numbers.
  std::vector<std::string_view> options;
  bool numeric = false;
  // Number and Slider.
  std::uint64_t min = 0;
  std::uint64_t max = 0;
  std::string_view unit;  // Number: "seconds", "lines", "px", "files", "mb", "items"
  VisualChoiceKind visual = VisualChoiceKind::Theme;
  ActionStyle style = ActionStyle::Normal;
  std::uint8_t permission = 0;
  std::optional<std::string_view> parent;
  HiddenCondition hidden = nullptr;
  bool advanced = false;
  std::vector<std::string_view> keywords;
};

struct Section {
  std::string_view id;
  std::vector<Control> controls;
};

struct Tab {
  std::vector<Section> sections;
  std::uint8_t group = 0;
  PreferenceTab tab = PreferenceTab::General;
  std::uint8_t icon = 0;  // a badge icon number
};

// What the schema leaves out. The permissions section has no meaning in
// portable mode; the window material and elevation exist only where the
// desktop has Windows' facilities, so without them the material control
// and the permissions section are left out too.
struct SchemaScope {
  bool portable = false;
  bool windows_facilities = true;
};

[[nodiscard]] std::vector<Tab> preferences_schema_rows(const SchemaScope& scope);
// The eleven rows of onboarding's shortcut step, in display order: the three
// recorders, Win+V, the double tap with its side, quick paste with its
// modifiers, the mouse button, the full-screen pause and the pause list.
// Their texts are the preferences window's for the same ids.
[[nodiscard]] std::vector<Control> onboarding_shortcut_rows();

// "general", "shortcuts", ..., "about".
[[nodiscard]] std::string_view tab_id(PreferenceTab tab);
// The page of a text id; nothing for another text.
[[nodiscard]] std::optional<PreferenceTab> tab_of_id(std::string_view id);
[[nodiscard]] std::string tab_title(PreferenceTab tab);
[[nodiscard]] std::string section_title(std::string_view section_id);

// The system whose wording the texts take: a few controls are named
// differently on Windows.
#ifdef _WIN32
inline constexpr core::db::Platform kTextPlatform = core::db::Platform::Windows;
#else
inline constexpr core::db::Platform kTextPlatform = core::db::Platform::Linux;
#endif

// On Windows, for "control.autoStart", "control.trayIcon" and
// "control.dockIcon", the key
// "preferences:schema.settings.<id>.windows.<suffix>"; none for the other
// controls and on the other systems, which take the plain key.
[[nodiscard]] std::optional<std::string> platform_variant_key(
    const Control& control, std::string_view suffix, core::db::Platform platform = kTextPlatform);
// The title: the platform's variant where there is one.
[[nodiscard]] std::string control_title(const Control& control,
                                        core::db::Platform platform = kTextPlatform);
// The description, none when the bundles have no text for it; the two
// address rows of the about page show their address.
[[nodiscard]] std::optional<std::string> control_description(
    const Control& control, core::db::Platform platform = kTextPlatform);
// The translation, or none when no language has a text for the key.
[[nodiscard]] std::optional<std::string> translate_or_none(std::string_view key);
// Select and Choice: (value, label) in option order; empty for other kinds.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> control_option_labels(
    const Control& control);
[[nodiscard]] std::string control_option_label(const Control& control, std::string_view value);
// Folded under "More options": advanced, except "history.rules" while at
// least one retention rule exists.
[[nodiscard]] bool control_is_folded(const Control& control, std::size_t retention_rules);
// The control has a parent and its hidden condition holds.
[[nodiscard]] bool control_is_hidden(const Control& control,
                                     const core::settings::Settings& settings);

// The names the user knows settings by, for their dotted places in the
// settings file (as a backup's settings that fell back report them), in the
// interface language, in the places' order and each name once:
// - the title of the row whose key is the place or holds it, the longest
//   such key first ("general.trayClick": Tray Icon Click Opens;
//   "clipboard.capture.order[1]": Capture Order; "clipboard.capture.html":
//   Content Types to Save);
// - the place's own title, where a page's row shows one outside the schema
//   (the sync page's rows: "sync.lan.deviceName": Device Name);
// - for a place that holds rows ("clipboard.window"), or whose first part is
//   a page's id ("sync"), "settings on the <page> page" for each page with
//   such a row, or that one page;
// - for any other place, one "settings that Preferences does not show".
[[nodiscard]] std::vector<std::string> setting_labels(std::span<const std::string> places);

}  // namespace sv::app::preferences
