#include "core/root/services.h"

#include <SQLiteCpp/Statement.h>

#include "core/db/row.h"
#include "core/root/core_root.h"

namespace sv::core::root {

void ocr_session_start(CoreRoot& /*root*/) {}

void ocr_settings_reset(CoreRoot& root) { emit_core_event(root, core_event::OcrChanged{}); }

asio::awaitable<void> ocr_service_stop(CoreRoot& /*root*/) { co_return; }

asio::awaitable<OcrPause> ocr_kick(CoreRoot& /*root*/) { co_return OcrPause{}; }

asio::awaitable<Result<std::optional<std::string>>> image_text_for_item(db::Pool pool,
                                                                        std::string item_id) {
  auto read = [item_id =
                   std::move(item_id)](SQLite::Database& db) -> Result<std::optional<std::string>> {
    SQLite::Statement statement(
        db, "SELECT text FROM image_texts WHERE item_id = ? AND status = 'done'");
    statement.bind(1, item_id);
    auto decode = [](const db::Row& row) { return row.get<std::optional<std::string>>("text"); };
    SV_TRY(auto text, db::fetch_optional(statement, decode));
    if (!text) return std::optional<std::string>();
    return std::move(*text);
  };
  co_return co_await pool.run(std::move(read));
}

asio::awaitable<void> wetype_ensure_started(CoreRoot& /*root*/) { co_return; }

void wetype_capture_hook(CoreRoot& /*root*/, const db::ClipboardItem& /*item*/,
                         bool /*sequence_assigned*/) {}

asio::awaitable<void> wetype_service_stop(CoreRoot& /*root*/) { co_return; }

bool wetype_paired_and_running(const CoreRoot& /*root*/) { return false; }

void restart_lan_sync(CoreRoot& /*root*/) {}

void enqueue_capture_for_sync(CoreRoot& /*root*/, const db::ClipboardItem& /*item*/,
                              std::optional<std::int64_t> /*sync_seq*/) {}

asio::awaitable<void> lan_sync_stop(CoreRoot& /*root*/) { co_return; }

}  // namespace sv::core::root
