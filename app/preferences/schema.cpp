/*
 * Builds the table of preference tabs, sections and rows, and turns row ids and settings paths
 * into the texts shown for them. Small builder functions nest to make each Control; one function
 * per tab lists its rows, and preferences_schema_rows joins the tabs in order for a given scope.
 * The lookup functions derive translation keys from the ids, so an id here and its entry in the
 * translations have to change together. setting_labels goes the other way: it builds the rows
 * again and finds which of them, or which page, covers a given settings path.
 */
#include "app/preferences/schema.h"

#include <algorithm>
#include <array>

#include "app/i18n/i18n.h"
#include "app/preferences/about_links.h"
#include "app/preferences/view/shortcuts/texts.h"

namespace sv::app::preferences {
namespace {

using core::settings::ListStyle;
using core::settings::Settings;
using K = ControlKind;
using Words = std::vector<std::string_view>;

// Indexed by the numeric value of PreferenceTab, in both directions (tab_id and tab_of_id), so the
// order has to follow the enum. The ids are also part of the translation keys of the tab titles:
// "sync" gives preferences:schema.tabs.sync.title.
constexpr std::array<std::string_view, kTabCount> kTabIds{
    "general", "shortcuts", "appearance", "window", "paste",
    "capture", "sync",      "extensions", "data",   "about"};

// The base of every row. `id` names the row and its translations, `key` is the path of the setting
// behind it; nullopt marks a row that is bound to no single setting, such as an action, and
// setting_labels skips those. `advanced` rows can be folded away, see control_is_folded.
Control control(K kind, std::string_view id, std::optional<std::string_view> key, Words keywords,
                bool advanced = false) {
  Control c;
  c.kind = kind;
  c.id = id;
  c.key = key;
  c.keywords = std::move(keywords);
  c.advanced = advanced;
  return c;
}

// Takes the row by value and returns it, as the other decorators do, so the calls nest from the
// inside out. `options` are raw values, for which control_option_label finds the labels; `numeric`
// marks lists whose values are numbers written as text, such as "8" or "12".
Control with_options(Control c, Words options, bool numeric = false) {
  c.options = std::move(options);
  c.numeric = numeric;
  return c;
}

Control with_bounds(Control c, std::uint64_t min, std::uint64_t max, std::string_view unit = {}) {
  c.min = min;
  c.max = max;
  c.unit = unit;
  return c;
}

// Makes the row a sub-row of `parent`, given by its id and not by its settings key. `hidden`
// returns true when the row should disappear, so the conditions below are written in the negative.
// control_is_hidden needs both fields, which is why they are set together.
Control under(Control c, std::string_view parent, HiddenCondition hidden) {
  c.parent = parent;
  c.hidden = hidden;
  return c;
}

// The kind is VisualChoice, not Choice, so control_option_labels gives no labels for these rows;
// `visual` tells which of the pickers it is.
Control visual(VisualChoiceKind kind, std::string_view id, std::string_view key, Words options,
               Words keywords) {
  Control c =
      with_options(control(K::VisualChoice, id, key, std::move(keywords)), std::move(options));
  c.visual = kind;
  return c;
}

Control action(std::string_view id, Words keywords, bool advanced = false,
               ActionStyle style = ActionStyle::Normal) {
  Control c = control(K::Action, id, std::nullopt, std::move(keywords), advanced);
  c.style = style;
  return c;
}

// The hidden conditions of the sub-rows.
bool tray_icon_off(const Settings& s) { return !s.general.tray_icon; }
bool lightweight_off(const Settings& s) { return !s.clipboard.window.lightweight_mode; }
bool custom_metrics_off(const Settings& s) {
  return core::settings::density_not_custom(s.clipboard.display);
}
// The gap row needs two things at once: custom density and the card list style. With custom
// density and the seamless list it is hidden, while the header and padding rows, which test only
// custom_metrics_off, stay.
bool gap_not_shown(const Settings& s) {
  return custom_metrics_off(s) || s.clipboard.display.list_style != ListStyle::Card;
}
bool quick_snippets_off(const Settings& s) { return !s.clipboard.display.quick_snippets; }
bool hover_preview_off(const Settings& s) { return !s.clipboard.preview.hover_enabled; }
bool favorite_deletes_off(const Settings& s) { return !s.clipboard.content.delete_favorite_items; }
bool pinned_deletes_off(const Settings& s) { return !s.clipboard.content.delete_pinned_items; }
bool copy_sound_off(const Settings& s) { return !s.clipboard.feedback.copy_sound; }
bool double_tap_off(const Settings& s) {
  return s.shortcuts.double_tap.key == core::settings::DoubleTapKey::Disabled;
}
bool quick_paste_off(const Settings& s) { return !s.shortcuts.quick_paste.enabled; }

// The options of the quick-paste modifiers with the shortcut text each
// stands for; the options show the text in key caps.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kQuickPasteModifierTexts{{
    {"controlShift", "Control+Shift"},
    {"controlAlt", "Control+Alt"},
    {"altShift", "Alt+Shift"},
    {"alt", "Alt"},
    {"control", "Control"},
}};

