/*
 * Assembles an Updater from its parts and supplies the defaults for what the surroundings provide:
 * the system clock, the notify key and the shutdown of the core. The constructor moves each part
 * into a member and then builds the extension service from those members, so both work with the
 * same client, key and core. Settings are written back through the core as a small JSON patch.
 */
#include "updater/updater.h"

#include <fmt/format.h>

#include <utility>

#include "core/json/node.h"
#include "core/ops/settings.h"
#include "core/root/shutdown.h"

namespace sv::updater {
namespace {

class SystemUpdateClock final : public UpdateClock {
 public:
  core::time::UtcTime utc_now() override { return core::time::now_utc(); }
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  asio::awaitable<void> sleep_until(std::chrono::steady_clock::time_point deadline,
                                    core::runtime::Notify& wake) override {
    // Deadlines are measured on the steady clock, so setting the system time does not shift them.
    // One that has already passed returns without waiting. The result of the wait is discarded, so
    // a caller that needs to know whether the deadline was reached must look at the clock again.
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left > std::chrono::steady_clock::duration::zero()) {
      (void)co_await wake.notified_within(left);
    }
  }
};

}  // namespace

std::shared_ptr<UpdateClock> system_update_clock() { return std::make_shared<SystemUpdateClock>(); }

std::optional<std::string> default_notify_key() {
#ifdef _WIN32
  return std::nullopt;
#else
  return fmt::format("linux-{}", kArchitecture);
#endif
}

// By the time the extension service is built, most of `parts` has been moved from, so it reads the
// members instead. Members are initialised in the order of their declaration, so those it uses
// must be declared before `extensions`. An empty core_shutdown falls back to root_shutdown.
Updater::Updater(UpdaterParts parts)
    : kind(std::move(parts.kind)),
      executable(std::move(parts.executable)),
      public_key(std::move(parts.public_key)),
      client(std::move(parts.client)),
      endpoints(std::move(parts.endpoints)),
      core(std::move(parts.core)),
      running_version(std::move(parts.running_version)),
      release_page_base(std::move(parts.release_page_base)),
      ui(std::move(parts.ui)),
      handoff(std::move(parts.handoff)),
      clock(std::move(parts.clock)),
      manifest_timeout(parts.manifest_timeout),
      notify_key(std::move(parts.notify_key)),
      temporary_dir(std::move(parts.temporary_dir)),
      config(std::move(parts.config)),
      launcher(std::move(parts.launcher)),
      core_shutdown(parts.core_shutdown ? std::move(parts.core_shutdown)
                                        : CoreShutdown(core::root::root_shutdown)),
      process_arguments(std::move(parts.process_arguments)),
      extensions(std::make_shared<extensions::ExtensionService>(extensions::ExtensionServiceParts{
          .core = core,
          .client = client,
          .catalog_endpoint = parts.catalog_endpoint.value_or(extensions::catalog_endpoint(config)),
          .public_key = public_key,
          .listener = extensions::ui_extension_listener(ui),
          .temporary_dir = temporary_dir,
          .target = platform_target_key(),
      })),
      failed_install_version(std::move(parts.failed_install_version)) {}

// The parameters are taken by value so that the coroutine owns them while it is suspended, even if
// the caller's own copies are gone.
asio::awaitable<Result<void>> persist_update_setting(std::shared_ptr<Updater> updater,
                                                     std::string key, std::string value) {
  core::json::Document section = core::json::Document::object();
  section[key] = std::move(value);
  core::json::Document patch = core::json::Document::object();
  // For key "k" and value "v" the patch is {"update": {"k": "v"}}, which names no other setting.
  patch["update"] = std::move(section);
  SV_CO_TRY(co_await core::ops::root_update_settings_task(updater->core, std::move(patch)));
  co_return Result<void>{};
}

}  // namespace sv::updater
