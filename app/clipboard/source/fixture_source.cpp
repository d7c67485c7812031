/*
 * Serves the panel's operations from an in-memory store, without a running core. Most methods copy
 * their arguments into a closure and pass it to run(), which calls it with the FixtureStore; the
 * copies matter because the closure can outlive the caller's references. Counting goes its own
 * way, on a detached thread over a snapshot of the records, and gives up when a count for another
 * filter is asked for. The text view mode is kept apart from the store under its own mutex, shared
 * by the settings, the previews and the setter. Editing and restoring text are answered at once
 * with a fixed error.
 */
#include "app/clipboard/source/fixture_source.h"

#include <cctype>
#include <cstdlib>

#include "core/fs/path_text.h"
#include "core/json/node.h"
#include "core/json/record.h"
#include "core/settings/display.h"
#include "core/text/utf8.h"

namespace sv::app::clipboard {

namespace {

// The shared answer of edit_text and restore_original, which never touch the store.
constexpr std::string_view kNeedsCore = "Content editing requires the core data source";

// The value of an environment variable read as a JSON string of the
// enumeration; none when it is unset or not one of its names.
template <class E>
std::optional<E> env_enum(const char* name) {
  // The pointer belongs to the environment, so the value is copied into the document below. Bytes
  // that are not UTF-8 are turned away before they reach the JSON code.
  const char* value = std::getenv(name);
  if (value == nullptr || !core::text::is_valid_utf8(value)) return std::nullopt;
  // The raw value becomes a JSON string as it stands, so the variable is set without quotes.
  const core::json::Document text = std::string(value);
  auto read = core::json::read_node<E>(core::json::node_from_document(text));
  // An unknown name counts as unset, and the caller keeps its default.
  if (!read) return std::nullopt;
  return *read;
}

}  // namespace

// Checks run from cheap to costly: the name, then the bounded read, then the bytes. The text is
// returned as read, leading white space included.
Result<std::string> read_fixture_icon_file(const std::filesystem::path& path) {
  if (!has_svg_extension(path)) return sv::fail("请选择 SVG 文件");
  SV_TRY(auto read, read_icon_file_bounded(path));
  // An empty optional from the read means the file is over the size limit; other read failures
  // have already been passed on by SV_TRY.
  if (!read) return sv::fail("SVG 文件不能超过 256 KB");
  std::string text = std::move(*read);
  if (!core::text::is_valid_utf8(text)) return sv::fail("stream did not contain valid UTF-8");
  // Skips leading white space for the check only. The cast is needed because isspace is undefined
  // for negative char values. A blank file stops at its end, where substr gives an empty view, and
  // is refused.
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])) != 0) ++start;
  // Searching backwards from position 0 can match only there, so this tests a prefix. "  <svg>" is
  // accepted with start at 2; "<?xml" and "<SVG" are not.
  if (std::string_view(text).substr(start).rfind("<svg", 0) != 0) {
    return sv::fail("请选择有效的 SVG 图标");
  }
  return text;
}

// The store and the text view state are held by shared pointers, so a closure can keep its own
// hold on them.
FixtureSource::FixtureSource(FixtureContent content, const std::filesystem::path& assets_dir)
    : thumbs_dir_(assets_dir / "thumbs"),
      store_(std::make_shared<SharedFixtureStore>(std::move(content))),
      text_view_(std::make_shared<TextViewState>()) {
  // Begins at the default setting, so settings() reports the default until set_text_view_mode
  // changes it.
  text_view_->mode = core::settings::settings_default().clipboard.preview.text_view;
}

SourceFuture<ItemPage> FixtureSource::list_page(const ListQuery& query) const {
  return run<ItemPage>(
      [query](FixtureStore& store) -> Result<ItemPage> { return store.query(query); });
}

// Unlike the operations that go through run(), the work begins with this call and not when the
// future is started.
SourceFuture<std::uint64_t> FixtureSource::count_items(const ListQuery& query) const {
  std::vector<ListItemPtr> records;
  {
    // The lock covers only the copying of the list. The slow count then works on that copy without
    // holding up other operations.
    std::lock_guard lock(store_->mutex);
    records = store_->store.records();
  }
  std::uint64_t mine = 0;
  {
    std::lock_guard lock(counts_->mutex);
    // Only a different filter makes older counts stale. If a count holds generation 4 and another
    // filter raises it to 5, the first one stops at its next check; a repeated filter leaves it at
    // 4 and both counts finish.
    if (!list_filter_eq(counts_->filter, query.filter)) {
      counts_->filter = query.filter;
      ++counts_->generation;
    }
    // Read under the same lock as the comparison, so no other call can raise the generation
    // between choosing the filter and taking its number.
    mine = counts_->generation.load();
  }
  // Shared by the worker, which fills it, and the future, which reads it; either may be gone
  // first.
  auto slot = std::make_shared<AnswerSlot<std::uint64_t>>();
  try {
    // Captures everything by value and not `this`, because the detached thread may still be
    // running after the source is destroyed.
    std::thread worker([slot, records = std::move(records), filter = query.filter, counts = counts_,
                        mine, delay = delay_] {
      std::this_thread::sleep_for(delay);
      // The lambda is the stop test: it turns true once the generation has moved past the one
      // taken above, and the count then comes back empty.
      const auto count =
          count_matches(records, filter, [&] { return counts->generation.load() != mine; });
      if (count) {
        slot->answer(*count);
      } else {
        slot->answer(sv::fail("a count of another filter replaced this one"));
      }
    });
    // Destroying a std::thread that is neither joined nor detached ends the program.
    worker.detach();
  } catch (const std::system_error&) {
    // The thread constructor throws when no thread can be started. Answering here keeps the future
    // from waiting for ever.
    slot->answer(sv::fail("fixture worker stopped"));
  }
  return SourceFuture<std::uint64_t>::from_slot(std::move(slot));
}

