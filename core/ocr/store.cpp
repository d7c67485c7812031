/*
 * Runs the SQL behind text recognition: it picks the next image, records its outcome and reads
 * results back for the counts and the viewer. An outcome passes through ocr_result_row, which
 * trims it to the budget, and then ocr_store_result, which inserts or merges it in one statement.
 * The functions keep no state of their own; an image's state follows from joining
 * `clipboard_items` with `image_texts`, where a missing row means never tried. The limit of three
 * attempts is therefore repeated in several queries, which have to agree.
 */
#include "core/ocr/store.h"

#include <SQLiteCpp/Statement.h>

#include "core/db/row.h"
#include "core/text/utf8.h"

namespace sv::core::ocr {

// The query remembers no position: only a written result takes an image out of it, so a job that
// ends without a write is found again next time. The id settles ties between equal creation times.
const std::string_view kOcrQueueQuery =
    "SELECT i.id, i.content, i.content_hash FROM clipboard_items i LEFT JOIN image_texts t ON "
    "t.item_id = i.id WHERE i.kind = 'image' AND (t.item_id IS NULL OR (t.status = 'failed' AND "
    "t.attempts < 3)) ORDER BY i.created_at DESC, i.id DESC LIMIT 1";

namespace {

// Accepts what the queue accepts, plus done rows without lines. The attempt limit keeps such a row
// from being recognised again without end.
constexpr std::string_view kRequestedQuery =
    "SELECT i.id, i.content, i.content_hash FROM clipboard_items i LEFT JOIN image_texts t ON "
    "t.item_id = i.id WHERE i.id = ? AND i.kind = 'image' AND (t.item_id IS NULL OR (t.status = "
    "'done' AND t.lines IS NULL AND t.attempts < 3) OR (t.status = 'failed' AND t.attempts < 3))";

// The SELECT yields no row when the item is gone, is no image or has another hash, and then
// nothing is written. On conflict each CASE sees the old row, so a failure after a done result
// keeps all four values and changes only `attempts` and `updated_at`. Attempts go from 2 to 3 and
// then stay at 3.
constexpr std::string_view kWriteResult =
    "INSERT INTO image_texts(item_id, status, text, language, lines, attempts, created_at, "
    "updated_at) SELECT id, ?, ?, ?, ?, 1, strftime('%Y-%m-%dT%H:%M:%fZ','now'), "
    "strftime('%Y-%m-%dT%H:%M:%fZ','now') FROM clipboard_items WHERE id = ? AND kind = 'image' "
    "AND content_hash = ? ON CONFLICT(item_id) DO UPDATE SET status = CASE WHEN "
    "image_texts.status = 'done' AND excluded.status = 'failed' THEN image_texts.status ELSE "
    "excluded.status END, text = CASE WHEN image_texts.status = 'done' AND excluded.status = "
    "'failed' THEN image_texts.text ELSE excluded.text END, language = CASE WHEN "
    "image_texts.status = 'done' AND excluded.status = 'failed' THEN image_texts.language ELSE "
    "excluded.language END, lines = CASE WHEN image_texts.status = 'done' AND excluded.status = "
    "'failed' THEN image_texts.lines ELSE excluded.lines END, attempts = "
    "MIN(image_texts.attempts + 1, 3), updated_at = excluded.updated_at";

// Each comparison yields 1, 0 or NULL; SUM skips the NULLs of untried images, and COALESCE covers
// a table without images. Example: one untried, one failed twice, one failed three times, one
// skipped and one done with empty text give 5 images, 1 done, 0 with text, 2 given up and 2
// pending.
constexpr std::string_view kCounts =
    "SELECT COUNT(*), COALESCE(SUM(t.status = 'done'),0), COALESCE(SUM(t.status = 'done' AND "
    "t.text <> ''),0), COALESCE(SUM(t.status = 'skipped' OR (t.status = 'failed' AND t.attempts "
    ">= 3)),0), COALESCE(SUM(t.item_id IS NULL OR (t.status = 'failed' AND t.attempts < 3)),0) "
    "FROM clipboard_items i LEFT JOIN image_texts t ON t.item_id = i.id WHERE i.kind = 'image'";

// The outer join separates two cases: no row when there is no such image, and a row of NULLs when
// it was never tried.
constexpr std::string_view kItemLines =
    "SELECT t.status, t.attempts, t.lines FROM clipboard_items i LEFT JOIN image_texts t ON "
    "t.item_id = i.id WHERE i.id = ? AND i.kind = 'image'";

// Columns are read by name, so both job queries must keep selecting `id`, `content` and
// `content_hash`.
Result<OcrJob> decode_job(const db::Row& row) {
  OcrJob job;
  SV_TRY(job.item_id, row.get<std::string>("id"));
  SV_TRY(job.content, row.get<std::string>("content"));
  SV_TRY(job.content_hash, row.get<std::string>("content_hash"));
  return job;
}

// The first `count` characters (Unicode scalar values) of the text.
std::string_view first_characters(std::string_view text, std::size_t count) {
  // `pos` counts bytes while `taken` counts characters. Moving by whole characters keeps the cut
  // from splitting a multi-byte one.
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) {
    (void)text::decode_utf8(text, pos);
  }
  // The result points into the caller's text and is valid only as long as that text is.
  return text.substr(0, pos);
}

}  // namespace

