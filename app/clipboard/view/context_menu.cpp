/*
 * Turns the row under the pointer into menu entries and runs the one that is chosen. Availability
 * is decided first, per command, from the item's actions and kind, the delete rules and the
 * visible groups; the commands that pass are sorted into sections, and only then do labels, key
 * hints and callbacks come in. The callbacks run later, when the menu is used, so they hold copies
 * of the targets and check each pointer again before they call it. A new command needs a place in
 * the enum, the count and the switches here, and its numeric position decides both its order and
 * its section.
 */
#include "app/clipboard/view/context_menu.h"

#include <algorithm>

#include "app/clipboard/model/key_display.h"
#include "app/clipboard/model/row_parts.h"
#include "app/clipboard/list/snippet_menu.h"
#include "app/i18n/i18n.h"
#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::app::clipboard {
namespace {

using core::settings::PanelShortcutAction;
using MC = MenuCommand;

// The text is looked up when the menu is built and stored in the entry, so an entry keeps the
// language it was built in.
QString tr(std::string_view key) { return QString::fromStdString(i18n::i18n_text(key)); }

bool has(const ListItem& item, ListItemAction action) { return list_item_offers(item, action); }

// The sections' first commands; each runs to the next one.
constexpr std::array<MenuCommand, 4> kSectionStarts{MC::Paste, MC::OpenLink, MC::ToggleFavorite,
                                                    MC::Select};

// The last start that is not above the command wins, which holds only while the starts ascend in
// enum order and the first is the lowest command. MoveToGroup is 15 and the starts are 0, 9, 13
// and 19, so it lands in section 2.
std::size_t section_of(MenuCommand command) {
  std::size_t section = 0;
  for (std::size_t k = 0; k < kSectionStarts.size(); ++k) {
    if (command >= kSectionStarts[k]) section = k;
  }
  return section;
}

}  // namespace

std::optional<ListItemAction> item_menu_entry_action(MenuCommand command) {
  switch (command) {
    case MC::Paste:
      return ListItemAction::Paste;
    case MC::PasteAsPlainText:
      return ListItemAction::PasteAsPlainText;
    case MC::PasteAsPath:
      return ListItemAction::PasteAsPath;
    case MC::Copy:
      return ListItemAction::Copy;
    case MC::SaveImage:
      return ListItemAction::SaveImage;
    case MC::CopyImageText:
      return ListItemAction::CopyImageText;
    case MC::SplitWords:
      return ListItemAction::SplitWords;
    case MC::OpenLink:
      return ListItemAction::OpenLink;
    case MC::SendEmail:
      return ListItemAction::SendEmail;
    case MC::RevealInFinder:
      return ListItemAction::RevealInFinder;
    case MC::RevealInExplorer:
      return ListItemAction::RevealInExplorer;
    case MC::ToggleFavorite:
      return ListItemAction::ToggleFavorite;
    case MC::TogglePinned:
      return ListItemAction::TogglePinned;
    case MC::EditNote:
      return ListItemAction::EditNote;
    case MC::RestoreOriginal:
      return ListItemAction::RestoreOriginal;
    case MC::Select:
      return ListItemAction::Select;
    case MC::Delete:
      return ListItemAction::Delete;
    // Listed by name instead of under a default, so that a compiler that checks enum switches can
    // point out a command added without a decision here.
    case MC::PasteImageAsFile:
    case MC::ViewImage:
    case MC::MoveToGroup:
    case MC::EditContent:
      break;
  }
  return std::nullopt;
}

// The commands without a list action need a rule of their own here, since there is nothing to look
// up in the item's available actions. An image can be pasted as a file when it can be pasted, and
// viewed when it can be saved.
bool item_menu_entry_available(const ListItem& item, MenuCommand command, bool deletable,
                               bool has_groups) {
  const bool image = item.kind == ClipboardKind::Image;
  switch (command) {
    case MC::PasteImageAsFile:
      return image && has(item, ListItemAction::Paste);
    case MC::ViewImage:
      return image && has(item, ListItemAction::SaveImage);
    // The caller counts only groups that are not hidden, so an item is not offered an empty
    // submenu.
    case MC::MoveToGroup:
      return has_groups;
    case MC::EditContent:
      return item.kind == ClipboardKind::Text;
    // Two conditions must hold: the item offers deletion, and the list's rules for favourite and
    // pinned items permit it.
    case MC::Delete:
      return deletable && has(item, ListItemAction::Delete);
    default:
      // The dereference relies on the cases above: they cover every command for which the lookup
      // returns nothing. Another such command must get its own case, or an empty optional is read
      // here.
      return has(item, *item_menu_entry_action(command));
  }
}

