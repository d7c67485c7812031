#pragma once

// Thumbnails of image items, made on the first request: at most as many at
// a time as the core root's thumbnail semaphore allows, on the blocking pool.

#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <string>

#include "core/error.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::core::ops {

// The thumbnail path of the image `name`, made from its origin file first
// when it does not exist yet.
[[nodiscard]] asio::awaitable<Result<std::filesystem::path>> ensure_image_thumbnail(
    std::shared_ptr<root::CoreRoot> root, std::string name);

}  // namespace sv::core::ops
