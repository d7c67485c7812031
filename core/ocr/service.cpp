/*
 * Runs recognition in a background session: a detached thread with its own database connection and
 * helper process that takes one job at a time and stores the outcome. The record under
 * service.mutex steers it: an interrupt raises the generation, a pause raises pause_count, and the
 * session checks both before each job and again before each write. A start that meets a running or
 * paused session leaves kick_pending, so the new work is looked for later. The record also shares
 * the helper's child handle, which lets another thread kill it while the session waits for a
 * reply.
 */
#include "core/ocr/service.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "core/clipboard/image_files.h"
#include "core/db/init.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/ocr/client.h"
#include "core/ocr/store.h"
#include "core/paths/app_paths.h"
#include "core/root/core_root.h"
#include "core/runtime/thread_name.h"

namespace sv::core::ocr {
namespace {

using namespace std::chrono_literals;

// The wait after an engine fault is cut into steps of at most this length, so a pause or interrupt
// is noticed soon.
constexpr auto kBackoffStep = 50ms;
constexpr auto kBackoffCap = 30s;
// ocr_pause looks at the running flag at least this often, so a missed session_ended signal delays
// it but cannot hang it.
constexpr auto kPauseRecheck = 20ms;

// Stands in when the timings bring no clock. A supplied clock replaces both the time and the
// sleep, so the backoff follows it alone.
class SteadyClock final : public OcrClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
};

bool ocr_ready(const root::CoreRoot& root) {
  return extensions::ocr_extension_installed(root.extensions);
}

void post_changed(const root::CoreRoot& root) {
  root::emit_core_event(root, root::core_event::OcrChanged{});
}

// Runs a statement of the session's connection; SQLiteCpp throws.
template <class Work>
auto guarded(Work work) -> decltype(work()) {
  // Work has to return a Result, because a caught exception is returned as fail in that same type.
  try {
    return work();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// Clears the request when it still names the item.
void ocr_clear_request(OcrService& service, const std::string& item_id) {
  // The comparison and the reset share one lock: if the viewer has asked for "b" while "a" was
  // being finished, "b" stays requested.
  std::lock_guard lock(service.mutex);
  if (service.session.requested_item == item_id) service.session.requested_item.reset();
}

void raise_peak(std::atomic<std::uint64_t>& peak, std::uint64_t seen) {
  std::uint64_t current = peak.load();
  // A failed exchange reloads current, so the loop ends once the value is stored or another thread
  // has stored one at least as high.
  while (seen > current && !peak.compare_exchange_weak(current, seen)) {
  }
}

// The session's state besides its record.
struct Session {
  std::shared_ptr<root::CoreRoot> root;
  // The record's generation when this session was started; once the two differ, the session is
  // stale and has to end.
  std::uint64_t generation = 0;
  std::unique_ptr<SQLite::Database> db;
  std::unique_ptr<ExtensionProcess> helper;
  // Engine faults in a row. An answer from the helper resets it; an image skipped for its name
  // leaves it as it is.
  std::uint32_t failures = 0;
  std::chrono::steady_clock::time_point last_event;
};

// Blocks the session thread until the write has finished. That keeps the raw connection pointer
// valid and means the connection is not used from two threads at once. False means that nothing
// was stored.
Result<bool> write_outcome(Session& s, const OcrJob& job, Outcome outcome) {
  return s.root->runtime
      .spawn(ocr_write_result(s.root, s.db.get(), s.generation, job.item_id, job.content_hash,
                              std::move(outcome)))
      .wait();
}

void drop_helper(Session& s) {
  if (s.helper) {
    // Killed at once, because a plain reset would give a faulty helper its grace to exit.
    extensions::kill_extension_child(*s.helper->child());
    s.helper.reset();
  }
  std::lock_guard lock(s.root->ocr.mutex);
  s.root->ocr.session.helper.reset();
}

// Starts a helper into the slot, unless the engine is gone (false: the
// session ends). A start failure leaves the slot empty.
bool start_helper(Session& s) {
  OcrService& service = s.root->ocr;
  const std::optional<std::filesystem::path> exe = ocr_engine_exe(s.root->extensions);
  if (!exe) return false;
  log::info(kOcrLogTarget, "OCR engine: {}", fs::path_utf8(*exe));
  auto spawned = spawn_extension_process(*exe);
  if (!spawned) {
    log::warn(kOcrLogTarget, "OCR helper start failed: {}", spawned.error().full());
    // Still true: recognize then finds the slot empty and returns none, so a failed start counts
    // as a fault and is tried again after the backoff.
    return true;
  }
  // The check and the publishing of the child share one lock. An interrupt during the spawn found
  // no child to kill, so it has to be noticed here; a later one finds the child in the record.
  std::unique_lock lock(service.mutex);
  const OcrSessionRecord& record = service.session;
  if (record.generation != s.generation || record.pause_count != 0 || record.closed) {
    // Stopping a helper can take time, so the mutex is given back first.
    lock.unlock();
    spawned->reset();  // stops the helper that came too late
    return false;
  }
  service.session.helper = (*spawned)->child();
  lock.unlock();
  s.helper = std::move(*spawned);
  return true;
}

// Sends the job to the helper; the outcome when the helper answered this
// job, none for a helper fault.
std::optional<Outcome> recognize(Session& s, const OcrJob& job) {
  if (!s.helper) return std::nullopt;
  const std::filesystem::path image =
      clipboard::origin_image_path(s.root->clipboard_images_dir.get(), job.content);
  auto reply = extension_request(*s.helper, RecognizeRequest{job.item_id, fs::path_utf8(image)});
  // Measured before the reply is examined, so a helper that has just failed can still count.
  raise_peak(s.root->ocr.helper_peak_private_bytes,
             helper_peak_memory_bytes(*s.helper->child()).value_or(0));
  if (!reply) {
    log::debug(kOcrLogTarget, "OCR helper failed: {}", reply.error().full());
    return std::nullopt;
  }
  const auto* recognized = std::get_if<RecognizeResponse>(&*reply);
  // An answer that names another job must not be stored for this image, so it is treated as a
  // helper fault.
  if (recognized == nullptr || recognized->job_id != job.item_id) {
    log::debug(kOcrLogTarget, "OCR helper answered another request");
    return std::nullopt;
  }
  return recognized->outcome;
}

// The session's loop; an error ends it and is logged.
Result<void> session_loop(Session& s) {
  OcrService& service = s.root->ocr;
  OcrClock& clock = *service.clock;
  for (;;) {
    if (!ocr_should_run(service, s.generation) || !ocr_ready(*s.root)) return {};
    std::optional<std::string> requested;
    {
      std::lock_guard lock(service.mutex);
      // Copied out so that the query below runs without the mutex.
      requested = service.session.requested_item;
    }
    auto query = [&]() -> Result<std::optional<OcrJob>> {
      return requested ? ocr_requested_job(*s.db, *requested) : ocr_next_job(*s.db);
    };
    SV_TRY(std::optional<OcrJob> job, guarded(query));
    if (requested && !job) {
      // Without this the same request would be read again in each round and the other images would
      // never get their turn.
      ocr_clear_request(service, *requested);
      continue;
    }
    if (!job) {
      // A start call during this session left its kick here. Taking it means one more look for
      // work instead of ending. A stale session leaves the flag for whoever starts next.
      std::lock_guard lock(service.mutex);
      if (service.session.kick_pending && service.session.generation == s.generation) {
        service.session.kick_pending = false;
        continue;
      }
      return {};
    }
    // With no request this is false, since an empty optional never equals a string.
    const bool is_requested = requested == job->item_id;

    std::optional<Outcome> outcome;
    if (!clipboard::is_valid_image_file_name(job->content)) {
      // The outcome is written without a helper, so a bad name costs no engine start and does not
      // count as an engine fault.
      outcome = Outcome{Outcome::Kind::Skipped, {}, {}, "invalid image file name"};
    } else {
      // Only a restart after a fault waits: 2 seconds after the first, 4 after the second. The
      // first helper of a session starts at once.
      if (!s.helper && s.failures > 0) {
        const auto deadline = clock.now() + ocr_backoff(s.failures);
        while (ocr_should_run(service, s.generation)) {
          const auto left = deadline - clock.now();
          if (left <= std::chrono::steady_clock::duration::zero()) break;
          // Rounded up, because 0.4 ms left would otherwise become a sleep of 0 and the loop would
          // spin.
          clock.sleep_for(std::min<std::chrono::milliseconds>(
              kBackoffStep, std::chrono::ceil<std::chrono::milliseconds>(left)));
        }
        if (!ocr_should_run(service, s.generation)) return {};
      }
      if (!s.helper && !start_helper(s)) return {};
      outcome = recognize(s, *job);
      // A helper killed by an interrupt comes out as a fault too. Unless the fault limit is
      // reached, the next round then finds the generation stale and ends the session.
      if (!outcome) {
        // An engine fault: the image keeps its attempts and stays pending.
        drop_helper(s);
        s.failures = s.failures == UINT32_MAX ? s.failures : s.failures + 1;
        if (s.failures >= kMaxHelperFailures) {
          return fail(fmt::format("the recognition engine failed {} times in a row", s.failures));
        }
        continue;
      }
      s.failures = 0;
    }

    SV_TRY(const bool wrote, write_outcome(s, *job, std::move(*outcome)));
    // The viewer is waiting for this item, so its event skips the spacing. If nothing was written,
    // the request stays for the next session.
    if (is_requested && wrote) {
      ocr_clear_request(service, job->item_id);
      post_changed(*s.root);
      s.last_event = clock.now();
    }
    // Other results share events, at least kOcrEventSpacing apart. What is left over is covered by
    // the event at the session's end.
    if (clock.now() - s.last_event >= kOcrEventSpacing) {
      post_changed(*s.root);
      s.last_event = clock.now();
    }
  }
}

// The "ocr-session" thread.
void ocr_session_run(std::shared_ptr<root::CoreRoot> root, std::uint64_t generation) {
  OcrService& service = root->ocr;
  Session s;
  s.root = root;
  s.generation = generation;
  Result<void> ended;
  auto connection = open_ocr_connection(root->paths);
  if (!connection) {
    ended = fail(std::move(connection.error()));
  } else {
    s.db = std::move(*connection);
    s.last_event = service.clock->now();
    ended = session_loop(s);
  }

  // Helper and connection go before running turns false, so ocr_pause returns only when both are
  // closed.
  s.helper.reset();  // lets the helper exit by itself, kills it after the grace
  s.db.reset();
  if (!ended) log::warn(kOcrLogTarget, "OCR session stopped: {}", ended.error().full());
  bool kick = false;
  {
    std::lock_guard lock(service.mutex);
    service.session.running = false;
    service.session.helper.reset();
    // Read under the same lock that clears running: a start call either came earlier and left its
    // kick, or comes later and starts a session itself.
    kick = service.session.kick_pending && !service.session.closed;
  }
  post_changed(*root);
  // The root may go with this thread's share; the rest needs only handles.
  runtime::Notify ended_signal = service.session_ended;
  std::weak_ptr<root::CoreRoot> weak = root;
  // The session holds a second share of the root, so both have to be dropped.
  s.root.reset();
  root.reset();
  ended_signal.notify_one();
  if (kick) {
    // If the root is already gone, the kick has no one left to serve and is dropped.
    if (auto again = weak.lock()) ocr_session_start(*again);
  }
}

void abort_delayed_start(OcrService& service) {
  std::function<void()> abort;
  {
    std::lock_guard lock(service.delayed_start_mutex);
    // Taken out under the lock and called outside it, so a second abort finds nothing to do.
    abort = std::exchange(service.delayed_start, nullptr);
  }
  if (abort) abort();
}

// Holds the root weakly during the delay, so a pending start does not keep it alive. The wait's
// own result is ignored; stopped tells an abort from a delay that ran out.
asio::awaitable<Result<void>> ocr_delayed_start_task(std::weak_ptr<root::CoreRoot> weak,
                                                     runtime::Notify wake,
                                                     std::shared_ptr<std::atomic<bool>> stopped,
                                                     std::chrono::milliseconds delay) {
  (void)co_await wake.notified_within(delay);
  if (*stopped) co_return Result<void>{};
  auto root = weak.lock();
  if (!root) co_return Result<void>{};
  {
    // Takes its own handle out, unless a later start-up replaced it.
    std::lock_guard lock(root->ocr.delayed_start_mutex);
    if (!*stopped) root->ocr.delayed_start = nullptr;
  }
  ocr_session_start(*root);
  co_return Result<void>{};
}

}  // namespace

std::chrono::milliseconds ocr_backoff(std::uint32_t failures) {
  // The exponent is held at 5 to keep the shift in range. One failure gives 2 seconds and four
  // give 16; from five on the 32 seconds are cut to the 30 of the cap.
  const std::chrono::milliseconds wait = std::chrono::seconds(1u << std::min(failures, 5u));
  return std::min<std::chrono::milliseconds>(wait, kBackoffCap);
}

OcrService::OcrService(OcrTimings timings)
    : clock(timings.clock ? std::move(timings.clock) : std::make_shared<SteadyClock>()),
      delayed_start_delay(timings.delayed_start) {}

void OcrService::bind_core(const std::shared_ptr<root::CoreRoot>& core) {
  std::lock_guard lock(core_mutex_);
  // The first binding stays and later calls change nothing. The handle is weak, so the service
  // does not keep the core alive.
  if (bound_) return;
  bound_ = true;
  core_ = core;
}

// Null before bind_core and once the core has no owner left, so callers have to check it.
std::shared_ptr<root::CoreRoot> OcrService::core_handle() const {
  std::lock_guard lock(core_mutex_);
  return core_.lock();
}

std::weak_ptr<root::CoreRoot> OcrService::core_weak() const {
  std::lock_guard lock(core_mutex_);
  return core_;
}

// The hold moves along with the handle, so one pause is released once however often it is moved.
OcrPause::OcrPause(OcrPause&& other) noexcept
    : core_(std::move(other.core_)), held_(std::exchange(other.held_, false)) {}

OcrPause& OcrPause::operator=(OcrPause&& other) noexcept {
  if (this != &other) {
    // The pause held so far is given back before the other is taken over; otherwise its count
    // would never come down.
    release();
    core_ = std::move(other.core_);
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void OcrPause::release() {
  // Clearing the flag first makes a second release do nothing.
  if (!std::exchange(held_, false)) return;
  if (auto root = core_.lock()) ocr_pause_release(*root);
}

std::optional<std::filesystem::path> ocr_engine_exe(const extensions::ExtensionRegistry& registry) {
  auto host = extensions::installed_extension_exe(registry, extensions::kOcrExtensionId);
  if (!host) return std::nullopt;
  // The first installed engine in this order wins: with "ocr-small" and "ocr-medium" both present,
  // "ocr-small" is used. Without any of them the program of "ocr" itself is used, and without
  // "ocr" there is no engine at all.
  for (const std::string_view engine : {"ocr-tiny", "ocr-small", "ocr-medium"}) {
    if (auto exe = extensions::installed_extension_exe(registry, engine)) return exe;
  }
  return host;
}

Result<std::unique_ptr<SQLite::Database>> open_ocr_connection(const paths::AppPaths& paths) {
  SV_TRY(auto file, paths::db_file_path(paths));
  db::ConnectionOptions options = db::item_database_connection_options(std::move(file));
  // A missing database is an error here, not a reason to create an empty one.
  options.create_if_missing = false;
  // A negative cache_size is in KiB, so this connection caches about 256 KiB of pages, and the
  // zero mmap_size below turns memory mapping off.
  options.pragmas.emplace_back("cache_size", "-256");
  options.pragmas.emplace_back("mmap_size", "0");
  return db::open_connection(options);
}

// The answer holds only for the moment of the call, so the session asks again after each wait.
bool ocr_should_run(OcrService& service, std::uint64_t generation) {
  std::lock_guard lock(service.mutex);
  const OcrSessionRecord& record = service.session;
  return record.generation == generation && record.pause_count == 0 && !record.closed;
}

void ocr_session_start(root::CoreRoot& root) {
  OcrService& service = root.ocr;
  std::shared_ptr<root::CoreRoot> core = service.core_handle();
  if (!core || !ocr_ready(*core)) return;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(service.mutex);
    OcrSessionRecord& record = service.session;
    if (record.closed) return;
    // Set before the checks below, so a call that finds a session running or paused still leaves
    // word of new work.
    record.kick_pending = true;
    if (record.running || record.pause_count != 0) return;
    record.running = true;
    // The new session looks for work anyway, so the kick is used up.
    record.kick_pending = false;
    generation = record.generation;
  }
  post_changed(*core);
  try {
    std::thread session(ocr_session_run, core, generation);
    runtime::name_thread(session, "ocr-session");
    session.detach();
  } catch (const std::system_error& e) {
    {
      std::lock_guard lock(service.mutex);
      // Without this reset each later start would stop at the running check and ocr_pause would
      // wait forever.
      service.session.running = false;
    }
    log::warn(kOcrLogTarget, "OCR session thread unavailable: {}", e.what());
    post_changed(*core);
  }
}

void ocr_interrupt(root::CoreRoot& root) {
  OcrService& service = root.ocr;
  abort_delayed_start(service);
  std::shared_ptr<extensions::ChildProcess> helper;
  {
    std::lock_guard lock(service.mutex);
    // Raised before the kill, so the session is already stale when its request fails, and
    // start_helper refuses a helper that is still being spawned.
    ++service.session.generation;
    helper = service.session.helper;
  }
  if (helper) extensions::kill_extension_child(*helper);
}

void ocr_restart(root::CoreRoot& root) {
  ocr_interrupt(root);
  if (auto core = root.ocr.core_handle()) post_changed(*core);
  // If the old session has not ended yet, this only leaves a kick, and the old thread starts the
  // next session as it ends.
  ocr_session_start(root);
}

asio::awaitable<OcrPause> ocr_pause(root::CoreRoot& root) {
  OcrService& service = root.ocr;
  std::weak_ptr<root::CoreRoot> core = service.core_weak();
  {
    std::lock_guard lock(service.mutex);
    const bool idle = !service.session.running && !service.session.helper;
    // With no session and no ready engine there is nothing to hold back, so the count stays
    // untouched.
    if (idle && (core.expired() || !ocr_ready(root))) co_return OcrPause();
    // Counted before the interrupt, so no new session can start while the old one is being
    // stopped.
    ++service.session.pause_count;
    if (idle) {
      // Nothing to stop. A pending delayed start stays: it finds the pause
      // and leaves the start to the release.
      ++service.session.generation;
      co_return OcrPause(std::move(core));
    }
  }
  ocr_interrupt(root);
  for (;;) {
    {
      std::lock_guard lock(service.mutex);
      if (!service.session.running) break;
    }
    (void)co_await service.session_ended.notified_within(kPauseRecheck);
  }
  co_return OcrPause(std::move(core));
}

void ocr_pause_release(root::CoreRoot& root) {
  OcrService& service = root.ocr;
  auto core = service.core_handle();
  if (!core) return;
  bool delayed = false;
  {
    std::lock_guard lock(service.delayed_start_mutex);
    delayed = static_cast<bool>(service.delayed_start);
  }
  {
    std::lock_guard lock(service.mutex);
    // The check keeps the count from going below zero.
    if (service.session.pause_count > 0) --service.session.pause_count;
    // While the delayed start is pending, only work that came during the
    // pause starts a session now.
    if (delayed && !service.session.kick_pending) return;
    // Needed when other pauses remain: with two held, the first release only leaves the kick and
    // the second one starts the session.
    service.session.kick_pending = true;
  }
  post_changed(*core);
  ocr_session_start(root);
}

void ocr_forget_probe(root::CoreRoot& root) {
  std::lock_guard lock(root.ocr.probe_cache_mutex);
  root.ocr.probe_cache.reset();
}

asio::awaitable<void> ocr_service_stop(root::CoreRoot& root) {
  {
    std::lock_guard lock(root.ocr.mutex);
    // Closed before the pause, so the release below cannot start a new session.
    root.ocr.session.closed = true;
  }
  OcrPause pause = co_await ocr_pause(root);
  pause.release();
}

asio::awaitable<void> ocr_schedule_delayed_start(std::shared_ptr<root::CoreRoot> root) {
  if (!ocr_ready(*root)) co_return;
  db::Pool pool = co_await root::db_pool(*root);
  auto check = [](SQLite::Database& db) { return ocr_has_pending_work(db); };
  auto pending = co_await pool.run(std::move(check));
  // A failed query is treated like no work: no start is scheduled.
  if (!pending || !*pending) co_return;
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  runtime::Notify wake;
  (void)root->runtime.spawn(
      ocr_delayed_start_task(root, wake, stopped, root->ocr.delayed_start_delay));
  std::lock_guard lock(root->ocr.delayed_start_mutex);
  // The flag is set before the wake, so the woken task sees that it was stopped.
  root->ocr.delayed_start = [stopped, wake]() mutable {
    *stopped = true;
    wake.notify_one();
  };
}

asio::awaitable<Result<bool>> ocr_write_result(std::shared_ptr<root::CoreRoot> root,
                                               SQLite::Database* db, std::uint64_t generation,
                                               std::string item_id, std::string content_hash,
                                               Outcome outcome) {
  // Held across the check and the write. The wait for it can be long, so whether the session may
  // still write is asked afterwards; false leaves the job unwritten.
  auto hold = co_await root->store_lock.lock_shared();
  if (!ocr_should_run(root->ocr, generation) || !ocr_ready(*root)) co_return false;
  auto write = [db, row = ocr_result_row(outcome), item_id = std::move(item_id),
                content_hash = std::move(content_hash)]() -> Result<bool> {
    return guarded([&] { return ocr_store_result(*db, row, item_id, content_hash); });
  };
  co_return co_await root->runtime.spawn_store(std::move(write));
}

}  // namespace sv::core::ocr
