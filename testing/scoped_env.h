#pragma once

// Test support: setting and removing environment variables on every system,
// and a variable set for the life of a value, with what it was (or its
// absence) put back afterwards.

#include <cstdlib>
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

}  // namespace sv::testing
