/*
 * Acquires the single instance of the program and passes the commands of later launches into an
 * inbox. take_single_instance either waits for a crashed predecessor's mutex or makes an ordinary
 * acquisition, and an empty optional means this process should not go on as the instance. The
 * resulting Instance owns the served channel, which release drops and reacquire builds again with
 * a handler for the same inbox. InstanceInbox guards its queue and listener with one mutex, since
 * pushing and taking may happen on different threads.
 */
#include "app/platform/instance.h"

#include <chrono>
#include <utility>
#include <variant>

#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::app::platform {
namespace {

constexpr auto kRelaunchWait = std::chrono::milliseconds(5000);

// The handler keeps a reference, so the inbox must outlive every single instance that was opened
// with it.
os::ForwardedCommandHandler forward_to(InstanceInbox& inbox) {
  return [&inbox](os::ForwardedCommand command) { inbox.push(std::move(command)); };
}

}  // namespace

Instance::Instance(std::string identifier, InstanceInbox& inbox,
                   std::unique_ptr<os::SingleInstance> held)
    : identifier_(std::move(identifier)), inbox_(&inbox), held_(std::move(held)) {}

void Instance::release() { held_.reset(); }

Result<void> Instance::reacquire() {
  if (served()) return {};
  SV_TRY(auto acquired, os::single_instance_acquire(identifier_, forward_to(*inbox_)));
  // On this path held_ stays null, so served() keeps answering false after the failure.
  if (std::holds_alternative<os::Forwarded>(acquired)) {
    return fail("another instance took over the single instance name");
  }
  held_ = std::get<std::unique_ptr<os::SingleInstance>>(std::move(acquired));
  return {};
}

void InstanceInbox::set_listener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void InstanceInbox::push(os::ForwardedCommand command) {
  std::function<void()> listener;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(command));
    // The listener is copied under the lock and called after it is released. Calling it inside
    // would deadlock a listener that calls take(), because std::mutex is not recursive.
    listener = listener_;
  }
  if (listener) listener();
}

std::vector<os::ForwardedCommand> InstanceInbox::take() {
  std::lock_guard lock(mutex_);
  // The exchange leaves the queue empty, so each command is handed out once, in the order of the
  // pushes.
  return std::exchange(pending_, {});
}

Result<std::optional<Instance>> take_single_instance(const std::string& identifier,
                                                     bool relaunched_after_crash,
                                                     InstanceInbox& inbox) {
  auto handler = forward_to(inbox);
  if (relaunched_after_crash) {
    const auto names = os::single_instance_names(identifier);
    SV_TRY(auto created, os::create_single_instance_mutex(names.mutex_name));
    // The wait happens only when the mutex existed before; a newly created one goes straight on to
    // opening the channel.
    if (created.already_exists && !created.mutex.wait(kRelaunchWait)) {
      core::log::error(core::log::target::kPlatform,
                       "the crashed instance did not exit in time (the previous instance still "
                       "holds the single instance mutex); giving up");
      return std::optional<Instance>();
    }
    SV_TRY(auto channel,
           os::open_single_instance_channel(names, std::move(created.mutex), handler));
    return std::optional<Instance>(std::in_place, identifier, inbox, std::move(channel));
  }
  SV_TRY(auto acquired, os::single_instance_acquire(identifier, handler));
  if (std::holds_alternative<os::Forwarded>(acquired)) {
    core::log::info(core::log::target::kPlatform,
                    "{} is already running; handed the arguments over", identifier);
    return std::optional<Instance>();
  }
  return std::optional<Instance>(
      std::in_place, identifier, inbox,
      std::get<std::unique_ptr<os::SingleInstance>>(std::move(acquired)));
}

}  // namespace sv::app::platform