// The scope decides only whether the permissions section is there, and a portable scope leaves it
// out even where the Windows facilities are present. Sections are pushed one after another so that
// the optional one lands between startup and performance.
Tab general_tab(const SchemaScope& scope) {
  Tab tab{.sections = {}, .group = 0, .tab = PreferenceTab::General, .icon = 0};
  tab.sections.push_back(
      {"startup",
       {control(K::Switch, "control.autoStart", "general.autoStart",
                {"startup", "login", "autostart"}),
        control(K::Switch, "control.trayIcon", "general.trayIcon", {"tray", "menu bar", "system"}),
        under(with_options(control(K::Choice, "control.trayClick", "general.trayClick",
                                   {"tray", "click", "preferences", "clipboard"}),
                           {"clipboard", "preference"}),
              "control.trayIcon", tray_icon_off),
        with_options(control(K::Select, "appearance.language", "appearance.language",
                             {"language", "locale", "english"}),
                     {"zh-CN", "en-US"})}});
  if (!scope.portable && scope.windows_facilities) {
    Control admin = control(K::Permission, "permissions.runAsAdministrator", std::nullopt,
                            {"administrator", "admin", "permission", "windows", "uac"}, true);
    admin.permission = kPermissionRunAsAdministrator;
    tab.sections.push_back({"permissions", {admin}});
  }
  tab.sections.push_back(
      {"performance",
       {control(K::Switch, "window.lightweightMode", "clipboard.window.lightweightMode",
                {"system", "performance", "memory", "idle"}, true),
        under(with_bounds(control(K::Number, "window.idleDestroySeconds",
                                  "clipboard.window.idleDestroySeconds",
                                  {"system", "idle", "destroy", "seconds"}, true),
                          5, 86400, "seconds"),
              "window.lightweightMode", lightweight_off)}});
  return tab;
}

// shortcuts.quickPaste is the key of a whole object here: it covers the `enabled` and `modifiers`
// fields, for which onboarding_shortcut_rows has separate rows with longer keys.
Tab shortcuts_tab() {
  const Words pause_words{"游戏", "全屏", "game", "fullscreen", "full screen", "exclude", "pause"};
  return {
      .sections =
          {{"globalShortcuts",
            {control(K::Shortcut, "shortcuts.openClipboard", "shortcuts.openClipboard",
                     {"shortcut", "hotkey", "open", "double tap", "双击", "mouse", "middle click",
                      "side button", "鼠标", "win", "winv", "clipboard history"}),
             control(K::Shortcut, "shortcuts.pastePlain", "shortcuts.pastePlain",
                     {"shortcut", "hotkey", "plain", "text", "paste", "纯文本"}),
             control(K::Shortcut, "shortcuts.quickPaste", "shortcuts.quickPaste",
                     {"quick paste", "number", "digit", "paste", "modifier"}),
             control(K::Shortcut, "shortcuts.openPreference", "shortcuts.openPreference",
                     {"shortcut", "hotkey", "preference"})}},
           {"shortcutPause",
            {control(K::Switch, "shortcuts.pauseInFullscreen", "shortcuts.pauseInFullscreen",
                     pause_words),
             control(K::AppList, "shortcuts.pauseApps", "shortcuts.pauseAppIds", pause_words)}},
           {"panelShortcuts",
            {control(K::PanelShortcuts, "shortcuts.panel", std::nullopt,
                     {"shortcut", "hotkey", "key", "window", "favorite", "pin", "copy", "delete",
                      "收藏", "置顶", "复制", "删除", "按键"})}}},
      .group = 0,
      .tab = PreferenceTab::Shortcuts,
      .icon = 1};
}

