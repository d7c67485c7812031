#include "core/clipboard/watcher.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <utility>

#include "core/clipboard/app_id.h"
#include "core/clipboard/read_snapshot.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/runtime/thread_name.h"

namespace sv::core::clipboard {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kReadCeiling = 256 * kMiB;

// Sleeps for `delay` unless stop is requested first.
void sleep_unless_stopped(std::chrono::milliseconds delay, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_for(lock, stop, delay, [] { return false; });
}

std::string debug_form(const std::optional<std::filesystem::path>& path) {
  return path ? "Some(\"" + core::fs::path_utf8(*path) + "\")" : std::string("None");
}

// Whether `later` is the copy of `earlier` with more formats written: the
// same text (HTML or RTF added), the same files, or a picture of the same
// size (a bitmap first, its PNG after, differ in their bytes).
bool continues_copy(const ClipboardSnapshot& earlier, const ClipboardSnapshot& later) {
  if (earlier.content.index() != later.content.index()) return false;
  if (const auto* text = std::get_if<TextSnapshot>(&earlier.content))
    return text->text == std::get<TextSnapshot>(later.content).text;
  if (const auto* files = std::get_if<FilesSnapshot>(&earlier.content))
    return files->paths == std::get<FilesSnapshot>(later.content).paths;
  const ClipboardImage& picture = std::get<ImageSnapshot>(earlier.content).image;
  const ClipboardImage& next = std::get<ImageSnapshot>(later.content).image;
  return picture.width == next.width && picture.height == next.height;
}

}  // namespace

std::uint64_t max_clipboard_read_bytes(const settings::Capture& capture) {
  const auto limit = [](std::uint32_t mb) {
    return mb == 0 ? kReadCeiling : std::min<std::uint64_t>(mb * kMiB, kReadCeiling);
  };
  return std::max(limit(capture.max_text_mb), limit(capture.max_image_mb));
}

CaptureHandler::CaptureHandler(ClipboardBackend& backend, ClipboardChangeCounter& changes,
                               CaptureSteps& steps, WatcherTimings timings)
    : backend_(backend), changes_(changes), steps_(steps), timings_(std::move(timings)) {}

void CaptureHandler::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    const std::uint32_t count =
        changes_.wait_for_change(last_handled_, timings_.poll_interval, stop);
    if (stop.stop_requested()) break;
    if (count != last_handled_) handle_change(stop);
  }
}

std::optional<ClipboardSnapshot> CaptureHandler::read_with_retries(const settings::Capture& capture,
                                                                   std::stop_token stop) {
  const std::uint64_t limit = max_clipboard_read_bytes(capture);
  backend_.set_read_limit(limit);
  const std::uint32_t read_mark = changes_.change_count();
  for (std::size_t attempt = 0;; ++attempt) {
    auto snapshot = read_clipboard_snapshot(backend_, capture);
    if (snapshot) return std::move(*snapshot);
    if (read_is_final(snapshot.error())) {
      log::warn(log::target::kClipboardWatcher,
                "clipboard watcher: read given up, not retried (read limit {} bytes, from the "
                "capture limits maxTextMb {} and maxImageMb {}): {}",
                limit, capture.max_text_mb, capture.max_image_mb, snapshot.error().full());
      return std::nullopt;
    }
    // A newer change is handled next; reading this one again is of no use.
    if (changes_.change_count() != read_mark) {
      note_replaced(1, "while it was read");
      return std::nullopt;
    }
    if (attempt == timings_.read_retry_delays.size() || stop.stop_requested()) {
      log::warn(log::target::kClipboardWatcher, "clipboard watcher: read failed: {}",
                snapshot.error().full());
      return std::nullopt;
    }
    const auto delay = timings_.read_retry_delays[attempt];
    log::debug(log::target::kClipboardWatcher,
               "clipboard watcher: read failed ({}); retrying in {}ms", snapshot.error().full(),
               delay.count());
    sleep_unless_stopped(delay, stop);
  }
}

bool CaptureHandler::is_duplicate(const std::string& content_hash) {
  const auto now = std::chrono::steady_clock::now();
  const bool duplicate =
      last_hash_ == content_hash && now - last_capture_at_ < timings_.duplicate_window;
  last_hash_ = content_hash;
  last_capture_at_ = now;
  return duplicate;
}

void CaptureHandler::note_replaced(std::uint32_t replaced, std::string_view when) const {
  if (replaced == 0 || !changes_.changes_are_whole()) return;
  log::info(log::target::kClipboardWatcher,
            "clipboard watcher: {} clipboard change{} replaced by a newer one {}; not captured",
            replaced, replaced == 1 ? " was" : "s were", when);
}

