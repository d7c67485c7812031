/*
 * Builds the detailed preview of one clipboard item. db_item_preview loads the item by id and
 * passes it to build_item_preview, which copies the common fields and then lets add_text,
 * add_files or add_image fill in the rest according to the item's kind. Whether the item is
 * redacted is decided once, before the preview is created, and controls both the sub kind and how
 * much add_text reveals. Errors from the file and image branches discard the whole preview.
 */
#include "core/presenter/item_preview.h"

#include <system_error>

#include "core/clipboard/image_files.h"
#include "core/db/item_queries.h"
#include "core/fs/path_text.h"
#include "core/presenter/text.h"
#include "core/text/utf8.h"

namespace sv::core::presenter {

namespace {

namespace stdfs = std::filesystem;

void add_text(const db::ClipboardItem& item, const settings::Clipboard& settings,
              const settings::CompiledRules& rules, bool redacted, ItemPreview& preview) {
  const std::string& plain = item_plain_text(item);
  // The store keeps a text's size in bytes (of its HTML or RTF source for
  // rich text); a reader counts the characters of the text shown.
  preview.size = static_cast<std::int64_t>(text::count_scalars(plain));
  if (redacted) {
    // Returning here matters: the HTML blocks, word spans and snippets below are all built from
    // the unmasked content.
    preview.text = present_text_item(plain, rules);
    return;
  }
  preview.text = plain;
  if (item.sub_kind == db::ClipboardSubKind::Html) {
    // The blocks come from the stored HTML source, while preview.text holds the plain text, so the
    // two can be cut differently.
    HtmlPreview html = html_to_preview_blocks(item.content);
    preview.html_blocks = std::move(html.blocks);
    preview.html_truncated = html.truncated;
  }
  std::tie(preview.word_spans, preview.words_truncated) = clipboard::fragment_char_spans(plain);
  if (settings.display.quick_snippets) {
    const auto [head, longer] = clipboard::truncate_to_2000_chars(plain);
    // Such an item is already one recognised value as a whole, so just the fragments found by
    // custom rules are offered.
    const bool custom_only = item.sub_kind == db::ClipboardSubKind::Url ||
                             item.sub_kind == db::ClipboardSubKind::Email ||
                             item.sub_kind == db::ClipboardSubKind::Color ||
                             item.sub_kind == db::ClipboardSubKind::Path;
    for (clipboard::ClassifiedFragment& fragment :
         clipboard::classify_fragments(head, longer, kPreviewSnippets, rules)) {
      // The filter runs on the fragments already returned, so skipped ones are not replaced and
      // the list may end up shorter.
      if (custom_only && fragment.kind != db::QuickSnippetKind::Custom) continue;
      preview.quick_snippets.push_back(std::move(fragment));
    }
  }
}

Result<void> add_files(SQLite::Database& db, const db::ClipboardItem& item,
                       const PresenterContext& context, ItemPreview& preview) {
  // Every path is requested because file_count reports the full number, even though entries stop
  // at kPreviewFileEntries.
  const std::vector<std::string_view> all = file_list_paths(item.content, SIZE_MAX);
  preview.file_count = all.size();
  const std::size_t count = std::min(all.size(), kPreviewFileEntries);
  for (std::size_t index = 0; index < count; ++index) {
    const std::string_view path = all[index];
    // The index must be the position in the full list, since item.file_types is looked up by it
    // here and in the fallback below.
    SV_TRY(auto lookup,
           db_file_type_icon(db, context.file_icons,
                             {.path = path, .index = index, .file_types = &item.file_types}));
    std::error_code error;
    // Links are not followed: a link to a directory is not shown as a directory, and a dangling
    // link still counts as existing. The error_code overload reports failures without throwing.
    const stdfs::file_status status = stdfs::symlink_status(path, error);
    bool is_dir = false;
    if (!error && stdfs::exists(status)) {
      is_dir = stdfs::is_directory(status);
    } else {
      // The path is gone or cannot be examined, so the type recorded with the item decides.
      is_dir = file_type_is_dir(item.file_types, index);
    }
    preview.file_entries.push_back(file_row(path, is_dir, std::move(lookup)));
  }
  return {};
}

Result<void> add_image(const db::ClipboardItem& item, const PresenterContext& context,
                       ItemPreview& preview) {
  // The name becomes part of a path below, so it has to be checked first. The message replaces
  // invalid bytes because the rejected content may not be UTF-8.
  if (!clipboard::is_valid_image_file_name(item.content)) {
    return fail("invalid image file name: " + text::utf8_with_replacements(item.content));
  }
  const stdfs::path path = clipboard::origin_image_path(context.images_dir, item.content);
  std::string path_text = core::fs::path_utf8(path);
  if (!text::is_valid_utf8(path_text)) return fail("image path is not valid utf-8");
  std::error_code error;
  // A missing file is no error: the preview keeps its path with image_exists false, which is also
  // the result when the check itself fails.
  preview.image_exists = stdfs::exists(path, error);
  preview.image_path = std::move(path_text);
  return {};
}

}  // namespace

Result<ItemPreview> build_item_preview(SQLite::Database& db, const db::ClipboardItem& item,
                                       const settings::Settings& snapshot,
                                       const PresenterContext& context) {
  const settings::Clipboard& settings = snapshot.clipboard;
  // All three conditions are needed. With redaction switched off, a sensitive text is shown in
  // full but still carries is_sensitive.
  const bool redacted = item.kind == db::ClipboardKind::Text && item.is_sensitive &&
                        settings.sensitive.redact_secrets;
  ItemPreview preview{.id = item.id,
                      .kind = item.kind,
                      .sub_kind = redacted ? std::nullopt : item.sub_kind,
                      .width = item.width,
                      .height = item.height,
                      .size = item.size,
                      .is_sensitive = item.is_sensitive,
                      .updated_at = item.updated_at};
  // Starts out as success, which is what the text branch leaves in place because add_text returns
  // nothing.
  Result<void> added;
  switch (item.kind) {
    case db::ClipboardKind::Text:
      add_text(item, settings, *settings::compiled_custom_rules(settings), redacted, preview);
      break;
    case db::ClipboardKind::Files:
      added = add_files(db, item, context, preview);
      break;
    case db::ClipboardKind::Image:
      added = add_image(item, context, preview);
      break;
  }
  SV_TRY(added);
  return preview;
}

Result<std::optional<ItemPreview>> db_item_preview(SQLite::Database& db, std::string_view id,
                                                   const settings::Settings& snapshot,
                                                   const PresenterContext& context) {
  SV_TRY(auto item, db::db_find_clipboard_item_by_id(db, id));
  // An unknown id gives an empty optional, which callers can tell apart from a failed query.
  if (!item) return std::optional<ItemPreview>();
  SV_TRY(auto preview, build_item_preview(db, *item, snapshot, context));
  return std::optional<ItemPreview>(std::move(preview));
}

}  // namespace sv::core::presenter
