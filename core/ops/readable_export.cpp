/*
 * Reads the selected records into a snapshot and either answers its preview or writes it out. Both
 * public functions dispatch a private task onto the core's runtime; the tasks share one read step,
 * so the fingerprint a run compares comes from the same query as the one the preview showed. Both
 * drop the rows before asking the runtime to release free memory.
 */
#include "core/ops/readable_export.h"

#include <utility>

#include "core/errors/user_error.h"
#include "core/readable_export/publish.h"
#include "core/readable_export/snapshot.h"
#include "core/root/core_root.h"
#include "core/runtime/memory.h"

namespace sv::core::ops {

namespace rx = readable_export;

namespace {

// Borrows the root by reference across suspensions; the calling task holds the shared pointer that
// keeps it alive.
asio::awaitable<Result<rx::ExportSnapshot>> read_snapshot(root::CoreRoot& root,
                                                          rx::ExportOptions options,
                                                          InterfaceLanguage language) {
  db::Pool pool = co_await root::db_pool(root);
  co_return co_await rx::readable_export_query(std::move(pool), std::move(options), language);
}

asio::awaitable<Result<rx::ExportPreview>> preview_task(std::shared_ptr<root::CoreRoot> root,
                                                        rx::ExportOptions options) {
  const InterfaceLanguage language = root::settings_message_language(*root);
  auto snapshot = co_await read_snapshot(*root, std::move(options), language);
  // Moves the small preview out before the rows are dropped. If the read failed, map carries the
  // error over and the reset below does not touch it.
  Result<rx::ExportPreview> preview =
      snapshot.map([](rx::ExportSnapshot& read) { return std::move(read.preview); });
  snapshot = rx::ExportSnapshot{};  // the rows go before their memory is handed back
  runtime::release_free_memory();
  co_return preview;
}

asio::awaitable<Result<std::filesystem::path>> run_task(std::shared_ptr<root::CoreRoot> root,
                                                        rx::ExportOptions options,
                                                        std::filesystem::path destination,
                                                        std::string confirmed_fingerprint) {
  const InterfaceLanguage language = root::settings_message_language(*root);
  // Options are copied here because the publishing step needs them again.
  SV_CO_TRY(auto snapshot, co_await read_snapshot(*root, options, language));
  // Compared before the row count, so a selection emptied after the preview is reported as
  // changed. The empty-scope error is left for a confirmed preview that had no rows itself.
  if (snapshot.preview.fingerprint != confirmed_fingerprint) {
    co_return fail(errors::user_error(language, errors::UserError::ExportDataChanged));
  }
  if (snapshot.preview.rows == 0) {
    co_return fail(errors::user_error(language, errors::UserError::ExportScopeEmpty));
  }

  // The outer result is the worker's own end, the inner one what it wrote;
  // a worker that did not finish must not read like a failed write.
  auto publish = [snapshot = std::move(snapshot), destination = std::move(destination),
                  options = std::move(options),
                  language]() mutable -> Result<Result<std::filesystem::path>> {
    auto written = rx::publish_readable_export(snapshot, destination, options, language);
    snapshot = rx::ExportSnapshot{};  // the rows go before their memory is handed back
    runtime::release_free_memory();
    // In-place construction makes even a failed write the value of the outer result, keeping it
    // apart from a worker failure.
    return Result<Result<std::filesystem::path>>(tl::in_place, std::move(written));
  };
  auto published = co_await root->runtime.spawn_blocking(std::move(publish));
  if (!published)
    co_return fail(std::move(published.error()).context("join readable export worker"));
  // The writer's own result passes through without added context, so its user-facing message stays
  // as it is.
  co_return std::move(*published);
}

}  // namespace

asio::awaitable<Result<rx::ExportPreview>> preview_readable_export(
    std::shared_ptr<root::CoreRoot> root, rx::ExportOptions options) {
  // Copied out before the call: the order in which arguments are evaluated is unspecified, so
  // reading it from `root` beside the move could meet an emptied pointer.
  auto runtime = root->runtime;
  co_return co_await runtime::dispatch(runtime, preview_task(std::move(root), std::move(options)));
}

asio::awaitable<Result<std::filesystem::path>> run_readable_export(
    std::shared_ptr<root::CoreRoot> root, rx::ExportOptions options,
    std::filesystem::path destination, std::string confirmed_fingerprint) {
  // Taken before `root` is moved into the task, for the same reason as in the preview.
  auto runtime = root->runtime;
  co_return co_await runtime::dispatch(
      runtime, run_task(std::move(root), std::move(options), std::move(destination),
                        std::move(confirmed_fingerprint)));
}

}  // namespace sv::core::ops
