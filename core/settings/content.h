/*
 * Describes how items react to clicks, copying, pasting and deleting, as one value with defaults
 * and a JSON description. The enums give the choices, Content holds the chosen ones, and EnumNames
 * and Record translate enumerators and members to their JSON and rendered names. Nothing here
 * carries out an action or checks that the options fit together. An enumerator's number is also
 * its place in the name tables, so an enum and its tables have to change together.
 */
#pragma once

// "clipboard"."content": what clicks on an item do, copy and paste defaults,
// how deletes are guarded, favourites, the default sort order and the item's
// quick actions.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/json/record.h"

namespace sv::core::settings {

// What a click with the left mouse button on an item does.
enum class LeftClickMode : std::uint8_t {
  Disabled,
  SingleClickPaste,
  DoubleClickPaste,
  SingleClickCopy,
  DoubleClickCopy,
};

// What a click with the middle mouse button on an item does. Codes 2 and 4
// differ from LeftClickMode.
enum class MiddleClickMode : std::uint8_t {
  Disabled,
  SingleClickPaste,
  // Code 2 is DoubleClickPaste in LeftClickMode, so a cast between the two enums would turn a
  // double-click paste into a plain-text paste. Code 3 is SingleClickCopy in both.
  SingleClickPastePlain,
  SingleClickCopy,
  SingleClickCopyPlain,
};

// The zero value is CreatedAtDesc, but a default Content uses UpdatedAtDesc, so a zeroed value is
// not the default order.
enum class SortOrder : std::uint8_t { CreatedAtDesc, UpdatedAtDesc, UseCountDesc };

// One quick action on an item row. A settings type, distinct from the list
// rows' ListItemAction.
enum class ItemAction : std::uint8_t {
  Paste,
  PastePlain,
  PastePath,
  Copy,
  CopyPlain,
  SplitWords,
  OpenLink,
  SendEmail,
  Reveal,
  Note,
  Star,
  PinItem,
  // The last value is 12 and the name tables hold 13 entries; an action added after it needs a
  // fourteenth name in both tables.
  Delete,
};

struct Content {
  // Holds the whole left-click mode despite its name, so it can also stand for copying or for no
  // action.
  LeftClickMode auto_paste = LeftClickMode::DoubleClickPaste;
  MiddleClickMode middle_click = MiddleClickMode::Disabled;
  bool copy_plain = false;
  bool copy_then_hide_window = false;
  bool paste_plain = false;
  bool paste_files_as_path = false;
  bool show_original_preview = true;
  bool delete_confirm = true;
  // Deleting favourites and pinned items starts switched off while their confirm flags start on,
  // so turning on only delete_pinned_items leaves delete_pinned_confirm true.
  bool delete_favorite_items = false;
  bool delete_favorite_confirm = true;
  bool delete_pinned_items = false;
  bool delete_pinned_confirm = true;
  // Stored on its own: it is true by default although delete_favorite_items is false, and neither
  // flag is derived from the other.
  bool delete_favorite_items_only_in_favorite_group = true;
  bool auto_favorite = false;
  bool hide_favorites_in_all = false;
  bool update_on_reuse = false;
  SortOrder sort = SortOrder::UpdatedAtDesc;
  // Both lists are kept exactly as read: never completed, sorted or
  // de-duplicated.
  std::vector<ItemAction> item_actions{ItemAction::Copy,       ItemAction::OpenLink,
                                       ItemAction::SplitWords, ItemAction::Star,
                                       ItemAction::PinItem,    ItemAction::Delete};
  // Names all 13 actions by default, while item_actions starts with six. The lists are independent
  // and can disagree: item_actions puts OpenLink before SplitWords, this one after it. As neither
  // is completed on reading, code that looks up an action here must allow for its absence, and for
  // repeats.
  std::vector<ItemAction> item_action_order{
      ItemAction::Paste,     ItemAction::PastePlain, ItemAction::PastePath, ItemAction::Copy,
      ItemAction::CopyPlain, ItemAction::SplitWords, ItemAction::OpenLink,  ItemAction::SendEmail,
      ItemAction::Reveal,    ItemAction::Note,       ItemAction::Star,      ItemAction::PinItem,
      ItemAction::Delete};
  // The two action lists are compared element by element, so a mere change of their order makes
  // two records unequal.
  friend bool operator==(const Content&, const Content&) = default;
};

}  // namespace sv::core::settings