// Walks the commands by number, so the entries within a section come out in enum order without
// sorting. This needs the enum to be contiguous from 0 and kMenuCommandCount to match it.
std::vector<std::vector<MenuCommand>> item_menu_groups(const ListItem& item, bool deletable,
                                                       bool has_groups) {
  std::vector<std::vector<MenuCommand>> sections(kSectionStarts.size());
  bool own_action = false;
  for (std::size_t k = 0; k < kMenuCommandCount; ++k) {
    const auto command = static_cast<MenuCommand>(k);
    if (!item_menu_entry_available(item, command, deletable, has_groups)) continue;
    // Commands without a list action do not count as a reason to show a menu. A text item with no
    // available actions would still pass for move to group and edit content, but own_action stays
    // false and the result is empty.
    if (item_menu_entry_action(command)) own_action = true;
    sections[section_of(command)].push_back(command);
  }
  if (!own_action) return {};
  // Emptied sections go, so an index in the result is not a section number: with only paste and
  // delete left, delete is in the second vector, not the fourth.
  std::erase_if(sections, [](const auto& section) { return section.empty(); });
  return sections;
}

// The views point at string literals, so they stay valid however long the caller keeps them.
// Favourite, pin and note name what choosing the entry will do, and so depend on the item's
// present state.
std::string_view item_menu_label_key(const ListItem& item, MenuCommand command) {
  switch (command) {
    case MC::Paste:
      return "clipboard:menu.paste";
    case MC::PasteImageAsFile:
      return "clipboard:menu.pasteAsFile";
    case MC::PasteAsPlainText:
      return "clipboard:menu.pasteAsPlainText";
    case MC::PasteAsPath:
      return "clipboard:menu.pasteAsPath";
    case MC::Copy:
      return "clipboard:menu.copy";
    case MC::ViewImage:
      return "clipboard:menu.viewImage";
    case MC::SaveImage:
      return "clipboard:menu.saveImage";
    case MC::CopyImageText:
      return "clipboard:menu.copyImageText";
    case MC::SplitWords:
      return "clipboard:menu.splitWords";
    case MC::OpenLink:
      return "clipboard:menu.openLink";
    case MC::SendEmail:
      return "clipboard:menu.sendEmail";
    case MC::RevealInFinder:
      return "clipboard:menu.revealInFinder";
    case MC::RevealInExplorer:
      return "clipboard:menu.revealInExplorer";
    case MC::ToggleFavorite:
      return item.is_favorite ? "clipboard:menu.unfavorite" : "clipboard:menu.favorite";
    case MC::TogglePinned:
      return item.is_pinned ? "clipboard:menu.unpinItem" : "clipboard:menu.pinItem";
    case MC::MoveToGroup:
      return "clipboard:menu.moveToGroup";
    case MC::EditNote:
      return item.note ? "clipboard:menu.editNote" : "clipboard:menu.addNote";
    case MC::EditContent:
      return "clipboard:menu.editContent";
    case MC::RestoreOriginal:
      return "clipboard:menu.restoreOriginal";
    case MC::Select:
      return "clipboard:menu.select";
    case MC::Delete:
      return "clipboard:menu.delete";
  }
  // Reached only by a value outside the enum; the key is then empty.
  return {};
}

// Used for the hint beside an entry, not to run it. Several commands may share one panel shortcut:
// the plain and path pastes show the same key, and so do opening a link, writing a mail and both
// reveal commands.
std::optional<PanelShortcutAction> item_menu_shortcut(MenuCommand command) {
  switch (command) {
    case MC::Paste:
      return PanelShortcutAction::PasteSelected;
    case MC::PasteAsPlainText:
    case MC::PasteAsPath:
      return PanelShortcutAction::PasteSelectedPlain;
    case MC::Copy:
      return PanelShortcutAction::CopySelected;
    case MC::ViewImage:
      return PanelShortcutAction::ViewImage;
    case MC::SplitWords:
      return PanelShortcutAction::SplitSelected;
    case MC::OpenLink:
    case MC::SendEmail:
    case MC::RevealInFinder:
    case MC::RevealInExplorer:
      return PanelShortcutAction::OpenSelected;
    case MC::ToggleFavorite:
      return PanelShortcutAction::FavoriteSelected;
    case MC::TogglePinned:
      return PanelShortcutAction::PinSelected;
    case MC::EditNote:
      return PanelShortcutAction::NoteSelected;
    case MC::EditContent:
      return PanelShortcutAction::EditContent;
    case MC::Delete:
      return PanelShortcutAction::DeleteSelected;
    // Commands that end up here, such as save image or select, are shown without a key hint.
    default:
      return std::nullopt;
  }
}

