#pragma once

// Test support: a private X server (Xvfb) on a free display number, started
// for the test and stopped with the object.

#include <sys/types.h>

#include <string>

namespace sv::testing {

class XvfbDisplay {
 public:
  // Starts Xvfb and waits until it accepts clients. When it cannot start,
  // name() is empty and error() tells why.
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // The display name, such as ":5".
  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string error_;
};

// A test fixture whose suite shares one private display, started before the
// suite's first test and stopped after its last: derive from
// XvfbSuite<Base> and read `xvfb_`.
template <class Base>
class XvfbSuite : public Base {
 protected:
  static void SetUpTestSuite() { xvfb_ = new XvfbDisplay(); }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  static inline XvfbDisplay* xvfb_ = nullptr;
};

}  // namespace sv::testing
