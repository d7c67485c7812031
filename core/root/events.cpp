/*
 * Gives each event its name for logs and keeps a record of posted events in memory. One mutex
 * guards the record and the listener.
 */
#include "core/root/events.h"

#include <array>

namespace sv::core::root {

std::string_view core_event_name(const CoreEvent& event) {
  // index() selects the name, so the order here must match the alternatives of CoreEvent; an added
  // alternative without a name would get an empty one.
  static constexpr std::array<std::string_view, std::variant_size_v<CoreEvent>> kNames{
      "CleanupStatus",     "ExtensionsChanged", "WeTypeChanged",   "OcrChanged",
      "ClipboardUpserted", "ClipboardCleaned",  "SettingsUpdated", "GroupsUpdated",
      "ClipboardReloaded", "LanSyncChanged",    "LanDevicePaired"};
  return kNames[event.index()];
}

void EventRecorder::post(CoreEvent event) {
  std::lock_guard lock(mutex_);
  // The listener runs with the mutex held, so it must not call back into this recorder.
  if (listener_) listener_(event);
  events_.push_back(std::move(event));
}

void EventRecorder::set_listener(std::function<void(const CoreEvent&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

std::vector<CoreEvent> EventRecorder::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> EventRecorder::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const CoreEvent& event : events_) names.emplace_back(core_event_name(event));
  return names;
}

void EventRecorder::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace sv::core::root
