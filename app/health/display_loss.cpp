/*
 * Passes the news of a lost display from the ending process to its watchdog through a file in the
 * running marker's directory, and polls for a display to return. The writer stores its process id
 * as decimal text; the reader removes the file and compares the id with the process it watched.
 */
#include "app/health/display_loss.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <string>
#include <thread>

#include "app/health/crash.h"
#include "core/fs/atomic_file.h"

#ifndef _WIN32
#include "os/x11/connection.h"
#endif

namespace sv::app::health {
namespace {

std::atomic<bool> g_display_lost{false};

std::filesystem::path note_beside(const std::filesystem::path& marker) {
  return marker.parent_path() / kDisplayLostFile;
}

std::chrono::milliseconds retry_delay(int attempt) {
  constexpr std::chrono::milliseconds kFirst{250};
  constexpr std::chrono::milliseconds kMost{5000};
  // Attempts 0 to 4 give 250, 500, 1000, 2000 and 4000 ms; from 5 on, 250 * 32 = 8000 is cut to
  // 5000. Capping the exponent keeps the shift in range in a long wait.
  return std::min(kMost, kFirst * (1 << std::min(attempt, 5)));
}

}  // namespace

void record_display_lost() {
  g_display_lost = true;
  const auto* context = crash_context();
  if (context == nullptr || !context->running_marker_path) return;
  const auto& marker = *context->running_marker_path;
  // Written before the marker goes, so an end between the two steps still leaves the note, which
  // the watchdog looks for before the marker.
  [[maybe_unused]] const auto written = core::fs::write_file_atomically_or_error(
      note_beside(marker), std::to_string(os::current_process_id()));
  std::error_code ignored;
  std::filesystem::remove(marker, ignored);
}

bool display_was_lost() { return g_display_lost; }

bool take_display_lost_note(const std::filesystem::path& marker, os::ProcessId pid) {
  const auto note = note_beside(marker);
  const auto text = core::fs::read_guarded_file(note, 32);
  if (!text) return false;
  std::error_code ignored;
  std::filesystem::remove(note, ignored);
  os::ProcessId named = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), named);
  // The whole text must be the number: "12x" or an empty note matches no process.
  return ec == std::errc() && end == text->data() + text->size() && named == pid;
}

bool display_answers() {
#ifdef _WIN32
  return true;
#else
  return os::x11::Connection::open("").has_value();
#endif
}

bool wait_for_display(const std::function<bool()>& answers, const std::function<bool()>& give_up,
                      std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (int attempt = 0;; ++attempt) {
    if (answers()) return true;
    if (give_up() || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(retry_delay(attempt));
  }
}

}  // namespace sv::app::health
