/*
 * Builds an export snapshot from one ordered query in a single pass. Each row is decoded and
 * handed to the builder, which drops what the options exclude, counts the sensitive rows it leaves
 * out, and feeds the rest to a running BLAKE3 hash and to a map of groups. The hash depends on the
 * order of its input, so start() comes before the first add() and finish() comes last. The
 * asynchronous overload runs the same work on a pool's database.
 */
#include "core/readable_export/snapshot.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/Statement.h>
#include <blake3.h>
#include <fmt/format.h>

#include "core/db/row.h"
#include "core/db/statement.h"
#include "core/errors/user_error.h"
#include "core/readable_export/layout.h"

namespace sv::core::readable_export {

namespace {

// Every item with its group, in group order; the one parameter is the
// favourites-only flag.
constexpr const char* kExportQuery =
    "SELECT i.id, i.group_id, g.name AS group_name, COALESCE(g.sort_order, -1) AS group_order, "
    "i.kind, i.sub_kind, i.content, i.note, i.created_at, i.is_favorite, i.is_sensitive "
    "FROM clipboard_items i LEFT JOIN clipboard_groups g ON g.id = i.group_id "
    "WHERE (? = 0 OR i.is_favorite = 1) "
    "ORDER BY g.sort_order, i.group_id, i.created_at, i.id";

// T is deduced from the destination, so the type of the field in ExportRow decides how its column
// is read. On failure `out` keeps its old value.
template <class T>
Result<void> read_column(const db::Row& row, std::string_view column, T& out) {
  SV_TRY(auto value, row.get<T>(column));
  out = std::move(value);
  return {};
}

Result<ExportRow> decode_export_row(const db::Row& row) {
  ExportRow r;
  // and_then runs the next read after a success, so the first column that fails ends the chain and
  // its error is the one returned.
  SV_TRY(read_column(row, "id", r.id)
             .and_then([&] { return read_column(row, "group_id", r.group_id); })
             .and_then([&] { return read_column(row, "group_name", r.group_name); })
             .and_then([&] { return read_column(row, "group_order", r.group_order); })
             .and_then([&] { return read_column(row, "kind", r.kind); })
             .and_then([&] { return read_column(row, "sub_kind", r.sub_kind); })
             .and_then([&] { return read_column(row, "content", r.content); })
             .and_then([&] { return read_column(row, "note", r.note); })
             .and_then([&] { return read_column(row, "created_at", r.created_at); })
             .and_then([&] { return read_column(row, "is_favorite", r.is_favorite); })
             .and_then([&] { return read_column(row, "is_sensitive", r.is_sensitive); }));
  return r;
}

// The compact JSON text of a record; nlohmann refuses text that is not UTF-8.
template <class T>
Result<std::string> compact_json(const T& value, std::string_view context) {
  try {
    return json::write_document(value).dump();
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context(std::string(context)));
  }
}

// Groups order by their sort order, then by id byte by byte ("" for the
// items without a group).
using GroupKey = std::pair<std::int64_t, std::string>;

struct ExportGroup {
  std::string name;
  std::vector<ExportRow> rows;
};

// The one pass over the query's rows: selection, fingerprint and grouping.
class SnapshotBuilder {
 public:
  SnapshotBuilder(const ExportOptions& options, InterfaceLanguage language)
      : options_(options), language_(language) {
    blake3_hasher_init(&hasher_);
  }

  Result<void> start() {
    // Hashed ahead of the rows, so equal rows exported as Markdown and as XLSX still get different
    // fingerprints.
    SV_TRY(auto options_json, compact_json(options_, "serialize export options"));
    hash(options_json);
    hash(language_tag(language_));
    return {};
  }

  Result<void> add(ExportRow row) {
    // Selection comes before the sensitive check: a sensitive item in a group the user did not
    // choose is neither counted as skipped nor able to change the fingerprint.
    if (!selected(row)) return {};
    if (row.is_sensitive && !options_.include_sensitive) {
      ++sensitive_skipped_;
      return {};
    }
    // The JSON must be made before the row is moved into its group below. A row that fails here
    // has touched neither the hash nor the groups.
    SV_TRY(auto row_json, compact_json(row, "serialize export row"));
    hash(row_json);
    if (row.kind == "text") ++text_rows_;
    // The query gives -1 to rows without a matching group, so they sort ahead of order 0: {-1,
    // ""}, {-1, "gone"}, {0, "work"}. The id in the key keeps groups with equal order apart.
    GroupKey key{row.group_order, row.group_id.value_or("")};
    auto group = groups_.find(key);
    if (group == groups_.end()) {
      std::string name(export_group_display_name(row.group_name, language_));
      group = groups_.emplace(std::move(key), ExportGroup{std::move(name), {}}).first;
    }
    // Rows are appended as they arrive, so each group keeps the query's order by creation time,
    // then id.
    group->second.rows.push_back(std::move(row));
    return {};
  }

