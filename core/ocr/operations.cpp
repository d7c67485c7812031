/*
 * Answers questions about recognised text from the database pool and reaches the background
 * session only through the state in root->ocr. Asking for an image's lines can also steer that
 * session: the item is stored as the request and a start is attempted, so its text comes from a
 * later call. The engine check talks to a helper on a separate thread, which hands the answer back
 * through a oneshot. Clearing deletes on the store runtime while a pause is held.
 */
#include "core/ocr/operations.h"

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "core/ocr/client.h"
#include "core/ocr/service.h"
#include "core/ocr/store.h"
#include "core/root/core_root.h"
#include "core/runtime/oneshot.h"
#include "core/runtime/thread_name.h"

namespace sv::core::ocr {
namespace {

// Asks a helper of its own once; the helper is stopped before the answer.
Result<OcrSupport> probe_helper(const std::filesystem::path& exe) {
  // The helper is a local of this lambda, so it is destroyed at the return and the reply is looked
  // at afterwards. A failed start and a failed request both end up as the error in reply.
  Result<Response> reply = [&]() -> Result<Response> {
    SV_TRY(auto helper, spawn_extension_process(exe));
    return extension_request(*helper, ProbeRequest{});
  }();
  SV_TRY(reply);
  if (const auto* probe = std::get_if<ProbeResponse>(&*reply)) return probe->support;
  return fail("unexpected OCR probe response");
}

// The answer without a ready engine, from the installed record of "ocr".
OcrSupport support_without_engine(const extensions::ExtensionRegistry& registry) {
  const extensions::InstalledMap installed = registry.installed_map();
  const auto found = installed.find(std::string(extensions::kOcrExtensionId));
  if (found == installed.end()) return {OcrSupport::Kind::NotInstalled, {}};
  if (!found->second.enabled) return {OcrSupport::Kind::Disabled, {}};
  // An enabled record that still gave no engine program ends here.
  return {OcrSupport::Kind::Unsupported, {}};
}

}  // namespace

asio::awaitable<Result<std::optional<std::string>>> image_text_for_item(db::Pool pool,
                                                                        std::string item_id) {
  auto read = [item_id = std::move(item_id)](SQLite::Database& db) {
    return ocr_item_text(db, item_id);
  };
  co_return co_await pool.run(std::move(read));
}

asio::awaitable<Result<std::optional<std::vector<TextLine>>>> image_text_lines(
    std::shared_ptr<root::CoreRoot> root, std::string item_id) {
  using Lines = std::optional<std::vector<TextLine>>;
  // Stored lines are withheld while "ocr" is not ready, unlike the plain text from
  // image_text_for_item, which has no such check.
  if (!extensions::ocr_extension_installed(root->extensions)) co_return Lines();
  db::Pool pool = co_await root::db_pool(*root);
  // The id is copied, not moved, because it may still be needed for the request below.
  auto read = [item_id](SQLite::Database& db) { return ocr_item_lines_row(db, item_id); };
  SV_CO_TRY(auto row, co_await pool.run(std::move(read)));
  if (!row) co_return Lines();
  // A done row without stored lines falls through and, with fewer than three attempts, is
  // requested again.
  if (row->status == "done" && row->lines) {
    SV_CO_TRY(auto lines, parse_text_lines_json(*row->lines));
    co_return Lines(std::move(lines));
  }
  // A missing attempt count is taken as 0. With 2 attempts the item is still requested, with 3 it
  // is not.
  if (row->status == "skipped" || row->attempts.value_or(0) >= 3) co_return Lines();
  {
    // The request is stored before the start, so a session that already runs can find it in its
    // next round. There is one slot: a newer request replaces an older one. The lock ends with
    // this block because ocr_session_start takes the same mutex.
    std::lock_guard lock(root->ocr.mutex);
    if (!root->ocr.session.closed) root->ocr.session.requested_item = item_id;
  }
  ocr_session_start(*root);
  co_return Lines();
}

std::string debug_form(const OcrStatus& status) {
  return fmt::format(
      "OcrStatus {{ enabled: {}, total_images: {}, recognized: {}, with_text: {}, failed: {}, "
      "pending: {}, running: {} }}",
      status.enabled, status.total_images, status.recognized, status.with_text, status.failed,
      status.pending, status.running);
}

asio::awaitable<Result<OcrStatus>> ocr_stats(std::shared_ptr<root::CoreRoot> root) {
  db::Pool pool = co_await root::db_pool(*root);
  auto read = [](SQLite::Database& db) { return ocr_counts(db); };
  SV_CO_TRY(OcrCounts counts, co_await pool.run(std::move(read)));
  OcrStatus status;
  status.enabled = extensions::ocr_extension_installed(root->extensions);
  status.total_images = counts.total_images;
  status.recognized = counts.recognized;
  status.with_text = counts.with_text;
  status.failed = counts.failed;
  status.pending = counts.pending;
  {
    std::lock_guard lock(root->ocr.mutex);
    status.running = root->ocr.session.running;
  }
  co_return status;
}

asio::awaitable<Result<OcrSupport>> ocr_probe(std::shared_ptr<root::CoreRoot> root) {
  OcrService& service = root->ocr;
  // Held until this coroutine ends, so a second caller waits here and can then find the first
  // caller's answer in the cache.
  auto serial = co_await service.probe_lock.lock();
  const std::optional<std::filesystem::path> exe = ocr_engine_exe(root->extensions);
  if (!exe) co_return support_without_engine(root->extensions);
  {
    std::lock_guard lock(service.probe_cache_mutex);
    if (service.probe_cache) co_return *service.probe_cache;
  }
  auto [answer, answered] = runtime::make_oneshot<Result<OcrSupport>>();
  try {
    // probe_helper blocks until the helper replies, so it gets a thread instead of holding up the
    // runtime. The thread owns the path and the sender and needs nothing from the root.
    std::thread probe(
        [exe = *exe, answer = std::move(answer)]() mutable { answer.send(probe_helper(exe)); });
    runtime::name_thread(probe, "ocr-probe");
    probe.detach();
  } catch (const std::system_error& e) {
    co_return fail(std::string("cannot start the ocr-probe thread: ") + e.what());
  }
  std::optional<Result<OcrSupport>> result = co_await answered.receive();
  if (!result) co_return fail("the OCR probe ended without an answer");
  // An error returns here, before the cache is written, so the next call asks a helper again.
  SV_CO_TRY(OcrSupport support, std::move(*result));
  {
    std::lock_guard lock(service.probe_cache_mutex);
    service.probe_cache = support;
  }
  co_return support;
}

asio::awaitable<Result<void>> ocr_clear_results(std::shared_ptr<root::CoreRoot> root) {
  OcrPause pause = co_await ocr_pause(*root);
  auto clear = [paths = root->paths]() -> Result<void> {
    SV_TRY(auto db, open_ocr_connection(paths));
    try {
      return ocr_clear_all(*db);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  };
  // The result is kept instead of returned at once, so the pause is released after a failed delete
  // as well.
  Result<void> cleared = co_await root->runtime.spawn_store(std::move(clear));
  pause.release();
  co_return cleared;
}

}  // namespace sv::core::ocr
