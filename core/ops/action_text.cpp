/*
 * Turns a choice made on a clipboard item into text and, in the task functions, writes that text
 * to the clipboard. ops_action_text loads the item and chosen_text branches on the kind of choice;
 * an empty optional from there becomes the single "selection not in item" user error. Problems
 * with a message of their own, such as a missing QR code, travel as errors and skip that step. The
 * tasks then differ in whether the write is guarded and whether the item's use is recorded.
 */
#include "core/ops/action_text.h"

#include <optional>

#include "core/clipboard/fragment.h"
#include "core/clipboard/qr.h"
#include "core/errors/user_error.h"
#include "core/ops/item_helpers.h"
#include "core/presenter/list_row.h"
#include "core/root/core_root.h"
#include "core/ocr/operations.h"
#include "core/text/utf8.h"

namespace sv::core::ops {
namespace {

using db::ClipboardKind;

// The characters (scalar values) from `start` up to `end` of a text, when
// the range lies within it and is not empty.
std::optional<std::string> character_range(std::string_view text, std::size_t start,
                                           std::size_t end) {
  // Refuses empty and reversed ranges before the walk, so `first` is set by the time the loop ends
  // normally.
  if (start >= end) return std::nullopt;
  std::size_t pos = 0;
  std::size_t first = 0;
  // Walks character by character because offsets count scalar values while substr needs bytes. In
  // "识别 text here", start 3 sets `first` to byte 7 (3 + 3 + 1) and end 12 leaves `pos` at 16, the
  // full size. An end of 13 finds no character left and yields none, so a range is refused, not
  // shortened.
  for (std::size_t index = 0; index < end; ++index) {
    if (index == start) first = pos;
    if (pos >= text.size() || !text::decode_utf8(text, pos)) return std::nullopt;
  }
  return std::string(text.substr(first, pos - first));
}

// The recognised text of an image item while text recognition is ready.
asio::awaitable<Result<std::optional<std::string>>> ready_image_text(
    const root::CoreRoot& root, db::Pool pool, const db::ClipboardItem& item) {
  // Answers none instead of an error, so fragments and ranges end in the general selection
  // message. whole_image_text names the cause for the same conditions.
  if (item.kind != ClipboardKind::Image || !extensions::ocr_extension_installed(root.extensions)) {
    co_return std::optional<std::string>();
  }
  co_return co_await ocr::image_text_for_item(std::move(pool), item.id);
}

asio::awaitable<Result<std::optional<std::string>>> qr_code_texts(
    std::shared_ptr<root::CoreRoot> root, const db::ClipboardItem& item) {
  SV_CO_TRY(auto path, image_item_file_path(*root, item));
  // The decoder's own result inside the blocking task's, so that a task that
  // did not finish is told apart from a failed decode.
  auto decode = [path = std::move(path)]() -> Result<Result<std::vector<std::string>>> {
    return clipboard::decode_qr_codes_task(path);
  };
  // Reading and decoding the image may take long, so it runs as a blocking task and not on the
  // coroutine's own thread.
  auto decoded = co_await root->runtime.spawn_blocking(std::move(decode));
  if (!decoded) co_return sv::fail(std::move(decoded.error()).context("QR code task failed"));
  // The task itself finished; this unwraps the decoder's result, whose error is passed on without
  // the task context.
  SV_CO_TRY(auto codes, std::move(*decoded));
  if (codes.empty()) {
    co_return fail(errors::user_error(root::settings_message_language(*root),
                                      errors::UserError::QrCodeNotFound));
  }
  std::string joined;
  for (const std::string& code : codes) {
    if (!joined.empty()) joined += '\n';
    joined += code;
  }
  co_return joined;
}

// The whole recognised text, which has messages of its own for what is
// missing.
asio::awaitable<Result<std::string>> whole_image_text(const root::CoreRoot& root, db::Pool pool,
                                                      const db::ClipboardItem& item) {
  // Checked before the kind, so a text item also reports "disabled" while the extension is not
  // installed.
  if (!extensions::ocr_extension_installed(root.extensions)) {
    co_return sv::fail("image text recognition is disabled");
  }
  if (item.kind != ClipboardKind::Image) co_return sv::fail("not an image item");
  SV_CO_TRY(auto text, co_await ocr::image_text_for_item(std::move(pool), item.id));
  // An empty recognised text counts as missing, which keeps an empty string from being written to
  // the clipboard.
  if (!text || text->empty()) co_return sv::fail("no recognized image text");
  co_return std::move(*text);
}

// The text a choice yields, or none.
asio::awaitable<Result<std::optional<std::string>>> chosen_text(
    std::shared_ptr<root::CoreRoot> root, db::Pool pool, const db::ClipboardItem& item,
    const ActionTextSource& source) {
  using Answer = std::optional<std::string>;
  if (std::holds_alternative<action_source::ImageText>(source)) {
    SV_CO_TRY(auto whole, co_await whole_image_text(*root, std::move(pool), item));
    co_return Answer(std::move(whole));
  }
  const bool is_text = item.kind == ClipboardKind::Text;
  // The selection must still occur byte for byte in the item's current plain text, since the item
  // may have changed after it was made. The answer is the selection itself; its position does not
  // matter.
  if (const auto* selection = std::get_if<action_source::Selection>(&source)) {
    if (!is_text || selection->text.empty() ||
        presenter::item_plain_text(item).find(selection->text) == std::string::npos) {
      co_return Answer();
    }
    co_return selection->text;
  }
  if (const auto* fragments = std::get_if<action_source::Fragments>(&source)) {
    if (!is_text) co_return Answer();
    co_return clipboard::join_selected_fragments(presenter::item_plain_text(item),
                                                 fragments->indices);
  }
  if (std::holds_alternative<action_source::QrCode>(source)) {
    co_return co_await qr_code_texts(root, item);
  }
  // What is left, ImageFragments and ImageRange, works on the recognised text, so it is loaded
  // once for both.
  SV_CO_TRY(auto recognised, co_await ready_image_text(*root, std::move(pool), item));
  if (!recognised) co_return Answer();
  if (const auto* fragments = std::get_if<action_source::ImageFragments>(&source)) {
    co_return clipboard::join_selected_fragments(*recognised, fragments->indices);
  }
  // std::get throws for another alternative. A new kind of source needs a branch of its own above
  // this line.
  const auto& range = std::get<action_source::ImageRange>(source);
  co_return character_range(*recognised, range.start, range.end);
}

}  // namespace

asio::awaitable<Result<ActionText>> ops_action_text(std::shared_ptr<root::CoreRoot> root,
                                                    db::Pool pool, std::string id,
                                                    ActionTextSource source) {
  SV_CO_TRY(auto item, co_await ops_load_item(pool, std::move(id)));
  // chosen_text takes the item and the source by reference. Both live in this coroutine's frame,
  // so they stay valid while it is suspended.
  SV_CO_TRY(auto text, co_await chosen_text(root, pool, item, source));
  if (!text) {
    co_return fail(errors::user_error(root::settings_message_language(*root),
                                      errors::UserError::SelectionNotInItem));
  }
  co_return ActionText{std::move(*text), item.kind};
}

asio::awaitable<Result<bool>> ops_paste_action_text_task(std::shared_ptr<root::CoreRoot> root,
                                                         std::string id, ActionTextSource source) {
  db::Pool pool = co_await root::db_pool(*root);
  // `id` is copied and not moved because ops_touch_item needs it again below.
  SV_CO_TRY(auto action, co_await ops_action_text(root, pool, id, std::move(source)));
  if (action.kind == ClipboardKind::Image) {
    SV_CO_TRY(write_plain_text_to_clipboard(*root, action.text));
  } else {
    // The write comes before the touch, so a failed write does not count as a use. The image
    // branch records no use at all.
    SV_CO_TRY(write_text_to_clipboard_guarded(*root, action.text));
    SV_CO_TRY(co_await ops_touch_item(root, pool, id, action.kind));
  }
  co_return root::settings_snapshot(*root).clipboard.content.copy_then_hide_window;
}

asio::awaitable<Result<void>> ops_paste_fragment_task(std::shared_ptr<root::CoreRoot> root,
                                                      std::string id, ActionTextSource source) {
  db::Pool pool = co_await root::db_pool(*root);
  SV_CO_TRY(auto action, co_await ops_action_text(root, pool, id, std::move(source)));
  SV_CO_TRY(write_text_to_clipboard_guarded(*root, action.text));
  // Here the use is recorded for an image as well, under the item's own kind and not as text.
  co_return co_await ops_touch_item(root, pool, id, action.kind);
}

asio::awaitable<Result<bool>> ops_copy_image_text_task(std::shared_ptr<root::CoreRoot> root,
                                                       std::string id) {
  // ImageText fails for items that are not images, so a success here has gone through the
  // unguarded branch.
  co_return co_await ops_paste_action_text_task(std::move(root), std::move(id),
                                                action_source::ImageText{});
}

}  // namespace sv::core::ops
