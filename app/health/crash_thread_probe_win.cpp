// A process that crashes on a named helper thread, for the crash record's
// thread name on Windows.
//
//   crash_thread_probe.exe <data folder> std|win32 panic|native
//
// Sets a self-test crash context (no restart) over the data folder, installs
// the crash handlers, starts a std::thread or a bare Win32 thread that names
// itself "probe-std" or "probe-win32", and crashes there: by an exception
// that escapes a function that must not throw, or by an access violation.
// The crash handler writes state/last-crash.json and ends the process.

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/health/crash.h"
#include "app/health/crash_handlers.h"
#include "core/runtime/thread_name.h"

namespace health = sv::app::health;

namespace {

bool native = false;

void crash_here(const char* name) {
  sv::core::runtime::name_current_thread(name);
  if (native) health::raise_native_fault();
  health::crash_thread("probe crash");
}

DWORD WINAPI win32_thread(void*) {
  crash_here("probe-win32");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  native = std::strcmp(argv[3], "native") == 0;
  // A self-test run records its crash and does not restart.
  ::_putenv("SKELVORAN_SELFTEST=1");
  const std::vector<std::string> arguments = {"crash_thread_probe", "--selftest-smoke"};
  health::set_crash_context(
      health::crash_context_from(arguments, std::filesystem::path(argv[1]), std::nullopt));
  health::install_crash_handlers();
  health::set_crash_phase(health::CrashPhase::Idle);
  if (std::strcmp(argv[2], "std") == 0) {
    std::thread([] { crash_here("probe-std"); }).join();
  } else {
    HANDLE thread = ::CreateThread(nullptr, 0, win32_thread, nullptr, 0, nullptr);
    if (thread == nullptr) return 2;
    ::WaitForSingleObject(thread, INFINITE);
  }
  return 4;
}
