#pragma once

// The logging facade: every part of the system logs through these calls.
// A record has a level, a target (the module path of the code that logs, such
// as "skelvoran_core::clipboard::watcher") and a message. One process-wide
// logger receives the records that pass the global maximum level.

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

namespace sv::core::log {

enum class Level : std::uint8_t { Error = 1, Warn, Info, Debug, Trace };

[[nodiscard]] std::string_view level_name(Level level);

class Logger {
 public:
  virtual ~Logger() = default;
  [[nodiscard]] virtual bool logger_enabled(Level level, std::string_view target) const = 0;
  virtual void logger_log(Level level, std::string_view target, std::string_view message) = 0;
  virtual void logger_flush() = 0;
};

// Installs the process-wide logger (not owned; it must outlive every log
// call) and the maximum level; records above it are never formatted.
void set_logger(Logger* logger);
void set_max_level(Level level);
[[nodiscard]] Level max_level();

// True when a record of this level and target would be written.
[[nodiscard]] bool logger_enabled(Level level, std::string_view target);
// Writes one record; it never fails for the caller.
void logger_log(Level level, std::string_view target, std::string_view message);
void logger_flush();

// Whether a target is the system's own: its first nine bytes equal
// "skelvoran" with ASCII letters compared case-insensitively.
[[nodiscard]] bool is_own_target(std::string_view target);

template <class... Args>
void write(Level level, std::string_view target, fmt::format_string<Args...> format,
           Args&&... args) {
  if (!logger_enabled(level, target)) return;
  logger_log(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Debug, target, format, std::forward<Args>(args)...);
}

}  // namespace sv::core::log
