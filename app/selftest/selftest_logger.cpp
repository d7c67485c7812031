/*
 * Filters log records by target and level, builds each accepted one as a single line, and writes
 * and flushes it to the given stream.
 */
#include "app/selftest/selftest_logger.h"

#include <string>

namespace sv::app::selftest {

namespace log = core::log;

bool SelftestLogger::logger_enabled(log::Level level, std::string_view target) const {
  return level <= (log::is_own_target(target) ? log::Level::Debug : log::Level::Warn);
}

void SelftestLogger::logger_log(log::Level level, std::string_view target,
                                std::string_view message) {
  if (!logger_enabled(level, target)) return;
  std::string line;
  // Ten covers five characters of brackets, spaces and newline plus a five-letter level name such
  // as DEBUG.
  line.reserve(target.size() + message.size() + 10);
  line.append("[").append(log::level_name(level)).append(" ").append(target).append("] ");
  line.append(message).append("\n");
  // One write per line, so lines of different threads never interleave.
  std::fwrite(line.data(), 1, line.size(), stream_);
  std::fflush(stream_);
}

void SelftestLogger::logger_flush() { std::fflush(stream_); }

void install_selftest_logger() {
  // Static, because the logging facade keeps using the pointer after this function returns.
  static SelftestLogger logger(stderr);
  log::set_logger(&logger);
  log::set_max_level(log::Level::Debug);
}

}  // namespace sv::app::selftest
