/*
 * Appends probe events as JSON lines to one log file shared by all threads of the process. The
 * event functions build their own members as text and hand them to probe_log_event, which adds the
 * common members and writes the line. Opening the log comes first: until then events are formatted
 * and dropped. On Windows the input-method events query the panel window's input context;
 * elsewhere they report fixed values.
 */
#include "app/probe/probe_log.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/fs/fd.h"
#include "os/process.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <imm.h>

#include "core/text/wide.h"
#endif

namespace sv::app::probe {
namespace {

// The descriptor of the installed log; -1 while none is open. Each line goes
// out in one write, so lines of different threads never interleave.
std::mutex probe_mutex;
// Read and written only under probe_mutex. Nothing here closes or replaces it, so once set it
// stays valid for the rest of the run.
int probe_descriptor = -1;

// The monotonic clock (CLOCK_MONOTONIC on Linux), which the driver reads too.
long long monotonic_nanoseconds() {
  // The unit has to stay nanoseconds, because each line states 1000000000 ticks per second.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Result<void> open_probe_log(const std::filesystem::path& path) {
  std::lock_guard lock(probe_mutex);
  // A second call succeeds without looking at its path, even when that path differs from the
  // first.
  if (probe_descriptor >= 0) return {};
  // O_APPEND keeps the lines of an earlier run and puts each write at the end of the file. The
  // mode 0600 counts only when the file is created.
  const int descriptor = core::fs::open_fd(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (descriptor < 0) {
    return fail("probe log " + path.string() + " could not be opened: " + core::fs::errno_text());
  }
  // Stored only after success, so a failed call leaves the log closed and a later call can try
  // again.
  probe_descriptor = descriptor;
  return {};
}

bool probe_log_open() {
  std::lock_guard lock(probe_mutex);
  return probe_descriptor >= 0;
}

void probe_log_event(std::string_view event, std::string_view fields) {
  // `event` and `fields` go in unescaped, so callers must pass valid JSON pieces: the fields
  // ,"state":"on" end the line as "ticks_per_second":1000000000,"state":"on"}. The line is built
  // before the lock is taken, which keeps the lock short, but lines of two threads can then stand
  // in the file slightly out of tick order.
  const std::string line =
      fmt::format(R"({{"event":"{}","pid":{},"ticks":{},"ticks_per_second":1000000000{}}})"
                  "\n",
                  event, os::current_process_id(), monotonic_nanoseconds(), fields);
  std::lock_guard lock(probe_mutex);
  if (probe_descriptor < 0) return;
  // The result is dropped: the caller does not learn of a failed write.
  [[maybe_unused]] const auto written = core::fs::write_some(probe_descriptor, line);
}

std::string probe_json_string(std::string_view text) {
  try {
    // dump() adds the quotes and escapes, turning a"b into "a\"b", and throws on invalid UTF-8.
    // The catch keeps such a text from breaking the line or reaching the caller.
    return nlohmann::json(std::string(text)).dump();
  } catch (const nlohmann::json::exception&) {
    return "\"\"";
  }
}

void probe_log_detail(std::string_view event, std::string_view detail) {
  probe_log_event(event, R"(,"detail":)" + probe_json_string(detail));
}

void probe_log_pasted(std::string_view kind, std::string_view id, bool plain,
                      std::uint64_t foreground, bool panel_was_visible,
                      std::chrono::nanoseconds elapsed) {
  // Divides as a double to keep the fraction: 12345678 ns is written as 12.346.
  const double elapsed_ms = static_cast<double>(elapsed.count()) / 1e6;
  probe_log_event("pasted", fmt::format(R"(,"kind":{},"id":{},"plain":{},"panel_was_visible":{},)"
                                        R"("foreground":{},"elapsed_ms":{:.3f})",
                                        probe_json_string(kind), probe_json_string(id), plain,
                                        panel_was_visible, foreground, elapsed_ms));
}

void probe_log_read_now(std::optional<std::string_view> stored_id, bool deduplicated) {
  if (!stored_id) {
    probe_log_event("read_now", R"(,"id":null)");
    return;
  }
  probe_log_event("read_now", fmt::format(R"(,"id":{},"deduplicated":{})",
                                          probe_json_string(*stored_id), deduplicated));
}

void probe_log_read_now_failed(std::string_view error) {
  probe_log_event("read_now", R"(,"error":)" + probe_json_string(error));
}

void probe_log_display_power(bool on) {
  probe_log_event("display_power", on ? R"(,"state":"on")" : R"(,"state":"off")");
}

namespace {

// The "ime" event of a window without an input context.
void log_ime_detached(bool panel_in_front) {
  // Carries the same members as the event of an attached context, so a reader can parse both
  // alike.
  probe_log_event("ime", fmt::format(R"(,"attached":false,"open":false,"conversion":0,)"
                                     R"("composition":"","candidate":null,"foreground":{})",
                                     panel_in_front));
}

}  // namespace

#ifdef _WIN32

namespace {

HWND window_of(std::uint64_t panel) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(panel));
}

// The composition string of `context`, as UTF-8.
std::string composition_of(HIMC context) {
  // Called without a buffer, it returns the length in bytes, not characters. Zero means no
  // composition and a negative value an error; both give an empty text.
  const LONG bytes = ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0);
  if (bytes <= 0) return {};
  // Six bytes make three wchar_t of two bytes each. The second call takes the size in bytes again.
  std::wstring text(static_cast<std::size_t>(bytes) / sizeof(wchar_t), L'\0');
  ImmGetCompositionStringW(context, GCS_COMPSTR, text.data(), static_cast<DWORD>(bytes));
  return core::text::to_utf8(text);
}

// The first candidate window as [style, x, y], or null.
std::string candidate_of(HIMC context) {
  CANDIDATEFORM form{};
  if (ImmGetCandidateWindow(context, 0, &form) == FALSE) return "null";
  return fmt::format("[{},{},{}]", form.dwStyle, form.ptCurrentPos.x, form.ptCurrentPos.y);
}

}  // namespace

