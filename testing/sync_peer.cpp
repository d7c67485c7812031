/*
 * Runs the Python script as a child process and reads its standard output through a pipe, one JSON
 * value per line. next_line() cuts lines from a buffer that keeps the surplus of each read for the
 * next call, and listening_port() and report() build on it. report() also reaps the child, which
 * leaves the destructor nothing to kill.
 */
#include "testing/sync_peer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace sv::testing {

SyncPeer::SyncPeer(std::vector<std::string> arguments) {
  const char* source = std::getenv("SV_SOURCE_DIR");
  arguments.insert(arguments.begin(),
                   std::string(source != nullptr ? source : ".") + "/testing/sync/pairing_peer.py");
  core::process::LaunchOptions options;
  options.executable = "/usr/bin/python3";
  options.arguments = std::move(arguments);
  options.output = core::process::StandardStream::Pipe;
  auto launched = core::process::launch_process(options);
  EXPECT_TRUE(launched) << launched.error().full();
  if (launched) process_ = std::move(*launched);
}

SyncPeer::~SyncPeer() {
  if (process_.pid > 0) {
    ::kill(process_.pid, SIGKILL);
    int status = 0;
    ::waitpid(process_.pid, &status, 0);
  }
}

nlohmann::json SyncPeer::next_line() {
  for (;;) {
    if (const auto end = buffer_.find('\n'); end != std::string::npos) {
      auto line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return nlohmann::json::parse(line, nullptr, false);
    }
    char chunk[4096];
    const auto n = process_.output ? ::read(process_.output.get(), chunk, sizeof chunk) : -1;
    // At the end of the output an unfinished last line is still parsed; an empty rest gives a
    // discarded value, not an exception.
    if (n <= 0) return nlohmann::json::parse(std::exchange(buffer_, {}), nullptr, false);
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::uint16_t SyncPeer::listening_port() {
  const auto line = next_line();
  EXPECT_TRUE(line.is_object() && line.contains("port")) << line.dump();
  return line.is_object() && line.contains("port") ? line["port"].get<std::uint16_t>() : 0;
}

nlohmann::json SyncPeer::report() {
  auto line = next_line();
  if (process_.pid > 0) {
    int status = 0;
    ::waitpid(process_.pid, &status, 0);
    // Keeps the destructor from signalling a process id that the system may have reused.
    process_.pid = -1;
  }
  return line;
}

}  // namespace sv::testing
