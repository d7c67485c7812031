#pragma once

// The request loop of the icon helper mode, apart from the platform's pipes
// and icons: a reader thread decodes requests from the standard input while
// the calling thread answers them one after the other, strictly in order.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "os/icon_helper_wire.h"

namespace sv::os {

struct IconHelperMode {
  // The standard input.
  ReadSome read;
  // Writes all of a response to the standard output.
  std::function<Result<void>(std::string_view bytes)> write;
  // The PNG of the icon a request asks for, or nothing.
  std::function<std::optional<std::string>(const IconRequest&)> icon_png;
  // Gives the calling thread a name, as the platform does it.
  std::function<void(std::string_view name)> name_thread;
  // How long to wait for a request before ending.
  std::chrono::milliseconds idle = std::chrono::seconds(30);
};

// Answers requests until the input ends, no request came for `idle`, a
// request cannot be read (answered with no icon first) or a response cannot
// be written. Gives the error that ended it, if any.
[[nodiscard]] std::optional<std::string> serve_icon_requests(const IconHelperMode& mode);

}  // namespace sv::os