namespace sv::core::json {

template <>
struct EnumNames<settings::LeftClickMode> {
  // Position equals code: DoubleClickPaste is 2 and its name is the third entry. Swapping two
  // names would still compile, but each mode would then carry the other's name.
  static constexpr std::array<std::string_view, 5> json{
      "disabled", "singleClickPaste", "doubleClickPaste", "singleClickCopy", "doubleClickCopy"};
  static constexpr std::array<std::string_view, 5> rendered{
      "Disabled", "SingleClickPaste", "DoubleClickPaste", "SingleClickCopy", "DoubleClickCopy"};
};

template <>
struct EnumNames<settings::MiddleClickMode> {
  // Three names also occur in the left-click table, at the same positions 0, 1 and 3. The
  // double-click names do not occur here.
  static constexpr std::array<std::string_view, 5> json{"disabled", "singleClickPaste",
                                                        "singleClickPastePlain", "singleClickCopy",
                                                        "singleClickCopyPlain"};
  static constexpr std::array<std::string_view, 5> rendered{
      "Disabled", "SingleClickPaste", "SingleClickPastePlain", "SingleClickCopy",
      "SingleClickCopyPlain"};
};

template <>
struct EnumNames<settings::SortOrder> {
  static constexpr std::array<std::string_view, 3> json{"createdAtDesc", "updatedAtDesc",
                                                        "useCountDesc"};
  static constexpr std::array<std::string_view, 3> rendered{"CreatedAtDesc", "UpdatedAtDesc",
                                                            "UseCountDesc"};
};

template <>
struct EnumNames<settings::ItemAction> {
  // More than 13 names would not compile, while fewer would silently leave empty names at the end.
  static constexpr std::array<std::string_view, 13> json{
      "paste",     "pastePlain", "pastePath", "copy", "copyPlain", "splitWords", "openLink",
      "sendEmail", "reveal",     "note",      "star", "pinItem",   "delete"};
  static constexpr std::array<std::string_view, 13> rendered{
      "Paste",     "PastePlain", "PastePath", "Copy", "CopyPlain", "SplitWords", "OpenLink",
      "SendEmail", "Reveal",     "Note",      "Star", "PinItem",   "Delete"};
};

template <>
struct Record<settings::Content> {
  using R = settings::Content;
  static constexpr std::string_view name = "Content";
  // All members of Content are listed. The order follows the struct, which makes a forgotten
  // member easy to spot.
  static constexpr auto fields = std::tuple{
      field("autoPaste", "auto_paste", &R::auto_paste),
      field("middleClick", "middle_click", &R::middle_click),
      field("copyPlain", "copy_plain", &R::copy_plain),
      field("copyThenHideWindow", "copy_then_hide_window", &R::copy_then_hide_window),
      field("pastePlain", "paste_plain", &R::paste_plain),
      field("pasteFilesAsPath", "paste_files_as_path", &R::paste_files_as_path),
      field("showOriginalPreview", "show_original_preview", &R::show_original_preview),
      field("deleteConfirm", "delete_confirm", &R::delete_confirm),
      field("deleteFavoriteItems", "delete_favorite_items", &R::delete_favorite_items),
      field("deleteFavoriteConfirm", "delete_favorite_confirm", &R::delete_favorite_confirm),
      field("deletePinnedItems", "delete_pinned_items", &R::delete_pinned_items),
      field("deletePinnedConfirm", "delete_pinned_confirm", &R::delete_pinned_confirm),
      field("deleteFavoriteItemsOnlyInFavoriteGroup",
            "delete_favorite_items_only_in_favorite_group",
            &R::delete_favorite_items_only_in_favorite_group),
      field("autoFavorite", "auto_favorite", &R::auto_favorite),
      field("hideFavoritesInAll", "hide_favorites_in_all", &R::hide_favorites_in_all),
      field("updateOnReuse", "update_on_reuse", &R::update_on_reuse),
      field("sort", "sort", &R::sort),
      field("itemActions", "item_actions", &R::item_actions),
      field("itemActionOrder", "item_action_order", &R::item_action_order),
  };
};

}  // namespace sv::core::json
