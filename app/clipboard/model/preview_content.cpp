/*
 * Converts the store's laid-out preview into the records the panel reads. loaded_preview_from
 * takes the preview by value and passes it to preview_content_from, which moves the strings and
 * vectors out rather than copying them, while the layout is handed on untouched.
 */
#include "app/clipboard/model/preview_content.h"

#include <utility>

namespace sv::app::clipboard {
namespace {

// Without the negative check, -1 would turn into 18446744073709551615 instead of "unknown".
std::optional<std::uint64_t> unsigned_size(std::optional<std::int64_t> value) {
  if (!value || *value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

PreviewContent preview_content_from(core::presenter::ItemPreview preview) {
  PreviewContent content;
  content.width = unsigned_size(preview.width);
  content.height = unsigned_size(preview.height);
  content.size = unsigned_size(preview.size);
  content.id = std::move(preview.id);
  content.files.reserve(preview.file_entries.size());
  // A non-const reference, so that the moves below really take the row's strings.
  for (core::presenter::FileRow& row : preview.file_entries) {
    // Designated initializers must follow the declaration order of PreviewFileEntry; reordering
    // its fields means reordering these.
    content.files.push_back({.size = unsigned_size(row.size),
                             .path = std::move(row.path),
                             .name = std::move(row.name),
                             .icon_path = std::move(row.icon_path),
                             .is_dir = row.is_dir,
                             .exists = row.exists});
  }
  content.words = std::move(preview.word_spans);
  content.snippets.reserve(preview.quick_snippets.size());
  for (core::clipboard::ClassifiedFragment& snippet : preview.quick_snippets) {
    content.snippets.push_back({.text = std::move(snippet.text),
                                .label = std::move(snippet.label),
                                .start = snippet.start,
                                .end = snippet.end,
                                .kind = snippet.kind});
  }
  content.text = std::move(preview.text);
  content.document = std::move(preview.html_blocks);
  content.image_path = std::move(preview.image_path);
  // Taken from the store's count, not from files.size(): 70 files may come with two loaded
  // entries.
  content.total_files = preview.file_count;
  content.image_exists = preview.image_exists;
  content.words_truncated = preview.words_truncated;
  content.kind = preview.kind;
  content.sub_kind = preview.sub_kind;
  return content;
}

}  // namespace

// The preview and the layout are separate members, so moving one out leaves the other intact.
LoadedPreview loaded_preview_from(core::ops::LaidOutPreview laid_out) {
  return {.content = preview_content_from(std::move(laid_out.preview)),
          .layout = std::move(laid_out.layout)};
}

}  // namespace sv::app::clipboard
