/*
 * Deletes history items that have expired, exceed the maximum count or are needed to get back
 * under the storage limit, and predicts the same result for a preview. A run deletes rows in a
 * write transaction, commits, and only then removes image files and releases database pages, so a
 * failed delete leaves the files alone. The storage pass comes last, with its own transaction, and
 * measures what the first pass left behind. The preview takes the same write lock but only
 * selects, and ends in a rollback.
 */
#include "core/retention/cleanup.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/retention/image_removal.h"
#include "core/retention/storage_usage.h"

namespace sv::core::retention {

namespace {

// A write transaction that rolls back unless committed.
class WriteTransaction {
 public:
  static Result<WriteTransaction> begin(SQLite::Database& db) {
    return db::with_context("failed to begin history cleanup", [&]() -> Result<WriteTransaction> {
      // IMMEDIATE takes the write lock here rather than at the first write, so no other connection
      // can write between the reads and the deletes based on them.
      db.exec("BEGIN IMMEDIATE");
      return WriteTransaction(db);
    });
  }
  // The source gives up its open flag; otherwise the temporary made in begin() would roll back the
  // transaction it has just handed over.
  WriteTransaction(WriteTransaction&& other) noexcept
      : db_(other.db_), open_(std::exchange(other.open_, false)) {}
  WriteTransaction& operator=(WriteTransaction&&) = delete;
  ~WriteTransaction() {
    // Still open here when SV_TRY left the caller early. A destructor cannot return the error, so
    // it is dropped.
    if (open_) (void)rollback("");
  }

  Result<void> commit() {
    return db::with_context("failed to commit history cleanup", [&]() -> Result<void> {
      db_->exec("COMMIT");
      // Cleared only once COMMIT went through: if exec throws, the flag stays set and the
      // destructor rolls back.
      open_ = false;
      return {};
    });
  }
  Result<void> rollback(std::string_view context) {
    // Cleared first, so the destructor does not try a failed ROLLBACK a second time.
    open_ = false;
    return db::with_context(context, [&]() -> Result<void> {
      db_->exec("ROLLBACK");
      return {};
    });
  }

