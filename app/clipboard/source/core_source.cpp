/*
 * Serves the app's clipboard requests from the core. A CoreSource method copies or converts its
 * arguments, passes a core task or one of the coroutines above it to on_core, and returns the
 * resulting future. The coroutines are used where a core result must be reshaped, checked or
 * followed by a second step; tasks whose result already fits are passed directly. The shared state
 * is the core root, held by shared pointer, and a counter that lets a newer count replace an older
 * one. Settings are the exception: they are returned at once as a snapshot.
 */
#include "app/clipboard/source/core_source.h"

#include <algorithm>

#include "core/clipboard/image_files.h"
#include "core/db/groups.h"
#include "core/fs/path_text.h"
#include "core/json/node.h"
#include "core/ocr/operations.h"
#include "core/ops/action_text.h"
#include "core/ops/apps.h"
#include "core/ops/copy_paste.h"
#include "core/ops/delete.h"
#include "core/ops/groups.h"
#include "core/ops/image_thumbnail.h"
#include "core/ops/items.h"
#include "core/ops/links.h"
#include "core/ops/presenter.h"
#include "core/ops/settings.h"
#include "core/text/utf8.h"

namespace sv::app::clipboard {

namespace {

using core::root::CoreRoot;
using Root = std::shared_ptr<CoreRoot>;

constexpr std::string_view kTextGone = "Text record no longer exists";

// The coroutines here take their parameters by value, because they can still be running after the
// calling method has returned and its references are gone. SV_CO_TRY ends the coroutine with the
// core's error, so the code after it sees only a success.
asio::awaitable<Result<ItemPage>> list_page_body(Root root, ListQuery query) {
  SV_CO_TRY(auto page, co_await core::ops::root_list_rows_task(root, list_query_to_core(query)));
  ItemPage out;
  // This is how many rows are known so far, not the full count, hence counted is false. With
  // offset 50 and 20 rows it is 70, and more tells whether others follow.
  out.total = query.offset + page.rows.size();
  out.counted = false;
  out.more = page.has_more;
  out.items.reserve(page.rows.size());
  for (core::ops::ListPageRow& row : page.rows) {
    out.items.push_back(std::make_shared<const ListItem>(list_item_from_core(std::move(row))));
  }
  co_return out;
}

asio::awaitable<Result<std::uint64_t>> count_items_body(Root root, ListQuery query,
                                                        std::function<bool()> abandoned) {
  SV_CO_TRY(auto count, co_await core::ops::root_count_list_items_task(
                            root, list_query_to_core(query), std::move(abandoned)));
  // The core count is signed; without the lower limit a negative value would turn into a huge
  // unsigned one.
  co_return static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0));
}

asio::awaitable<Result<std::vector<Group>>> list_groups_body(Root root) {
  SV_CO_TRY(auto rows, co_await core::ops::ops_list_groups_task(root));
  std::vector<Group> groups;
  groups.reserve(rows.size());
  for (core::db::ClipboardGroupRow& row : rows) groups.push_back(group_from_core(std::move(row)));
  co_return groups;
}

asio::awaitable<Result<std::vector<SourceApp>>> history_apps_body(Root root) {
  SV_CO_TRY(auto entries, co_await core::ops::ops_list_history_apps_task(root));
  std::vector<SourceApp> apps;
  apps.reserve(entries.size());
  for (core::ops::HistoryAppEntry& entry : entries) {
    // An app entry can carry several ids. They sit behind a shared pointer to const, so copying a
    // SourceApp does not copy the list.
    apps.push_back(SourceApp{std::make_shared<const std::vector<std::string>>(std::move(entry.ids)),
                             SharedText(std::move(entry.name)), share(std::move(entry.icon_path))});
  }
  co_return apps;
}

asio::awaitable<Result<std::vector<ItemRef>>> item_refs_body(Root root, ListQuery query) {
  SV_CO_TRY(auto refs,
            co_await core::ops::ops_list_item_refs_task(root, list_query_to_core(query)));
  std::vector<ItemRef> out;
  out.reserve(refs.size());
  for (core::db::ClipboardItemRef& ref : refs) {
    out.push_back(ItemRef{SharedText(std::move(ref.id)), ref.is_favorite, ref.is_pinned});
  }
  co_return out;
}

