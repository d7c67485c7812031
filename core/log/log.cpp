/*
 * Routes log calls to one installed logger, held in an atomic pointer next to a global maximum
 * level. The level is checked first, so a line that is too detailed costs one relaxed load, and
 * with no logger installed calls do nothing.
 */
#include "core/log/log.h"

#include <atomic>

#include "core/text/utf8.h"

namespace sv::core::log {

namespace {

std::atomic<Logger*> g_logger{nullptr};
std::atomic<Level> g_max_level{Level::Info};

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  // Reached only by a value outside the enumeration.
  return "TRACE";
}

// Ownership stays with the caller, who must install nullptr or another logger before destroying
// this one. The release store pairs with the acquire loads below.
void set_logger(Logger* logger) { g_logger.store(logger, std::memory_order_release); }
void set_max_level(Level level) { g_max_level.store(level, std::memory_order_relaxed); }
Level max_level() { return g_max_level.load(std::memory_order_relaxed); }

bool is_own_target(std::string_view target) {
  constexpr std::string_view product = "skelvoran";
  if (target.size() < product.size()) return false;
  // The nine bytes must end on a character boundary: the tenth byte may not
  // continue a multi-byte character.
  if (target.size() > product.size() &&
      (static_cast<unsigned char>(target[product.size()]) & 0xC0) == 0x80) {
    return false;
  }
  // Case is ignored, so "SKELVORAN::platform" counts as own, and whatever follows the nine bytes
  // is not looked at.
  return text::equals_ascii_ignore_case(target.substr(0, product.size()), product);
}

bool logger_enabled(Level level, std::string_view target) {
  if (level > max_level()) return false;
  Logger* logger = g_logger.load(std::memory_order_acquire);
  return logger != nullptr && logger->logger_enabled(level, target);
}

void logger_log(Level level, std::string_view target, std::string_view message) {
  if (level > max_level()) return;
  if (Logger* logger = g_logger.load(std::memory_order_acquire)) {
    logger->logger_log(level, target, message);
  }
}

void logger_flush() {
  if (Logger* logger = g_logger.load(std::memory_order_acquire)) logger->logger_flush();
}

}  // namespace sv::core::log
