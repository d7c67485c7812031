#pragma once

// The text-recognition operations the rest of the system calls: the
// recognised text of an item, the viewer's lines of an item (which asks for
// that item first when it has work left), the statistics and the engine
// check of the preferences page, and clearing every result. Each is a task
// body that the caller runs on the core runtime.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/pool.h"
#include "core/error.h"
#include "core/ocr/messages.h"

namespace sv::core::root {
class CoreRoot;
}  // namespace sv::core::root

namespace sv::core::ocr {

struct OcrStatus {
  bool enabled = false;  // "ocr" is ready
  std::int64_t total_images = 0;
  std::int64_t recognized = 0;
  std::int64_t with_text = 0;
  std::int64_t failed = 0;   // given up
  std::int64_t pending = 0;  // never tried, or failed fewer than three times
  bool running = false;      // a session runs at the moment of the call
  friend bool operator==(const OcrStatus&, const OcrStatus&) = default;
};

// "OcrStatus { enabled: true, total_images: 2, ... running: false }": the
// form the self-tests print the status in.
[[nodiscard]] std::string debug_form(const OcrStatus& status);

// The done text of an item, whether or not "ocr" is ready.
[[nodiscard]] asio::awaitable<Result<std::optional<std::string>>> image_text_for_item(
    db::Pool pool, std::string item_id);

// The recognised lines of an image item for the viewer. None when "ocr" is
// not ready, for no such image, for an image given up, and while the item
// still has work: then it becomes the requested item and a session starts;
// its result comes with an OcrChanged.
[[nodiscard]] asio::awaitable<Result<std::optional<std::vector<TextLine>>>> image_text_lines(
    std::shared_ptr<root::CoreRoot> root, std::string item_id);

[[nodiscard]] asio::awaitable<Result<OcrStatus>> ocr_stats(std::shared_ptr<root::CoreRoot> root);

// What the engine can read. Without a ready engine the answer comes from the
// installed record of "ocr" (none: NotInstalled, disabled: Disabled, else
// Unsupported) and is not cached. Otherwise a helper of its own on the
// "ocr-probe" thread is asked once; a successful answer is cached until
// ocr_forget_probe. Probes run one at a time.
[[nodiscard]] asio::awaitable<Result<OcrSupport>> ocr_probe(std::shared_ptr<root::CoreRoot> root);

// Pauses recognition, deletes every result on a connection of its own and
// releases the pause, which recognises every image again when "ocr" is
// ready.
[[nodiscard]] asio::awaitable<Result<void>> ocr_clear_results(std::shared_ptr<root::CoreRoot> root);

}  // namespace sv::core::ocr
