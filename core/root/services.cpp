#include "core/root/services.h"

#include "core/root/core_root.h"

namespace sv::core::root {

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
