#pragma once

// Announcing a change of the settings to the application.

#include <memory>

#include "core/json/node.h"
#include "core/settings/settings.h"

namespace sv::core::root {

class CoreRoot;

// Emits SettingsUpdated with the settings and the patch (none after a reset).
void notify_settings_changed(const CoreRoot& root, settings::Settings settings,
                             std::shared_ptr<const json::Document> patch);

}  // namespace sv::core::root
