#pragma once

// What every platform's single instance shares: the command a later launch
// hands over, the names derived from the application identifier, and the
// payload that carries the command between the two processes.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace sv::os {

// What a later launch hands to the running instance.
struct ForwardedCommand {
  std::string working_directory;       // empty when it could not be read
  std::vector<std::string> arguments;  // the program path first
  friend bool operator==(const ForwardedCommand&, const ForwardedCommand&) = default;
};

// Receives the commands of later launches. It runs on the thread that serves
// the instance (the listener thread on Linux, the window's thread on Windows)
// and must only hand the command on (for example into a channel).
using ForwardedCommandHandler = std::function<void(ForwardedCommand)>;

// Names derived from the application identifier.
struct SingleInstanceNames {
  std::string class_name;   // identifier + "-sic" (the window class on Windows)
  std::string window_name;  // identifier + "-siw": the command channel
  std::string mutex_name;   // identifier + "-sim": the lock
};
[[nodiscard]] SingleInstanceNames single_instance_names(std::string_view identifier);

// The command line went to the running instance; the caller ends the process.
struct Forwarded {};

// ---- Forwarding payload ---------------------------------------------------
//
// The working directory and then every argument, each as a netstring
// ("<decimal length>:<bytes>,"), so that no character of an argument can split
// or end it. Texts that are not valid UTF-8 are read with replacement
// characters.

inline constexpr std::size_t kMaxForwardingPayload = 1u << 20;

[[nodiscard]] Result<std::string> encode_forwarding_payload(const ForwardedCommand& command);
[[nodiscard]] Result<ForwardedCommand> decode_forwarding_payload(std::string_view payload);

}  // namespace sv::os
