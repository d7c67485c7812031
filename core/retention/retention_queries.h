#pragma once

// The SQL of history clean-up: the retention plan built from the history
// settings, the deletes of expired items, of items over the maximum count and
// of the storage-limit pass, the counts of the clean-up preview and the two
// free-page statements.
//
// Clean-up only touches plain items: not pinned, not a favourite, in no group
// and without a non-empty note. Every statement repeats that predicate, so an
// item that became protected in the meantime is never deleted. Every value
// from the settings or the database is bound; times are bound in the one
// stored item-time form, so comparing them as text compares times.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/db/item_writes.h"
#include "core/db/pool.h"
#include "core/db/statement.h"
#include "core/error.h"
#include "core/settings/history.h"
#include "core/time/rfc3339.h"

namespace sv::core::retention {

// The predicate of a plain item, as every statement here writes it.
inline constexpr char kPlainItemSql[] =
    "is_pinned = 0 AND is_favorite = 0 AND group_id IS NULL AND (note IS NULL OR note = '')";

// The nine content categories of the storage overview and the scoped clear,
// in the order of the retention rule categories.
using ContentCategory = settings::RetentionCategory;

// The condition that selects a category's items.
[[nodiscard]] db::FixedSql content_category_sql(ContentCategory category);

// Runs a "... RETURNING kind, content, size" delete and summarises its rows;
// a failure carries `context`.
[[nodiscard]] Result<db::DeleteSummary> run_summarized_delete(std::string_view context,
                                                              const db::SqlText& sql,
                                                              SQLite::Database& db);

// One enabled retention rule, ready for SQL.
struct PlanRule {
  std::optional<std::uint64_t> min_size;  // bytes; the item must be larger
  std::vector<settings::RetentionCategory> categories;
  std::vector<std::string> source_app_ids;
  std::optional<time::UtcTime> cutoff;  // none: the rule keeps forever
  bool sensitive_only = false;
  bool unused_only = false;
};

struct RetentionPlan {
  std::vector<PlanRule> rules;  // enabled rules in settings order
  std::optional<time::UtcTime> default_cutoff;
};

// The plan of the history settings at `now` (no database).
[[nodiscard]] RetentionPlan collect_retention_rules(const settings::History& history,
                                                    time::UtcTime now);

// Appends the filter of one rule: "(1 AND ...)".
void retention_filter_terms_sql(db::SqlText& sql, const PlanRule& rule);

// Appends the per-item cutoff expression of the plan: the cutoff of the first
// rule whose filter matches, else the default cutoff (NULL keeps the item).
void retention_rule_case_sql(db::SqlText& sql, const RetentionPlan& plan);

// Deletes the expired plain items. A plan without any cutoff touches nothing.
[[nodiscard]] Result<db::DeleteSummary> db_delete_expired_items(SQLite::Database& db,
                                                                const RetentionPlan& plan);

// Deletes the plain items beyond the newest `max_count` by last use (ties by
// newer capture); 0 deletes nothing.
[[nodiscard]] Result<db::DeleteSummary> db_delete_items_over_max_count(SQLite::Database& db,
                                                                       std::uint32_t max_count);

// What the two deletes above would remove now, read without deleting (the
// clean-up preview): the expired plain items, then those beyond the newest
// `max_count` among the plain items that are not expired.
struct RetentionRemoval {
  db::DeleteSummary expired;
  db::DeleteSummary over_count;
  std::vector<std::string> ids;  // of both
};
[[nodiscard]] Result<RetentionRemoval> db_select_retention_removal(SQLite::Database& db,
                                                                   const RetentionPlan& plan,
                                                                   std::uint32_t max_count);

// A plain item as the storage pass weighs it.
struct StorageCandidate {
  std::string id;
  db::ClipboardKind kind = db::ClipboardKind::Text;
  std::optional<std::string> image_file;  // images only
  std::optional<std::int64_t> size;
};

// Every plain item, least recently used first, ties by older capture.
[[nodiscard]] Result<std::vector<StorageCandidate>> db_list_storage_candidates(
    SQLite::Database& db);

// Deletes the plain items among `ids`, db::kDeleteChunkSize ids per statement.
[[nodiscard]] Result<db::DeleteSummary> db_delete_plain_items_by_ids(
    SQLite::Database& db, const std::vector<std::string>& ids);
// The same rows read without deleting them (the clean-up preview).
[[nodiscard]] Result<db::DeleteSummary> db_select_plain_items_by_ids(
    SQLite::Database& db, const std::vector<std::string>& ids);

// How many plain items each rule governs and how many of them are expired.
struct RuleCount {
  std::uint64_t items = 0;
  std::uint64_t expired = 0;
  friend bool operator==(const RuleCount&, const RuleCount&) = default;
};
struct RuleCounts {
  std::vector<RuleCount> per_rule;  // one per plan rule
  RuleCount unmatched;              // items that follow the global retention
};
[[nodiscard]] Result<RuleCounts> db_count_items_per_rule(SQLite::Database& db,
                                                         const RetentionPlan& plan);

// Items that clean-up never removes.
[[nodiscard]] Result<std::uint64_t> db_count_protected_items(SQLite::Database& db);

// Gives the free pages back to the file system after a delete that removed
// rows; a failure is logged, never returned.
void release_sqlite_free_pages(SQLite::Database& db, const db::DeleteSummary& summary);

}  // namespace sv::core::retention