Result<std::optional<OcrJob>> ocr_next_job(SQLite::Database& db) {
  SQLite::Statement statement(db, std::string(kOcrQueueQuery));
  return db::fetch_optional(statement, decode_job);
}

Result<std::optional<OcrJob>> ocr_requested_job(SQLite::Database& db, const std::string& item_id) {
  SQLite::Statement statement(db, std::string(kRequestedQuery));
  statement.bind(1, item_id);
  return db::fetch_optional(statement, decode_job);
}

Result<bool> ocr_has_pending_work(SQLite::Database& db) {
  // Wrapping the queue query itself keeps this answer in step with ocr_next_job. EXISTS gives
  // exactly one row, 0 or 1, so a missing row is an error and not a "no".
  SQLite::Statement statement(db, "SELECT EXISTS(" + std::string(kOcrQueueQuery) + ")");
  if (!statement.executeStep()) return fail("no answer to the pending-work check");
  return statement.getColumn(0).getInt() != 0;
}

ResultRow ocr_result_row(const Outcome& outcome) {
  switch (outcome.kind) {
    case Outcome::Kind::Skipped:
      return {"skipped", "", std::nullopt, std::nullopt};
    case Outcome::Kind::Failed:
      return {"failed", "", std::nullopt, std::nullopt};
    case Outcome::Kind::Done:
      break;
  }
  std::vector<TextLine> kept;
  std::string text;
  // With a budget of 10, "hello" leaves 5; the line feed takes 1 and "worlds" is cut to "worl",
  // which makes "hello\nworl" exactly 10 characters and ends the loop.
  std::size_t budget = kImageTextBudget;
  for (const TextLine& line : outcome.lines) {
    const std::size_t separator = kept.empty() ? 0 : 1;
    // With one character left only the line feed would fit, so the loop stops here and the text
    // does not end in a bare separator.
    if (budget <= separator) break;
    const std::string_view cut = first_characters(line.text, budget - separator);
    if (separator) text += '\n';
    text += cut;
    // Counted in characters, as first_characters does. The cut is never longer than the budget
    // less the separator, so the subtraction cannot wrap around.
    budget -= separator + text::count_scalars(cut);
    // A line that was cut keeps the quad of the whole line.
    kept.push_back(TextLine{std::string(cut), line.quad});
  }
  return {"done", std::move(text), outcome.language, text_lines_json(kept)};
}

Result<bool> ocr_store_result(SQLite::Database& db, const ResultRow& row,
                              const std::string& item_id, const std::string& content_hash) {
  SQLite::Statement statement(db, std::string(kWriteResult));
  statement.bind(1, row.status);
  statement.bind(2, row.text);
  if (row.language) {
    statement.bind(3, *row.language);
  } else {
    // bind with only an index stores NULL.
    statement.bind(3);
  }
  if (row.lines) {
    statement.bind(4, *row.lines);
  } else {
    // NULL lines matter later: a done row without them still qualifies in ocr_requested_job.
    statement.bind(4);
  }
  statement.bind(5, item_id);
  statement.bind(6, content_hash);
  // Zero changed rows means the item no longer matched. A failure that meets a done row still
  // counts as written, because its attempts are updated.
  return statement.exec() > 0;
}

Result<OcrCounts> ocr_counts(SQLite::Database& db) {
  SQLite::Statement statement(db, std::string(kCounts));
  // An aggregate without GROUP BY gives one row even when there are no images, so both no row and
  // a second row are errors.
  if (!statement.executeStep()) return fail("the image text statistics gave no row");
  OcrCounts counts;
  counts.total_images = statement.getColumn(0).getInt64();
  counts.recognized = statement.getColumn(1).getInt64();
  counts.with_text = statement.getColumn(2).getInt64();
  counts.failed = statement.getColumn(3).getInt64();
  counts.pending = statement.getColumn(4).getInt64();
  if (statement.executeStep()) return fail("the image text statistics gave more than one row");
  return counts;
}

Result<std::optional<ItemLinesRow>> ocr_item_lines_row(SQLite::Database& db,
                                                       const std::string& item_id) {
  SQLite::Statement statement(db, std::string(kItemLines));
  statement.bind(1, item_id);
  auto decode = [](const db::Row& row) -> Result<ItemLinesRow> {
    ItemLinesRow out;
    SV_TRY(out.status, row.get<std::optional<std::string>>("status"));
    SV_TRY(out.attempts, row.get<std::optional<std::int64_t>>("attempts"));
    SV_TRY(out.lines, row.get<std::optional<std::string>>("lines"));
    return out;
  };
  return db::fetch_optional(statement, decode);
}

Result<std::optional<std::string>> ocr_item_text(SQLite::Database& db, const std::string& item_id) {
  SQLite::Statement statement(db,
                              "SELECT text FROM image_texts WHERE item_id = ? AND status = 'done'");
  statement.bind(1, item_id);
  auto decode = [](const db::Row& row) { return row.get<std::optional<std::string>>("text"); };
  SV_TRY(auto text, db::fetch_optional(statement, decode));
  // There are two levels of empty: no done row at all, or a done row whose text is NULL. The
  // caller sees both as no text.
  if (!text) return std::optional<std::string>();
  return std::move(*text);
}

Result<void> ocr_clear_all(SQLite::Database& db) {
  // The attempt counts go with the rows, so images that were given up get three new attempts.
  db.exec("DELETE FROM image_texts");
  return {};
}

}  // namespace sv::core::ocr
