#pragma once

// Putting stored items back on the clipboard: copying from the panel,
// copying a selection as one, pasting (the paste flows then restore the
// foreground window and send the paste keystroke), quick paste of the n-th
// item, plain paste of whatever the clipboard holds, an image as a file, the
// payload of a drag-out, and reading the clipboard on demand. Every write of
// a stored item records its use afterwards.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/item_queries.h"
#include "core/db/models.h"
#include "core/error.h"
#include "core/ops/item_helpers.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::core::ops {

// What a quick or plain paste wrote, with the guard that the paste flow keeps
// until it has sent the keystroke.
struct PasteOutcome {
  std::string id;  // the item's id; "clipboard" for a plain paste
  db::ClipboardKind kind = db::ClipboardKind::Text;
  QuickPasteGuard guard;
};

// Answers clipboard.content.copyThenHideWindow.
[[nodiscard]] asio::awaitable<Result<bool>> ops_copy_item_task(std::shared_ptr<root::CoreRoot> root,
                                                               std::string id, bool plain);

// Nothing when fewer than two items merged; else copyThenHideWindow.
[[nodiscard]] asio::awaitable<Result<std::optional<bool>>> ops_copy_merged_items_task(
    std::shared_ptr<root::CoreRoot> root, std::vector<std::string> ids, db::ItemQuery query,
    bool plain);

[[nodiscard]] asio::awaitable<Result<void>> ops_paste_item_task(
    std::shared_ptr<root::CoreRoot> root, std::string id, bool plain);

// The `slot`-th item (from 0) of the list of all items as the panel shows it.
// Nothing, and the guard freed, when there is no such item.
[[nodiscard]] asio::awaitable<Result<std::optional<PasteOutcome>>> ops_quick_paste_task(
    std::shared_ptr<root::CoreRoot> root, std::uint32_t slot, QuickPasteGuard guard);

// Turns the clipboard's file list or text into plain text in place. Nothing,
// and the guard freed, when it holds neither or only blanks.
[[nodiscard]] asio::awaitable<Result<std::optional<PasteOutcome>>> ops_plain_paste_task(
    std::shared_ptr<root::CoreRoot> root, QuickPasteGuard guard);

// Puts the image file of an image item on the clipboard as a file list.
[[nodiscard]] asio::awaitable<Result<void>> ops_copy_image_file_task(
    std::shared_ptr<root::CoreRoot> root, std::string id);

// The merged selection for a drag-out; nothing is written or recorded.
[[nodiscard]] asio::awaitable<Result<MergePayload>> ops_drag_out_payload_task(
    std::shared_ptr<root::CoreRoot> root, std::vector<std::string> ids, db::ItemQuery query);

struct ReadNowOutcome {
  db::ClipboardItem item;     // as stored
  bool deduplicated = false;  // an existing item was copied again
};

// Reads the clipboard as the watcher does and persists what it finds, with
// the foreground application as its source; the sequence number and the
// write-back guard are not consulted. Nothing when there is nothing to
// capture.
[[nodiscard]] asio::awaitable<Result<std::optional<ReadNowOutcome>>> ops_read_clipboard_now_task(
    std::shared_ptr<root::CoreRoot> root);

}  // namespace sv::core::ops
