#pragma once

// The events through which the core tells the application what changed. The
// core host gives the core root a sink; emitting never blocks.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/db/item_kinds.h"
#include "core/json/node.h"
#include "core/root/cleanup_control.h"
#include "core/settings/settings.h"

namespace sv::core::root {

namespace core_event {

struct CleanupStatus {
  root::CleanupStatus status;
};
struct ExtensionsChanged {};
struct WeTypeChanged {};
struct OcrChanged {};
// After every insert-or-bump and every counted use of an item.
struct ClipboardUpserted {
  std::string id;
  db::ClipboardKind kind = db::ClipboardKind::Text;
  bool deduplicated = false;
};
struct ClipboardCleaned {
  std::uint64_t removed = 0;
};
struct SettingsUpdated {
  std::shared_ptr<const settings::Settings> settings;
  std::shared_ptr<const json::Document> delta;  // the patch; none after a reset
};
struct GroupsUpdated {};
struct ClipboardReloaded {};
struct LanSyncChanged {};
struct LanDevicePaired {
  std::string name;
};

}  // namespace core_event

using CoreEvent =
    std::variant<core_event::CleanupStatus, core_event::ExtensionsChanged,
                 core_event::WeTypeChanged, core_event::OcrChanged, core_event::ClipboardUpserted,
                 core_event::ClipboardCleaned, core_event::SettingsUpdated,
                 core_event::GroupsUpdated, core_event::ClipboardReloaded,
                 core_event::LanSyncChanged, core_event::LanDevicePaired>;

// The variant's name ("ClipboardUpserted"), as logs and diagnostics show it.
[[nodiscard]] std::string_view core_event_name(const CoreEvent& event);

// The application's end of the events. (The operation is not called "emit",
// which Qt headers define as a macro.)
class CoreEventSink {
 public:
  virtual ~CoreEventSink() = default;
  virtual void post(CoreEvent event) = 0;
};

// Keeps every event, for tests and self-tests.
class EventRecorder final : public CoreEventSink {
 public:
  void post(CoreEvent event) override;
  // Called with each event as it is posted, on the posting thread, before
  // it is kept: what the state is at that moment.
  void set_listener(std::function<void(const CoreEvent&)> listener);
  [[nodiscard]] std::vector<CoreEvent> events() const;
  // The names of the events so far, in order.
  [[nodiscard]] std::vector<std::string> names() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::function<void(const CoreEvent&)> listener_;
  std::vector<CoreEvent> events_;
};

}  // namespace sv::core::root