 private:
  explicit WriteTransaction(SQLite::Database& db) : db_(&db), open_(true) {}
  SQLite::Database* db_;
  bool open_;
};

// When the candidates fall short of the need, ids is empty while weight keeps the sum that was
// reached.
struct StorageWalk {
  std::vector<std::string> ids;
  std::uint64_t weight = 0;
};

// Takes candidates, oldest use first, while their weight is below `need`;
// those in `skipped` (sorted) are left out.
Result<StorageWalk> walk_storage_candidates(SQLite::Database& db, const CleanupPlace& place,
                                            std::uint64_t need,
                                            std::span<const std::string> skipped = {}) {
  SV_TRY(auto candidates, db_list_storage_candidates(db));
  StorageWalk walk;
  for (const StorageCandidate& candidate : candidates) {
    // With a need of 100 and weights of 40, 70 and 30, the walk stops after two items at 110.
    if (walk.weight >= need) break;
    if (std::binary_search(skipped.begin(), skipped.end(), candidate.id)) continue;
    std::uint64_t weight = 0;
    // Images weigh what their files hold on disk, other kinds their stored size. A missing, zero
    // or negative size weighs 0, since a negative one would wrap to a huge unsigned value; the
    // item is taken all the same.
    if (candidate.kind == db::ClipboardKind::Image) {
      if (candidate.image_file) weight = image_files_size(place.images_dir, *candidate.image_file);
    } else if (candidate.size && *candidate.size > 0) {
      weight = static_cast<std::uint64_t>(*candidate.size);
    }
    walk.weight += weight;
    walk.ids.push_back(candidate.id);
  }
  // All or nothing: deleting 90 bytes of items for a need of 100 would cost history and still
  // leave the limit exceeded.
  if (walk.weight < need) walk.ids.clear();
  return walk;
}

// The deletions of one committed pass go into the report.
void add_removed(CleanupReport& report, const db::DeleteSummary& summary) {
  // Image file bytes are not in this sum; the callers add them separately.
  report.removed += summary.count;
  report.freed_bytes += summary.bytes;
}

// The storage pass of a run.
Result<StorageCheck> storage_pass(SQLite::Database& db, const CleanupPlace& place,
                                  const settings::History& history, bool enforce,
                                  CleanupReport& report) {
  const std::uint64_t limit = storage_limit_bytes(history);
  SV_TRY(auto used, storage_in_use_bytes(place.paths, db));
  // Usage equal to the limit is within it. Past this check used is greater than limit, so the
  // subtraction below cannot wrap.
  if (!enforce || used <= limit ||
      history.storage_limit_action == settings::StorageLimitAction::Remind) {
    return StorageCheck{used, limit, limit < used, false};
  }

  SV_TRY(auto transaction, WriteTransaction::begin(db));
  SV_TRY(auto walk, walk_storage_candidates(db, place, used - limit));
  SV_TRY(auto deleted, db_delete_plain_items_by_ids(db, walk.ids));
  SV_TRY(transaction.commit());

  // No row went, so the first measurement still holds and is reported as blocked.
  if (deleted.count == 0) {
    log::debug(log::target::kClipboardCleanup,
               "storage stays over the limit: history cleanup cannot free enough space");
    return StorageCheck{used, limit, limit < used, true};
  }
  add_removed(report, deleted);
  report.over_storage = deleted.count;
  SV_TRY(auto file_bytes,
         remove_unreferenced_files_of(db, place, deleted, log::target::kClipboardCleanup,
                                      "remove cleaned image"));
  report.freed_bytes += file_bytes;
  release_sqlite_free_pages(db, deleted);
  // Measured after the files and free pages are released, so the check reflects the space gained.
  SV_TRY(auto after, storage_in_use_bytes(place.paths, db));
  return StorageCheck{after, limit, limit < after, false};
}

}  // namespace

std::uint64_t storage_limit_bytes(const settings::History& history) {
  // A setting of 50 gives 100 * 1048576 = 104857600 bytes. Widening before the multiplication
  // matters from 4096 MB on, where 32 bits would overflow.
  return std::uint64_t{std::max<std::uint32_t>(history.storage_limit_mb, 100)} * 1048576;
}

Result<std::uint64_t> remove_unreferenced_files_of(SQLite::Database& db, const CleanupPlace& place,
                                                   const db::DeleteSummary& summary,
                                                   std::string_view log_target,
                                                   std::string_view log_prefix) {
  if (summary.image_files.empty()) return std::uint64_t{0};
  // Asked after the delete has committed, so only surviving rows can hold a file back.
  SV_TRY(auto names, unreferenced_image_names(db, summary.image_files));
  return delete_image_files_for_rows(place.images_dir, names, log_target, log_prefix);
}

Result<RunOutcome> run_cleanup_body(SQLite::Database& db, const CleanupPlace& place,
                                    const settings::History& history, CleanupFlags flags) {
  RunOutcome outcome;
  CleanupReport& report = outcome.report;
  if (!flags.paused) {
    const RetentionPlan plan = collect_retention_rules(history, time::now_utc());
    SV_TRY(auto transaction, WriteTransaction::begin(db));
    SV_TRY(auto expired, db_delete_expired_items(db, plan));
    db::DeleteSummary over_count;
    // Shares the transaction with the expiry, so expired rows are already gone from the count: of
    // 8 items with 6 expired and a maximum of 1, this removes 1.
    if (flags.count_check) {
      SV_TRY(auto deleted, db_delete_items_over_max_count(db, history.max_count));
      over_count = std::move(deleted);
    }
    SV_TRY(transaction.commit());

    // The counts are taken before both summaries are moved into one, which then drives a single
    // round of file removal.
    report.expired = expired.count;
    report.over_count = over_count.count;
    db::DeleteSummary pass = std::move(expired);
    db::merge_delete_summary(pass, std::move(over_count));
    add_removed(report, pass);
    SV_TRY(auto file_bytes,
           remove_unreferenced_files_of(db, place, pass, log::target::kClipboardCleanup,
                                        "remove cleaned image"));
    report.freed_bytes += file_bytes;
    release_sqlite_free_pages(db, pass);
  } else {
    log::debug(log::target::kClipboardCleanup,
               "history cleanup paused until history settings are saved");
  }

  if (flags.due) {
    // A paused run still measures the storage, but with enforce false it deletes nothing.
    SV_TRY(auto storage, storage_pass(db, place, history, !flags.paused, report));
    outcome.storage = storage;
  }

  report.finished_at = time::now_utc();
  if (report.removed > 0) {
    log::info(log::target::kClipboardCleanup,
              "history cleanup removed {} item(s): {} expired, {} over count, {} over storage",
              report.removed, report.expired, report.over_count, report.over_storage);
  }
  return outcome;
}

Result<CleanupPreview> cleanup_preview(SQLite::Database& db, const CleanupPlace& place,
                                       const settings::History& proposed) {
  const RetentionPlan plan = collect_retention_rules(proposed, time::now_utc());
  // Nothing is written, but the lock keeps the counts and selections below on one state of the
  // database.
  SV_TRY(auto transaction, WriteTransaction::begin(db));

  CleanupPreview preview;
  SV_TRY(auto counts, db_count_items_per_rule(db, plan));
  std::size_t position = 0;
  for (const settings::RetentionRule& rule : proposed.rules) {
    if (!rule.enabled) continue;
    // per_rule has entries for enabled rules only, hence the separate position: with the second of
    // three rules disabled, the third reads per_rule[1].
    preview.rules.push_back({rule.id, counts.per_rule[position++]});
  }
  preview.unmatched = counts.unmatched;
  SV_TRY(auto protected_items, db_count_protected_items(db));
  preview.protected_items = protected_items;

  CleanupReport& report = preview.would_remove;
  // Nothing is deleted: the rows a run would remove are read, which costs no
  // index or search-index updates. Their files' bytes are what the removal
  // would free.
  const auto count_removed = [&](const db::DeleteSummary& summary) {
    add_removed(report, summary);
    for (const std::string& name : summary.image_files) {
      report.freed_bytes += image_files_size(place.images_dir, name);
    }
  };
  SV_TRY(auto removal, db_select_retention_removal(db, plan, proposed.max_count));
  report.expired = removal.expired.count;
  count_removed(removal.expired);
  report.over_count = removal.over_count.count;
  count_removed(removal.over_count);

  if (proposed.storage_limit_action == settings::StorageLimitAction::Cleanup) {
    SV_TRY(auto measured, storage_in_use_bytes(place.paths, db));
    // The rows and files still exist, so their bytes are taken off the measurement; the check
    // stops the unsigned result from wrapping below zero.
    const std::uint64_t used = measured > report.freed_bytes ? measured - report.freed_bytes : 0;
    const std::uint64_t limit = storage_limit_bytes(proposed);
    if (used > limit) {
      // The walk looks these ids up by binary search. It must skip them because, unlike in a run,
      // the rows are still in the table and would be counted twice.
      std::ranges::sort(removal.ids);
      SV_TRY(auto walk, walk_storage_candidates(db, place, used - limit, removal.ids));
      SV_TRY(auto walked, db_select_plain_items_by_ids(db, walk.ids));
      report.over_storage = walked.count;
      count_removed(walked);
      preview.storage_stays_exceeded = walked.count == 0;
    }
  }
  report.finished_at = time::now_utc();

  // Called explicitly so that a failure reaches the caller; the destructor would swallow it.
  SV_TRY(transaction.rollback("failed to end cleanup preview"));
  return preview;
}

Result<bool> finish_cleanup_deletions(SQLite::Database& db, const CleanupPlace& place,
                                      const db::DeleteSummary& summary, std::string_view label) {
  if (summary.count == 0) return false;
  // The freed bytes are not used here, but an error returns before the log line is written.
  SV_TRY(remove_unreferenced_files_of(db, place, summary, log::target::kClipboardCleanup,
                                      "remove cleaned image"));
  log::info(log::target::kClipboardCleanup, "{} cleanup removed {} item(s)", label, summary.count);
  return true;
}

}  // namespace sv::core::retention
