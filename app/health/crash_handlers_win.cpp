#include <windows.h>

#include <pthread.h>

#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "app/health/crash.h"
#include "app/health/crash_handlers.h"
#include "core/clipboard/watcher.h"
#include "core/log/file_logger.h"
#include "os/win/exception_filter.h"

namespace sv::app::health {
namespace {

// The thread that installed the handlers: the main thread.
DWORD g_main_thread = 0;

// The name of the calling thread ("main" for the main thread), so that a
// crash is recorded against the thread it happened on.
std::string current_thread_name() {
  if (GetCurrentThreadId() == g_main_thread) return "main";
  char name[64] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') {
    return "<unnamed>";
  }
  return name;
}

// The crash of the thread `thread`: recorded, decided and, when the decision
// says so, restarted. A crash of "clipboard-watcher" counts towards the
// degraded mode that keeps capture off.
[[noreturn]] void crash_and_end(const std::string& thread, const std::string& location,
                                const std::string& message) {
  core::log::health_log("panic on thread '" + thread + "' in phase " +
                        std::string(phase_name(crash_phase())) + ": " + message);
  if (auto request = crash_decide(thread, location, message)) crash_start_restart(*request);
  std::_Exit(crash_exit_code() != 0 ? static_cast<int>(crash_exit_code()) : 134);
}

// An exception that escapes every handler.
void on_terminate() {
  const std::string message = escaped_exception_message();
  crash_and_end(current_thread_name(), "<unknown>", message);
}

// A native exception that no handler took (an access violation, a stack
// overflow): a crash like an escaped exception, with the code and address.
void on_native_exception(std::uint32_t code, std::uintptr_t address) {
  crash_and_end(current_thread_name(), fmt::format("{:#x}", address),
                fmt::format("native exception {:#010x}", code));
}

[[noreturn]] void throw_panic(const char* message) { throw std::runtime_error(message); }

}  // namespace

void crash_thread(const char* message) noexcept { throw_panic(message); }

void raise_native_fault() {
  RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

void install_crash_handlers() {
  g_main_thread = GetCurrentThreadId();
  std::set_terminate(on_terminate);
  os::win::install_unhandled_exception_filter(on_native_exception);
}

}  // namespace sv::app::health
