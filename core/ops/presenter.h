#pragma once

// The presenter operations for one item: the preview that the hover
// preview and the preview panel show, the text view by which the panel
// sizes a card before drawing it, and the preview of an image's recognised
// text. Each answers none when there is nothing to show.

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/presenter/item_preview.h"
#include "core/presenter/text.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::core::ops {

// What presented items refer to in the running core: its image and icon
// folders as they are now, and the desktop's file icons.
[[nodiscard]] presenter::PresenterContext presenter_context(const root::CoreRoot& root);

[[nodiscard]] asio::awaitable<Result<std::optional<presenter::ItemPreview>>> root_preview_item_task(
    std::shared_ptr<root::CoreRoot> root, std::string id);

[[nodiscard]] asio::awaitable<Result<std::optional<presenter::TextView>>> root_text_view_task(
    std::shared_ptr<root::CoreRoot> root, std::string id);

// A preview with the text view that sizes it before it is drawn.
struct LaidOutPreview {
  presenter::ItemPreview preview;
  presenter::TextView layout;
};

// The recognised text of an image item as a text preview: the text, its
// character count as the size, and its words as fragment_char_spans finds
// them, so word i is the fragment that ImageFragments picks as i. Laid out
// like a text in the preview's text view. None while the item has no
// finished recognition or an empty one, whether or not "ocr" is ready.
[[nodiscard]] asio::awaitable<Result<std::optional<LaidOutPreview>>> root_image_text_preview_task(
    std::shared_ptr<root::CoreRoot> root, std::string id);

}  // namespace sv::core::ops
