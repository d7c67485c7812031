#pragma once

// Test support: records every log line while it is alive, so that tests can
// check the warnings of the resolution and the stores.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/log.h"

namespace sv::testing {

class CapturedLog final : public sv::core::log::Logger {
 public:
  struct Line {
    sv::core::log::Level level;
    std::string target;
    std::string message;
  };

  CapturedLog() { sv::core::log::set_logger(this); }
  ~CapturedLog() override { sv::core::log::set_logger(nullptr); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  bool logger_enabled(sv::core::log::Level, std::string_view) const override { return true; }
  void logger_log(sv::core::log::Level level, std::string_view target, std::string_view message) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, std::string(target), std::string(message)});
  }
  void logger_flush() override {}

  // The messages of one level, in order.
  std::vector<std::string> messages(sv::core::log::Level level) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& line : lines_) {
      if (line.level == level) out.push_back(line.message);
    }
    return out;
  }
  std::vector<std::string> warnings() const { return messages(sv::core::log::Level::Warn); }

  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace sv::testing
