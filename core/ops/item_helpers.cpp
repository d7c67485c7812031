/*
 * Gives the item operations their shared steps. A merge walks the list the query produces, loads
 * the selected items in that order and then decides by their kinds between one text and a set of
 * paths. Clipboard writes open a backend for each call; the guarded text and file writes arm the
 * writeback guard before they touch it. The quick-paste guard owns a flag on the root and clears
 * it when released, so the claim follows the guard object wherever it is moved.
 */
#include "core/ops/item_helpers.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <functional>
#include <set>
#include <system_error>

#include "core/clipboard/content_hash.h"
#include "core/clipboard/image_files.h"
#include "core/clipboard/write.h"
#include "core/db/item_writes.h"
#include "core/db/statement.h"
#include "core/errors/user_error.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/presenter/list_row.h"
#include "core/root/core_root.h"
#include "core/text/utf8.h"

namespace sv::core::ops {
namespace {

using db::ClipboardKind;
using db::ClipboardSubKind;

// Going through char8_t makes the path constructor read the bytes as UTF-8 on every platform,
// where a plain char string would be taken in the native encoding.
std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// A check that ends in an error counts as not existing, so the merge leaves such a path out.
bool path_exists(std::string_view path) {
  std::error_code ec;
  return std::filesystem::exists(path_from_utf8(path), ec);
}

// The paths an image or file-list item still contributes to a merge.
void append_existing_paths(const root::CoreRoot& root, const db::ClipboardItem& item,
                           std::vector<std::string>& paths) {
  if (item.kind == ClipboardKind::Image) {
    // An image whose name is invalid or whose file is gone adds nothing, and its error is dropped
    // so that the other items can still be merged.
    if (auto path = image_item_file_path(root, item)) paths.push_back(core::fs::path_utf8(*path));
    return;
  }
  std::string_view content = item.content;
  while (true) {
    // On the last line no line feed is found and the view takes the rest. The content "/a\n\n/b"
    // yields "/a", an empty line that is skipped, and "/b".
    const std::size_t end = content.find('\n');
    const std::string_view line = content.substr(0, end);
    if (!line.empty() && path_exists(line)) paths.emplace_back(line);
    // Must come before the prefix is removed: adding 1 to npos wraps to 0, which would read the
    // same last line forever.
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
}

// If no backend can be opened, that error is returned and the write is never called.
Result<void> with_backend(root::CoreRoot& root,
                          const std::function<Result<void>(clipboard::ClipboardBackend&)>& write) {
  SV_TRY(auto backend, root::open_clipboard_backend(root));
  return write(*backend);
}

}  // namespace

// Line feeds stand only between lines: "a" and "b" give "a\nb", and an empty list gives an empty
// string. The guard hash of a file list is computed from this form.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

asio::awaitable<Result<db::ClipboardItem>> ops_load_item(db::Pool pool, std::string id) {
  SV_CO_TRY(auto item, co_await db::db_find_clipboard_item_by_id(pool, id));
  if (!item) co_return sv::fail("clipboard item not found: " + id);
  co_return std::move(*item);
}

asio::awaitable<Result<MergedSelection>> ops_merge_items(std::shared_ptr<root::CoreRoot> root,
                                                         db::Pool pool,
                                                         std::vector<std::string> ids,
                                                         db::ItemQuery query) {
  // The set also removes duplicates, so the same id given twice counts as one item and ends here
  // without a query.
  const std::set<std::string> selected(ids.begin(), ids.end());
  if (selected.size() < 2) co_return MergedSelection{};

  query.include_image_text = extensions::ocr_extension_installed(root->extensions);
  SV_CO_TRY(auto refs, co_await db::db_list_item_refs(pool, std::move(query)));
  MergedSelection merged;
  // Walking the references instead of the ids gives the merge its order. A selected id that the
  // query does not list is passed over, and an item that can no longer be loaded fails the whole
  // merge.
  for (const db::ClipboardItemRef& ref : refs) {
    if (!selected.contains(ref.id)) continue;
    SV_CO_TRY(auto item, co_await ops_load_item(pool, ref.id));
    merged.items.push_back(std::move(item));
  }
  // Checked again because the query may list fewer items than were selected. With three selected
  // and one listed, the answer is an empty selection, without even that one item.
  if (merged.items.size() < 2) co_return MergedSelection{};

  const auto texts = static_cast<std::size_t>(std::count_if(
      merged.items.begin(), merged.items.end(),
      [](const db::ClipboardItem& item) { return item.kind == ClipboardKind::Text; }));
  if (texts == merged.items.size()) {
    merged.payload.kind = MergePayload::Kind::Text;
    for (std::size_t i = 0; i < merged.items.size(); ++i) {
      if (i > 0) merged.payload.text += '\n';
      merged.payload.text += presenter::item_plain_text(merged.items[i]);
    }
    co_return merged;
  }
  const InterfaceLanguage language = root::settings_message_language(*root);
  // Some but not all items are texts at this point, for example one text and two images, and these
  // have no common payload.
  if (texts > 0) {
    co_return fail(errors::user_error(language, errors::UserError::MergeTextWithImagesOrFiles));
  }
  for (const db::ClipboardItem& item : merged.items) {
    append_existing_paths(*root, item, merged.payload.files);
  }
  // Fails only when no path at all is left. A partly missing selection goes on with the remaining
  // paths, while the items still include those whose files are gone.
  if (merged.payload.files.empty()) {
    co_return fail(errors::user_error(language, errors::UserError::SelectedFilesMissing));
  }
  merged.payload.kind = MergePayload::Kind::Files;
  co_return merged;
}

asio::awaitable<Result<void>> ops_touch_item(std::shared_ptr<root::CoreRoot> root, db::Pool pool,
                                             std::string id, db::ClipboardKind kind) {
  if (root::settings_snapshot(*root).clipboard.content.update_on_reuse) {
    auto bump = [id](SQLite::Database& db) { return db::db_bump_item_use(db, id); };
    // Unlike the touch further down, a failure here is returned to the caller, and the event is
    // sent only after the change was stored.
    SV_CO_TRY(co_await pool.run(std::move(bump)));
    root::emit_core_event(*root, root::core_event::ClipboardUpserted{id, kind, true});
    co_return Result<void>{};
  }
  // An id without a row makes the update match nothing, which still counts as success.
  auto touch = [id](SQLite::Database& db) {
    return db::with_context("failed to touch clipboard item last used time", [&]() -> Result<void> {
      db::SqlText sql("UPDATE clipboard_items SET last_used_at = ");
      sql.bind(time::now_utc());
      sql.add(" WHERE id = ");
      sql.bind(id);
      sql.prepare(db).exec();
      return {};
    });
  };
  if (auto touched = co_await pool.run(std::move(touch)); !touched) {
    log::warn(log::target::kItems, "touch last used time of item {} failed: {}", id,
              touched.error().full());
  }
  co_return Result<void>{};
}

Result<void> ops_write_item_to_clipboard(root::CoreRoot& root, const db::ClipboardItem& item,
                                         bool plain) {
  return with_backend(root, [&](clipboard::ClipboardBackend& backend) {
    return clipboard::write_item_to_clipboard(item, plain, backend, root.writeback_guard,
                                              root.clipboard_images_dir.get());
  });
}

Result<void> write_text_to_clipboard_guarded(root::CoreRoot& root, std::string_view text) {
  // Armed before the write, so the hash is in place by the time the clipboard changes. For " hi "
  // the hash is that of "hi", while the text written keeps its blanks.
  clipboard::writeback_guard_arm_one(
      root.writeback_guard,
      clipboard::content_hash(ClipboardKind::Text, text::trim_unicode_whitespace(text)));
  return with_backend(
      root, [&](clipboard::ClipboardBackend& backend) { return backend.write_text(text); });
}

Result<void> write_files_to_clipboard_guarded(root::CoreRoot& root,
                                              const std::vector<std::string>& paths) {
  // The hash depends on the order of the paths, so it covers exactly the list that is written
  // next.
  clipboard::writeback_guard_arm_one(
      root.writeback_guard, clipboard::content_hash(ClipboardKind::Files, join_lines(paths)));
  return with_backend(
      root, [&](clipboard::ClipboardBackend& backend) { return backend.write_files(paths); });
}

Result<void> write_plain_text_to_clipboard(root::CoreRoot& root, std::string_view text) {
  return with_backend(
      root, [&](clipboard::ClipboardBackend& backend) { return backend.write_text(text); });
}

Result<std::filesystem::path> image_item_file_path(const root::CoreRoot& root,
                                                   const db::ClipboardItem& item) {
  if (item.kind != ClipboardKind::Image) return fail("selected item is not an image");
  // The content is checked as an image file name before it is joined to the images directory to
  // form a path.
  if (!clipboard::is_valid_image_file_name(item.content)) {
    return fail("invalid image file name: " + item.content);
  }
  std::filesystem::path path =
      clipboard::origin_image_path(root.clipboard_images_dir.get(), item.content);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return fail("image file does not exist");
  return path;
}

// Moving a guard onto itself has to be skipped, since releasing first would give up the very claim
// being kept.
QuickPasteGuard& QuickPasteGuard::operator=(QuickPasteGuard&& other) noexcept {
  if (this != &other) {
    release();
    root_ = std::move(other.root_);
  }
  return *this;
}

void QuickPasteGuard::release() {
  // The pointer is emptied as the flag is cleared, so a second release does nothing. A guard that
  // was moved from holds no root, and its destructor leaves the flag to the new owner.
  if (root_) std::exchange(root_, nullptr)->quick_paste_busy.store(false);
}

std::optional<QuickPasteGuard> quick_paste_guard_claim(std::shared_ptr<root::CoreRoot> root) {
  // Setting the flag and reading its old value is one step, so of two claims at the same time only
  // one sees it free. A refused claim creates no guard and so cannot clear the holder's flag.
  if (root->quick_paste_busy.exchange(true)) return std::nullopt;
  return QuickPasteGuard(std::move(root));
}

}  // namespace sv::core::ops
