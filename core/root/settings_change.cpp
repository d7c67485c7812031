/*
 * Packs the settings and the patch into one event, moving the settings into a shared immutable
 * object that receivers can keep.
 */
#include "core/root/settings_change.h"

#include "core/root/core_root.h"

namespace sv::core::root {

void notify_settings_changed(const CoreRoot& root, settings::Settings settings,
                             std::shared_ptr<const json::Document> patch) {
  emit_core_event(
      root, core_event::SettingsUpdated{
                std::make_shared<const settings::Settings>(std::move(settings)), std::move(patch)});
}

}  // namespace sv::core::root