// Builds the first section in pieces because the material row exists only with the Windows
// facilities and has to stand directly after the theme. The rest of the rows are the same in every
// scope.
Tab appearance_tab(const SchemaScope& scope) {
  Section look{"appearance",
               {visual(VisualChoiceKind::Theme, "appearance.theme", "appearance.theme",
                       {"auto", "light", "dark"}, {"theme", "dark", "light"})}};
  if (scope.windows_facilities) {
    look.controls.push_back(visual(VisualChoiceKind::Material, "appearance.material",
                                   "appearance.material", {"default", "mica", "acrylic"},
                                   {"material", "mica", "frosted", "blur", "transparency"}));
  }
  for (Control c :
       {visual(VisualChoiceKind::ListStyle, "appearance.listStyle", "clipboard.display.listStyle",
               {"card", "seamless"}, {"list", "card", "seamless", "divider", "style"}),
        with_options(control(K::Choice, "appearance.listDensity", "clipboard.display.density",
                             {"density", "compact", "spacing", "height", "custom"}),
                     {"comfortable", "standard", "compact", "custom"}),
        under(control(K::Switch, "appearance.headerRow", "clipboard.display.customLayout.headerRow",
                      {"density", "header", "time", "type", "icon"}),
              "appearance.listDensity", custom_metrics_off),
        under(with_options(
                  control(K::Choice, "appearance.itemGap", "clipboard.display.customLayout.itemGap",
                          {"density", "gap", "spacing", "margin"}),
                  {"0", "2", "4", "6", "8", "12"}, true),
              "appearance.listDensity", gap_not_shown),
        under(with_options(control(K::Choice, "appearance.itemPadding",
                                   "clipboard.display.customLayout.paddingY",
                                   {"density", "padding", "height"}),
                           {"2", "4", "6", "8"}, true),
              "appearance.listDensity", custom_metrics_off),
        control(K::GroupBar, "appearance.groupBar", "clipboard.window.groupBar",
                {"group", "bar", "favorite", "category", "text", "image", "files", "order",
                 "分组栏", "快捷入口"})}) {
    look.controls.push_back(std::move(c));
  }
  // Every row of this section is advanced, so control_is_folded is true for the whole of it,
  // whatever the number of retention rules. The snippet colours also depend on the quick-snippets
  // switch and vanish with it.
  Section cards{
      "cards",
      {control(K::ItemActions, "actions.visible", "clipboard.content.itemActions",
               {"action", "hover", "buttons"}, true),
       control(K::Switch, "paste.quickSnippets", "clipboard.display.quickSnippets",
               {"quick", "snippet", "extract", "number", "code"}, true),
       under(control(K::Switch, "paste.quickSnippetColors", "clipboard.display.quickSnippetColors",
                     {"quick", "snippet", "color", "highlight"}, true),
             "paste.quickSnippets", quick_snippets_off),
       with_bounds(control(K::Number, "appearance.textMaxLines", "clipboard.display.textMaxLines",
                           {"density", "text", "line", "compact"}, true),
                   1, 5, "lines"),
       with_bounds(
           control(K::Number, "appearance.imageMaxHeight", "clipboard.display.imageMaxHeight",
                   {"density", "image", "height", "thumbnail"}, true),
           20, 100, "px"),
       with_bounds(control(K::Number, "appearance.fileMaxCount", "clipboard.display.fileMaxCount",
                           {"density", "file", "count", "array"}, true),
                   1, 5, "files")}};
  return {.sections = {std::move(look), std::move(cards)},
          .group = 0,
          .tab = PreferenceTab::Appearance,
          .icon = 2};
}

