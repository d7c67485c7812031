#pragma once

// The targets log lines are written under, one constant per target. The texts
// are part of the log format: filters and the log reader match them.

#include <string_view>

namespace sv::core::log::target {

// The core library.
inline constexpr std::string_view kBackup = "skelvoran_core::backup";
inline constexpr std::string_view kClipboard = "skelvoran_core::clipboard";
inline constexpr std::string_view kClipboardAppsRegistry =
    "skelvoran_core::clipboard::apps_registry";
inline constexpr std::string_view kClipboardCleanup = "skelvoran_core::clipboard::cleanup";
inline constexpr std::string_view kClipboardIcon = "skelvoran_core::clipboard::icon";
inline constexpr std::string_view kClipboardIconHelper = "skelvoran_core::clipboard::icon::helper";
inline constexpr std::string_view kClipboardIngest = "skelvoran_core::clipboard::ingest";
inline constexpr std::string_view kClipboardPersist = "skelvoran_core::clipboard::persist";
inline constexpr std::string_view kClipboardRules = "skelvoran_core::clipboard::rules";
inline constexpr std::string_view kClipboardWatcher = "skelvoran_core::clipboard::watcher";
inline constexpr std::string_view kClipboardWrite = "skelvoran_core::clipboard::write";
inline constexpr std::string_view kDbFileIcons = "skelvoran_core::db::file_icons";
inline constexpr std::string_view kDbInit = "skelvoran_core::db::init";
inline constexpr std::string_view kDbModels = "skelvoran_core::db::models";
inline constexpr std::string_view kExtensions = "skelvoran_core::extensions";
inline constexpr std::string_view kItems = "skelvoran_core::ops::items";
inline constexpr std::string_view kStorage = "skelvoran_core::ops::storage";
inline constexpr std::string_view kPaths = "skelvoran_core::paths";
inline constexpr std::string_view kRoot = "skelvoran_core::root";
inline constexpr std::string_view kSettingsLenient = "skelvoran_core::settings::lenient";
inline constexpr std::string_view kSettingsStore = "skelvoran_core::settings::store";
inline constexpr std::string_view kSync = "skelvoran_core::sync";
inline constexpr std::string_view kSyncDiscovery = "skelvoran_core::sync::discovery";
inline constexpr std::string_view kSyncEngine = "skelvoran_core::sync::engine";
inline constexpr std::string_view kSyncIdentity = "skelvoran_core::sync::identity";
inline constexpr std::string_view kSyncPeers = "skelvoran_core::sync::peers";
inline constexpr std::string_view kSyncProtocol = "skelvoran_core::sync::protocol";
inline constexpr std::string_view kSyncService = "skelvoran_core::sync::service";
inline constexpr std::string_view kWindowState = "skelvoran_core::window_state";

// The application.
inline constexpr std::string_view kClipboardCoreSource =
    "Skelvoran::clipboard::source::core_source";
inline constexpr std::string_view kClipboardHost = "Skelvoran::clipboard::view::host";
inline constexpr std::string_view kClipboardImageCache = "Skelvoran::clipboard::view::image_cache";
inline constexpr std::string_view kClipboardList = "Skelvoran::clipboard::view::list";
inline constexpr std::string_view kCoreHost = "Skelvoran::core_host";
inline constexpr std::string_view kCrash = "Skelvoran::health::crash";
inline constexpr std::string_view kHealth = "Skelvoran::health";
inline constexpr std::string_view kI18n = "Skelvoran::i18n";
inline constexpr std::string_view kPlatform = "Skelvoran::platform";
inline constexpr std::string_view kPlatformSettings = "Skelvoran::platform::settings";

}  // namespace sv::core::log::target