asio::awaitable<Result<NoteOutcome>> set_note_body(Root root, SharedText id,
                                                   std::optional<std::string> note) {
  SV_CO_TRY(auto outcome, co_await core::ops::ops_set_note_task(root, id.str(), std::move(note)));
  // Returns the note as the core reports it, not the argument, together with whether the call also
  // marked the item as a favorite.
  co_return NoteOutcome{std::move(outcome.note), outcome.marked_favorite};
}

// Fetches the full item, since the text to edit depends on its kind and sub-kind. A missing item
// and an item of another kind are both errors, not empty text.
asio::awaitable<Result<std::string>> load_edit_text_body(Root root, SharedText id) {
  SV_CO_TRY(auto item, co_await core::ops::root_get_item_task(root, id.str()));
  if (!item) co_return sv::fail(std::string(kTextGone));
  if (item->kind != core::db::ClipboardKind::Text) {
    co_return sv::fail("Only text records can be edited");
  }
  const bool rich = item->sub_kind == core::db::ClipboardSubKind::Rtf ||
                    item->sub_kind == core::db::ClipboardSubKind::Html;
  // Rich text is edited through its search text, if there is one, rather than its RTF or HTML
  // content. Plain text uses the content even when a search text exists.
  if (rich && item->search_text) co_return std::move(*item->search_text);
  co_return std::move(item->content);
}

// The list row of an item that was just changed.
asio::awaitable<Result<ListItemPtr>> reread_body(Root root, std::string id) {
  SV_CO_TRY(auto row, co_await core::ops::root_get_list_item_task(root, std::move(id)));
  // The item can disappear between the change and this read, so an empty row is reported as an
  // error.
  if (!row) co_return sv::fail(std::string(kTextGone));
  co_return std::make_shared<const ListItem>(list_item_from_core(std::move(*row)));
}

asio::awaitable<Result<ListItemPtr>> edit_text_body(Root root, SharedText id, std::string text) {
  SV_CO_TRY(co_await core::ops::ops_edit_text_task(root, id.str(), std::move(text)));
  // The read has to follow the edit so that the returned row shows the new text. An error from
  // here does not mean the edit failed; it has already succeeded by this point.
  co_return co_await reread_body(root, id.str());
}

asio::awaitable<Result<ListItemPtr>> restore_original_body(Root root, SharedText id) {
  SV_CO_TRY(co_await core::ops::ops_restore_original_task(root, id.str()));
  co_return co_await reread_body(root, id.str());
}

asio::awaitable<Result<std::uint64_t>> delete_items_body(Root root, std::vector<std::string> ids,
                                                         bool include_favorites,
                                                         bool include_pinned) {
  SV_CO_TRY(auto summary, co_await core::ops::ops_delete_items_task(
                              root, std::move(ids), include_favorites, include_pinned));
  // The number comes from the core's summary, not from the ids passed in, which may include items
  // that the two flags exclude.
  co_return summary.count;
}

asio::awaitable<Result<void>> set_item_group_body(Root root, SharedText id,
                                                  std::optional<SharedText> group_id) {
  // No group id means taking the item out of its group, which is a separate core operation.
  if (group_id)
    co_return co_await core::ops::ops_set_item_group_task(root, id.str(), group_id->str());
  co_return co_await core::ops::ops_clear_item_group_task(root, id.str());
}

asio::awaitable<Result<ImageSavePlan>> image_save_plan_body(Root root, SharedText id) {
  SV_CO_TRY(auto plan, co_await core::ops::ops_save_image_task(root, id.str()));
  co_return ImageSavePlan{std::move(plan.path), std::move(plan.suggested_name)};
}

asio::awaitable<Result<Group>> create_group_body(Root root, GroupInput input) {
  SV_CO_TRY(auto row, co_await core::ops::ops_create_group_task(root, std::move(input)));
  // Built from the row the core returns rather than from the input, so the caller gets the group's
  // id as well.
  co_return group_from_core(std::move(row));
}

