#include "core/root/store_hold.h"

namespace sv::core::root {

asio::awaitable<ExclusiveStoreHold> hold_store_exclusively(CoreRoot& root) {
  ocr::OcrPause pause = co_await ocr::ocr_pause(root);
  auto store = co_await root.store_lock.lock_exclusive();
  co_return ExclusiveStoreHold{std::move(pause), std::move(store)};
}

}  // namespace sv::core::root
