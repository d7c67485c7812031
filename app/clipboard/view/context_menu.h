#pragma once

// The popup menu of a row of the ClipboardList: every operation the item's
// available actions allow, in four sections (paste and copy; open; state;
// select and delete), each entry with the key hint of its panel shortcut;
// or, while the pointer rests on a link or e-mail address of the row, the
// short menu of that fragment. The labels and icons of the row's action
// strip live here too.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>

#include "app/clipboard/view/item_operations.h"
#include "app/clipboard/list/list.h"
#include "app/clipboard/list/list_operations.h"
#include "app/clipboard/view/multi_select.h"
#include "core/settings/shortcuts.h"
#include "ui/icon_name.h"
#include "ui/popup_menu.h"

namespace sv::app::clipboard {

// The menu's commands in the order of their entries.
enum class MenuCommand : std::uint8_t {
  Paste,
  PasteImageAsFile,
  PasteAsPlainText,
  PasteAsPath,
  Copy,
  ViewImage,
  SaveImage,
  CopyImageText,
  SplitWords,
  OpenLink,
  SendEmail,
  RevealInFinder,
  RevealInExplorer,
  ToggleFavorite,
  TogglePinned,
  MoveToGroup,
  EditNote,
  EditContent,
  RestoreOriginal,
  Select,
  Delete,
};
inline constexpr std::size_t kMenuCommandCount = 21;

// The list action a command stands for; none for paste as file, view image,
// move to group and edit content, which have none of their own.
[[nodiscard]] std::optional<ListItemAction> item_menu_entry_action(MenuCommand command);
[[nodiscard]] bool item_menu_entry_available(const ListItem& item, MenuCommand command,
                                             bool deletable, bool has_groups);
// The non-empty sections in command order; none at all when no command
// with a list action of its own is shown.
[[nodiscard]] std::vector<std::vector<MenuCommand>> item_menu_groups(const ListItem& item,
                                                                     bool deletable,
                                                                     bool has_groups);
// The translation key of a command's entry for the item.
[[nodiscard]] std::string_view item_menu_label_key(const ListItem& item, MenuCommand command);
// The panel shortcut whose key stroke a command's entry shows, if any.
[[nodiscard]] std::optional<core::settings::PanelShortcutAction> item_menu_shortcut(
    MenuCommand command);

// The translation key and icon of an action-strip button.
struct ActionLabel {
  std::string key;
  ui::IconName icon;
};
[[nodiscard]] ActionLabel item_action_label(ItemAction action);

// The operations behind a row's menu.
struct ItemMenuTargets {
  QPointer<ClipboardList> list;
  QPointer<ListOperations> operations;
  QPointer<ItemOperations> items;
  QPointer<MultiSelect> selection;
};

// What choosing a group in the move-to-group submenu hands on: the group,
// or none when the item is in it already, so that choosing it again takes
// the item out.
[[nodiscard]] std::optional<std::string> move_to_group_target(const ListItem& item,
                                                              std::string_view group_id);

// The entries of the menu of the row under the pointer; empty for no menu
// (multi-select mode, no row, nothing to offer).
[[nodiscard]] std::vector<ui::MenuEntry> build_item_context_menu(const ItemMenuTargets& targets);
// The menu of a link (kind 0) or e-mail (kind 1) fragment: paste, copy and,
// when the text makes a link, open it.
[[nodiscard]] std::vector<ui::MenuEntry> build_fragment_menu(const ItemMenuTargets& targets,
                                                             const SelectedFragment& fragment);
// Runs a chosen command on the item: it becomes the focused item first.
void list_menu_command(const ItemMenuTargets& targets, const ListItemPtr& item,
                       MenuCommand command);

}  // namespace sv::app::clipboard
