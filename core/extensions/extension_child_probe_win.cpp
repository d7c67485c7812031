// A stand-in core for the Windows tests of the extension children.
//
//   extension_child_probe.exe <extension> <pid file>
//
// Starts <extension> with "sleep:60000" as an extension child, writes the
// child's process id to <pid file> and waits to be terminated. Exit status 12
// when the start fails (the error on stderr).

#include <windows.h>

#include <cstdio>
#include <fstream>

#include "core/extensions/process.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  auto started = sv::core::extensions::start_extension_child("probe", argv[1], {"sleep:60000"});
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().full().c_str());
    return 12;
  }
  // Written under a temporary name and moved, so the test never reads half
  // a file.
  const std::wstring temporary = std::wstring(argv[2]) + L".tmp";
  std::ofstream(std::filesystem::path(temporary)) << *started->child->pid();
  if (!::MoveFileW(temporary.c_str(), argv[2])) return 13;
  ::Sleep(INFINITE);
  return 0;
}
