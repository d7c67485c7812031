/*
 * Gives logging code shared names for its targets, so that each text is spelled in one place. A
 * constant is passed as the target argument of the calls in log.h, which hand it on to the enabled
 * check and the logger. RepeatFilter puts the target it is given into its key, so equal messages
 * under two targets use separate budgets. Each text starts with "skelvoran" in one letter case or
 * another, the nine bytes that mark a target as the system's own. Segments are joined by "::", and
 * some texts extend another target.
 */
#pragma once

// The targets log lines are written under, one constant per target. The texts
// are part of the log format: filters and the log reader match them.

#include <string_view>

namespace sv::core::log::target {

// The core library.
inline constexpr std::string_view kBackup = "skelvoran_core::backup";
// A prefix match on this text also takes in the longer ones, such as
// "skelvoran_core::clipboard::watcher". It misses the application's clipboard targets, which start
// with "Skelvoran::" and differ even when case is ignored: the tenth byte is ':' there and '_'
// here.
inline constexpr std::string_view kClipboard = "skelvoran_core::clipboard";
inline constexpr std::string_view kClipboardAppsRegistry =
    "skelvoran_core::clipboard::apps_registry";
inline constexpr std::string_view kClipboardCleanup = "skelvoran_core::clipboard::cleanup";
inline constexpr std::string_view kClipboardIcon = "skelvoran_core::clipboard::icon";
// Extends the text of kClipboardIcon, so a prefix filter on that one selects these lines too.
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
// The text has an "ops" segment that the constant's name leaves out; the same holds for kStorage.
inline constexpr std::string_view kItems = "skelvoran_core::ops::items";
inline constexpr std::string_view kStorage = "skelvoran_core::ops::storage";
inline constexpr std::string_view kPaths = "skelvoran_core::paths";
// "root" is a segment of its own; no constant here is the bare "skelvoran_core".
inline constexpr std::string_view kRoot = "skelvoran_core::root";
inline constexpr std::string_view kSettingsLenient = "skelvoran_core::settings::lenient";
inline constexpr std::string_view kSettingsStore = "skelvoran_core::settings::store";
// Also the prefix of the more specific sync targets, so an exact match and a prefix match on it
// select different lines.
inline constexpr std::string_view kSync = "skelvoran_core::sync";
inline constexpr std::string_view kSyncDiscovery = "skelvoran_core::sync::discovery";
inline constexpr std::string_view kSyncEngine = "skelvoran_core::sync::engine";
inline constexpr std::string_view kSyncIdentity = "skelvoran_core::sync::identity";
inline constexpr std::string_view kSyncPeers = "skelvoran_core::sync::peers";
inline constexpr std::string_view kSyncProtocol = "skelvoran_core::sync::protocol";
inline constexpr std::string_view kSyncService = "skelvoran_core::sync::service";
// Ends in the same segment as kPlatformWindowState, so a search for "window_state" alone finds
// both.
inline constexpr std::string_view kWindowState = "skelvoran_core::window_state";

// The application.
inline constexpr std::string_view kApp = "Skelvoran";
// Belongs to the application in spite of "core" in its name: a filter on "skelvoran_core" does not
// match it.
inline constexpr std::string_view kClipboardCoreSource =
    "Skelvoran::clipboard::source::core_source";
inline constexpr std::string_view kClipboardHost = "Skelvoran::clipboard::view::host";
inline constexpr std::string_view kClipboardImageCache = "Skelvoran::clipboard::view::image_cache";
inline constexpr std::string_view kClipboardList = "Skelvoran::clipboard::view::list";
// Extends the text of kClipboardList, though only this constant has "View" in its name.
inline constexpr std::string_view kClipboardViewListOps = "Skelvoran::clipboard::view::list::ops";
inline constexpr std::string_view kClipboardViewSelftest = "Skelvoran::clipboard::view::selftest";
inline constexpr std::string_view kClipboardViewShow = "Skelvoran::clipboard::view::show";
inline constexpr std::string_view kCoreHost = "Skelvoran::core_host";
// The text sits below kHealth, which the constant's name does not show.
inline constexpr std::string_view kCrash = "Skelvoran::health::crash";
inline constexpr std::string_view kHealth = "Skelvoran::health";
inline constexpr std::string_view kI18n = "Skelvoran::i18n";
inline constexpr std::string_view kPlatform = "Skelvoran::platform";
inline constexpr std::string_view kPlatformAutostart = "Skelvoran::platform::autostart";
inline constexpr std::string_view kPlatformDragOut = "Skelvoran::platform::drag_out";
inline constexpr std::string_view kPlatformMaterial = "Skelvoran::platform::material";
inline constexpr std::string_view kPlatformPaste = "Skelvoran::platform::paste";
inline constexpr std::string_view kPlatformSettings = "Skelvoran::platform::settings";
inline constexpr std::string_view kPlatformFeedback = "Skelvoran::platform::feedback";
// Not below kUpdater: this text starts with "Skelvoran::platform", so a prefix filter on
// "skelvoran_updater" passes it by.
inline constexpr std::string_view kPlatformUpdater = "Skelvoran::platform::updater";
inline constexpr std::string_view kPlatformWindowState = "Skelvoran::platform::window_state";

// The OS layer.
inline constexpr std::string_view kOsDialogs = "skelvoran_os::dialogs";
// Here "windows" is the last segment, while the kOsWin constants have "win" as their second one. A
// filter on "skelvoran_os::win" therefore misses this target.
inline constexpr std::string_view kOsDialogsWindows = "skelvoran_os::dialogs::windows";
inline constexpr std::string_view kOsFileManager = "skelvoran_os::file_manager";
// Shares its last segment with kOsWinSingleInstance; only the middle segment tells the two apart.
inline constexpr std::string_view kOsPosixSingleInstance = "skelvoran_os::posix::single_instance";
inline constexpr std::string_view kOsSound = "skelvoran_os::sound";
inline constexpr std::string_view kOsWinApps = "skelvoran_os::win::apps";
inline constexpr std::string_view kOsWinAutostart = "skelvoran_os::win::autostart";
inline constexpr std::string_view kOsWinDragOut = "skelvoran_os::win::drag_out";
inline constexpr std::string_view kOsWinForeground = "skelvoran_os::win::foreground";
inline constexpr std::string_view kOsWinKeyboard = "skelvoran_os::win::keyboard";
inline constexpr std::string_view kOsWinMaterial = "skelvoran_os::win::material";
inline constexpr std::string_view kOsWinMouse = "skelvoran_os::win::mouse";
inline constexpr std::string_view kOsWinPanel = "skelvoran_os::win::panel";
inline constexpr std::string_view kOsWinSingleInstance = "skelvoran_os::win::single_instance";
inline constexpr std::string_view kOsWinTray = "skelvoran_os::win::tray";
inline constexpr std::string_view kOsX11Clipboard = "skelvoran_os::x11::clipboard";
inline constexpr std::string_view kOsX11Foreground = "skelvoran_os::x11::foreground";
inline constexpr std::string_view kOsX11Keyboard = "skelvoran_os::x11::keyboard";
inline constexpr std::string_view kOsX11Mouse = "skelvoran_os::x11::mouse";
inline constexpr std::string_view kOsX11Panel = "skelvoran_os::x11::panel";

// The updater.
inline constexpr std::string_view kUpdater = "skelvoran_updater";
// This and the targets after it extend the text of kUpdater, so a prefix filter on that one covers
// the whole group.
inline constexpr std::string_view kUpdaterAnnouncement = "skelvoran_updater::announcement";
inline constexpr std::string_view kUpdaterChannel = "skelvoran_updater::channel";
inline constexpr std::string_view kUpdaterExtensions = "skelvoran_updater::extensions";
inline constexpr std::string_view kUpdaterHandoff = "skelvoran_updater::handoff";
// Two levels below kUpdater, and matched by a prefix filter on kUpdaterHandoff as well.
inline constexpr std::string_view kUpdaterHandoffPortable = "skelvoran_updater::handoff::portable";
inline constexpr std::string_view kUpdaterOs = "skelvoran_updater::os";
inline constexpr std::string_view kUpdaterTarget = "skelvoran_updater::target";
inline constexpr std::string_view kUpdaterUsage = "skelvoran_updater::usage";

}  // namespace sv::core::log::target
