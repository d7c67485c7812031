#pragma once

// The recognised-text store: the table `image_texts` of the item database
// (one row per image item tried at least once, deleted with its item, with
// the trigram index `image_texts_fts` beside it) and every statement the
// recognition service runs on it.
//
// Recognition state of an image item:
//   pending   no row, or 'failed' with fewer than 3 attempts
//   done      'done'
//   given up  'skipped', or 'failed' with 3 attempts
// A failed result never replaces a done one; every write counts an attempt,
// up to 3.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/error.h"
#include "core/ocr/messages.h"

namespace sv::core::ocr {

// The longest recognised text kept for one image, in characters.
inline constexpr std::size_t kImageTextBudget = 65536;

// One image to recognise.
struct OcrJob {
  std::string item_id;
  std::string content;  // the image's file name
  std::string content_hash;
  friend bool operator==(const OcrJob&, const OcrJob&) = default;
};

// The query that finds the newest pending image.
extern const std::string_view kOcrQueueQuery;

// The newest pending image item (created last, then the highest id).
[[nodiscard]] Result<std::optional<OcrJob>> ocr_next_job(SQLite::Database& db);
// The requested item while it has work left: never tried, failed fewer than
// three times, or done without lines (recognised before lines were kept)
// with fewer than three attempts.
[[nodiscard]] Result<std::optional<OcrJob>> ocr_requested_job(SQLite::Database& db,
                                                              const std::string& item_id);
// Whether any image is pending.
[[nodiscard]] Result<bool> ocr_has_pending_work(SQLite::Database& db);

// The values of one result row.
struct ResultRow {
  std::string status;  // "done", "skipped" or "failed"
  std::string text;
  std::optional<std::string> language;
  std::optional<std::string> lines;  // the stored JSON of the lines
  friend bool operator==(const ResultRow&, const ResultRow&) = default;
};

// Done: the lines in order under kImageTextBudget characters, one line feed
// between two lines counting as one; the line at the limit is cut and later
// ones are dropped from both the text and the lines. Skipped and Failed keep
// no text; their reason is not stored.
[[nodiscard]] ResultRow ocr_result_row(const Outcome& outcome);

// Writes the row for the item when it still exists, is an image and still
// has `content_hash`. Answers whether a row was written.
[[nodiscard]] Result<bool> ocr_store_result(SQLite::Database& db, const ResultRow& row,
                                            const std::string& item_id,
                                            const std::string& content_hash);

// Image items; of them done; done with text; given up; pending.
struct OcrCounts {
  std::int64_t total_images = 0;
  std::int64_t recognized = 0;
  std::int64_t with_text = 0;
  std::int64_t failed = 0;
  std::int64_t pending = 0;
  friend bool operator==(const OcrCounts&, const OcrCounts&) = default;
};
[[nodiscard]] Result<OcrCounts> ocr_counts(SQLite::Database& db);

// The recognition row of an image item, as the viewer reads it; none when
// there is no such image item. The fields are empty when it was never tried.
struct ItemLinesRow {
  std::optional<std::string> status;
  std::optional<std::int64_t> attempts;
  std::optional<std::string> lines;
};
[[nodiscard]] Result<std::optional<ItemLinesRow>> ocr_item_lines_row(SQLite::Database& db,
                                                                     const std::string& item_id);

// The done text of an item.
[[nodiscard]] Result<std::optional<std::string>> ocr_item_text(SQLite::Database& db,
                                                               const std::string& item_id);

// Removes every result: every image becomes pending again.
[[nodiscard]] Result<void> ocr_clear_all(SQLite::Database& db);

}  // namespace sv::core::ocr