// Keys here live under quickActions and are separate from the menu's own keys, so renaming a menu
// label does not touch the strip.
ActionLabel item_action_label(ItemAction action) {
  using ui::IconName;
  // Adds the common prefix: "pinItem" becomes "clipboard:quickActions.pinItem".
  const auto label = [](std::string_view name, IconName icon) {
    return ActionLabel{"clipboard:quickActions." + std::string(name), icon};
  };
  switch (action) {
    case ItemAction::Paste:
      return label("paste", IconName::ClipboardPaste);
    case ItemAction::PastePlain:
      return label("pastePlain", IconName::ClipboardType);
    case ItemAction::PastePath:
      return label("pastePath", IconName::FileSymlink);
    case ItemAction::Copy:
      return label("copy", IconName::Copy);
    case ItemAction::CopyPlain:
      return label("copyPlain", IconName::CopyCheck);
    case ItemAction::SplitWords:
      return label("splitWords", IconName::TextSelect);
    case ItemAction::OpenLink:
      return label("openLink", IconName::SquareArrowOutUpRight);
    case ItemAction::SendEmail:
      return label("sendEmail", IconName::Mail);
    case ItemAction::Reveal:
      return label("reveal", IconName::FolderOpen);
    case ItemAction::Note:
      return label("note", IconName::NotebookPen);
    case ItemAction::Star:
      return label("star", IconName::Star);
    case ItemAction::PinItem:
      return label("pinItem", IconName::PushPinBold);
    case ItemAction::Delete:
      return label("delete", IconName::Trash);
  }
  // A value outside the enum falls back to the paste button, so the caller gets a usable key and
  // icon in any case.
  return label("paste", IconName::ClipboardPaste);
}

std::vector<ui::MenuEntry> build_fragment_menu(const ItemMenuTargets& targets,
                                               const SelectedFragment& fragment) {
  // The fragment carries a plain number; 0 is a link, 1 an e-mail address, and any other value is
  // treated as custom text.
  const SnippetKind kind = fragment.kind == 0   ? SnippetKind::Link
                           : fragment.kind == 1 ? SnippetKind::Email
                                                : SnippetKind::Custom;
  // All three callbacks are handed over, and snippet_context_menu decides which entries appear.
  // Each one copies the targets and the fragment, because the fragment passed in is a reference
  // into the list and may have changed by the time an entry is chosen.
  return snippet_context_menu(
      kind, fragment.text,
      {.paste =
           [targets, fragment] {
             if (targets.operations) {
               targets.operations->paste_fragment(fragment.item_id, fragment.text);
             }
           },
       .copy =
           [targets, fragment] {
             if (targets.operations) {
               targets.operations->copy_fragment(fragment.item_id, fragment.text);
             }
           },
       .open =
           [targets, fragment] {
             // The list operations may be gone while the menu is still open; the QPointer is null
             // then and the choice does nothing.
             if (!targets.operations) return;
             targets.operations->open_link_text(
                 fragment.item_id, fragment.text,
                 fragment.kind == 0 ? LinkKind::Url : LinkKind::Email);
           }});
}

// For an item in g1, asking for g1 gives none and asking for g3 gives "g3". An item without a
// group gets the id back for any group.
std::optional<std::string> move_to_group_target(const ListItem& item, std::string_view group_id) {
  if (item.group_id && item.group_id->view() == group_id) return std::nullopt;
  return std::string(group_id);
}