// Rows are placed by page and not by the first word of their id or path: ids starting with
// "appearance.", "search.", "copy." and "actions." all stand here. That is why setting_labels
// finds the page through the rows and uses the first word of a path only as a last resort.
Tab window_tab() {
  Section window{
      "window",
      {visual(VisualChoiceKind::Layout, "appearance.panelLayout", "clipboard.display.layout",
              {"single", "split"}, {"layout", "split", "column", "favorite", "group", "sidebar"}),
       visual(VisualChoiceKind::Position, "window.position", "clipboard.window.position",
              {"followCursor", "center", "remember"}, {"window", "position", "cursor"}),
       control(K::Switch, "search.defaultFocus", "clipboard.search.defaultFocus",
               {"search", "focus", "open"}),
       control(K::Switch, "window.scrollToTopOnOpen", "clipboard.window.scrollToTopOnOpen",
               {"window", "scroll", "top", "open"}, true),
       with_options(
           control(K::Choice, "window.selectRangeOnOpen", "clipboard.window.selectRangeOnOpen",
                   {"window", "range", "all", "favorite", "open"}, true),
           {"preserve", "all", "favorite"}),
       with_options(control(K::Select, "window.selectCategoryOnOpen",
                            "clipboard.window.selectCategoryOnOpen",
                            {"window", "category", "kind", "all", "open"}, true),
                    {"preserve", "all", "text", "image", "files"}),
       control(K::GroupSelect, "window.selectGroupOnOpen", "clipboard.window.selectGroupOnOpen",
               {"window", "group", "folder", "all", "open"}, true),
       control(K::Switch, "search.clearOnHide", "clipboard.search.clearOnHide",
               {"search", "clear", "hide"}, true)}};
  Section sort{"sort",
               {with_options(control(K::Choice, "search.sort", "clipboard.content.sort",
                                     {"sort", "frequency", "usage", "created", "updated"}),
                             {"createdAtDesc", "updatedAtDesc", "useCountDesc"}),
                control(K::Switch, "copy.updateOnReuse", "clipboard.content.updateOnReuse",
                        {"copy", "paste", "reuse", "sort", "frequency"}, true)}};
  Section preview{
      "preview",
      {control(K::Switch, "preview.hover", "clipboard.preview.hoverEnabled", {"preview", "hover"}),
       under(with_options(control(K::Choice, "preview.delay", "clipboard.preview.hoverDelayMs",
                                  {"preview", "delay", "hover"}),
                          {"ms300", "ms500", "ms1000"}),
             "preview.hover", hover_preview_off),
       control(K::Switch, "preview.space", "clipboard.preview.spaceEnabled",
               {"space", "preview", "keyboard"}),
       with_options(control(K::Choice, "preview.textView", "clipboard.preview.textView",
                            {"preview", "text", "words", "split"}, true),
                    {"plain", "words"}),
       with_options(control(K::Choice, "preview.gap", "clipboard.preview.gap",
                            {"preview", "gap", "spacing", "distance", "margin"}, true),
                    {"0", "8", "16", "28", "40", "56"}, true),
       control(K::Switch, "appearance.showOriginalPreview", "clipboard.content.showOriginalPreview",
               {"note", "hover", "original", "preview"}, true)}};
  Section organizing{
      "organizing",
      {action("organizing.customGroups", {"group", "folder", "organize"}),
       control(K::Switch, "organizing.hideFavoritesInAll", "clipboard.content.hideFavoritesInAll",
               {"favorite", "hide", "all", "收藏", "隐藏"}),
       control(K::Switch, "organizing.autoFavorite", "clipboard.content.autoFavorite",
               {"note", "favorite", "auto"}, true)}};
  Section protection{
      "deleteProtection",
      {control(K::Switch, "actions.deleteConfirm", "clipboard.content.deleteConfirm",
               {"delete", "confirm"}),
       control(K::Switch, "actions.deleteFavoriteItems", "clipboard.content.deleteFavoriteItems",
               {"delete", "favorite", "allow"}, true),
       under(control(K::Switch, "actions.deleteFavoriteConfirm",
                     "clipboard.content.deleteFavoriteConfirm", {"delete", "favorite", "confirm"},
                     true),
             "actions.deleteFavoriteItems", favorite_deletes_off),
       under(control(K::Switch, "actions.deleteFavoriteItemsOnlyInFavoriteGroup",
                     "clipboard.content.deleteFavoriteItemsOnlyInFavoriteGroup",
                     {"delete", "favorite", "group"}, true),
             "actions.deleteFavoriteItems", favorite_deletes_off),
       control(K::Switch, "actions.deletePinnedItems", "clipboard.content.deletePinnedItems",
               {"delete", "pinned", "pin", "allow"}, true),
       under(control(K::Switch, "actions.deletePinnedConfirm",
                     "clipboard.content.deletePinnedConfirm",
                     {"delete", "pinned", "pin", "confirm"}, true),
             "actions.deletePinnedItems", pinned_deletes_off)}};
  return {.sections = {std::move(window), std::move(sort), std::move(preview),
                       std::move(organizing), std::move(protection)},
          .group = 1,
          .tab = PreferenceTab::Window,
          .icon = 4};
}

Tab paste_tab() {
  Section click{
      "click",
      {with_options(control(K::Select, "paste.autoPaste", "clipboard.content.autoPaste",
                            {"paste", "click", "auto"}),
                    {"disabled", "singleClickPaste", "doubleClickPaste", "singleClickCopy",
                     "doubleClickCopy"}),
       with_options(control(K::Select, "paste.middleClick", "clipboard.content.middleClick",
                            {"paste", "middle click", "mouse"}),
                    {"disabled", "singleClickPaste", "singleClickPastePlain", "singleClickCopy",
                     "singleClickCopyPlain"}),
       control(K::Switch, "copy.hideWindow", "clipboard.content.copyThenHideWindow",
               {"copy", "hide", "window"})}};
  Section format{"format",
                 {control(K::Switch, "paste.plainDefault", "clipboard.content.pastePlain",
                          {"plain", "paste", "format"}),
                  control(K::Switch, "paste.fileMode", "clipboard.content.pasteFilesAsPath",
                          {"file", "path", "paste"}, true),
                  control(K::Switch, "copy.plainDefault", "clipboard.content.copyPlain",
                          {"copy", "plain", "format"}, true)}};
  Section sound{
      "sound",
      {control(K::Switch, "copy.sound", "clipboard.feedback.copySound",
               {"sound", "feedback", "copy", "音效", "提示音", "声音"}, true),
       under(with_options(
                 control(K::Choice, "copy.sound.tone", "clipboard.feedback.copySoundTone",
                         {"音色", "音效", "提示音", "试听", "tone", "sound", "preview"}, true),
                 {"classic", "chirp", "bubble", "chime", "tick"}),
             "copy.sound", copy_sound_off),
       under(
           with_bounds(control(K::Slider, "copy.sound.volume", "clipboard.feedback.copySoundVolume",
                               {"音量", "音效", "试听", "volume", "sound", "preview"}, true),
                       0, 100),
           "copy.sound", copy_sound_off)}};
  return {.sections = {std::move(click), std::move(format), std::move(sound)},
          .group = 1,
          .tab = PreferenceTab::Paste,
          .icon = 5};
}

