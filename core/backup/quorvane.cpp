/*
 * Turns the history in a Quorvane backup folder into rows, snapshots and item fields. The database
 * file is found first, then read whole; each row is converted by itself into a snapshot, with
 * image bytes taken from the images folder. A row that cannot be converted yields an empty
 * optional, while a failed read yields an error, and callers must tell the two apart. Favourite,
 * note and times are not part of the snapshot and are applied to the item separately.
 */
#include "core/backup/quorvane.h"

#include <ctime>
#include <exception>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "core/backup/archive_db.h"
#include "core/db/row.h"
#include "core/fs/path_text.h"
#include "core/json/node.h"
#include "core/log/log.h"
#include "core/text/utf8.h"

namespace sv::core::backup {

namespace fs = std::filesystem;

namespace {

// The part after the last "/" or "\", when it is one plain name.
std::optional<std::string> image_file_name(std::string_view value) {
  // Only the last part is kept, so C:\pics\a.png gives a.png and is looked up in the backup's own
  // folder. A value ending in a separator gives an empty name and is refused, as is a name with a
  // drive prefix such as C:a.png.
  const std::size_t cut = value.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? value : value.substr(cut + 1);
  if (name.empty() || name == "." || name == ".." || (name.size() >= 2 && name[1] == ':')) {
    return std::nullopt;
  }
  return std::string(name);
}

// One element that is not a text, or is empty, rejects the whole list rather than giving a shorter
// one.
std::optional<std::vector<std::string>> file_list(std::string_view value) {
  auto document = json::parse_document(value);
  if (!document || !document->is_array() || document->empty()) return std::nullopt;
  std::vector<std::string> paths;
  for (const auto& element : *document) {
    if (!element.is_string() || element.get<std::string>().empty()) return std::nullopt;
    paths.push_back(element.get<std::string>());
  }
  return paths;
}

Result<std::optional<std::string>> read_image(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link is treated like a missing file: none, not an
  // error.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::optional<std::string>();
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  if (!file || !(bytes << file.rdbuf())) {
    return fail(
        Error("the file cannot be read")
            .context(fmt::format("failed to read Quorvane image {}", core::fs::path_utf8(path))));
  }
  return std::optional<std::string>(std::move(bytes).str());
}

// A missing, zero or negative size becomes 1, so the result is never 0.
std::uint32_t dimension(const std::optional<std::int32_t>& value) {
  return value && *value >= 1 ? static_cast<std::uint32_t>(*value) : 1;
}

// The caller must make sure that at + digits lies within text. Signs and spaces are refused; 2024
// builds up as 2, 20, 202, 2024.
bool read_number(std::string_view text, std::size_t at, std::size_t digits, int& out) {
  out = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

Result<fs::path> find_quorvane_database(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator listing(dir, ec);
  if (ec) return fail(Error(ec.message()).context("failed to list Quorvane backup"));
  for (; listing != fs::directory_iterator(); listing.increment(ec)) {
    if (ec)
      return fail(Error(ec.message()).context("failed to read Quorvane backup directory entry"));
    // Takes the first match in listing order, which the standard leaves unspecified. The
    // comparison is case-sensitive, so history.DB is passed over.
    if (listing->path().extension() == ".db" && fs::is_regular_file(listing->symlink_status(ec))) {
      return listing->path();
    }
  }
  // A failed increment can leave the iterator at the end, so the loop alone would take the error
  // for a folder without a database.
  if (ec)
    return fail(Error(ec.message()).context("failed to read Quorvane backup directory entry"));
  return fail(std::string(kNoQuorvaneHistory));
}

// Reads through take, which does nothing once status holds an error, so the first bad column is
// the one reported. executeStep may throw; read_quorvane_history catches that.
Result<std::optional<QuorvaneHistoryRow>> next_quorvane_history_row(SQLite::Statement& rows) {
  if (!rows.executeStep()) return std::optional<QuorvaneHistoryRow>();
  const db::Row row(rows);
  QuorvaneHistoryRow out;
  Result<void> status;
  auto take = [&](auto& field, std::string_view column) {
    if (!status) return;
    auto value = row.get<std::remove_cvref_t<decltype(field)>>(column);
    if (!value) {
      status = fail(std::move(value.error()));
      return;
    }
    field = std::move(*value);
  };
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  take(out.type, "type");
  take(out.value, "value");
  take(out.search, "search");
  take(out.favorite, "favorite");
  take(out.create_time, "createTime");
  take(out.note, "note");
  take(width, "width");
  take(height, "height");
  SV_TRY(status);
  for (auto [source, target] : {std::pair{&width, &out.width}, std::pair{&height, &out.height}}) {
    if (!*source) continue;
    // Read as 64 bits and checked before narrowing: 4294967297 would otherwise become 1.
    if (**source < INT32_MIN || **source > INT32_MAX) return fail("image size out of range");
    *target = static_cast<std::int32_t>(**source);
  }
  return std::optional<QuorvaneHistoryRow>(std::move(out));
}

Result<std::vector<QuorvaneHistoryRow>> read_quorvane_history(const fs::path& db_file) {
  SV_TRY(auto db, open_archive_database(db_file, ArchiveAccess::ReadOnly));
  try {
    const auto tables = db->execAndGet(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'history'");
    if (tables.getInt64() == 0) return fail(std::string(kNoQuorvaneHistory));
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("failed to inspect Quorvane history database"));
  }
  try {
    // Rows with the same createTime fall back to id, which settles their order.
    SQLite::Statement query(*db,
                            "SELECT type, value, search, favorite, createTime, note, width, height "
                            "FROM history ORDER BY createTime ASC, id ASC");
    std::vector<QuorvaneHistoryRow> rows;
    for (;;) {
      auto next = next_quorvane_history_row(query);
      // One unreadable row fails the whole read; no partial list is returned.
      if (!next) return fail(std::move(next.error()).context("failed to read Quorvane history"));
      if (!*next) break;
      rows.push_back(std::move(**next));
    }
    return rows;
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("failed to read Quorvane history"));
  }
}

// The value goes into a different place of TextSnapshot for each type: first for text, second for
// html, third for rtf. For the last two, search supplies the plain text, or an empty one when it
// is absent.
Result<std::optional<clipboard::ClipboardSnapshot>> quorvane_snapshot(const QuorvaneHistoryRow& row,
                                                                      const fs::path& dir) {
  using Snapshot = std::optional<clipboard::ClipboardSnapshot>;
  if (row.type == "text")
    return Snapshot(clipboard::ClipboardSnapshot{clipboard::TextSnapshot{row.value, {}, {}}});
  if (row.type == "html") {
    return Snapshot(clipboard::ClipboardSnapshot{
        clipboard::TextSnapshot{row.search.value_or(""), row.value, {}}});
  }
  if (row.type == "rtf") {
    return Snapshot(clipboard::ClipboardSnapshot{
        clipboard::TextSnapshot{row.search.value_or(""), {}, row.value}});
  }
  if (row.type == "files") {
    auto paths = file_list(row.value);
    if (!paths) return Snapshot();
    return Snapshot(clipboard::ClipboardSnapshot{clipboard::FilesSnapshot{std::move(*paths)}});
  }
  if (row.type == "image") {
    auto name = image_file_name(row.value);
    if (!name) return Snapshot();
    SV_TRY(auto bytes, read_image(dir / "images" / *name));
    if (!bytes) return Snapshot();
    return Snapshot(clipboard::ClipboardSnapshot{clipboard::ImageSnapshot{clipboard::ClipboardImage{
        std::move(*bytes), dimension(row.width), dimension(row.height)}}});
  }
  return Snapshot();
}

std::optional<time::UtcTime> parse_quorvane_time(std::string_view text) {
  // "YYYY-MM-DD HH:MM:SS" exactly.
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_number(text, 0, 4, year) || !read_number(text, 5, 2, month) ||
      !read_number(text, 8, 2, day) || !read_number(text, 11, 2, hour) ||
      !read_number(text, 14, 2, minute) || !read_number(text, 17, 2, second)) {
    return std::nullopt;
  }
  // The instants whose local time reads back as the text, trying standard
  // and daylight-saving time: none in a gap, two in an overlap.
  std::set<std::time_t> instants;
  // With each flag mktime maps the fields to an instant, which counts only if it reads back
  // unchanged. When clocks go back from 03:00 to 02:00, 02:30 passes under both flags and gives
  // two instants; when they go forward over it, neither passes. A date such as 2024-02-30 is moved
  // by mktime into March and fails the comparison too.
  for (int dst : {0, 1}) {
    std::tm wanted{};
    wanted.tm_year = year - 1900;
    wanted.tm_mon = month - 1;
    wanted.tm_mday = day;
    wanted.tm_hour = hour;
    wanted.tm_min = minute;
    wanted.tm_sec = second;
    wanted.tm_isdst = dst;
    // mktime rewrites its argument, so it works on a copy and wanted stays as written for the
    // comparison.
    std::tm probe = wanted;
    const std::time_t instant = std::mktime(&probe);
    if (instant == static_cast<std::time_t>(-1)) continue;
    std::tm back{};
    if (localtime_r(&instant, &back) == nullptr) continue;
    if (back.tm_year == wanted.tm_year && back.tm_mon == wanted.tm_mon &&
        back.tm_mday == wanted.tm_mday && back.tm_hour == wanted.tm_hour &&
        back.tm_min == wanted.tm_min && back.tm_sec == wanted.tm_sec && back.tm_isdst == dst) {
      instants.insert(instant);
    }
  }
  if (instants.size() != 1) return std::nullopt;
  // Nanosecond times span 1677-09-21 to 2262-04-11; converting an instant
  // beyond would wrap it to another date.
  constexpr auto kFirst =
      std::chrono::ceil<std::chrono::seconds>(time::UtcTime::min().time_since_epoch()).count();
  // Rounding the lower limit up and this one down keeps both whole seconds inside the range, about
  // 9223372036 either side of 1970.
  constexpr auto kLast =
      std::chrono::floor<std::chrono::seconds>(time::UtcTime::max().time_since_epoch()).count();
  const std::time_t instant = *instants.begin();
  if (instant < kFirst || instant > kLast) {
    log::warn("skelvoran_core::backup", "Quorvane time {} is out of range, left unread", text);
    return std::nullopt;
  }
  return time::UtcTime(std::chrono::seconds(instant));
}

// Overwrites these fields whatever the item held before. Only a favorite of exactly 1 marks the
// item; 0, 2 or an absent value does not.
void apply_quorvane_fields(db::ClipboardItem& item, const QuorvaneHistoryRow& row,
                           time::UtcTime now) {
  item.is_favorite = row.favorite == 1;
  item.note.reset();
  if (row.note) {
    const std::string_view trimmed = text::trim_unicode_whitespace(*row.note);
    if (!trimmed.empty()) item.note = std::string(trimmed);
  }
  std::optional<time::UtcTime> created;
  if (row.create_time) created = parse_quorvane_time(*row.create_time);
  item.created_at = created.value_or(now);
  item.updated_at = item.created_at;
}

}  // namespace sv::core::backup
