// A process that dies of a native exception, for the exception filter tests.
//
//   exception_filter_probe.exe <report file> raise|access
//
// Installs the unhandled-exception filter with a handler that writes
// "<code> <address>" (hexadecimal) to the report file, tries a second
// installation (which must be refused), then raises the custom exception
// 0xE0515601 or writes through a null pointer. Exit status 3: the second
// installation was accepted; otherwise the system ends the process with the
// exception code.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "os/win/exception_filter.h"

namespace {

const char* report_path = nullptr;

void write_report(std::uint32_t code, std::uintptr_t address) {
  char line[64];
  const int length =
      std::snprintf(line, sizeof line, "%08X %llX", code, static_cast<unsigned long long>(address));
  HANDLE file = ::CreateFileA(report_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
  ::CloseHandle(file);
}

void ignore_report(std::uint32_t, std::uintptr_t) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  report_path = argv[1];
  // No crash dialog or debugger: the default handling just ends the process.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  if (!sv::os::win::install_unhandled_exception_filter(write_report)) return 2;
  if (sv::os::win::install_unhandled_exception_filter(ignore_report)) return 3;
  if (std::strcmp(argv[2], "raise") == 0) {
    ::RaiseException(0xE0515601, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  } else {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  return 4;
}
