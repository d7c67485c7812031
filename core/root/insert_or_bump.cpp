/*
 * Writes an item under the storage lock, then runs the follow-up steps with that lock released. A
 * failed write returns before any of them, so no event announces an item that was not stored.
 */
#include "core/root/insert_or_bump.h"

#include "core/root/core_root.h"
#include "core/ocr/service.h"
#include "core/root/services.h"

namespace sv::core::root {

asio::awaitable<Result<db::InsertOrBumpOutcome>> insert_or_bump_item(std::shared_ptr<CoreRoot> root,
                                                                     db::ClipboardItem item,
                                                                     db::SyncSequence sync) {
  // Copied now because the item is moved into the write below.
  const db::ClipboardKind kind = item.kind;
  Result<db::InsertOrBumpOutcome> outcome;
  {
    auto storage_guard = co_await root->storage_ops_lock.lock();
    db::Pool pool = co_await db_pool(*root);
    outcome = co_await db::db_insert_or_bump_item(pool, std::move(item), sync);
  }
  if (!outcome) co_return outcome;
  // A deduplicated item only bumped an existing row, so it skips these steps but still sends the
  // event.
  if (!outcome->deduplicated) {
    note_new_item(root->cleanup);
    if (kind == db::ClipboardKind::Image && extensions::ocr_extension_installed(root->extensions)) {
      ocr::ocr_session_start(*root);
    }
  }
  emit_core_event(*root, core_event::ClipboardUpserted{outcome->id, kind, outcome->deduplicated});
  co_return outcome;
}

}  // namespace sv::core::root
