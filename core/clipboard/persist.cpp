#include "core/clipboard/persist.h"

#include <algorithm>

#include "core/clipboard/app_id.h"
#include "core/db/apps.h"
#include "core/log/log.h"
#include "core/root/core_root.h"
#include "core/root/item_ops.h"
#include "core/root/services.h"

namespace sv::core::clipboard {
namespace {

constexpr std::string_view kPersistTarget = "skelvoran_core::clipboard::persist";
constexpr std::string_view kWatcherTarget = "skelvoran_core::clipboard::watcher";

// The group of the first enabled rule that lists the application.
std::optional<std::string> auto_group_for(const settings::Settings& settings,
                                          const std::string& app_id) {
  for (const settings::AutoGroupRule& rule : settings.clipboard.auto_group_rules) {
    if (rule.enabled && app_id_in_list(rule.app_ids, app_id)) return rule.group_id;
  }
  return std::nullopt;
}

}  // namespace

asio::awaitable<Result<db::InsertOrBumpOutcome>> persist_captured_item(
    std::shared_ptr<root::CoreRoot> root, CaptureRecord record,
    std::optional<db::ClipboardAppRow> app) {
  db::Pool pool = co_await root::db_pool(*root);

  if (app) {
    auto upsert = [row = *app](SQLite::Database& db) {
      return db::db_upsert_clipboard_app(db, row);
    };
    if (auto recorded = co_await pool.run(std::move(upsert)); !recorded) {
      log::warn(kPersistTarget, "clipboard source app upsert failed ({}): {}", app->id,
                recorded.error().full());
      record.source_app_id.reset();
    }
  }

  if (!record.group_id && record.source_app_id) {
    record.group_id = auto_group_for(root::settings_snapshot(*root), *record.source_app_id);
  }

  auto stored = co_await root::insert_or_bump_item(root, record, db::SyncSequence::Assign);
  if (!stored) co_return stored;

  root::enqueue_capture_for_sync(*root, record, stored->sync_seq);
  root::wetype_capture_hook(*root, record, stored->sync_seq.has_value());

  const settings::Feedback feedback = root::settings_snapshot(*root).clipboard.feedback;
  if (feedback.copy_sound) {
    auto services = root::core_host_services(*root);
    auto play = [services, feedback]() -> Result<void> {
      services->play_copy_sound(feedback.copy_sound_tone,
                                std::min<std::uint8_t>(feedback.copy_sound_volume, 100));
      return {};
    };
    (void)co_await root->runtime.spawn_blocking(std::move(play));
  }
  co_return stored;
}

asio::awaitable<Result<void>> persist_capture_task(
    std::shared_ptr<root::CoreRoot> root, CaptureRecord record,
    std::optional<db::ClipboardAppRow> app,
    // Held until the task ends.
    [[maybe_unused]] runtime::AsyncRwLock::SharedGuard store_guard) {
  auto persisted =
      co_await persist_captured_item(std::move(root), std::move(record), std::move(app));
  if (!persisted) {
    log::error(kWatcherTarget, "clipboard watcher: persist failed: {}", persisted.error().full());
  }
  co_return Result<void>{};
}

}  // namespace sv::core::clipboard
