#pragma once

// Changing an item without copying it: favourite, pin, the manual order of
// the pinned and favourite sections, the note, editing a text with the
// values from before the first edit kept for a restore, and the group. Each
// change holds `store_lock` shared (root::hold_store_shared), so it waits
// for no delete, clean-up run or index build.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::core::ops {

// The refusal of a move into a group that no longer exists.
inline constexpr std::string_view kGroupMissing = "分组不存在";

// The manually ordered sections: pinned items, and favourites that are not
// pinned.
enum class ReorderSection : std::uint8_t { Pinned, Favorites };
// Where the moved item goes relative to the anchor.
enum class ReorderPlacement : std::uint8_t { Before, After };

// The placement sent as an offset: 0 before, 1 after; any other value fails.
[[nodiscard]] Result<ReorderPlacement> reorder_placement_from_offset(std::uint64_t offset);

struct NoteOutcome {
  std::optional<std::string> note;  // as stored: trimmed, none when empty
  bool marked_favorite = false;     // the note also made the item a favourite
  friend bool operator==(const NoteOutcome&, const NoteOutcome&) = default;
};

// The new favourite flag; a new favourite goes to the top of its section.
[[nodiscard]] asio::awaitable<Result<bool>> ops_toggle_favorite_task(
    std::shared_ptr<root::CoreRoot> root, std::string id);
// The new pinned flag; a new pin goes to the top of its section.
[[nodiscard]] asio::awaitable<Result<bool>> ops_toggle_pinned_task(
    std::shared_ptr<root::CoreRoot> root, std::string id);

// Moves an item before or after the anchor within its section and numbers
// the section anew (the top gets the section's size, the bottom 1), in one
// transaction; then ClipboardReloaded is sent.
[[nodiscard]] asio::awaitable<Result<void>> ops_reorder_items_task(
    std::shared_ptr<root::CoreRoot> root, ReorderPlacement placement, std::string anchor_id,
    std::string moved_id, ReorderSection section);

// Stores the note trimmed (none when empty); with clipboard.content.
// autoFavorite a non-empty note also makes the item a favourite.
[[nodiscard]] asio::awaitable<Result<NoteOutcome>> ops_set_note_task(
    std::shared_ptr<root::CoreRoot> root, std::string id, std::optional<std::string> note);

// Replaces the text of a text item, stored and hashed the way capture
// stores a copied text, so copying the edited text again finds the item. The
// values from before the first edit are kept for a restore; the list
// position does not change.
[[nodiscard]] asio::awaitable<Result<void>> ops_edit_text_task(std::shared_ptr<root::CoreRoot> root,
                                                               std::string id, std::string text);
// Gives back the values from before the first edit.
[[nodiscard]] asio::awaitable<Result<void>> ops_restore_original_task(
    std::shared_ptr<root::CoreRoot> root, std::string id);

// Moves the item into an existing group ("分组不存在" otherwise).
[[nodiscard]] asio::awaitable<Result<void>> ops_set_item_group_task(
    std::shared_ptr<root::CoreRoot> root, std::string id, std::string group_id);
[[nodiscard]] asio::awaitable<Result<void>> ops_clear_item_group_task(
    std::shared_ptr<root::CoreRoot> root, std::string id);

}  // namespace sv::core::ops
