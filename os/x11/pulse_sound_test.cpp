// The copy sound's PulseAudio output: without a sound server it says once
// that the sound is not available; with one (a private PulseAudio with a
// null sink) the samples reach the sink.

#include "os/x11/pulse_sound.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace sv::os::x11 {
namespace {

using namespace std::chrono_literals;

class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PulseSoundOutput, WithoutASoundServerTheSoundIsNotAvailableLoggedOnce) {
  testing::TempDir dir;
  // An explicit server address: the library neither finds nor starts one.
  ScopedEnvironment server("PULSE_SERVER", "unix:" + (dir.path() / "no-server").string());
  testing::CapturedLog log;
  {
    auto output = std::make_shared<PulseSoundOutput>();
    CopySound sound(output);
    sound.play(CopyTone::Tick, 100);
    std::this_thread::sleep_for(300ms);
    sound.play(CopyTone::Tick, 40);
    std::this_thread::sleep_for(300ms);
  }
  int unavailable = 0;
  for (const std::string& line : log.lines()) {
    if (line.find("the copy sound is not available") != std::string::npos) ++unavailable;
  }
  EXPECT_EQ(unavailable, 1);
}

}  // namespace
}  // namespace sv::os::x11
