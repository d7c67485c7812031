#pragma once

// The sections "general" (how the program starts and shows itself on the
// desktop) and "appearance" (how its windows look and which language they
// speak). The records only store the values; their consumers act on them.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/interface_language.h"
#include "core/json/record.h"

namespace sv::core::settings {

// What a click on the tray icon opens.
enum class TrayClickAction : std::uint8_t { Clipboard, Preference };

enum class ThemeChoice : std::uint8_t { Auto, Light, Dark };

// The backdrop material of the program's windows.
enum class MaterialChoice : std::uint8_t { Default, Mica, Acrylic };

struct General {
  bool auto_start = false;
  bool run_as_admin = false;
  bool tray_icon = true;
  TrayClickAction tray_click = TrayClickAction::Clipboard;
  bool dock_icon = false;
  friend bool operator==(const General&, const General&) = default;
};

struct Appearance {
  ThemeChoice theme = ThemeChoice::Auto;
  MaterialChoice material = MaterialChoice::Default;
  // "zh-CN" whatever the system's locale; only a record made from scratch
  // for a first run or a reset takes the language from the locale.
  InterfaceLanguage language = InterfaceLanguage::ZhCN;
  bool preferences_sidebar_collapsed = false;
  friend bool operator==(const Appearance&, const Appearance&) = default;
};

}  // namespace sv::core::settings

namespace sv::core::json {

template <>
struct EnumNames<settings::TrayClickAction> {
  static constexpr std::array<std::string_view, 2> json{"clipboard", "preference"};
  static constexpr std::array<std::string_view, 2> rendered{"Clipboard", "Preference"};
};

template <>
struct EnumNames<settings::ThemeChoice> {
  static constexpr std::array<std::string_view, 3> json{"auto", "light", "dark"};
  static constexpr std::array<std::string_view, 3> rendered{"Auto", "Light", "Dark"};
};

template <>
struct EnumNames<settings::MaterialChoice> {
  static constexpr std::array<std::string_view, 3> json{"default", "mica", "acrylic"};
  static constexpr std::array<std::string_view, 3> rendered{"Default", "Mica", "Acrylic"};
};

template <>
struct EnumNames<InterfaceLanguage> {
  static constexpr std::array<std::string_view, 2> json{language_tag(InterfaceLanguage::ZhCN),
                                                        language_tag(InterfaceLanguage::EnUS)};
  static constexpr std::array<std::string_view, 2> rendered{"ZhCN", "EnUS"};
};

template <>
struct Record<settings::General> {
  using R = settings::General;
  static constexpr std::string_view name = "General";
  static constexpr auto fields = std::tuple{
      field("autoStart", "auto_start", &R::auto_start),
      field("runAsAdmin", "run_as_admin", &R::run_as_admin),
      field("trayIcon", "tray_icon", &R::tray_icon),
      field("trayClick", "tray_click", &R::tray_click),
      field("dockIcon", "dock_icon", &R::dock_icon),
  };
};

template <>
struct Record<settings::Appearance> {
  using R = settings::Appearance;
  static constexpr std::string_view name = "Appearance";
  static constexpr auto fields = std::tuple{
      field("theme", "theme", &R::theme),
      field("material", "material", &R::material),
      field("language", "language", &R::language),
      field("preferencesSidebarCollapsed", "preferences_sidebar_collapsed",
            &R::preferences_sidebar_collapsed),
  };
};

}  // namespace sv::core::json
