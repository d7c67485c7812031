#include "app/platform/instance.h"

#include <chrono>
#include <utility>
#include <variant>

#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::app::platform {
namespace {

constexpr auto kRelaunchWait = std::chrono::milliseconds(5000);

}  // namespace

void InstanceInbox::set_listener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void InstanceInbox::push(os::ForwardedCommand command) {
  std::function<void()> listener;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(command));
    listener = listener_;
  }
  if (listener) listener();
}

std::vector<os::ForwardedCommand> InstanceInbox::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(pending_, {});
}

Result<std::optional<Instance>> take_single_instance(const std::string& identifier,
                                                     bool relaunched_after_crash,
                                                     InstanceInbox& inbox) {
  auto handler = [&inbox](os::ForwardedCommand command) { inbox.push(std::move(command)); };
  if (relaunched_after_crash) {
    const auto names = os::single_instance_names(identifier);
    SV_TRY(auto created, os::create_single_instance_mutex(names.mutex_name));
    if (created.already_exists && !created.mutex.wait(kRelaunchWait)) {
      core::log::error(core::log::target::kPlatform,
                       "the crashed instance did not exit in time (the previous instance still "
                       "holds the single instance mutex); giving up");
      return std::optional<Instance>();
    }
    SV_TRY(auto channel,
           os::open_single_instance_channel(names, std::move(created.mutex), handler));
    return std::optional<Instance>(std::move(channel));
  }
  SV_TRY(auto acquired, os::single_instance_acquire(identifier, handler));
  if (std::holds_alternative<os::Forwarded>(acquired)) {
    core::log::info(core::log::target::kPlatform,
                    "{} is already running; handed the arguments over", identifier);
    return std::optional<Instance>();
  }
  return std::optional<Instance>(std::get<Instance>(std::move(acquired)));
}

}  // namespace sv::app::platform
