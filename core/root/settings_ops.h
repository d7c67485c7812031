#pragma once

// Changing the settings through the core: a patch from the preferences or
// the updater, and the reset to the defaults of the user's locale. Each
// wakes the history clean-up and restarts LAN sync when the change reaches
// them, and announces the new settings (SettingsUpdated).

#include <asio/awaitable.hpp>
#include <memory>

#include "core/error.h"
#include "core/json/node.h"
#include "core/root/core_root.h"
#include "core/settings/settings.h"

namespace sv::core::root {

// Emits SettingsUpdated with the settings and the patch (none after a reset).
void notify_settings_changed(const CoreRoot& root, settings::Settings settings,
                             std::shared_ptr<const json::Document> patch);

// Applies a JSON object as a merge patch (settings_apply_patch). A patch
// that reaches "clipboard.history" wakes the clean-up; one that reaches
// "sync" restarts LAN sync. A rejected patch changes nothing and announces
// nothing.
[[nodiscard]] asio::awaitable<Result<settings::Settings>> root_update_settings_task(
    std::shared_ptr<CoreRoot> root, json::Document patch);
[[nodiscard]] asio::awaitable<Result<settings::Settings>> root_update_settings(
    std::shared_ptr<CoreRoot> root, json::Document patch);

// Replaces every setting by the defaults of the locale the store was opened
// with, then hands the change to text recognition, wakes the clean-up and
// restarts LAN sync.
[[nodiscard]] asio::awaitable<Result<settings::Settings>> root_reset_settings_task(
    std::shared_ptr<CoreRoot> root);

}  // namespace sv::core::root
