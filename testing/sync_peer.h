#pragma once

// The Python LAN-sync peer of testing/sync/pairing_peer.py, run by Debian's
// Python (dissononce, python3-spake2) as a child process; see the script for
// its roles and modes.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/process/launch.h"

namespace sv::testing {

class SyncPeer {
 public:
  // Starts the script with `arguments`; the test fails when it cannot start.
  explicit SyncPeer(std::vector<std::string> arguments);
  SyncPeer(const SyncPeer&) = delete;
  SyncPeer& operator=(const SyncPeer&) = delete;
  ~SyncPeer();

  // The next line the script prints, as JSON (discarded when it is none).
  nlohmann::json next_line();
  // The port a listening peer printed first.
  std::uint16_t listening_port();
  // The report line the script prints when it ends; waits for its end.
  nlohmann::json report();

 private:
  core::process::LaunchedProcess process_;
  std::string buffer_;
};

}  // namespace sv::testing
