#pragma once

// Everything the hover preview and the preview panel show for one item: the
// full text (redacted for a sensitive text), HTML as preview blocks, the
// full-size image, up to 64 file entries with icons, word positions and
// quick snippets.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/clipboard/fragment.h"
#include "core/db/models.h"
#include "core/error.h"
#include "core/presenter/html_preview.h"
#include "core/presenter/list_row.h"
#include "core/settings/settings.h"

namespace sv::core::presenter {

inline constexpr std::size_t kPreviewFileEntries = 64;
inline constexpr std::size_t kPreviewSnippets = 32;

struct ItemPreview {
  std::string id;
  db::ClipboardKind kind = db::ClipboardKind::Text;
  std::optional<db::ClipboardSubKind> sub_kind;  // none for a redacted text
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::optional<std::int64_t> size;  // a text's characters, an image's bytes as stored
  bool is_sensitive = false;
  time::UtcTime updated_at;
  std::optional<std::string> text;
  std::optional<HtmlBlocks> html_blocks;
  bool html_truncated = false;
  std::optional<std::string> image_path;
  bool image_exists = false;
  std::vector<FileRow> file_entries;
  std::size_t file_count = 0;
  std::vector<clipboard::WordSpan> word_spans;
  bool words_truncated = false;
  std::vector<clipboard::ClassifiedFragment> quick_snippets;
};

// The preview of a stored item. Icon-cache and database failures, an invalid
// image file name and an image path that is not UTF-8 are errors.
[[nodiscard]] Result<ItemPreview> build_item_preview(SQLite::Database& db,
                                                     const db::ClipboardItem& item,
                                                     const settings::Settings& snapshot,
                                                     const PresenterContext& context);

// The preview of the item with this id, none when there is no such item.
[[nodiscard]] Result<std::optional<ItemPreview>> db_item_preview(SQLite::Database& db,
                                                                 std::string_view id,
                                                                 const settings::Settings& snapshot,
                                                                 const PresenterContext& context);

}  // namespace sv::core::presenter
