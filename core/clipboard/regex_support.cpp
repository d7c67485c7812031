#include "core/clipboard/regex_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::core::clipboard {

std::unique_ptr<const RE2> compile_fixed_pattern(std::string_view pattern,
                                                 std::string_view failure_message) {
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!re->ok()) {
    log::error(log::target::kClipboard, "{}: {}", failure_message, re->error());
    log::logger_flush();
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(failure_message.size()),
                 failure_message.data(), re->error().c_str());
    std::abort();
  }
  return re;
}

}  // namespace sv::core::clipboard
