#pragma once

// The presenter operations for one item: the preview that the hover
// preview and the preview panel show, and the text view by which the panel
// sizes a card before drawing it. Both answer none when no item has the id.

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

}  // namespace sv::core::ops