// The size and count limits that run to 4294967295 reach the largest 32-bit unsigned value and so
// have no practical ceiling; the storage limit is the exception, from 100 to 1048576 MB, which is
// 1024 x 1024.
Tab capture_tab() {
  // capture.kinds has the key clipboard.capture, which is also the beginning of the keys of the
  // three rows after it. setting_labels resolves this by taking the longest key:
  // clipboard.capture.order goes to the order row, while a path such as clipboard.capture.image,
  // with no row of its own, goes to the kinds row.
  Section capture{
      "capture",
      {with_options(control(K::CaptureKinds, "capture.kinds", "clipboard.capture",
                            {"text", "plain", "html", "rtf", "rich text", "image", "picture",
                             "file", "folder", "record"}),
                    {"text", "html", "rtf", "image", "files"}),
       control(K::CaptureOrder, "capture.order", "clipboard.capture.order",
               {"priority", "order", "format", "rich text"}, true),
       with_bounds(control(K::Number, "capture.maxTextMb", "clipboard.capture.maxTextMb",
                           {"text", "size", "limit", "mb"}, true),
                   0, 4294967295U, "mb"),
       with_bounds(control(K::Number, "capture.maxImageMb", "clipboard.capture.maxImageMb",
                           {"image", "picture", "size", "limit", "mb"}, true),
                   0, 4294967295U, "mb")}};
  Section sensitive{
      "sensitive",
      {control(K::Switch, "sensitive.collectSecrets", "clipboard.sensitive.collectSecrets",
               {"token", "key", "secret", "code"}),
       control(K::Switch, "sensitive.redactSecrets", "clipboard.sensitive.redactSecrets",
               {"token", "key", "secret", "redact", "mask"}),
       control(K::AppList, "source.excludedApps", "clipboard.filters.excludedAppIds",
               {"exclude", "ignore", "app", "source"})}};
  Section auto_group{"autoGroup",
                     {control(K::AutoGroupRules, "autoGroupRules", "clipboard.autoGroupRules",
                              {"group", "app", "source", "code", "editor", "snippet"})}};
  Section custom_rules{"customRules",
                       {control(K::CustomRules, "customRules", "clipboard.customRules",
                                {"regex", "pattern", "snippet", "sensitive", "ignore"})}};
  // history.rules is advanced like the rows after it, but control_is_folded leaves it open once
  // there is a retention rule. history.cleanupStatus has no settings key, so setting_labels leaves
  // it out of its rows.
  Section cleanup{
      "cleanup",
      {control(K::Retention, "history.retention", "clipboard.history.retention",
               {"retention", "cleanup", "history", "expire"}),
       control(K::CleanupStatus, "history.cleanupStatus", std::nullopt,
               {"cleanup", "status", "protected", "now"}),
       control(K::RetentionRules, "history.rules", "clipboard.history.rules",
               {"retention", "rules", "cleanup", "expire", "image", "text", "size", "sensitive"},
               true),
       with_bounds(control(K::Number, "history.maxCount", "clipboard.history.maxCount",
                           {"max", "count", "limit"}, true),
                   0, 4294967295U, "items"),
       with_bounds(control(K::Number, "localData.storageLimit", "clipboard.history.storageLimitMb",
                           {"storage", "limit", "size", "quota", "disk"}, true),
                   100, 1048576, "mb"),
       with_options(control(K::Choice, "localData.storageLimitAction",
                            "clipboard.history.storageLimitAction",
                            {"storage", "limit", "cleanup", "remind"}, true),
                    {"remind", "cleanup"})}};
  return {.sections = {std::move(capture), std::move(sensitive), std::move(auto_group),
                       std::move(custom_rules), std::move(cleanup)},
          .group = 1,
          .tab = PreferenceTab::Capture,
          .icon = 3};
}

// The only row has no settings key. A path below `sync` therefore matches no row, and
// setting_labels reaches this page, if no translated title fits, through the tab id that the path
// begins with.
Tab sync_tab() {
  return {.sections = {{"lanSync",
                        {control(K::LanDevices, "sync.lan.devices", std::nullopt,
                                 {"sync", "lan", "network", "pair", "device", "ipv4", "ipv6"})}}},
          .group = 2,
          .tab = PreferenceTab::Sync,
          .icon = 16};
}

Tab extensions_tab() {
  return {.sections = {{"extensions",
                        {control(K::ExtensionsManager, "extensions.manager", std::nullopt,
                                 {"扩展", "插件", "extension", "plugin", "OCR", "文字识别"})}},
                       {"imageText",
                        {control(K::OcrStatus, "ocr.status", std::nullopt,
                                 {"ocr", "image", "text", "recognize", "progress", "language",
                                  "文字识别"})}}},
          .group = 2,
          .tab = PreferenceTab::Extensions,
          .icon = 17};
}

