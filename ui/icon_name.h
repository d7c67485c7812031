/*
 * Defines the named icons once, as a macro list of (name, path) pairs, and expands that list into
 * the IconName enum. The lookup table behind the functions declared at the end is expanded from
 * the same list, so an icon's position in it is both its enum value and its table index. A caller
 * holds an enumerator and gets from it the asset path, the name as text, or whether the path lies
 * in the built-in set. One new entry in the list is enough for the enum and the table, but the two
 * constants after the enum are written by hand and must be raised with it.
 */
#pragma once

// The named icons. Each is drawn either by a file of the built-in set
// ("icons/<name>.svg") or by one of the system's own icon files
// ("sv-icons/<file>").

#include <array>
#include <cstdint>

#include <QString>

namespace sv::ui {

// clang-format off
#define SV_UI_ICON_NAMES(X)                                                  \
  X(AppWindow, "sv-icons/lucide-app-window.svg")                             \
  X(Check, "icons/check.svg")                                                \
  X(ChevronDown, "icons/chevron-down.svg")                                   \
  X(ChevronLeft, "sv-icons/lucide-chevron-left.svg")                         \
  X(ChevronRight, "sv-icons/lucide-chevron-right.svg")                       \
  X(CircleCheck, "sv-icons/lucide-circle-check.svg")                         \
  X(ClipboardPaste, "sv-icons/lucide-clipboard-paste.svg")                   \
  X(ClipboardType, "sv-icons/lucide-clipboard-type.svg")                     \
  X(Clock, "sv-icons/lucide-clock.svg")                                      \
  X(Close, "icons/close.svg")                                                \
  X(Copy, "icons/copy.svg")                                                  \
  X(CopyCheck, "sv-icons/lucide-copy-check.svg")                             \
  X(Delete, "icons/delete.svg")                                              \
  X(Download, "sv-icons/lucide-download.svg")                                \
  X(Ellipsis, "icons/ellipsis.svg")                                          \
  X(ExternalLink, "icons/external-link.svg")                                 \
  X(Eye, "icons/eye.svg")                                                    \
  X(LucideEyeOff, "sv-icons/lucide-eye-off.svg")                             \
  X(FileSymlink, "sv-icons/lucide-file-symlink.svg")                         \
  X(FilterX, "sv-icons/lucide-filter-x.svg")                                 \
  X(Folder, "icons/folder.svg")                                              \
  X(FolderOpen, "sv-icons/lucide-folder-open.svg")                           \
  X(Globe, "icons/globe.svg")                                                \
  X(GripVertical, "sv-icons/lucide-grip-vertical.svg")                       \
  X(Widget, "sv-icons/lets-icons-widget.svg")                                \
  X(LetsIconsStar, "sv-icons/lets-icons-star.svg")                           \
  X(FolderFileAlt, "sv-icons/lets-icons-folder-file-alt.svg")                \
  X(ImgBox, "sv-icons/lets-icons-img-box.svg")                               \
  X(FileDock, "sv-icons/lets-icons-file-dock.svg")                           \
  X(Heart, "icons/heart.svg")                                                \
  X(ImageOff, "sv-icons/lucide-image-off.svg")                               \
  X(Inbox, "icons/inbox.svg")                                                \
  X(Info, "icons/info.svg")                                                  \
  X(KeyRound, "sv-icons/lucide-key-round.svg")                               \
  X(Keyboard, "sv-icons/lucide-keyboard.svg")                                \
  X(Laptop, "sv-icons/lucide-laptop.svg")                                    \
  X(Link, "sv-icons/lucide-link.svg")                                        \
  X(ListChecks, "sv-icons/lucide-list-checks.svg")                           \
  X(ListFilter, "sv-icons/lucide-list-filter.svg")                           \
  X(Mail, "sv-icons/lucide-mail.svg")                                        \
  X(Monitor, "sv-icons/lucide-monitor.svg")                                  \
  X(Smartphone, "sv-icons/lucide-smartphone.svg")                            \
  X(Moon, "icons/moon.svg")                                                  \
  X(NotebookPen, "sv-icons/lucide-notebook-pen.svg")                         \
  X(PaletteIcon, "icons/palette.svg")                                        \
  X(Pencil, "sv-icons/lucide-pencil.svg")                                    \
  X(Pin, "sv-icons/lets-icons-pin.svg")                                      \
  X(PushPinBold, "sv-icons/ph-push-pin-bold.svg")                            \
  X(Plus, "icons/plus.svg")                                                  \
  X(RotateCw, "sv-icons/lucide-rotate-cw.svg")                               \
  X(ScanQrCode, "sv-icons/lucide-scan-qr-code.svg")                          \
  X(ScanText, "sv-icons/lucide-scan-text.svg")                               \
  X(Search, "icons/search.svg")                                              \
  X(SettingsIcon, "icons/settings.svg")                                      \
  X(LucideSettings2, "sv-icons/lucide-settings-2.svg")                       \
  X(SettingLine, "sv-icons/lets-icons-setting-line.svg")                     \
  X(Shapes, "sv-icons/lucide-shapes.svg")                                    \
  X(Shrink, "sv-icons/lucide-shrink.svg")                                    \
  X(SquareArrowOutUpRight, "sv-icons/lucide-square-arrow-out-up-right.svg")  \
  X(Star, "icons/star.svg")                                                  \
  X(Sun, "icons/sun.svg")                                                    \
  X(TextSelect, "sv-icons/lucide-text-select.svg")                           \
  X(ALargeSmall, "icons/a-large-small.svg")                                  \
  X(TriangleAlert, "sv-icons/lucide-triangle-alert.svg")                     \
  X(Trash, "sv-icons/lucide-trash.svg")                                      \
  X(Trash2, "sv-icons/lucide-trash-2.svg")                                   \
  X(Type, "sv-icons/lucide-type.svg")                                        \
  X(WindowClose, "icons/window-close.svg")                                   \
  X(WindowMaximize, "icons/window-maximize.svg")                             \
  X(WindowMinimize, "icons/window-minimize.svg")                             \
  X(WindowRestore, "icons/window-restore.svg")                               \
  X(ZoomIn, "sv-icons/lucide-zoom-in.svg")                                   \
  X(ZoomOut, "sv-icons/lucide-zoom-out.svg")                                 \
  X(AppWindowMac, "sv-icons/lucide-app-window-mac.svg")                      \
  X(ArrowDown, "icons/arrow-down.svg")                                       \
  X(ArrowLeft, "icons/arrow-left.svg")                                       \
  X(ArrowUp, "icons/arrow-up.svg")                                           \
  X(CalendarPlus, "sv-icons/lucide-calendar-plus.svg")                       \
  X(ChartColumn, "sv-icons/lucide-chart-column.svg")                         \
  X(ChartPie, "sv-icons/lucide-chart-pie.svg")                               \
  X(CircleQuestionMark, "sv-icons/lucide-circle-question-mark.svg")          \
  X(CircleX, "icons/circle-x.svg")                                           \
  X(ClipboardPlus, "sv-icons/lucide-clipboard-plus.svg")                     \
  X(Database, "sv-icons/lucide-database.svg")                                \
  X(FileCode, "sv-icons/lucide-file-code.svg")                               \
  X(FileImage, "sv-icons/lucide-file-image.svg")                             \
  X(FileText, "sv-icons/lucide-file-text.svg")                               \
  X(Files, "sv-icons/lucide-files.svg")                                      \
  X(FolderSync, "sv-icons/lucide-folder-sync.svg")                           \
  X(FolderTree, "sv-icons/lucide-folder-tree.svg")                           \
  X(HardDrive, "sv-icons/lucide-hard-drive.svg")                             \
  X(History, "sv-icons/lucide-history.svg")                                  \
  X(Layers, "sv-icons/lucide-layers.svg")                                    \
  X(Loader, "icons/loader.svg")                                              \
  X(Mouse, "sv-icons/lucide-mouse.svg")                                      \
  X(MousePointer, "sv-icons/lucide-mouse-pointer-2.svg")                     \
  X(PanelLeftClose, "sv-icons/lucide-panel-left-close.svg")                  \
  X(PanelLeftOpen, "sv-icons/lucide-panel-left-open.svg")                    \
  X(Play, "sv-icons/lucide-play.svg")                                        \
  X(Puzzle, "sv-icons/lucide-puzzle.svg")                                    \
  X(RefreshCw, "sv-icons/lucide-refresh-cw.svg")                             \
  X(Repeat, "sv-icons/lucide-repeat.svg")                                    \
  X(RotateCcw, "sv-icons/lucide-rotate-ccw.svg")                             \
  X(ShieldAlert, "sv-icons/lucide-shield-alert.svg")                         \
  X(Sparkles, "sv-icons/lucide-sparkles.svg")
// clang-format on

enum class IconName : std::uint8_t {
// Keeps the name and drops the path: the list passes both arguments to whatever macro it is given,
// so this one has to accept `path` without using it. X(Check, "icons/check.svg") becomes "Check,".
// Each first argument must therefore be a valid C++ identifier that occurs once in the list, as a
// second enumerator of the same name does not compile; two names may share a path. The macro is
// undefined right after its use because macros ignore namespaces and would otherwise reach every
// file that includes this header.
#define SV_UI_ICON_ENUM(name, path) name,
  // No enumerator is given a value, so they count up from 0 in list order: AppWindow is 0, Check
  // 1, Folder 20 and Sparkles, the last, 104. Inserting, moving or removing an entry renumbers
  // those behind it. Code that uses the names follows after a rebuild, but a number stored under
  // the old order then means another icon: with a new entry just before Folder, a stored 20 reads
  // as the new icon and Folder is 21. Adding at the end keeps the existing numbers; the line that
  // was last then needs a trailing backslash to continue the macro.
  SV_UI_ICON_NAMES(SV_UI_ICON_ENUM)
#undef SV_UI_ICON_ENUM
};

// Written out by hand; the static_assert in icon_name.cpp compares it with the table made from the
// list, so changing the number of icons without changing this does not compile. Valid values run
// from 0 to 104, which makes 105 the first one free to mean none. The assert covers this count
// only: a 106th icon would take the value 105 and look like kNoIcon, so both constants go up
// together. A stored byte has to be compared with kNoIcon before it is cast to IconName, because
// the lookup functions index the table without a range check.
inline constexpr std::size_t kIconNameCount = 105;
// Where an optional icon is stored in one byte, this value means none.
inline constexpr std::uint8_t kNoIcon = 105;

// The asset path that draws `name`.
[[nodiscard]] QString icon_asset_path(IconName name);
// Whether `name` is drawn by the built-in set.
[[nodiscard]] bool icon_is_builtin(IconName name);
// "Check" for IconName::Check.
[[nodiscard]] const char* icon_name_text(IconName name);

}  // namespace sv::ui
