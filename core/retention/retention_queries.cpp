/*
 * Decides which items have outlived their retention settings, and deletes, previews or counts
 * them. collect_retention_rules turns the settings into a plan of cutoff instants for one given
 * moment; the SQL builders turn that plan into conditions, which the deletes, the previews and the
 * per-rule counts share, so that they agree on what is expired. Text and bound values are appended
 * to one SqlText in step, so the order of the add and bind calls is the order of the parameters.
 * Deleting and selecting are limited to plain items by kPlainItemSql.
 */
#include "core/retention/retention_queries.h"

#include <algorithm>
#include <limits>
#include <span>

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "core/db/models.h"
#include "core/db/row.h"
#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::core::retention {

namespace {

// The instant before which an item is expired, or none when the setting keeps items without limit.
// The range check adds the span to the earliest instant instead of subtracting it from now, as
// that subtraction is the one that could overflow.
std::optional<time::UtcTime> cutoff_at(const settings::Retention& keep, time::UtcTime now) {
  auto span = settings::retention_seconds(keep);
  if (!span) return std::nullopt;
  // A span longer than the time since the earliest representable instant
  // keeps everything.
  if (now < time::UtcTime::min() + *span) return std::nullopt;
  return now - *span;
}

std::uint64_t non_negative(std::int64_t value) {
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

}  // namespace

// The condition for one category, without outer parentheses; a caller that joins several wraps
// each one. A text item with a sub-kind not listed here matches none of them.
db::FixedSql content_category_sql(ContentCategory category) {
  using C = ContentCategory;
  switch (category) {
    case C::Text:
      return "kind = 'text' AND sub_kind IS NULL";
    case C::Html:
      return "kind = 'text' AND sub_kind = 'html'";
    case C::Rtf:
      return "kind = 'text' AND sub_kind = 'rtf'";
    case C::Url:
      return "kind = 'text' AND sub_kind = 'url'";
    case C::Email:
      return "kind = 'text' AND sub_kind = 'email'";
    case C::Color:
      return "kind = 'text' AND sub_kind = 'color'";
    case C::Path:
      return "kind = 'text' AND sub_kind = 'path'";
    case C::Image:
      return "kind = 'image'";
    case C::Files:
      return "kind = 'files'";
  }
  // Reached only by a value outside the enum; the condition is false, so such a category selects
  // nothing.
  return "0";
}

// Runs a statement that answers kind, content and size, and sums up its rows. Despite the name it
// also serves plain SELECTs, see plain_items_by_ids. Preparing happens inside the wrapper, so an
// error there carries the context too.
Result<db::DeleteSummary> run_summarized_delete(std::string_view context, const db::SqlText& sql,
                                                SQLite::Database& db) {
  return db::with_context(context, [&]() -> Result<db::DeleteSummary> {
    db::DeleteSummary summary;
    SQLite::Statement statement = sql.prepare(db);
    SV_TRY(db::summarize_deleted_items(summary, statement));
    return summary;
  });
}

// All cutoffs derive from the same `now`, which keeps the rules consistent with each other.
// Disabled rules are dropped, so a position in plan.rules counts enabled rules only: with the
// first of two rules disabled, the second has position 0.
RetentionPlan collect_retention_rules(const settings::History& history, time::UtcTime now) {
  RetentionPlan plan;
  plan.default_cutoff = cutoff_at(history.retention, now);
  for (const settings::RetentionRule& rule : history.rules) {
    if (!rule.enabled) continue;
    PlanRule planned;
    // 0 means no size filter. The value is widened before the multiplication, so the product is
    // formed in 64 bits; 100 KB becomes 102,400 bytes.
    if (rule.min_size_kb > 0) planned.min_size = std::uint64_t{rule.min_size_kb} * 1024;
    planned.categories = rule.categories;
    planned.source_app_ids = rule.source_app_ids;
    // A rule that keeps its items without limit has no cutoff but stays in the plan, because it
    // shields its items from later rules and the default.
    planned.cutoff = cutoff_at(rule.keep, now);
    planned.sensitive_only = rule.sensitive_only;
    planned.unused_only = rule.unused_only;
    plan.rules.push_back(std::move(planned));
  }
  return plan;
}

// Appends one rule's filters, joined by AND. The leading 1 lets each filter start with " AND " and
// makes a rule without filters match every item. Categories text and image with a minimum size
// give (1 AND ((kind = 'text' AND sub_kind IS NULL) OR (kind = 'image')) AND size > ?).
void retention_filter_terms_sql(db::SqlText& sql, const PlanRule& rule) {
  sql.add("(1");
  if (!rule.categories.empty()) {
    sql.add(" AND (");
    bool first = true;
    for (settings::RetentionCategory category : rule.categories) {
      if (!first) sql.add(" OR ");
      first = false;
      sql.add("(");
      // Retention rules never select file lists by category.
      if (category == ContentCategory::Files) {
        sql.add("0");
      } else {
        sql.add(content_category_sql(category));
      }
      sql.add(")");
    }
    sql.add(")");
  }
  if (rule.min_size) {
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The bound is exclusive: with 102,400, an item of exactly that size does not match. A NULL
    // size makes the comparison NULL, so the rule does not match that item either.
    sql.add(" AND size > ");
    // SQLite integers are signed 64-bit, so a larger limit is capped instead of turning negative
    // in the cast.
    sql.bind(static_cast<std::int64_t>(std::min(*rule.min_size, kLargest)));
  }
  if (!rule.source_app_ids.empty()) {
    sql.add(" AND source_app_id IN (");
    sql.bind_list(rule.source_app_ids);
    sql.add(")");
  }
  if (rule.sensitive_only) sql.add(" AND is_sensitive = 1");
  // An item counts as unused while its last use still equals its creation time.
  if (rule.unused_only) sql.add(" AND last_used_at = created_at");
  sql.add(")");
}

// Appends the cutoff that applies to a row. CASE takes the first WHEN that holds, so the order of
// the rules is their priority. A rule without a cutoff yields NULL, and last_used_at < NULL is not
// true, so its items stay even when the default would expire them.
void retention_rule_case_sql(db::SqlText& sql, const RetentionPlan& plan) {
  // CASE needs at least one WHEN, so without rules the default cutoff stands alone.
  if (plan.rules.empty()) {
    sql.add("(");
    sql.bind(plan.default_cutoff);
    sql.add(")");
    return;
  }
  sql.add("(CASE");
  for (const PlanRule& rule : plan.rules) {
    sql.add(" WHEN ");
    retention_filter_terms_sql(sql, rule);
    sql.add(" THEN ");
    sql.bind(rule.cutoff);
  }
  sql.add(" ELSE ");
  sql.bind(plan.default_cutoff);
  sql.add(" END)");
}

namespace {

// The latest cutoff of the plan; none when nothing expires.
std::optional<time::UtcTime> latest_cutoff(const RetentionPlan& plan) {
  std::optional<time::UtcTime> latest = plan.default_cutoff;
  for (const PlanRule& rule : plan.rules) {
    // A rule without a cutoff expires nothing and is passed over.
    if (rule.cutoff && (!latest || *rule.cutoff > *latest)) latest = rule.cutoff;
  }
  return latest;
}

// Appends the condition under which a plain item is expired.
void expired_condition_sql(db::SqlText& sql, const RetentionPlan& plan, time::UtcTime latest) {
  // The plain bound first lets the scan use the last-use index.
  sql.add("(last_used_at < ");
  // This bound does not change the result, as no cutoff in the plan is later. With cutoffs of 1
  // and 10 June, an item last used on 5 June passes it and the CASE then decides; one from 12 June
  // is ruled out at once.
  sql.bind(latest);
  sql.add(" AND last_used_at < ");
  retention_rule_case_sql(sql, plan);
  sql.add(")");
}

// The tail that picks the plain items beyond the newest `max_count`.
void over_max_count_order_sql(db::SqlText& sql, std::uint32_t max_count) {
  // OFFSET skips the newest max_count rows and LIMIT -1 sets no upper bound; SQLite accepts OFFSET
  // only after a LIMIT. With five items and a maximum of 3, the two oldest are picked.
  sql.add(" ORDER BY last_used_at DESC, created_at DESC LIMIT -1 OFFSET ");
  sql.bind(std::int64_t{max_count});
}

// Summarises the rows a SELECT of "id, kind, content, size" answers. Only
// an image's content (its file name) is used, so the others read as ''.
Result<void> run_summarized_select(std::string_view context, const db::SqlText& sql,
                                   SQLite::Database& db, db::DeleteSummary& summary,
                                   std::vector<std::string>& ids) {
  return db::with_context(context, [&]() -> Result<void> {
    SQLite::Statement statement = sql.prepare(db);
    return db::summarize_deleted_items(summary, statement, &ids);
  });
}

}  // namespace

Result<db::DeleteSummary> db_delete_expired_items(SQLite::Database& db, const RetentionPlan& plan) {
  const std::optional<time::UtcTime> latest = latest_cutoff(plan);
  // Without any cutoff nothing can expire, so no statement is run.
  if (!latest) return db::DeleteSummary{};

  db::SqlText sql("DELETE FROM clipboard_items WHERE ");
  sql.add(kPlainItemSql);
  sql.add(" AND ");
  expired_condition_sql(sql, plan, *latest);
  sql.add(" RETURNING kind, content, size");
  return run_summarized_delete("failed to delete expired clipboard items", sql, db);
}

Result<db::DeleteSummary> db_delete_items_over_max_count(SQLite::Database& db,
                                                         std::uint32_t max_count) {
  // 0 means no limit. Without this return, OFFSET 0 would select every plain item for deletion.
  if (max_count == 0) return db::DeleteSummary{};
  // The ordering and the offset sit in a subquery, because SQLite takes ORDER BY and LIMIT
  // directly on a DELETE only when built with that option.
  db::SqlText sql(
      "DELETE FROM clipboard_items WHERE id IN ( SELECT id FROM clipboard_items WHERE ");
  sql.add(kPlainItemSql);
  over_max_count_order_sql(sql, max_count);
  sql.add(" ) RETURNING kind, content, size");
  return run_summarized_delete("failed to delete clipboard items over max count", sql, db);
}

// Reads what the expiry delete followed by the count delete would remove, without changing
// anything. Each stage has its own summary, while both pass the same ids list. Any change to the
// conditions of the two deletes has to be made here as well.
Result<RetentionRemoval> db_select_retention_removal(SQLite::Database& db,
                                                     const RetentionPlan& plan,
                                                     std::uint32_t max_count) {
  RetentionRemoval removal;
  const std::optional<time::UtcTime> latest = latest_cutoff(plan);
  if (latest) {
    db::SqlText sql(
        "SELECT id, kind, CASE WHEN kind = 'image' THEN content ELSE '' END AS content, size"
        " FROM clipboard_items WHERE ");
    sql.add(kPlainItemSql);
    sql.add(" AND ");
    expired_condition_sql(sql, plan, *latest);
    SV_TRY(run_summarized_select("failed to read expired clipboard items", sql, db, removal.expired,
                                 removal.ids));
  }
  if (max_count > 0) {
    db::SqlText sql(
        "SELECT id, kind, CASE WHEN kind = 'image' THEN content ELSE '' END AS content, size"
        " FROM clipboard_items WHERE ");
    sql.add(kPlainItemSql);
    // Expired items must not fill places among the newest. Take A, B, C, D from newest to oldest,
    // B expired and a maximum of 2: A, C and D remain and only D is over, whereas counting B would
    // select C too.
    if (latest) {
      // What the expired delete leaves: the condition is false or NULL.
      sql.add(" AND ");
      expired_condition_sql(sql, plan, *latest);
      // IS NOT 1 is true for NULL as well as for 0. NOT would turn NULL into NULL and lose the
      // items whose rule has no cutoff.
      sql.add(" IS NOT 1");
    }
    over_max_count_order_sql(sql, max_count);
    SV_TRY(run_summarized_select("failed to read clipboard items over max count", sql, db,
                                 removal.over_count, removal.ids));
  }
  return removal;
}

// Lists the plain items with the least recently used first; the creation time settles ties.
// image_file is NULL for items that are not images, and a missing size is passed on as missing
// rather than as 0.
Result<std::vector<StorageCandidate>> db_list_storage_candidates(SQLite::Database& db) {
  return db::with_context(
      "failed to list clipboard items for storage cleanup",
      [&]() -> Result<std::vector<StorageCandidate>> {
        db::SqlText sql(
            "SELECT id, kind, CASE WHEN kind = 'image' THEN content END AS image_file, size"
            " FROM clipboard_items WHERE ");
        sql.add(kPlainItemSql);
        sql.add(" ORDER BY last_used_at ASC, created_at ASC");
        SQLite::Statement statement = sql.prepare(db);
        std::vector<StorageCandidate> candidates;
        db::Row row(statement);
        while (statement.executeStep()) {
          StorageCandidate candidate;
          SV_TRY(auto id, row.get<std::string>("id"));
          SV_TRY(auto kind, row.get<db::ClipboardKind>("kind"));
          SV_TRY(auto image_file, row.get<std::optional<std::string>>("image_file"));
          SV_TRY(auto size, row.get<std::optional<std::int64_t>>("size"));
          candidates.push_back({std::move(id), kind, std::move(image_file), size});
        }
        return candidates;
      });
}

namespace {

// The plain items among `ids`, db::kDeleteChunkSize ids per statement:
// deleted, or with `remove` false only read.
Result<db::DeleteSummary> plain_items_by_ids(SQLite::Database& db,
                                             const std::vector<std::string>& ids, bool remove) {
  db::DeleteSummary total;
  const std::span<const std::string> all(ids);
  // The ids are bound one by one and SQLite limits the parameters of a statement, hence the
  // chunks. An empty list runs no statement and gives an empty summary. No transaction is opened
  // here: an error in a later chunk does not by itself bring back rows deleted by earlier ones.
  for (std::size_t first = 0; first < all.size(); first += db::kDeleteChunkSize) {
    const auto chunk = all.subspan(first, std::min(db::kDeleteChunkSize, all.size() - first));
    db::SqlText sql;
    sql.add(remove ? db::FixedSql("DELETE FROM clipboard_items WHERE ")
                   : db::FixedSql("SELECT kind, CASE WHEN kind = 'image' THEN content ELSE '' END"
                                  " AS content, size FROM clipboard_items WHERE "));
    // Checked again next to the ids, so an item that is no longer plain since its id was collected
    // is passed over.
    sql.add(kPlainItemSql);
    sql.add(" AND id IN (");
    sql.bind_list(chunk);
    sql.add(")");
    if (remove) sql.add(" RETURNING kind, content, size");
    SV_TRY(auto part,
           run_summarized_delete(remove ? "failed to delete clipboard items over storage limit"
                                        : "failed to read clipboard items over storage limit",
                                 sql, db));
    db::merge_delete_summary(total, std::move(part));
  }
  return total;
}

}  // namespace

Result<db::DeleteSummary> db_delete_plain_items_by_ids(SQLite::Database& db,
                                                       const std::vector<std::string>& ids) {
  return plain_items_by_ids(db, ids, true);
}

Result<db::DeleteSummary> db_select_plain_items_by_ids(SQLite::Database& db,
                                                       const std::vector<std::string>& ids) {
  return plain_items_by_ids(db, ids, false);
}

// Assigns each plain item to the first rule that matches it, in the same WHEN order as
// retention_rule_case_sql, and counts the items and the expired ones per rule. The two expressions
// must keep the same order, or an item would be counted under one rule and judged by another.
Result<RuleCounts> db_count_items_per_rule(SQLite::Database& db, const RetentionPlan& plan) {
  return db::with_context(
      "failed to count clipboard items per retention rule", [&]() -> Result<RuleCounts> {
        db::SqlText sql("SELECT rule_index, COUNT(*), COALESCE(SUM(expired), 0) FROM (SELECT ");
        if (plan.rules.empty()) {
          sql.add("-1");
        } else {
          sql.add("(CASE");
          for (std::size_t i = 0; i < plan.rules.size(); ++i) {
            sql.add(" WHEN ");
            retention_filter_terms_sql(sql, plan.rules[i]);
            sql.add(" THEN ");
            // The position is bound rather than spliced; the value is the same.
            sql.bind(static_cast<std::int64_t>(i));
          }
          sql.add(" ELSE -1 END)");
        }
        // A NULL cutoff makes the comparison NULL, which falls to ELSE 0, so such items count as
        // not expired.
        sql.add(" AS rule_index, CASE WHEN last_used_at < ");
        retention_rule_case_sql(sql, plan);
        sql.add(" THEN 1 ELSE 0 END AS expired FROM clipboard_items WHERE ");
        sql.add(kPlainItemSql);
        sql.add(") GROUP BY rule_index");
        SQLite::Statement statement = sql.prepare(db);
        RuleCounts counts;
        // GROUP BY gives no row for a rule without items; sizing the vector first leaves those
        // rules with default counts.
        counts.per_rule.resize(plan.rules.size());
        while (statement.executeStep()) {
          const std::int64_t index = statement.getColumn(0).getInt64();
          RuleCount count{non_negative(statement.getColumn(1).getInt64()),
                          non_negative(statement.getColumn(2).getInt64())};
          // Index -1 stands for items that fall under the default. With two rules, the rows (-1,
          // 3, 1) and (1, 2, 0) give unmatched 3 with 1 expired, and the second rule 2 with none
          // expired.
          if (index >= 0 && static_cast<std::size_t>(index) < counts.per_rule.size()) {
            counts.per_rule[static_cast<std::size_t>(index)] = count;
          } else {
            counts.unmatched = count;
          }
        }
        return counts;
      });
}

Result<std::uint64_t> db_count_protected_items(SQLite::Database& db) {
  return db::with_context("failed to count protected clipboard items",
                          [&]() -> Result<std::uint64_t> {
                            // The parentheses make NOT apply to the whole condition and not just
                            // to its first term.
                            db::SqlText sql("SELECT COUNT(*) FROM clipboard_items WHERE NOT (");
                            sql.add(kPlainItemSql);
                            sql.add(")");
                            SQLite::Statement statement = sql.prepare(db);
                            // COUNT without GROUP BY answers exactly one row, so the result of the
                            // step is not examined.
                            statement.executeStep();
                            return non_negative(statement.getColumn(0).getInt64());
                          });
}

void release_sqlite_free_pages(SQLite::Database& db, const db::DeleteSummary& summary) {
  if (summary.count == 0) return;
  auto released = db::with_context("failed to release sqlite free pages", [&]() -> Result<void> {
    SQLite::Statement statement(db, "PRAGMA incremental_vacuum");
    while (statement.executeStep()) {
    }
    return {};
  });
  if (!released) {
    log::warn(log::target::kClipboardCleanup, "release sqlite free pages after cleanup failed: {}",
              released.error().full());
  }
}

}  // namespace sv::core::retention
