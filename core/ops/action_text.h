#pragma once

// Copying or pasting a piece of an item: a text selected in the preview,
// word fragments chosen in the split-words view, part or all of an image's
// recognised text, or the contents of the QR codes in an image.

#include <asio/awaitable.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/db/item_kinds.h"
#include "core/db/pool.h"
#include "core/error.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::core::ops {

namespace action_source {
// A text selected in a text item.
struct Selection {
  std::string text;
};
// Word fragments of a text item, by index.
struct Fragments {
  std::vector<std::size_t> indices;
};
// Word fragments of an image's recognised text, by index.
struct ImageFragments {
  std::vector<std::size_t> indices;
};
// Characters of an image's recognised text, `end` exclusive.
struct ImageRange {
  std::size_t start = 0;
  std::size_t end = 0;
};
// The contents of the QR codes of an image.
struct QrCode {};
// The whole recognised text of an image.
struct ImageText {};
}  // namespace action_source

using ActionTextSource =
    std::variant<action_source::Selection, action_source::Fragments, action_source::ImageFragments,
                 action_source::ImageRange, action_source::QrCode, action_source::ImageText>;

struct ActionText {
  std::string text;
  db::ClipboardKind kind = db::ClipboardKind::Text;  // of the item it came from
  friend bool operator==(const ActionText&, const ActionText&) = default;
};

// The chosen text of the item. A choice that yields nothing (wrong kind,
// empty or vanished selection, recognition not ready, indices or range that
// do not fit) fails with user error 10; an image without a QR code with
// user error 13. The whole recognised text fails with "image text
// recognition is disabled" while "ocr" is not installed, "not an image item"
// and "no recognized image text".
[[nodiscard]] asio::awaitable<Result<ActionText>> ops_action_text(
    std::shared_ptr<root::CoreRoot> root, db::Pool pool, std::string id, ActionTextSource source);

// Writes the chosen text; a piece of an image is written unguarded (it is
// captured as a new text item), a piece of a text guarded, and that item's
// use is recorded. Answers clipboard.content.copyThenHideWindow.
[[nodiscard]] asio::awaitable<Result<bool>> ops_paste_action_text_task(
    std::shared_ptr<root::CoreRoot> root, std::string id, ActionTextSource source);

// Writes the chosen text guarded for a paste and records the item's use.
[[nodiscard]] asio::awaitable<Result<void>> ops_paste_fragment_task(
    std::shared_ptr<root::CoreRoot> root, std::string id, ActionTextSource source);

// Writes the whole recognised text of an image item, unguarded; answers
// copyThenHideWindow. The action text of ImageText.
[[nodiscard]] asio::awaitable<Result<bool>> ops_copy_image_text_task(
    std::shared_ptr<root::CoreRoot> root, std::string id);

}  // namespace sv::core::ops
