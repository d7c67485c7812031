#pragma once

// Changing the settings through the core: a patch from the preferences or
// the updater, and the reset to the defaults of the user's locale. Each
// wakes the history clean-up and restarts LAN sync when the change reaches
// them, and announces the new settings (SettingsUpdated).

#include <asio/awaitable.hpp>
#include <memory>

#include "core/error.h"
#include "core/json/node.h"
#include "core/settings/settings.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::core::ops {

// Applies a JSON object as a merge patch (settings_apply_patch). A patch
// that reaches "clipboard.history" wakes the clean-up; one that reaches
// "sync" restarts LAN sync. A rejected patch changes nothing and announces
// nothing.
[[nodiscard]] asio::awaitable<Result<settings::Settings>> root_update_settings_task(
    std::shared_ptr<root::CoreRoot> root, json::Document patch);

// Replaces every setting by the defaults of the locale the store was opened
// with, then hands the change to text recognition, wakes the clean-up and
// restarts LAN sync.
[[nodiscard]] asio::awaitable<Result<settings::Settings>> root_reset_settings_task(
    std::shared_ptr<root::CoreRoot> root);

}  // namespace sv::core::ops
