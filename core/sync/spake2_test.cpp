/*
 * Tests the key exchange against an independent implementation, against itself and with unusable
 * messages. The first test plays each side in turn while a Python child process plays the other,
 * and compares both keys. The second runs both sides here with equal and with different codes. The
 * last feeds a listener messages that each break one condition and expects the exact error text.
 */
#include "core/sync/spake2.h"

#include <gtest/gtest.h>
#include <sodium.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <sstream>

#include "core/sync/hex.h"
#include "core/process/launch.h"
#include "core/sync/labels.h"
#include "testing/platform_skips.h"

namespace sv::core::sync {
namespace {

// One side of an exchange in python3-spake2 with the identities of LAN
// sync: given the other side's message, it prints its own and the key.
struct PythonSide {
  // Both fields are hex text: 66 digits for the message of 33 bytes and 64 for the key. They stay
  // empty when Python gives no answer.
  std::string message;
  std::string key;
};

#ifdef _WIN32
// Windows cannot start the Linux machine's Python: its test is skipped.
PythonSide run_python_side(char, std::string_view, const SpakeMessage&) { return {}; }
#else
PythonSide run_python_side(char side, std::string_view code, const SpakeMessage& peer) {
  const std::string script = R"(
import sys
from spake2 import SPAKE2_A, SPAKE2_B
cls = SPAKE2_A if sys.argv[1] == "A" else SPAKE2_B
s = cls(sys.argv[2].encode(), idA=sys.argv[3].encode(), idB=sys.argv[4].encode())
m = s.start()
print(m.hex(), s.finish(bytes.fromhex(sys.argv[5])).hex())
)";
  core::process::LaunchOptions options;
  options.executable = "/usr/bin/python3";
  // With "-c" Python's sys.argv[0] is "-c" itself, so the side that follows the script is argv[1]
  // and the peer message argv[5].
  options.arguments = {"-c",
                       script,
                       std::string(1, side),
                       std::string(code),
                       std::string(kSpakeIdentityDialer),
                       std::string(kSpakeIdentityListener),
                       to_hex(peer)};
  options.output = core::process::StandardStream::Pipe;
  auto child = core::process::launch_process(options);
  // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile in a
  // function that returns one.
  EXPECT_TRUE(child) << child.error().full();
  if (!child) return {};
  std::string out;
  char chunk[512];
  // The pipe is read to its end before waiting. Waiting first could hang if the child filled the
  // pipe and blocked on its write.
  for (ssize_t n; (n = ::read(child->output.get(), chunk, sizeof chunk)) > 0;) out.append(chunk, n);
  int status = 0;
  ::waitpid(child->pid, &status, 0);
  PythonSide result;
  // A script that failed prints nothing usable to this pipe, so the fields stay empty and the
  // caller's length check reports it.
  std::istringstream(out) >> result.message >> result.key;
  return result;
}
#endif

TEST(Spake2, AgreesWithPythonSpake2OnBothSides) {
  SV_SKIP_WITHOUT_LINUX_TOOL("python3");
  for (const auto ours : {SpakeSide::A, SpakeSide::B}) {
    SCOPED_TRACE(static_cast<char>(ours));
    auto exchange = Spake2::start(ours, "042917");
    // Python takes the opposite side, because a message from the same side is refused.
    const auto python =
        run_python_side(ours == SpakeSide::A ? 'B' : 'A', "042917", exchange.message());
    // Fatal, since the hex decoding below takes the value of its result without a check.
    ASSERT_EQ(python.message.size(), 66u) << "python3-spake2 did not answer";
    auto key = exchange.finish(decode_hex(python.message).value());
    ASSERT_TRUE(key) << key.error().full();
    EXPECT_EQ(to_hex(key->bytes()), python.key);
  }
}

TEST(Spake2, SameCodeSameKeyOtherCodeOtherKey) {
  auto a = Spake2::start(SpakeSide::A, "123456");
  auto b = Spake2::start(SpakeSide::B, "123456");
  auto c = Spake2::start(SpakeSide::B, "123457");
  EXPECT_EQ(a.message()[0], 'A');
  EXPECT_EQ(b.message()[0], 'B');
  auto b_key = b.finish(a.message());
  // A different code is no error for finish: it still returns a key, just not the same one. That
  // the codes differ shows only once the keys are compared or used.
  auto c_key = c.finish(a.message());
  auto a_key = a.finish(b.message());
  ASSERT_TRUE(a_key && b_key && c_key);
  EXPECT_EQ(a_key->bytes(), b_key->bytes());
  EXPECT_NE(c_key->bytes(), b_key->bytes());
  // A fresh secret every time: two starts never send the same element.
  EXPECT_NE(Spake2::start(SpakeSide::A, "123456").message(),
            start_spake2_exchange("123456").message());
}

// A listener (side B) refuses what it cannot use as the dialer's element.
TEST(Spake2, RefusesMessagesThatAreNoOtherSideElement) {
  auto dialer = Spake2::start(SpakeSide::A, "123456");
  auto listener = Spake2::start(SpakeSide::B, "123456");
  // Puts a side byte in front of an element given in hex, so a case can pair any element with
  // either side.
  const auto with_side = [](char side, std::string_view element_hex) {
    auto bytes = decode_hex(element_hex).value();
    bytes.insert(bytes.begin(), static_cast<std::uint8_t>(side));
    return bytes;
  };
  // A valid element moved out of the prime-order subgroup by adding the
  // point of order 8.
  std::array<std::uint8_t, 32> torsion{};
  const auto order8 =
      decode_hex("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05").value();
  // The addition needs points on the curve but not in the prime-order subgroup, so it can build
  // this element.
  ASSERT_EQ(crypto_core_ed25519_add(torsion.data(), dialer.message().data() + 1, order8.data()), 0);
  std::vector<std::uint8_t> reflected(listener.message().begin(), listener.message().end());
  // With its own 'B' the message would already fail the side check and never reach the reflection
  // check.
  reflected[0] = 'A';

  // The cases follow the order of the checks in finish: each passes the earlier ones and fails at
  // the one whose error it names.
  const struct {
    const char* what;
    std::vector<std::uint8_t> message;
    const char* error;
  } cases[] = {
      {"32 bytes", std::vector<std::uint8_t>(dialer.message().begin() + 1, dialer.message().end()),
       "spake message has the wrong length"},
      {"side byte B", with_side('B', to_hex(std::span(dialer.message()).subspan(1))),
       "spake message is not from the other side"},
      {"own element sent back", reflected, "spake message reflected"},
      {"identity", with_side('A', "01" + std::string(62, '0')),
       "spake message is no valid group element"},
      {"point of order 2", with_side('A', "ec" + std::string(60, 'f') + "7f"),
       "spake message is no valid group element"},
      {"outside the subgroup", with_side('A', to_hex(torsion)),
       "spake message is no valid group element"},
      {"y not canonical", with_side('A', "ed" + std::string(60, 'f') + "7f"),
       "spake message is no valid group element"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto fresh = Spake2::start(SpakeSide::B, "123456");
    // Only the listener that sent this element can recognise it as its own. To a fresh exchange it
    // is a valid element of another sender, and finish would return a key.
    if (std::string_view(c.what) == "own element sent back") {
      auto refused = listener.finish(c.message);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().full(), c.error);
      continue;
    }
    auto refused = fresh.finish(c.message);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().full(), c.error);
  }
}

}  // namespace
}  // namespace sv::core::sync
