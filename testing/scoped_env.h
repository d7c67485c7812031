#pragma once

// Test support: setting and removing environment variables on every system,
// a variable set for the life of a value, with what it was (or its absence)
// put back afterwards, and the same for the local time zone.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace sv::testing {

// Sets the variable, or removes it for a null `value`.
inline void set_env(const char* name, const char* value) {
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

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set_env(name, value.c_str());
  }
  ~ScopedEnv() { set_env(name_, old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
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