asio::awaitable<Result<std::string>> import_group_icon_body(Root root, std::filesystem::path path) {
  // File reading blocks, so it goes to the runtime's blocking threads. The lambda owns the path
  // because it runs apart from this coroutine.
  auto read = [path = std::move(path)]() { return read_group_icon_file(path); };
  co_return co_await root->runtime.spawn_blocking(std::move(read));
}

// Loads the text view and the preview side by side, so the wait is about that of the slower one.
// The result is empty when either of them is missing.
asio::awaitable<Result<std::optional<clipboard::LoadedPreview>>> item_preview_body(Root root,
                                                                                   SharedText id) {
  auto text_view = root->runtime.spawn(core::ops::root_text_view_task(root, id.str()));
  auto preview = root->runtime.spawn(core::ops::root_preview_item_task(root, id.str()));
  // Both tasks are joined before either result is checked. Checking the first one earlier could
  // return with the second still running.
  auto view_result = co_await text_view.join();
  auto preview_result = co_await preview.join();
  SV_CO_TRY(auto view, std::move(view_result));
  SV_CO_TRY(auto shown, std::move(preview_result));
  if (!view || !shown) co_return std::optional<clipboard::LoadedPreview>();
  co_return clipboard::loaded_preview_from({std::move(*shown), std::move(*view)});
}

asio::awaitable<Result<std::optional<clipboard::LoadedPreview>>> image_text_preview_body(
    Root root, SharedText id) {
  // A single task supplies everything here, so there is nothing to join; an empty answer is passed
  // on as no preview.
  SV_CO_TRY(auto shown, co_await core::ops::root_image_text_preview_task(root, id.str()));
  if (!shown) co_return std::optional<clipboard::LoadedPreview>();
  co_return clipboard::loaded_preview_from(std::move(*shown));
}

asio::awaitable<Result<std::optional<std::vector<TextLine>>>> image_text_lines_body(Root root,
                                                                                    SharedText id) {
  SV_CO_TRY(auto lines, co_await core::ocr::image_text_lines(root, id.str()));
  // No value and an empty list are kept apart: the first is passed on as no value, the second
  // becomes a list without lines.
  if (!lines) co_return std::optional<std::vector<TextLine>>();
  std::vector<TextLine> out;
  out.reserve(lines->size());
  for (core::ocr::TextLine& line : *lines) {
    TextLine converted{std::move(line.text), {}};
    // The loop runs over the target's corners, so the core's quad must have at least as many.
    // Corner order is kept, and each pair of numbers becomes one point.
    for (std::size_t i = 0; i < converted.quad.size(); ++i) {
      converted.quad[i] = PointF{line.quad[i][0], line.quad[i][1]};
    }
    out.push_back(std::move(converted));
  }
  co_return out;
}

asio::awaitable<Result<void>> set_text_view_mode_body(Root root, core::json::Document patch) {
  SV_CO_TRY(co_await core::ops::root_update_settings_task(root, std::move(patch)));
  // The update's own result is dropped, since callers need only success or an error.
  co_return Result<void>();
}

}  // namespace

// Runs its checks from cheap to costly: the extension before the file is opened, a bounded read,
// then the encoding, and the SVG rules last, on text already known to be UTF-8. The first failed
// check decides the message. It blocks on the file, so import_group_icon runs it off the core's
// coroutines.
Result<std::string> read_group_icon_file(const std::filesystem::path& path) {
  if (!has_svg_extension(path)) return sv::fail(std::string(core::db::kNotAnSvgFile));
  auto read = read_icon_file_bounded(path);
  // The result has two layers: an error means the file could not be read, while a success without
  // a value means it was over the size limit.
  if (!read) return sv::fail(std::string(core::db::kSvgFileUnreadable) + read.error().full());
  if (!*read) return sv::fail(std::string(core::db::kSvgFileTooLarge));
  std::string bytes = std::move(**read);
  if (!core::text::is_valid_utf8(bytes)) return sv::fail(std::string(core::db::kSvgFileNotUtf8));
  SV_TRY(core::db::validate_svg_icon_text(bytes));
  return bytes;
}

// keep_alive is held without a type and never looked into; it keeps its object alive for as long
// as this source holds it.
CoreSource::CoreSource(std::shared_ptr<core::root::CoreRoot> root, std::shared_ptr<void> keep_alive)
    : root_(std::move(root)), keep_alive_(std::move(keep_alive)) {}

