// A later launch for the single-instance tests.
//
//   single_instance_probe <identifier> [arguments...]
//
// Takes the single instance of <identifier> or hands its own command line to
// the holder. Exit status: 10 handed over, 11 acquired (held for
// SV_PROBE_HOLD_MS milliseconds first, after creating the file
// SV_PROBE_READY_FILE when it is set), 12 failed (the error on stderr).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "os/single_instance.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto acquired = sv::os::single_instance_acquire(argv[1], [](sv::os::ForwardedCommand) {});
  if (!acquired) {
    std::fprintf(stderr, "%s\n", acquired.error().full().c_str());
    return 12;
  }
  if (std::holds_alternative<sv::os::Forwarded>(*acquired)) return 10;
  if (const char* hold = std::getenv("SV_PROBE_HOLD_MS")) {
    if (const char* ready = std::getenv("SV_PROBE_READY_FILE")) std::fclose(std::fopen(ready, "w"));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(hold)));
  }
  return 11;
}
