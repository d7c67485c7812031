// A launch of its own for the single-instance tests.
//
//   single_instance_probe.exe <identifier> [arguments...]
//
// Takes the single instance of <identifier> or hands its own command line to
// the holder. Exit status: 10 handed over, 11 acquired, 12 failed (the error
// on stderr). An acquiring probe with SV_PROBE_HOLD_MS set creates the file
// SV_PROBE_READY_FILE (when set), then serves its window for that many
// milliseconds. Each command it receives rewrites SV_PROBE_RECEIVED_FILE
// (when set) with every command so far: one line each, its fields joined by a
// tab, the working directory first.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/single_instance.h"

namespace {

std::vector<std::string> received;

void write_lines(const char* path, const std::vector<std::string>& lines) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return;
  for (const auto& line : lines) std::fprintf(file, "%s\n", line.c_str());
  std::fclose(file);
}

void serve_messages_for(std::chrono::milliseconds time) {
  const auto deadline = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < deadline) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto acquired = sv::os::single_instance_acquire(argv[1], [](sv::os::ForwardedCommand c) {
    std::string line = c.working_directory;
    for (const auto& argument : c.arguments) line += "\t" + argument;
    received.push_back(std::move(line));
    if (const char* out = std::getenv("SV_PROBE_RECEIVED_FILE")) write_lines(out, received);
  });
  if (!acquired) {
    std::fprintf(stderr, "%s\n", acquired.error().full().c_str());
    return 12;
  }
  if (std::holds_alternative<sv::os::Forwarded>(*acquired)) return 10;
  if (const char* hold = std::getenv("SV_PROBE_HOLD_MS")) {
    if (const char* ready = std::getenv("SV_PROBE_READY_FILE")) write_lines(ready, {});
    serve_messages_for(std::chrono::milliseconds(std::atoi(hold)));
  }
  return 11;
}
