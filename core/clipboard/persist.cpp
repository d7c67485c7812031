/*
 * Prepares a captured item for storing: one function records its source application in the
 * database, the other looks up the group the rules give it. Neither stores the item itself.
 */
#include "core/clipboard/persist.h"

#include "core/clipboard/app_id.h"
#include "core/db/apps.h"
#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::core::clipboard {
namespace {}  // namespace

asio::awaitable<CaptureRecord> record_capture_source_app(db::Pool pool, CaptureRecord record,
                                                         db::ClipboardAppRow app) {
  // The closure gets its own copy of the row, because the warning below still needs the id after
  // the closure has been moved into the pool.
  auto upsert = [row = app](SQLite::Database& db) { return db::db_upsert_clipboard_app(db, row); };
  if (auto recorded = co_await pool.run(std::move(upsert)); !recorded) {
    log::warn(log::target::kClipboardPersist, "clipboard source app upsert failed ({}): {}", app.id,
              recorded.error().full());
    // Clears the reference so that the record does not name an application whose row was not
    // written.
    record.source_app_id.reset();
  }
  co_return record;
}

std::optional<std::string> auto_group_for(const settings::Settings& settings,
                                          const std::string& app_id) {
  for (const settings::AutoGroupRule& rule : settings.clipboard.auto_group_rules) {
    if (rule.enabled && app_id_in_list(rule.app_ids, app_id)) return rule.group_id;
  }
  return std::nullopt;
}

}  // namespace sv::core::clipboard
