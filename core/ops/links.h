#pragma once

// What the panel hands to the outside world: the link of a link or e-mail
// item, the file-system path of an item, and an image's file with a name to
// save it under. Opening and saving are the desktop's business: it hands the
// link or file to the platform's opener as one argument.

#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/time/rfc3339.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::core::ops {

// "mailto:" and the address, every byte but ASCII letters, digits, "-", ".",
// "_", "~" and "@" percent-encoded, so that nothing in the address can add
// header fields or other recipients to the link.
[[nodiscard]] std::string mailto_link(std::string_view address);

// The item's text trimmed: with `email` as a mailto link; a text starting
// with "www." gets "https://"; otherwise as it is. Nothing for a blank text.
[[nodiscard]] asio::awaitable<Result<std::optional<std::string>>> ops_open_link_task(
    std::shared_ptr<root::CoreRoot> root, std::string id, bool email);

// An image's full-size file, a file list's first non-empty line, or a text
// trimmed; nothing when that is empty.
[[nodiscard]] asio::awaitable<Result<std::optional<std::string>>> ops_image_file_path_task(
    std::shared_ptr<root::CoreRoot> root, std::string id);

struct SaveImage {
  std::filesystem::path path;  // the stored PNG
  std::string suggested_name;  // "Skelvoran-image-YYYYmmdd-HHMMSS.png", local time
  friend bool operator==(const SaveImage&, const SaveImage&) = default;
};

// The name an image created at `created_at` is offered to be saved under.
[[nodiscard]] std::string suggested_image_file_name(time::UtcTime created_at);

[[nodiscard]] asio::awaitable<Result<SaveImage>> ops_save_image_task(
    std::shared_ptr<root::CoreRoot> root, std::string id);

}  // namespace sv::core::ops