SourceFuture<ItemPage> CoreSource::list_page(const ListQuery& query) const {
  return on_core(list_page_body(root_, query));
}

SourceFuture<std::uint64_t> CoreSource::count_items(const ListQuery& query) const {
  // Each call takes the next ticket, and a count is abandoned once the counter has moved past its
  // own. If this call gets 5, the next one sets the counter to 6 and the check for 5 turns true. A
  // page request does not touch the counter.
  const std::uint64_t ticket = ++*latest_count_;
  // The lambda shares ownership of the counter, so it can still be asked after this source is
  // destroyed.
  auto abandoned = [latest = latest_count_, ticket] { return latest->load() != ticket; };
  return on_core(count_items_body(root_, query, std::move(abandoned)));
}

SourceFuture<std::filesystem::path> CoreSource::ensure_thumbnail(
    const SharedText& file_name) const {
  // A bad name is answered at once with a failed future and never reaches the thumbnail task.
  if (!core::clipboard::is_valid_image_file_name(file_name.view())) {
    return SourceFuture<std::filesystem::path>::ready(
        sv::fail("invalid image file name: " + file_name.str()));
  }
  return on_core(core::ops::ensure_image_thumbnail(root_, file_name.str()));
}

// Runs on the caller's thread and returns a copy, so later changes to the settings do not show in
// it.
core::settings::Settings CoreSource::settings() const {
  return core::root::settings_snapshot(*root_);
}

SourceFuture<std::vector<Group>> CoreSource::list_groups() const {
  return on_core(list_groups_body(root_));
}

SourceFuture<std::vector<SourceApp>> CoreSource::list_history_apps() const {
  return on_core(history_apps_body(root_));
}

SourceFuture<std::vector<ItemRef>> CoreSource::list_item_refs(const ListQuery& query) const {
  return on_core(item_refs_body(root_, query));
}

// The core task already yields the bool that callers expect, so it goes to on_core without a
// coroutine of its own. The same holds for the other toggles and copies below.
SourceFuture<bool> CoreSource::copy_item(const SharedText& id, bool plain) const {
  return on_core(core::ops::ops_copy_item_task(root_, id.str(), plain));
}

SourceFuture<bool> CoreSource::copy_image_text(const SharedText& id) const {
  return on_core(core::ops::ops_copy_image_text_task(root_, id.str()));
}

SourceFuture<bool> CoreSource::toggle_favorite(const SharedText& id) const {
  return on_core(core::ops::ops_toggle_favorite_task(root_, id.str()));
}

SourceFuture<bool> CoreSource::toggle_pinned(const SharedText& id) const {
  return on_core(core::ops::ops_toggle_pinned_task(root_, id.str()));
}

SourceFuture<void> CoreSource::reorder_item(ReorderSection section, const SharedText& id,
                                            const ReorderTarget& target) const {
  // The anchor's id comes before the id of the item being moved. Both are strings, so swapping
  // them would still compile and move the wrong item.
  return on_core(core::ops::ops_reorder_items_task(root_, target.side, target.anchor_id.str(),
                                                   id.str(), section));
}

SourceFuture<NoteOutcome> CoreSource::set_note(const SharedText& id,
                                               std::optional<std::string> note) const {
  return on_core(set_note_body(root_, id, std::move(note)));
}

SourceFuture<std::string> CoreSource::load_edit_text(const SharedText& id) const {
  return on_core(load_edit_text_body(root_, id));
}

SourceFuture<ListItemPtr> CoreSource::edit_text(const SharedText& id, std::string text) const {
  return on_core(edit_text_body(root_, id, std::move(text)));
}

SourceFuture<ListItemPtr> CoreSource::restore_original(const SharedText& id) const {
  return on_core(restore_original_body(root_, id));
}

SourceFuture<void> CoreSource::delete_item(const SharedText& id) const {
  return on_core(core::ops::ops_delete_item_task(root_, id.str()));
}

