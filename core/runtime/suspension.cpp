#include "core/runtime/suspension.h"

#include <mutex>
#include <unordered_map>
#include <utility>

#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>
#include <asio/query.hpp>

namespace sv::core::runtime::detail {

// The handlers of one context. Suspensions share it with the context's
// service, so a suspension that outlives the context finds it emptied.
class Suspension::Handlers {
 public:
  std::uint64_t add(std::unique_ptr<SuspendedHandler> handler) {
    std::lock_guard lock(mutex_);
    handlers_.emplace(next_id_, std::move(handler));
    return next_id_++;
  }

  std::unique_ptr<SuspendedHandler> take(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(id);
    if (it == handlers_.end()) return nullptr;
    auto handler = std::move(it->second);
    handlers_.erase(it);
    return handler;
  }

  // Destroys every handler still kept, outside the lock: destroying a handler
  // may wake or destroy other suspended callers.
  void destroy_all() {
    std::unique_lock lock(mutex_);
    auto handlers = std::move(handlers_);
    handlers_.clear();
    lock.unlock();
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::uint64_t, std::unique_ptr<SuspendedHandler>> handlers_;
  std::uint64_t next_id_ = 0;
};

namespace {

// The context's service that destroys its suspended handlers when it shuts
// down. It is added after the context's scheduler and therefore shut down
// before it: the frames that the handlers own are destroyed by the scheduler's
// own shutdown, as any handler it holds.
class SuspendedHandlers final : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;

  explicit SuspendedHandlers(asio::execution_context& context)
      : service(context), handlers_(std::make_shared<Suspension::Handlers>()) {}

  [[nodiscard]] const std::shared_ptr<Suspension::Handlers>& handlers() const { return handlers_; }

 private:
  void shutdown() override { handlers_->destroy_all(); }

  std::shared_ptr<Suspension::Handlers> handlers_;
};

asio::execution_context::id SuspendedHandlers::id;

}  // namespace

Suspension::Suspension(const asio::any_io_executor& executor,
                       std::unique_ptr<SuspendedHandler> handler)
    : handlers_(
          asio::use_service<SuspendedHandlers>(asio::query(executor, asio::execution::context))
              .handlers()),
      id_(handlers_->add(std::move(handler))) {}

Suspension::Suspension(Suspension&& other) noexcept
    : handlers_(std::move(other.handlers_)), id_(other.id_) {}

Suspension& Suspension::operator=(Suspension&& other) noexcept {
  if (this != &other) {
    Suspension old(std::move(*this));
    handlers_ = std::move(other.handlers_);
    id_ = other.id_;
  }
  return *this;
}

Suspension::~Suspension() {
  if (handlers_) handlers_->take(id_);
}

std::unique_ptr<SuspendedHandler> Suspension::take() {
  if (!handlers_) return nullptr;
  return std::exchange(handlers_, nullptr)->take(id_);
}

}  // namespace sv::core::runtime::detail