// None of these rows has a settings key, so setting_labels can name this page only through a path
// that begins with `data`. clearHistory spells out `false` for advanced just to reach the style
// argument behind it.
Tab data_tab() {
  return {.sections = {{"overview",
                        {control(K::OverviewDashboard, "overview.dashboard", std::nullopt,
                                 {"overview", "statistics", "storage", "usage", "count", "category",
                                  "trend", "source"})}},
                       {"backup",
                        {action("backup.export", {"export", "backup", "history", "excel", "xlsx",
                                                  "markdown", "groups", "favorites"}),
                         action("backup.importHistory", {"import", "backup", "history"})}},
                       {"localData",
                        {action("localData.dataDirectory",
                                {"database", "sqlite", "local", "cache", "image", "icon"}),
                         action("localData.cleanCache", {"cache", "clean", "storage"}),
                         action("localData.clearHistory", {"clear", "history", "records", "delete"},
                                false, ActionStyle::Danger)}}},
          .group = 2,
          .tab = PreferenceTab::Data,
          .icon = 8};
}

Tab about_tab() {
  return {
      .sections =
          {{"about",
            {action("about.website", {"website", "homepage", "download"}),
             action("about.github", {"github", "source", "repository", "open source"}),
             action("control.reopenOnboarding", {"onboarding", "guide", "welcome", "help"})}},
           {"updates", {action("about.checkUpdates", {"update", "version"})}},
           {"diagnostics",
            {action("diagnostics.reportProblem",
                    {"feedback", "bug", "report", "problem", "issue", "log", "反馈", "日志"}, true),
             action("localData.logDirectory", {"log", "diagnostic"}, true),
             action("diagnostics.resetPreferences", {"reset", "preferences"}, true,
                    ActionStyle::Danger)}}},
      .group = 2,
      .tab = PreferenceTab::About,
      .icon = 9};
}

// For example, control.trayIcon and title give preferences:schema.settings.control.trayIcon.title.
// The id keeps its own dots and so adds levels to the path.
std::string settings_key(std::string_view id, std::string_view suffix) {
  std::string key = "preferences:schema.settings.";
  key += id;
  key += '.';
  key += suffix;
  return key;
}

}  // namespace

// The rows for the individual shortcut fields, finer than those of shortcuts_tab: the double-tap
// key, its side, the quick-paste switch and its modifiers each have one. They carry no keywords.
// Every row must have a settings key, because setting_labels takes all of them and dereferences
// the key without a test.
std::vector<Control> onboarding_shortcut_rows() {
  Words modifiers;
  for (const auto& [value, text] : kQuickPasteModifierTexts) modifiers.push_back(value);
  return {
      control(K::ShortcutRecorder, "shortcuts.openClipboard", "shortcuts.openClipboard", {}),
      control(K::ShortcutRecorder, "shortcuts.pastePlain", "shortcuts.pastePlain", {}),
      control(K::Switch, "shortcuts.winV", "shortcuts.winV", {}),
      with_options(control(K::Select, "shortcuts.doubleTap", "shortcuts.doubleTap.key", {}),
                   {"disabled", "control", "shift", "alt"}),
      under(with_options(
                control(K::Choice, "shortcuts.doubleTapSide", "shortcuts.doubleTap.side", {}),
                {"any", "left", "right"}),
            "shortcuts.doubleTap", double_tap_off),
      control(K::Switch, "shortcuts.quickPaste", "shortcuts.quickPaste.enabled", {}),
      under(with_options(control(K::Select, "shortcuts.quickPasteModifiers",
                                 "shortcuts.quickPaste.modifiers", {}),
                         std::move(modifiers)),
            "shortcuts.quickPaste", quick_paste_off),
      control(K::ShortcutRecorder, "shortcuts.openPreference", "shortcuts.openPreference", {}),
      with_options(control(K::Select, "shortcuts.mouseTrigger", "shortcuts.mouseTrigger", {}),
                   {"disabled", "middle", "back", "forward"}),
      control(K::Switch, "shortcuts.pauseInFullscreen", "shortcuts.pauseInFullscreen", {}),
      control(K::AppList, "shortcuts.pauseApps", "shortcuts.pauseAppIds", {}),
  };
}

// The tabs are pushed in the order of kTabIds. The table is built anew on each call and holds ids
// and keys, not titles; those are looked up separately, at the moment they are asked for.
std::vector<Tab> preferences_schema_rows(const SchemaScope& scope) {
  std::vector<Tab> tabs;
  tabs.reserve(kTabCount);
  tabs.push_back(general_tab(scope));
  tabs.push_back(shortcuts_tab());
  tabs.push_back(appearance_tab(scope));
  tabs.push_back(window_tab());
  tabs.push_back(paste_tab());
  tabs.push_back(capture_tab());
  tabs.push_back(sync_tab());
  tabs.push_back(extensions_tab());
  tabs.push_back(data_tab());
  tabs.push_back(about_tab());
  return tabs;
}