SourceFuture<std::filesystem::path> FixtureSource::ensure_thumbnail(
    const SharedText& file_name) const {
  return run<std::filesystem::path>([name = file_name.str(), thumbs = thumbs_dir_](
                                        FixtureStore&) -> Result<std::filesystem::path> {
    // One message for each refusal below, whether the name is unfit or the file is absent.
    const auto none = [&] { return sv::fail("no thumbnail for " + name); };
    // Only a plain file name stays inside the thumbnail folder.
    const std::filesystem::path file = core::fs::path_from_utf8(name);
    // A name with a folder in it differs from its own last part: "a/b.png" against "b.png". "."
    // and ".." equal theirs, so they need their own tests. Names starting with "missing-" never
    // have a thumbnail, even if such a file exists.
    if (name.starts_with("missing-") || file != file.filename() || name == "." || name == "..") {
      return none();
    }
    const std::filesystem::path path = thumbs / file;
    // With an error code, exists() does not throw; a failed check reads as no thumbnail.
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return none();
    return path;
  });
}

// Built afresh on each call from the defaults, then the stored text view mode, then the two
// environment variables, which win over the default style and density.
core::settings::Settings FixtureSource::settings() const {
  core::settings::Settings settings = core::settings::settings_default();
  {
    std::lock_guard lock(text_view_->mutex);
    settings.clipboard.preview.text_view = text_view_->mode;
  }
  if (auto style = env_enum<core::settings::ListStyle>("SV_LIST_STYLE")) {
    settings.clipboard.display.list_style = *style;
  }
  if (auto density = env_enum<core::settings::ListDensity>("SV_LIST_DENSITY")) {
    settings.clipboard.display.density = *density;
  }
  return settings;
}

SourceFuture<std::vector<Group>> FixtureSource::list_groups() const {
  return run<std::vector<Group>>(
      [](FixtureStore& store) -> Result<std::vector<Group>> { return store.groups(); });
}

SourceFuture<std::vector<SourceApp>> FixtureSource::list_history_apps() const {
  return run<std::vector<SourceApp>>([](FixtureStore& store) -> Result<std::vector<SourceApp>> {
    return store.list_source_apps();
  });
}

SourceFuture<std::vector<ItemRef>> FixtureSource::list_item_refs(const ListQuery& query) const {
  // Takes only the filter, so the query's limit does not shorten the list.
  return run<std::vector<ItemRef>>(
      [filter = query.filter](FixtureStore& store) -> Result<std::vector<ItemRef>> {
        return store.list_item_refs(filter);
      });
}

SourceFuture<bool> FixtureSource::copy_item(const SharedText& id, bool /*plain*/) const {
  // The plain flag has no effect here: both ways of copying reach the store as the same call.
  return run<bool>([id = id.str()](FixtureStore& store) { return store.copy_item(id); });
}

SourceFuture<bool> FixtureSource::toggle_favorite(const SharedText& id) const {
  return run<bool>([id = id.str()](FixtureStore& store) { return store.toggle_favorite(id); });
}

SourceFuture<bool> FixtureSource::toggle_pinned(const SharedText& id) const {
  return run<bool>([id = id.str()](FixtureStore& store) { return store.toggle_pinned(id); });
}

SourceFuture<void> FixtureSource::reorder_item(ReorderSection section, const SharedText& id,
                                               const ReorderTarget& target) const {
  return run<void>([section, id = id.str(), anchor = target.anchor_id.str(),
                    side = target.side](FixtureStore& store) {
    // The store takes a flag instead of a section: true for favourites, false for the pinned
    // section.
    return store.reorder_item(id, anchor, side, section == ReorderSection::Favorites);
  });
}

SourceFuture<NoteOutcome> FixtureSource::set_note(const SharedText& id,
                                                  std::optional<std::string> note) const {
  return run<NoteOutcome>(
      [id = id.str(), note = std::move(note)](FixtureStore& store) -> Result<NoteOutcome> {
        SV_TRY(auto stored, store.set_note(id, note));
        // The second field is always false, so a note here never reports that the record became a
        // favourite.
        return NoteOutcome{std::move(stored), false};
      });
}

SourceFuture<std::string> FixtureSource::load_edit_text(const SharedText& id) const {
  return run<std::string>([id = id.str()](FixtureStore& store) { return store.editable_text(id); });
}

