#include "core/root/store_hold.h"

namespace sv::core::root {

asio::awaitable<ExclusiveStoreHold> hold_store_exclusively(CoreRoot& root) {
  OcrPause pause = co_await ocr_kick(root);
  auto store = co_await root.store_lock.lock_exclusive();
  co_return ExclusiveStoreHold{pause, std::move(store)};
}

}  // namespace sv::core::root
