/*
 * Both settings changes run in the same order: the store is written through spawn_blocking, a
 * failure returns before any side effect, and only then are the dependent services woken and the
 * new settings announced. The patch decides by its keys which services are touched, while the
 * reset touches all of them.
 */
#include "core/ops/settings.h"

#include "core/json/dotted_path.h"
#include "core/root/core_root.h"
#include "core/ocr/service.h"
#include "core/root/services.h"
#include "core/root/settings_change.h"
#include "core/settings/store.h"

namespace sv::core::ops {

asio::awaitable<Result<settings::Settings>> root_update_settings_task(
    std::shared_ptr<root::CoreRoot> root, json::Document patch) {
  // Shared because the blocking closure, the path checks and the announcement all read the same
  // document, and the last two run after the closure has been moved away.
  auto shared_patch = std::make_shared<const json::Document>(std::move(patch));
  auto apply = [root, shared_patch]() {
    return settings::settings_apply_patch(*root->settings, *shared_patch);
  };
  auto updated = co_await root->runtime.spawn_blocking(std::move(apply));
  if (!updated) co_return updated;

  if (json::json_has_dotted_path(shared_patch.get(), "clipboard.history")) {
    root::wake_history_cleanup(root->cleanup);
  }
  if (json::json_has_dotted_path(shared_patch.get(), "sync")) root::restart_lan_sync(*root);
  root::notify_settings_changed(*root, *updated, shared_patch);
  co_return updated;
}

asio::awaitable<Result<settings::Settings>> root_reset_settings_task(
    std::shared_ptr<root::CoreRoot> root) {
  auto reset = [root]() {
    const settings::Settings defaults =
        settings::settings_default_for_locale(settings::settings_store_locale(*root->settings));
    return settings::settings_update(*root->settings, defaults);
  };
  auto updated = co_await root->runtime.spawn_blocking(std::move(reset));
  if (!updated) co_return updated;

  ocr::ocr_restart(*root);
  root::wake_history_cleanup(root->cleanup);
  root::restart_lan_sync(*root);
  root::notify_settings_changed(*root, *updated, nullptr);
  co_return updated;
}

}  // namespace sv::core::ops
