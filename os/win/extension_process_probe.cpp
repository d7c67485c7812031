// A stand-in core for the extension process tests.
//
//   extension_process_probe.exe <extension> <pid file>
//
// Starts <extension> with "sleep:60000" as an extension child, writes the
// child's process id to <pid file> and waits to be terminated. Exit status 12
// when the start fails (the error on stderr).

#include <windows.h>

#include <cstdio>

#include "os/win/extension_process.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto started = sv::os::win::start_extension_process(argv[1], {"sleep:60000"});
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().full().c_str());
    return 12;
  }
  // Written to a temporary name and moved, so the test never reads half a file.
  const std::string temporary = std::string(argv[2]) + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return 13;
  std::fprintf(file, "%lu", static_cast<unsigned long>(started->process_id));
  std::fclose(file);
  if (!::MoveFileA(temporary.c_str(), argv[2])) return 13;
  ::Sleep(INFINITE);
  return 0;
}
