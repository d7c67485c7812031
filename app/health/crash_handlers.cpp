#include "app/health/crash_handlers.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "app/health/crash.h"
#include "core/clipboard/watcher.h"
#include "core/log/file_logger.h"

namespace sv::app::health {
namespace {

// A fatal signal: the handler may only do async-signal-safe work, so it
// writes a fixed line and lets the default action end the process. The
// external watchdog then sees an end without an orderly shutdown, records
// the crash and relaunches.
void on_fatal_signal(int signal_number) {
  static constexpr char kLine[] = "skelvoran: fatal signal, the watchdog takes over\n";
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// The name of the calling thread ("main" for the main thread), so that a
// crash is recorded against the thread it happened on. The system keeps a
// shortened form of the watcher's name; the record carries the full one.
std::string current_thread_name() {
  namespace clip = core::clipboard;
  char name[64] = {};
  if (::getpid() == static_cast<pid_t>(::gettid())) return "main";
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') {
    return "<unnamed>";
  }
  if (name == clip::kWatcherThreadName.substr(0, clip::kSystemThreadNameBytes)) {
    return std::string(clip::kWatcherThreadName);
  }
  return name;
}

// An exception that escapes every handler is a crash of the thread it
// escaped from: recorded, decided and, when the decision says so,
// restarted. A crash of "clipboard-watcher" counts towards the degraded
// mode that keeps capture off.
void on_terminate() {
  const std::string message = escaped_exception_message();
  const std::string thread = current_thread_name();
  core::log::health_log("panic on thread '" + thread + "' in phase " +
                        std::string(phase_name(crash_phase())) + ": " + message);
  if (auto request = crash_decide(thread, "<unknown>", message)) {
    crash_start_restart(*request);
  }
  std::_Exit(crash_exit_code() != 0 ? static_cast<int>(crash_exit_code()) : 134);
}

[[noreturn]] void throw_panic(const char* message) { throw std::runtime_error(message); }

}  // namespace

void crash_thread(const char* message) noexcept { throw_panic(message); }

void raise_native_fault() { ::raise(SIGSEGV); }

void install_crash_handlers() {
  std::set_terminate(on_terminate);
  for (const int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    ::signal(signal_number, on_fatal_signal);
  }
}

}  // namespace sv::app::health
