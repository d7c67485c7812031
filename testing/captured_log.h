#pragma once

// Test support: the process-wide logger while it is alive, recording every
// line that passes its level, so that tests can check what was logged.

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/log.h"

namespace sv::testing {

class CapturedLog final : public sv::core::log::Logger {
 public:
  // Records the lines up to `max_level`, which is the process-wide maximum
  // level while the capture lives; the previous maximum comes back after.
  explicit CapturedLog(sv::core::log::Level max_level = sv::core::log::Level::Trace)
      : previous_max_level_(sv::core::log::max_level()) {
    sv::core::log::set_max_level(max_level);
    sv::core::log::set_logger(this);
  }
  ~CapturedLog() override {
    sv::core::log::set_logger(nullptr);
    sv::core::log::set_max_level(previous_max_level_);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  bool logger_enabled(sv::core::log::Level, std::string_view) const override { return true; }
  void logger_log(sv::core::log::Level level, std::string_view target,
                  std::string_view message) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, std::string(target), std::string(message)});
  }
  void logger_flush() override {}

  // Every line as "<LEVEL> <target> <message>", in order.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& line : lines_) {
      out.push_back(std::string(sv::core::log::level_name(line.level)) + " " + line.target + " " +
                    line.message);
    }
    return out;
  }

  // The messages of every level, in order.
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& line : lines_) out.push_back(line.message);
    return out;
  }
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

  // Whether a line, as lines() gives it, contains `part`.
  bool has_line(std::string_view part) const {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  }

  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  struct Line {
    sv::core::log::Level level;
    std::string target;
    std::string message;
  };

  const sv::core::log::Level previous_max_level_;
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace sv::testing