SourceFuture<std::uint64_t> CoreSource::delete_items(const std::vector<SharedText>& ids,
                                                     bool include_favorites,
                                                     bool include_pinned) const {
  // The shared ids become plain strings in a vector of their own, so the caller's list need not
  // outlive this call.
  return on_core(delete_items_body(root_, owned(ids), include_favorites, include_pinned));
}

SourceFuture<std::optional<std::string>> CoreSource::open_target(const SharedText& id,
                                                                 OpenMode mode) const {
  // Reveal asks for the path of an image file, while the other modes go through the link task,
  // whose last argument is true only for Email. Both give an optional string, so they share one
  // return type.
  if (mode == OpenMode::Reveal)
    return on_core(core::ops::ops_image_file_path_task(root_, id.str()));
  return on_core(core::ops::ops_open_link_task(root_, id.str(), mode == OpenMode::Email));
}

SourceFuture<void> CoreSource::set_item_group(const SharedText& id,
                                              const std::optional<SharedText>& group_id) const {
  return on_core(set_item_group_body(root_, id, group_id));
}

SourceFuture<ImageSavePlan> CoreSource::image_save_plan(const SharedText& id) const {
  return on_core(image_save_plan_body(root_, id));
}

SourceFuture<void> CoreSource::hide_group(const Group& group) const {
  // The visibility alone: the name and icon the caller holds may be older
  // than the stored ones.
  return on_core(core::ops::ops_hide_group_task(root_, group.id.str()));
}

SourceFuture<void> CoreSource::delete_group(const SharedText& id) const {
  return on_core(core::ops::ops_delete_group_task(root_, id.str()));
}

SourceFuture<Group> CoreSource::create_group(GroupInput input) const {
  return on_core(create_group_body(root_, std::move(input)));
}

SourceFuture<void> CoreSource::update_group(const SharedText& id, GroupInput input) const {
  // Passes the whole input on, unlike hide_group, so the caller should fill it with current
  // values.
  return on_core(core::ops::ops_update_group_task(root_, id.str(), std::move(input)));
}

SourceFuture<void> CoreSource::update_groups_layout(
    const std::vector<SharedText>& ordered_ids, const std::vector<SharedText>& visible_ids) const {
  // The order of the first list carries the layout, so it must reach the core unchanged; the
  // second names the visible groups.
  return on_core(
      core::ops::ops_update_groups_layout_task(root_, owned(ordered_ids), owned(visible_ids)));
}

// Gives back the checked SVG text and changes no group; the caller has to pass the text on in a
// GroupInput.
SourceFuture<std::string> CoreSource::import_group_icon(std::filesystem::path path) const {
  return on_core(import_group_icon_body(root_, std::move(path)));
}

SourceFuture<std::optional<clipboard::LoadedPreview>> CoreSource::item_preview(
    const SharedText& id) const {
  return on_core(item_preview_body(root_, id));
}

SourceFuture<std::optional<clipboard::LoadedPreview>> CoreSource::image_text_preview(
    const SharedText& id) const {
  return on_core(image_text_preview_body(root_, id));
}

SourceFuture<std::optional<Fragments>> CoreSource::item_fragments(const SharedText& id) const {
  return on_core(core::ops::root_item_fragments_task(root_, id.str()));
}

SourceFuture<std::optional<std::vector<TextLine>>> CoreSource::image_text_lines(
    const SharedText& id) const {
  return on_core(image_text_lines_body(root_, id));
}

SourceFuture<void> CoreSource::set_text_view_mode(TextViewMode mode) const {
  // Any mode other than Words is written as "plain".
  core::json::Document value = mode == TextViewMode::Words ? "words" : "plain";
  core::json::Document preview = core::json::Document::object();
  preview["textView"] = std::move(value);
  core::json::Document clipboard = core::json::Document::object();
  // The patch is built from the inside out, because each object is moved into its parent and must
  // be filled before that. For Words the result is {"clipboard": {"preview": {"textView":
  // "words"}}}, which names this one setting and no other.
  clipboard["preview"] = std::move(preview);
  core::json::Document patch = core::json::Document::object();
  patch["clipboard"] = std::move(clipboard);
  return on_core(set_text_view_mode_body(root_, std::move(patch)));
}

}  // namespace sv::app::clipboard