  // Callable on an rvalue, because it moves the names and rows out of the groups and leaves the
  // builder spent.
  ExportSnapshot finish() && {
    // The count is known after the last row, so it is hashed last. Shifting writes the lowest byte
    // first on any machine: 258 becomes 02 01 followed by six zeros.
    std::array<std::uint8_t, 8> skipped{};
    for (std::size_t i = 0; i < skipped.size(); ++i) {
      skipped[i] = static_cast<std::uint8_t>(sensitive_skipped_ >> (8 * i));
    }
    blake3_hasher_update(&hasher_, skipped.data(), skipped.size());
    std::array<std::uint8_t, BLAKE3_OUT_LEN> digest{};
    blake3_hasher_finalize(&hasher_, digest.data(), digest.size());

    ExportSnapshot snapshot;
    ExportPreview& preview = snapshot.preview;
    preview.fingerprint = fmt::format("{:02x}", fmt::join(digest, ""));
    preview.sensitive_skipped = sensitive_skipped_;
    preview.text_rows = text_rows_;
    // Sizes are taken here, before the next loop moves the rows away; their total lets that loop
    // fill a vector reserved once.
    for (auto& [key, group] : groups_) {
      preview.groups.push_back({key.second, std::move(group.name), group.rows.size()});
      preview.rows += group.rows.size();
    }
    snapshot.grouped_rows.reserve(preview.rows);
    for (auto& [key, group] : groups_) {
      std::move(group.rows.begin(), group.rows.end(), std::back_inserter(snapshot.grouped_rows));
    }
    // With no rows the count keeps its initial value, even when splitting by group.
    if (preview.rows > 0) preview.files = options_.split_by_group ? preview.groups.size() : 1;
    return snapshot;
  }

 private:
  bool selected(const ExportRow& row) const {
    // Without a list every group is chosen, and include_ungrouped has no effect. With one, an item
    // of a deleted group is matched by the id it still carries and does not count as ungrouped.
    if (!options_.group_ids) return true;
    if (!row.group_id) return options_.include_ungrouped;
    return std::ranges::find(*options_.group_ids, *row.group_id) != options_.group_ids->end();
  }

  void hash(std::string_view bytes) { blake3_hasher_update(&hasher_, bytes.data(), bytes.size()); }

  // A reference, so the options must outlive the builder.
  const ExportOptions& options_;
  const InterfaceLanguage language_;
  blake3_hasher hasher_;
  std::map<GroupKey, ExportGroup> groups_;
  std::uint64_t sensitive_skipped_ = 0;
  std::uint64_t text_rows_ = 0;
};

}  // namespace

Result<ExportSnapshot> readable_export_query(SQLite::Database& db, const ExportOptions& options,
                                             InterfaceLanguage language) {
  if (options.group_ids && options.group_ids->empty() && !options.include_ungrouped) {
    return fail(errors::user_error(language, errors::UserError::ExportNoGroupSelected));
  }
  SnapshotBuilder builder(options, language);
  SV_TRY(builder.start());

  // A row that does not decode fails the read, one that cannot be encoded
  // fails with its own context: an export that silently left rows out would
  // look complete.
  std::optional<Error> row_failure;
  SV_TRY(db::with_context("read readable-export snapshot", [&]() -> Result<void> {
    SQLite::Statement statement(db, kExportQuery);
    // 0 makes the first half of the WHERE clause true for every item; 1 leaves the favourite test
    // to decide.
    statement.bind(1, std::int64_t{options.favorites_only ? 1 : 0});
    db::Row row(statement);
    while (statement.executeStep()) {
      SV_TRY(auto decoded, decode_export_row(row));
      if (auto added = builder.add(std::move(decoded)); !added) {
        // Returning success stops the reading without wrapping this error in the read context; the
        // check after the lambda turns it into the failure.
        row_failure = std::move(added.error());
        return {};
      }
    }
    return {};
  }));
  if (row_failure) return fail(std::move(*row_failure));
  return std::move(builder).finish();
}

asio::awaitable<Result<ExportSnapshot>> readable_export_query(db::Pool pool, ExportOptions options,
                                                              InterfaceLanguage language) {
  // The lambda owns the options, so the builder's reference to them stays valid while the work
  // runs.
  auto work = [options = std::move(options), language](SQLite::Database& db) {
    return readable_export_query(db, options, language);
  };
  co_return co_await pool.run(std::move(work));
}

}  // namespace sv::core::readable_export
