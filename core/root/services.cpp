/*
 * Forwards the core's service hooks to the WeType and sync modules, so that callers need only this
 * thin layer. The hooks forward straight to the modules, except that the pairing query reads
 * shared status under its mutex and the LAN sync restart spawns a detached task.
 */
#include "core/root/services.h"

#include "core/root/core_root.h"
#include "core/sync/push.h"
#include "core/sync/service.h"
#include "core/wetype/capture_hook.h"
#include "core/wetype/service.h"

namespace sv::core::root {

asio::awaitable<void> wetype_ensure_started(CoreRoot& root) {
  co_await wetype::wetype_ensure_started(root);
}

void wetype_capture_hook(CoreRoot& root, const db::ClipboardItem& item, bool sequence_assigned) {
  wetype::wetype_capture_hook(root, item, sequence_assigned);
}

asio::awaitable<void> wetype_service_stop(CoreRoot& root) {
  co_await wetype::wetype_shutdown(root);
}

// Both flags are read under one lock, so the answer can't mix two states of the companion.
bool wetype_paired_and_running(const CoreRoot& root) {
  std::lock_guard lock(root.wetype.status_mutex);
  return root.wetype.status.running && root.wetype.status.paired;
}

void restart_lan_sync(CoreRoot& root) {
  if (!root.lan_sync.control()) return;
  // The task may outlive the caller's reference, so it needs an owning pointer; without one there
  // is nothing to restart.
  auto shared = root.lan_sync.attached_root();
  if (!shared) return;
  // The lambda captures nothing and takes the root as a parameter: the coroutine frame keeps
  // parameters, while captures would die with the lambda when this function returns.
  auto body = [](std::shared_ptr<CoreRoot> on) -> asio::awaitable<Result<void>> {
    co_await sync::apply_lan_sync(std::move(on));
    co_return Result<void>{};
  };
  // Not waited for: the apply step records its own outcome.
  (void)root.runtime.spawn(body(std::move(shared)));
}

void enqueue_capture_for_sync(CoreRoot& root, const db::ClipboardItem& item,
                              std::optional<std::int64_t> sync_seq) {
  sync::enqueue_capture_for_sync(root, item, sync_seq);
}

asio::awaitable<void> lan_sync_stop(CoreRoot& root) {
  co_await sync::stop_lan_sync_for_shutdown(root);
}

}  // namespace sv::core::root
