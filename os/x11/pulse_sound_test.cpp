// The copy sound's PulseAudio output: without a sound server it says once
// that the sound is not available; with one (a private PulseAudio with a
// null sink, recorded by parec) the samples reach the sink.

#include "os/x11/pulse_sound.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "os/process.h"

#include "testing/captured_log.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace sv::os::x11 {
namespace {

using namespace std::chrono_literals;

TEST(PulseSoundOutput, WithoutASoundServerTheSoundIsNotAvailableLoggedOnce) {
  sv::testing::TempDir dir;
  // An explicit server address: the library neither finds nor starts one.
  sv::testing::ScopedEnv server("PULSE_SERVER", "unix:" + (dir.path() / "no-server").string());
  sv::testing::CapturedLog log;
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

template <class Done>
bool wait_until(Done done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// The loudest sample of a raw 16-bit recording.
int loudest(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  int peak = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                                  (static_cast<unsigned char>(bytes[i + 1]) << 8));
    peak = std::max(peak, std::abs(static_cast<int>(sample)));
  }
  return peak;
}

TEST(PulseSoundOutput, TheSoundReachesTheSoundServer) {
  sv::testing::TempDir dir;
  const std::string socket = (dir / "native").string();
  const EnvironmentChanges server_environment{
      .set = {{"HOME", dir.path().string()}, {"XDG_RUNTIME_DIR", dir.path().string()}}};
  // A private server whose only sink discards what it plays; its monitor
  // source records it.
  auto server =
      spawn_process("/usr/bin/pulseaudio",
                    {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                     "--use-pid-file=no", "--log-level=error",
                     "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
                     "--load=module-null-sink sink_name=sv_test rate=24000"},
                    server_environment);
  ASSERT_TRUE(server) << server.error().full();
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(socket); }, 10s));
  sv::testing::ScopedEnv address("PULSE_SERVER", "unix:" + socket);

  const auto recording = dir / "recording.raw";
  auto recorder = spawn_process("/usr/bin/parec",
                                {"--device=sv_test.monitor", "--format=s16le", "--rate=24000",
                                 "--channels=2", "--raw", recording.string()},
                                server_environment);
  ASSERT_TRUE(recorder) << recorder.error().full();
  // The recorder's stream may connect after its file exists: the chime is
  // played again until the recording holds it.
  CopySound sound(std::make_shared<PulseSoundOutput>());
  const bool heard = wait_until(
      [&] {
        sound.play(CopyTone::Chime, 100);
        // The chime lasts 0.76 s; the output drains it before it ends.
        std::this_thread::sleep_for(1200ms);
        return std::filesystem::exists(recording) && loudest(recording) > 4000;
      },
      15s);
  recorder->terminate_and_wait();
  server->terminate_and_wait();
  EXPECT_TRUE(heard) << "the loudest recorded sample is " << loudest(recording);
}

}  // namespace
}  // namespace sv::os::x11
