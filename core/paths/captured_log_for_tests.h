#pragma once

// Test support: records every log line while it is alive, so that tests can
// check the warnings of the resolution and the stores.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/log.h"

namespace sv::core::paths {

class CapturedLog final : public log::Logger {
 public:
  struct Line {
    log::Level level;
    std::string target;
    std::string message;
  };

  CapturedLog() { log::set_logger(this); }
  ~CapturedLog() override { log::set_logger(nullptr); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  bool logger_enabled(log::Level, std::string_view) const override { return true; }
  void logger_log(log::Level level, std::string_view target, std::string_view message) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, std::string(target), std::string(message)});
  }
  void logger_flush() override {}

  // The messages of one level, in order.
  std::vector<std::string> messages(log::Level level) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& line : lines_) {
      if (line.level == level) out.push_back(line.message);
    }
    return out;
  }
  std::vector<std::string> warnings() const { return messages(log::Level::Warn); }

  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace sv::core::paths