// The checks run from the widest to the narrowest: multi-select mode rules out any menu, a
// fragment in the hovered row comes before the row itself, and the row must still be loaded. The
// result is built afresh on each call from the list's current state.
std::vector<ui::MenuEntry> build_item_context_menu(const ItemMenuTargets& targets) {
  ClipboardList* list = targets.list;
  if (!list || list->selection().active) return {};
  const auto& fragment = list->selected_fragment();
  // A fragment may be left over from another row, so it counts only when its row is the hovered
  // one. With no hovered row the comparison is false, and the check below ends the call.
  if (fragment && list->hovered_id() == fragment->item_id) {
    return build_fragment_menu(targets, *fragment);
  }
  if (!list->hovered_id()) return {};
  const ListItemPtr item = list->list_item_by_id(*list->hovered_id());
  // The hovered id can name an item that is not in the loaded list.
  if (!item) return {};
  const bool deletable = list->list_item_is_deletable(item->is_favorite, item->is_pinned);
  std::vector<Group> groups;
  // Hidden groups are left out before anything is decided, so they affect neither the submenu nor
  // whether it is offered.
  std::copy_if(list->groups().begin(), list->groups().end(), std::back_inserter(groups),
               [](const Group& group) { return !group.is_hidden; });
  const auto sections = item_menu_groups(*item, deletable, !groups.empty());
  const core::settings::Shortcuts& shortcuts = list->display().shortcuts;
  std::vector<ui::MenuEntry> entries;
  for (const auto& section : sections) {
    // A section is never empty, so a separator always stands between two entries and never first,
    // last or doubled.
    if (!entries.empty()) entries.push_back(ui::MenuEntry::separator());
    for (const MenuCommand command : section) {
      const QString label = tr(item_menu_label_key(*item, command));
      if (command == MC::MoveToGroup) {
        std::vector<ui::MenuEntry> children;
        for (const Group& group : groups) {
          const std::optional<std::string> target = move_to_group_target(*item, group.id.view());
          // The tick and the action come from one value, so the ticked group is the one whose
          // choice hands on no group.
          const bool checked = !target;
          children.push_back(
              ui::MenuEntry::item(QString::fromStdString(group.name.str()), [targets,
                                                                             id = item->id.str(),
                                                                             target] {
                if (targets.items) targets.items->move_to_group(id, target);
              }).checked(checked));
        }
        entries.push_back(ui::MenuEntry::submenu(label, std::move(children)));
        // The submenu's children carry the actions; the parent gets no command, hint or danger
        // tone.
        continue;
      }
      // Captures the item itself, not the hovered id, so the command acts on the row the menu was
      // opened for even if the pointer has moved since.
      ui::MenuEntry entry = ui::MenuEntry::item(label, [targets, item, command] {
                              list_menu_command(targets, item, command);
                            }).danger(command == MC::Delete);
      // Two steps can each yield nothing: the command may have no panel shortcut, and that
      // shortcut may have no hint in the current settings. The entry is then shown without one.
      if (const auto shortcut = item_menu_shortcut(command)) {
        if (const auto hint = shortcut_hint_full(shortcuts, *shortcut)) {
          entry = std::move(entry).detail(QString::fromStdString(*hint));
        }
      }
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

// Does not check again whether the command is available for the item; that is settled when the
// menu is built. If the list is gone nothing runs, while a missing operations object only drops
// the commands that need it.
void list_menu_command(const ItemMenuTargets& targets, const ListItemPtr& item,
                       MenuCommand command) {
  ClipboardList* list = targets.list;
  if (!list) return;
  const std::string id = item->id.str();
  // Comes before the switch, so the focus moves to the item even when the command itself has
  // nothing to call.
  list->list_focus_item(id);
  core::log::info(core::log::target::kClipboardList, "context menu command {} for {}",
                  static_cast<int>(command), id);
  ListOperations* operations = targets.operations;
  ItemOperations* items = targets.items;
  switch (command) {
    case MC::Paste:
      if (operations) operations->paste_item(id, false);
      break;
    case MC::PasteImageAsFile:
      if (operations) operations->paste_image_file(id);
      break;
    case MC::PasteAsPlainText:
    // Both go through the same call with its second argument true; ordinary paste passes false.
    case MC::PasteAsPath:
      if (operations) operations->paste_item(id, true);
      break;
    case MC::Copy:
      if (operations) operations->copy_item(id, false, std::nullopt);
      break;
    case MC::ViewImage:
      if (items) items->open_image_viewer(id);
      break;
    case MC::SaveImage:
      if (items) items->save_image(id);
      break;
    case MC::CopyImageText:
      if (items) items->copy_image_text(id);
      break;
    case MC::SplitWords:
      if (items) items->split_words(item);
      break;
    case MC::OpenLink:
      if (items) items->open_item(id, OpenMode::Link);
      break;
    case MC::SendEmail:
      if (items) items->open_item(id, OpenMode::Email);
      break;
    case MC::RevealInFinder:
    case MC::RevealInExplorer:
      if (items) items->open_item(id, OpenMode::Reveal);
      break;
    case MC::ToggleFavorite:
      if (items) items->toggle_favorite(id);
      break;
    case MC::TogglePinned:
      if (items) items->toggle_pinned(id);
      break;
    // Nothing to run: the move is made by the submenu's children, each with its own group.
    case MC::MoveToGroup:
      break;
    case MC::EditNote:
      if (items) items->edit_note(id);
      break;
    case MC::EditContent:
      if (items) items->edit_content(id);
      break;
    case MC::RestoreOriginal:
      if (items) items->restore_original(id);
      break;
    case MC::Select:
      // An item that is already checked is left as it is, so choosing select twice does not
      // uncheck it.
      if (targets.selection && !list->selection().checked.contains(id)) {
        targets.selection->enter_with(id);
      }
      break;
    case MC::Delete:
      if (items) items->confirm_delete(id);
      break;
  }
}

}  // namespace sv::app::clipboard