SourceFuture<ListItemPtr> FixtureSource::edit_text(const SharedText& /*id*/,
                                                   std::string /*text*/) const {
  // A future that already holds its answer; nothing is queued.
  return SourceFuture<ListItemPtr>::ready(sv::fail(std::string(kNeedsCore)));
}

SourceFuture<ListItemPtr> FixtureSource::restore_original(const SharedText& /*id*/) const {
  return SourceFuture<ListItemPtr>::ready(sv::fail(std::string(kNeedsCore)));
}

SourceFuture<void> FixtureSource::delete_item(const SharedText& id) const {
  return run<void>([id = id.str()](FixtureStore& store) { return store.delete_item(id); });
}

SourceFuture<std::uint64_t> FixtureSource::delete_items(const std::vector<SharedText>& ids,
                                                        bool include_favorites,
                                                        bool include_pinned) const {
  // The ids are copied by owned() before the call returns, since the caller's vector may be gone
  // when the closure runs.
  return run<std::uint64_t>([ids = owned(ids), include_favorites,
                             include_pinned](FixtureStore& store) -> Result<std::uint64_t> {
    return store.delete_items(ids, include_favorites, include_pinned);
  });
}

SourceFuture<std::optional<std::string>> FixtureSource::open_target(const SharedText& id,
                                                                    OpenMode mode) const {
  return run<std::optional<std::string>>(
      [id = id.str(), mode](FixtureStore& store) { return store.open_item(id, mode); });
}

SourceFuture<void> FixtureSource::set_item_group(const SharedText& id,
                                                 const std::optional<SharedText>& group_id) const {
  // No group stays an empty optional, which is different from a group with an empty id.
  std::optional<std::string> group;
  if (group_id) group = group_id->str();
  return run<void>([id = id.str(), group = std::move(group)](FixtureStore& store) {
    return store.set_item_group(id, group);
  });
}

SourceFuture<ImageSavePlan> FixtureSource::image_save_plan(const SharedText& id) const {
  return run<ImageSavePlan>([id = id.str()](FixtureStore&) -> Result<ImageSavePlan> {
    return sv::fail("fixture image " + id + " has no original to save");
  });
}

SourceFuture<void> FixtureSource::hide_group(const Group& group) const {
  // Only the id is taken from the record, so an outdated name or icon in it cannot overwrite the
  // stored one.
  return run<void>([id = group.id.str()](FixtureStore& store) { return store.hide_group(id); });
}

SourceFuture<void> FixtureSource::delete_group(const SharedText& id) const {
  return run<void>([id = id.str()](FixtureStore& store) { return store.delete_group(id); });
}

SourceFuture<Group> FixtureSource::create_group(GroupInput input) const {
  return run<Group>(
      [input = std::move(input)](FixtureStore& store) { return store.create_group(input); });
}

SourceFuture<void> FixtureSource::update_group(const SharedText& id, GroupInput input) const {
  return run<void>([id = id.str(), input = std::move(input)](FixtureStore& store) {
    return store.update_group(id, input);
  });
}

SourceFuture<void> FixtureSource::update_groups_layout(
    const std::vector<SharedText>& ordered_ids, const std::vector<SharedText>& visible_ids) const {
  return run<void>([ordered = owned(ordered_ids),
                    visible = owned(visible_ids)](FixtureStore& store) -> Result<void> {
    // The store call reports nothing back, so this operation always succeeds.
    store.set_groups_layout(ordered, visible);
    return {};
  });
}

SourceFuture<std::string> FixtureSource::import_group_icon(std::filesystem::path path) const {
  return run<std::string>([path = std::move(path)](FixtureStore&) -> Result<std::string> {
    return read_fixture_icon_file(path);
  });
}

SourceFuture<std::optional<clipboard::LoadedPreview>> FixtureSource::item_preview(
    const SharedText& id) const {
  TextViewMode mode = TextViewMode::Plain;
  {
    std::lock_guard lock(text_view_->mutex);
    // The mode is taken when the preview is asked for, not when the closure runs, so a later
    // switch does not change this preview.
    mode = text_view_->mode;
  }
  return run<std::optional<clipboard::LoadedPreview>>(
      [id = id.str(), mode, thumbs = thumbs_dir_](
          FixtureStore& store) -> Result<std::optional<clipboard::LoadedPreview>> {
        auto shown = store.preview_item(id, mode, thumbs);
        // An absent preview is a successful, empty answer; only a real failure would be an error.
        if (!shown) return std::optional<clipboard::LoadedPreview>();
        return clipboard::loaded_preview_from(std::move(*shown));
      });
}

SourceFuture<void> FixtureSource::set_text_view_mode(TextViewMode mode) const {
  // The mode changes when the closure runs, not at the call. A preview asked for before that still
  // uses the old mode, so wait for this answer before reloading one.
  return run<void>([state = text_view_, mode](FixtureStore&) -> Result<void> {
    std::lock_guard lock(state->mutex);
    state->mode = mode;
    return {};
  });
}

}  // namespace sv::app::clipboard
