#pragma once

// The logger of self-test runs: every line goes at once to a stream
// (standard error), where the test that started the process reads it.

#include <cstdio>
#include <string_view>

#include "core/log/log.h"

namespace sv::app::selftest {

// Writes "[LEVEL target] message" lines. The system's own targets pass up to
// DEBUG, those of libraries up to WARN.
class SelftestLogger final : public core::log::Logger {
 public:
  explicit SelftestLogger(std::FILE* stream) : stream_(stream) {}

  bool logger_enabled(core::log::Level level, std::string_view target) const override;
  void logger_log(core::log::Level level, std::string_view target,
                  std::string_view message) override;
  void logger_flush() override;

 private:
  std::FILE* stream_;
};

// Installs a logger on standard error for the life of the process and opens
// the logging facade up to DEBUG.
void install_selftest_logger();

}  // namespace sv::app::selftest
