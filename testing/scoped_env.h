#pragma once

// Test support: an environment variable set for the life of the value, and
// what it was (or its absence) put back afterwards; the same for the local
// time zone.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace sv::testing {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(name, value.c_str());
  }
  ~ScopedEnv() { set(name_, old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Sets the variable, or removes it for a null `value`.
  static void set(const char* name, const char* value) {
#ifdef _WIN32
    // The C runtime removes a variable set to an empty value.
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
#endif
  }

  const char* name_;
  std::optional<std::string> old_;
};

// The local time zone of the C library set from the TZ text `zone` (a POSIX
// rule such as "CST-8", which the Windows C runtime reads too) for the life of
// the value.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone) : tz_(std::in_place, "TZ", zone) { ::tzset(); }
  ~ScopedTimeZone() {
    tz_.reset();
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<ScopedEnv> tz_;
};

}  // namespace sv::testing
