#pragma once

// What the item operations share: loading an item, merging a selection into
// one payload, recording a use, the ways of writing to the clipboard, the
// image file of an image item, and the guard that lets one quick or plain
// paste run at a time.
//
// Log target of the item operations: skelvoran_core::ops::items.

#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/item_queries.h"
#include "core/db/models.h"
#include "core/db/pool.h"
#include "core/error.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::core::ops {

// Lines joined with line feeds.
[[nodiscard]] std::string join_lines(const std::vector<std::string>& lines);

// The item, or "clipboard item not found: <id>".
[[nodiscard]] asio::awaitable<Result<db::ClipboardItem>> ops_load_item(db::Pool pool,
                                                                       std::string id);

// A selection merged into one payload.
struct MergePayload {
  enum class Kind : std::uint8_t {
    None,   // fewer than two items could be merged
    Text,   // `text`: the texts joined by line feeds
    Files,  // `files`: the paths of the images and file lists
  };
  Kind kind = Kind::None;
  std::string text;
  std::vector<std::string> files;
  friend bool operator==(const MergePayload&, const MergePayload&) = default;
};

struct MergedSelection {
  MergePayload payload;
  std::vector<db::ClipboardItem> items;  // the merged items, in list order
};

// Merges the selected items in the order of the list the user sees (the
// panel's query): texts into one text; images and file lists into the paths
// that still exist. Text with other kinds fails with user error 11; nothing
// left on disk with user error 12.
[[nodiscard]] asio::awaitable<Result<MergedSelection>> ops_merge_items(
    std::shared_ptr<root::CoreRoot> root, db::Pool pool, std::vector<std::string> ids,
    db::ItemQuery query);

// Records a use of the item. With clipboard.content.updateOnReuse it counts
// as a use (the item moves up a list sorted by update time) and
// ClipboardUpserted is sent; otherwise only last_used_at moves, and a failure
// of that is logged, not returned.
[[nodiscard]] asio::awaitable<Result<void>> ops_touch_item(std::shared_ptr<root::CoreRoot> root,
                                                           db::Pool pool, std::string id,
                                                           db::ClipboardKind kind);

// The stored item, in its formats (see clipboard::write_item_to_clipboard).
[[nodiscard]] Result<void> ops_write_item_to_clipboard(root::CoreRoot& root,
                                                       const db::ClipboardItem& item, bool plain);
// One plain text, guarded with the hash of the text as capture trims it.
[[nodiscard]] Result<void> write_text_to_clipboard_guarded(root::CoreRoot& root,
                                                           std::string_view text);
// A file list, guarded with the hash of the paths joined by line feeds.
[[nodiscard]] Result<void> write_files_to_clipboard_guarded(root::CoreRoot& root,
                                                            const std::vector<std::string>& paths);
// Plain text without the guard: the watcher stores it as a new item.
[[nodiscard]] Result<void> write_plain_text_to_clipboard(root::CoreRoot& root,
                                                         std::string_view text);

// The full-size image file of an image item: "selected item is not an
// image", "invalid image file name: <name>" or "image file does not exist"
// otherwise.
[[nodiscard]] Result<std::filesystem::path> image_item_file_path(const root::CoreRoot& root,
                                                                 const db::ClipboardItem& item);

// The claim on the root's quick-paste flag; dropping it frees the flag.
class QuickPasteGuard {
 public:
  explicit QuickPasteGuard(std::shared_ptr<root::CoreRoot> root) : root_(std::move(root)) {}
  QuickPasteGuard(QuickPasteGuard&& other) noexcept = default;
  // Frees the claim held so far, then takes over the other one.
  QuickPasteGuard& operator=(QuickPasteGuard&& other) noexcept;
  QuickPasteGuard(const QuickPasteGuard&) = delete;
  QuickPasteGuard& operator=(const QuickPasteGuard&) = delete;
  ~QuickPasteGuard() { release(); }

 private:
  void release();

  std::shared_ptr<root::CoreRoot> root_;
};

// A guard, or none when a quick or plain paste is already in flight.
[[nodiscard]] std::optional<QuickPasteGuard> quick_paste_guard_claim(
    std::shared_ptr<root::CoreRoot> root);

}  // namespace sv::core::ops
