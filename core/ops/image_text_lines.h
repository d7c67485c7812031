#pragma once

// The recognised lines of an image item, with where each one stands on the
// image, for the image viewer's text layer.

#include <array>
#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::core::ops {

// One recognised line: its text and the corners of its box as (x, y) pairs
// normalised to the image, in the order start-top, end-top, end-bottom,
// start-bottom.
struct ImageTextLine {
  std::string text;
  std::array<std::array<float, 2>, 4> quad{};
  friend bool operator==(const ImageTextLine&, const ImageTextLine&) = default;
};

// The recognised lines of the item; none when text recognition is not
// installed, the item is no image or its recognition has not finished. This
// build has no text recognition, so the answer is always none.
[[nodiscard]] asio::awaitable<Result<std::optional<std::vector<ImageTextLine>>>>
ocr_item_lines_task(std::shared_ptr<root::CoreRoot> root, std::string id);

}  // namespace sv::core::ops