std::string_view tab_id(PreferenceTab tab) { return kTabIds.at(static_cast<std::size_t>(tab)); }

// The reverse of tab_id, by exact comparison; an unknown id gives nullopt, which setting_labels
// relies on to tell a page from any other first word.
std::optional<PreferenceTab> tab_of_id(std::string_view id) {
  for (std::size_t i = 0; i < kTabIds.size(); ++i) {
    if (kTabIds[i] == id) return static_cast<PreferenceTab>(i);
  }
  return std::nullopt;
}

std::string tab_title(PreferenceTab tab) {
  return i18n::i18n_text(std::string("preferences:schema.tabs.") + std::string(tab_id(tab)) +
                         ".title");
}

std::string section_title(std::string_view section_id) {
  return i18n::i18n_text(std::string("preferences:schema.sections.") + std::string(section_id) +
                         ".title");
}

// Three ids have Windows wordings of their own under an extra `windows.` level: the title of
// control.trayIcon becomes preferences:schema.settings.control.trayIcon.windows.title. nullopt
// means the ordinary key applies, and the callers fall back to it with value_or. A new row with a
// Windows wording has to be added to this list of ids.
std::optional<std::string> platform_variant_key(const Control& control, std::string_view suffix,
                                                core::db::Platform platform) {
  if (platform != core::db::Platform::Windows) return std::nullopt;
  if (control.id != "control.autoStart" && control.id != "control.trayIcon" &&
      control.id != "control.dockIcon") {
    return std::nullopt;
  }
  return settings_key(control.id, std::string("windows.") + std::string(suffix));
}

std::string control_title(const Control& control, core::db::Platform platform) {
  return i18n::i18n_text(
      platform_variant_key(control, "title", platform).value_or(settings_key(control.id, "title")));
}

// Relies on i18n_text giving back the key itself when there is no translation, so a result equal
// to the key counts as missing.
std::optional<std::string> translate_or_none(std::string_view key) {
  std::string text = i18n::i18n_text(key);
  if (text == key) return std::nullopt;
  return text;
}

// The two link rows show their address as the description and need no translation. For the rest a
// missing text gives nullopt, so the caller can leave the description out. Where a Windows key
// applies, it is the only one tried: the ordinary description is not used in its place.
std::optional<std::string> control_description(const Control& control,
                                               core::db::Platform platform) {
  if (control.id == "about.website") return std::string(kWebsiteAddress);
  if (control.id == "about.github") return std::string(kSourceAddress);
  return translate_or_none(platform_variant_key(control, "description", platform)
                               .value_or(settings_key(control.id, "description")));
}

// Three sources, chosen by id. Double-tap options read the `options.windows.` texts whatever the
// platform; quick-paste modifiers show the shortcut text from the table, so controlShift is
// displayed from Control+Shift; everything else, and a modifier value not in the table, reads the
// key made of `options.` and the value.
std::string control_option_label(const Control& control, std::string_view value) {
  if (control.id == "shortcuts.doubleTap") {
    return i18n::i18n_text(settings_key(control.id, "options.windows." + std::string(value)));
  }
  if (control.id == "shortcuts.quickPasteModifiers") {
    for (const auto& [name, text] : kQuickPasteModifierTexts) {
      if (name == value) return view::shortcuts::shortcut_display_label(text);
    }
  }
  return i18n::i18n_text(settings_key(control.id, "options." + std::string(value)));
}

// Pairs of value and label in the order of the options. Only Select and Choice rows have them; a
// visual choice or a CaptureKinds row returns an empty list although its options are filled.
std::vector<std::pair<std::string, std::string>> control_option_labels(const Control& control) {
  std::vector<std::pair<std::string, std::string>> labels;
  if (control.kind != ControlKind::Select && control.kind != ControlKind::Choice) return labels;
  for (const std::string_view value : control.options) {
    labels.emplace_back(std::string(value), control_option_label(control, value));
  }
  return labels;
}

// An advanced row is folded, with one exception: history.rules stays open as soon as a rule
// exists. With 0 rules it is folded, with 2 it is not; other advanced rows fold in both cases, and
// a row that is not advanced never does.
bool control_is_folded(const Control& control, std::size_t retention_rules) {
  return control.advanced && (retention_rules == 0 || control.id != "history.rules");
}

// Asks only the row's own condition, not whether its parent is hidden in turn, so a deeper nesting
// would have to test both levels in the condition itself. A row without a parent or without a
// condition is never hidden.
bool control_is_hidden(const Control& control, const core::settings::Settings& settings) {
  return control.parent.has_value() && control.hidden != nullptr && control.hidden(settings);
}

