/*
 * Builds the preview, the text view and the recognised-text preview of one item. The tasks fetch
 * the pool from the root, read by id and apply a settings snapshot taken during the call. The full
 * preview runs as a job on the pool, while the other two only await their lookup and then compute
 * in the coroutine. presenter_context gathers the folders and the icon source that a job needs, so
 * the job itself does not hold the root.
 */
#include "core/ops/presenter.h"

#include <tuple>
#include <utility>

#include "core/clipboard/fragment.h"
#include "core/db/item_queries.h"
#include "core/ocr/operations.h"
#include "core/root/core_root.h"
#include "core/text/utf8.h"

namespace sv::core::ops {

presenter::PresenterContext presenter_context(const root::CoreRoot& root) {
  auto services = root::core_host_services(root);
  return {.images_dir = root.clipboard_images_dir.get(),
          .app_icons_dir = root.app_icons_dir.get(),
          .file_icons = {.dir = root.file_icons_dir.get(),
                         .source =
                             [services](const std::filesystem::path& path) {
                               // The lambda holds its own copy of services, not a reference to
                               // root, because the context is moved into pool jobs and used after
                               // this function has returned.
                               return services->app_icon_png(path);
                             }},
          .devices = {}};
}

asio::awaitable<Result<std::optional<presenter::ItemPreview>>> root_preview_item_task(
    std::shared_ptr<root::CoreRoot> root, std::string id) {
  db::Pool pool = co_await root::db_pool(*root);
  // The preview reads files and the icon cache, so it runs whole on one
  // connection of the blocking pool.
  auto work = [id = std::move(id), snapshot = root::settings_snapshot(*root),
               context = presenter_context(*root)](SQLite::Database& db) {
    return presenter::db_item_preview(db, id, snapshot, context);
  };
  co_return co_await pool.run(std::move(work));
}

asio::awaitable<Result<std::optional<presenter::TextView>>> root_text_view_task(
    std::shared_ptr<root::CoreRoot> root, std::string id) {
  db::Pool pool = co_await root::db_pool(*root);
  SV_CO_TRY(auto item, co_await db::db_find_clipboard_item_by_id(pool, std::move(id)));
  if (!item) co_return std::optional<presenter::TextView>();
  // The snapshot is taken after the lookup, so a setting changed while it ran already counts.
  co_return presenter::item_text_view(*item, root::settings_snapshot(*root));
}

asio::awaitable<Result<std::optional<LaidOutPreview>>> root_image_text_preview_task(
    std::shared_ptr<root::CoreRoot> root, std::string id) {
  db::Pool pool = co_await root::db_pool(*root);
  // The id is copied since the preview takes it over below; the pool has no later use and is
  // moved.
  SV_CO_TRY(auto text, co_await ocr::image_text_for_item(std::move(pool), id));
  if (!text || text->empty()) co_return std::optional<LaidOutPreview>();
  const bool words_mode = root::settings_snapshot(*root).clipboard.preview.text_view ==
                          settings::PreviewTextView::Words;
  // The layout is measured while the text is still in place; the move at the end leaves nothing to
  // measure.
  LaidOutPreview shown{.preview = {}, .layout = presenter::measure_text_view(*text, words_mode)};
  presenter::ItemPreview& preview = shown.preview;
  preview.id = std::move(id);
  preview.kind = db::ClipboardKind::Text;
  // Counts Unicode scalars, not bytes: a character stored as three UTF-8 bytes adds one.
  preview.size = static_cast<std::int64_t>(text::count_scalars(*text));
  // Fills the spans and the truncation mark in one assignment. It reads the text too, so it must
  // stay ahead of the move.
  std::tie(preview.word_spans, preview.words_truncated) = clipboard::fragment_char_spans(*text);
  // Last on purpose: the layout, the size and the spans have been taken from the text by now.
  preview.text = std::move(*text);
  co_return shown;
}

}  // namespace sv::core::ops