void probe_log_ime_state(std::uint64_t panel, bool panel_in_front) {
  const HWND window = window_of(panel);
  const HIMC context = window != nullptr ? ImmGetContext(window) : nullptr;
  if (context == nullptr) {
    log_ime_detached(panel_in_front);
    return;
  }
  // Starts at 0, the value logged if the status query fails.
  DWORD conversion = 0;
  DWORD sentence = 0;
  ImmGetConversionStatus(context, &conversion, &sentence);
  const bool open = ImmGetOpenStatus(context) != FALSE;
  // Composition and candidate are copied into strings here because the context must not be used
  // after its release.
  const std::string composition = probe_json_string(composition_of(context));
  const std::string candidate = candidate_of(context);
  ImmReleaseContext(window, context);
  probe_log_event("ime", fmt::format(R"(,"attached":true,"open":{},"conversion":{},)"
                                     R"("composition":{},"candidate":{},"foreground":{})",
                                     open, conversion, composition, candidate, panel_in_front));
}

void probe_log_ime_native(std::uint64_t panel) {
  const HWND window = window_of(panel);
  const HIMC context = window != nullptr ? ImmGetContext(window) : nullptr;
  bool switched = false;
  if (context != nullptr) {
    DWORD conversion = 0;
    DWORD sentence = 0;
    // Each step runs only if the one before succeeded. The current mode is read first so that only
    // the native bit is added: a conversion of 0x8 becomes 0x9, and the sentence mode is written
    // back unchanged.
    switched = ImmSetOpenStatus(context, TRUE) != FALSE &&
               ImmGetConversionStatus(context, &conversion, &sentence) != FALSE &&
               ImmSetConversionStatus(context, conversion | IME_CMODE_NATIVE, sentence) != FALSE;
    // Released even when a step failed, since every context obtained must be given back.
    ImmReleaseContext(window, context);
  }
  probe_log_event("ime_native", fmt::format(R"(,"switched":{})", switched));
}

#else

void probe_log_ime_state(std::uint64_t /*panel*/, bool panel_in_front) {
  log_ime_detached(panel_in_front);
}

void probe_log_ime_native(std::uint64_t /*panel*/) {
  probe_log_event("ime_native", R"(,"switched":false)");
}

#endif

}  // namespace sv::app::probe