namespace {

// Whether `key` is `place` or one of the places it holds ("a.b" holds
// "a.b.c", never "a.bc").
bool key_holds(std::string_view key, std::string_view place) {
  // The size is compared first, so the index is in range. With key "a.b", "a.b" passes as equal,
  // "a.b.c" passes because the character at index 3 is a dot, and "a.bc" fails because it is "c".
  // setting_labels calls this with the arguments both ways round.
  return place.starts_with(key) && (place.size() == key.size() || place[key.size()] == '.');
}

// Points into the vectors that setting_labels builds and does not own the row, so those vectors
// have to stay alive and unchanged while it is used; they are const locals there for that reason
// to hold.
struct PlacedControl {
  const Control* control;
  PreferenceTab tab;
};

}  // namespace

// Turns settings paths into a list of names without repeats. For each path it tries, in turn, the
// row whose key covers it, a translated title for the path itself, the pages whose rows lie below
// it, and the page named by its first word. What is left over is gathered into one `other` label.
// The names otherwise keep the order of their first appearance.
std::vector<std::string> setting_labels(std::span<const std::string> places) {
  // Every row of every system, so that a backup made on another one names
  // its settings too, and the shortcut rows that live on the shortcuts'
  // own pages.
  const std::vector<Tab> tabs =
      preferences_schema_rows({.portable = false, .windows_facilities = true});
  const std::vector<Control> shortcut_rows = onboarding_shortcut_rows();
  std::vector<PlacedControl> rows;
  for (const Tab& tab : tabs) {
    for (const Section& section : tab.sections) {
      for (const Control& control : section.controls) {
        if (control.key) rows.push_back({&control, tab.tab});
      }
    }
  }
  // Pushed after the tab rows, so on keys of equal length the tab's row is kept; the finer ones
  // win by being longer, as shortcuts.quickPaste.enabled does over shortcuts.quickPaste.
  for (const Control& control : shortcut_rows) rows.push_back({&control, PreferenceTab::Shortcuts});

  std::vector<std::string> labels;
  // Compares the finished texts, not the ids, so two paths that lead to the same title give one
  // entry, at the place of the first.
  const auto add = [&labels](std::string label) {
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) {
      labels.push_back(std::move(label));
    }
  };
  const auto add_page = [&add](PreferenceTab tab) {
    const std::vector<i18n::TranslationArg> args{{"page", tab_title(tab)}};
    add(i18n::i18n_text_args("preferences:settingLabels.page", args));
  };
  bool other = false;
  for (const std::string& full : places) {
    // An item of a list is named by its list.
    const std::string_view place = std::string_view(full).substr(0, full.find('['));
    // The longest key that covers the path wins, because keys can lie inside one another. For
    // clipboard.capture.order both clipboard.capture (17 characters) and clipboard.capture.order
    // (23) match, and the second replaces the first; the strict comparison keeps the earlier row
    // on a tie.
    const PlacedControl* holder = nullptr;
    for (const PlacedControl& row : rows) {
      if (key_holds(*row.control->key, place) &&
          (holder == nullptr || row.control->key->size() > holder->control->key->size())) {
        holder = &row;
      }
    }
    if (holder != nullptr) {
      add(control_title(*holder->control));
      continue;
    }
    // Reached when no row covers the path, for example shortcuts.doubleTap, where the rows have
    // only the longer keys shortcuts.doubleTap.key and shortcuts.doubleTap.side. The path is then
    // tried as if it were a row id.
    if (auto title = translate_or_none(settings_key(place, "title"))) {
      add(std::move(*title));
      continue;
    }
    // The arguments of key_holds are swapped here: the path is the container and the rows lie
    // inside it. clipboard.window, for instance, holds rows on the general, appearance and window
    // tabs, so three pages are collected, each once although several rows share it.
    std::vector<PreferenceTab> pages;
    for (const PlacedControl& row : rows) {
      if (key_holds(place, *row.control->key) &&
          std::find(pages.begin(), pages.end(), row.tab) == pages.end()) {
        pages.push_back(row.tab);
      }
    }
    // No row lies below the path, so its first word is tried as a tab id: sync.lan gives the sync
    // tab. A path without a dot is used whole, since find returns npos.
    if (pages.empty()) {
      if (const auto page = tab_of_id(place.substr(0, place.find('.')))) pages.push_back(*page);
    }
    std::sort(pages.begin(), pages.end());
    for (const PreferenceTab page : pages) add_page(page);
    // Stays true once one path has found nothing; the label is added after the loop, so it comes
    // once and at the end, however many such paths there are.
    other = other || pages.empty();
  }
  if (other) add(i18n::i18n_text("preferences:settingLabels.other"));
  return labels;
}

}  // namespace sv::app::preferences
