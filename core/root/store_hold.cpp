/*
 * Takes the store lock for operations a person waits on, and keeps a counter on the root raised
 * during each wait so that other work can see it.
 */
#include "core/root/store_hold.h"

namespace sv::core::root {

namespace {

// Counts a request in `prompt_store_requests` while it lives.
class PromptRequest {
 public:
  explicit PromptRequest(CoreRoot& root) : root_(root) { ++root_.prompt_store_requests; }
  ~PromptRequest() { --root_.prompt_store_requests; }
  PromptRequest(const PromptRequest&) = delete;
  PromptRequest& operator=(const PromptRequest&) = delete;

 private:
  CoreRoot& root_;
};

// The request is a local of this coroutine, so the count drops as soon as the lock is granted, not
// when the guard is released. The wait for the recognition pause is not counted.
asio::awaitable<runtime::AsyncRwLock::ExclusiveGuard> lock_exclusive_promptly(CoreRoot& root) {
  PromptRequest request(root);
  co_return co_await root.store_lock.lock_exclusive();
}

}  // namespace

asio::awaitable<ExclusiveStoreHold> hold_store_exclusively(CoreRoot& root) {
  ocr::OcrPause pause = co_await ocr::ocr_pause(root);
  auto store = co_await lock_exclusive_promptly(root);
  co_return ExclusiveStoreHold{std::move(pause), std::move(store)};
}

asio::awaitable<runtime::AsyncRwLock::SharedGuard> hold_store_shared(CoreRoot& root) {
  PromptRequest request(root);
  co_return co_await root.store_lock.lock_shared();
}

}  // namespace sv::core::root