void CaptureHandler::handle_change(std::stop_token stop) {
  if (last_handled_ != 0 && changes_.change_count() == last_handled_) return;
  std::optional<TakenChange> held = take_change(stop);
  if (changes_.changes_are_whole()) {
    if (held) capture(std::move(*held));
    return;
  }
  // A copy may be written in steps, one format after another, each step a
  // change of its own. The change read is held until the count holds still
  // for a settle interval; a change that only adds formats to the same copy
  // takes its place (for up to settle_rounds intervals), and any other change
  // is a copy of its own: the held one is captured and the new one held.
  int rounds = 0;
  while (held && !stop.stop_requested()) {
    const std::uint32_t seen = last_handled_;
    if (changes_.wait_for_change(seen, timings_.settle_interval, stop) == seen) break;
    if (stop.stop_requested()) return;
    std::optional<TakenChange> newer = take_change(stop);
    if (newer && continues_copy(held->snapshot, newer->snapshot)) {
      held = std::move(newer);
      if (++rounds == timings_.settle_rounds) break;
      continue;
    }
    capture(std::move(*held));
    held = std::move(newer);
    rounds = 0;
  }
  if (held && !stop.stop_requested()) capture(std::move(*held));
}

std::optional<CaptureHandler::TakenChange> CaptureHandler::take_change(std::stop_token stop) {
  const std::uint32_t previous = last_handled_;
  const std::uint32_t read_mark = changes_.change_count();
  last_handled_ = read_mark;
  ChangeHold change = steps_.begin_change();
  if (!change) return std::nullopt;
  // Unsigned arithmetic: the count may wrap around.
  if (previous != 0) note_replaced(read_mark - previous - 1, "before it could be read");

  ChangeOrigin source = steps_.change_origin();
  log::debug(log::target::kClipboardWatcher, "clipboard change: owner {}",
             debug_form(source.owner_path));
  settings::Settings settings = steps_.settings();
  if (source.app_id &&
      app_id_in_list(settings.clipboard.filters.excluded_app_ids, *source.app_id)) {
    return std::nullopt;
  }

  auto snapshot = read_with_retries(settings.clipboard.capture, stop);
  if (!snapshot) return std::nullopt;
  // The clipboard changed during the read: the newer change is handled next.
  if (changes_.change_count() != read_mark) {
    note_replaced(1, "while it was read");
    return std::nullopt;
  }
  return TakenChange{std::move(change), std::move(source), std::move(settings),
                     std::move(*snapshot)};
}

void CaptureHandler::capture(TakenChange taken) {
  auto pending = steps_.ingest(taken.snapshot, taken.settings);
  if (!pending) {
    log::warn(log::target::kClipboardWatcher, "clipboard watcher: build item failed: {}",
              pending.error().full());
    return;
  }
  if (!*pending) return;
  const std::string& hash = (*pending)->record.content_hash;
  const bool duplicate = is_duplicate(hash);
  const bool written_back = steps_.consume_written_back(hash);
  if (duplicate || written_back) return;
  if (steps_.is_companion_change(taken.source)) return;
  (*pending)->change = std::move(taken.change);
  steps_.persist(std::move(**pending), taken.source);
}

ClipboardWatcher::~ClipboardWatcher() { stop_and_join(); }

std::stop_source ClipboardWatcher::stop_source() { return thread_.get_stop_source(); }

void ClipboardWatcher::stop_and_join() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

Result<std::unique_ptr<ClipboardWatcher>> start_clipboard_watcher(
    WatcherDevicesFactory make_devices, std::shared_ptr<CaptureSteps> steps,
    WatcherTimings timings) {
  std::unique_ptr<ClipboardWatcher> watcher(new ClipboardWatcher());
  std::promise<Result<void>> started;
  auto start_message = started.get_future();
  auto body = [make_devices = std::move(make_devices), steps = std::move(steps),
               timings = std::move(timings),
               started = std::move(started)](std::stop_token stop) mutable {
    runtime::name_current_thread(kWatcherThreadName);
    auto devices = make_devices();
    if (!devices) {
      started.set_value(fail(devices.error()));
      return;
    }
    CaptureHandler handler(*devices->backend, *devices->changes, *steps, std::move(timings));
    steps->set_watcher_running(true);
    started.set_value({});
    log::info(log::target::kClipboardWatcher, "clipboard watcher started");
    handler.run(stop);
    steps->set_watcher_running(false);
    log::info(log::target::kClipboardWatcher, "clipboard watcher stopped");
  };
  try {
    watcher->thread_ = std::jthread(std::move(body));
  } catch (const std::system_error& error) {
    return fail(std::string("failed to spawn clipboard watcher: ") + error.what());
  }
  auto outcome = start_message.get();
  if (!outcome) {
    watcher->thread_.join();
    return fail(outcome.error().context("the clipboard watcher did not start"));
  }
  return watcher;
}

}  // namespace sv::core::clipboard
