/*
 * Answers at once with a success that holds no list, using neither the root nor the id.
 */
#include "core/ops/image_text_lines.h"

#include "core/root/core_root.h"

namespace sv::core::ops {

asio::awaitable<Result<std::optional<std::vector<ImageTextLine>>>> ocr_item_lines_task(
    std::shared_ptr<root::CoreRoot> /*root*/, std::string /*id*/) {
  co_return std::optional<std::vector<ImageTextLine>>();
}

}  // namespace sv::core::ops
