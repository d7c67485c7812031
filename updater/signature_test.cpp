// The signature check against keys and signatures of Debian's minisign tool.

#include "updater/signature.h"

#include <gtest/gtest.h>

#include <string>

#include "updater/minisign_test_support.h"

namespace sv::updater {
namespace {

using test_support::base64;
using test_support::from_base64;
using test_support::MinisignKeys;
using test_support::release_comment;

// The signature text with its trusted comment replaced, the signatures kept.
std::string with_trusted_comment(const std::string& signature, const std::string& comment) {
  const std::string file = from_base64(signature);
  const std::string marker = "\ntrusted comment: ";
  const std::size_t start = file.find(marker) + marker.size();
  const std::size_t end = file.find('\n', start);
  return base64(file.substr(0, start) + comment + file.substr(end));
}

std::string outcome(const Result<void>& result) { return result ? "ok" : result.error().full(); }

TEST(UpdateSignature, VerifiesMinisignSignaturesBoundToTheRelease) {
  const MinisignKeys keys;
  const MinisignKeys other;
  const std::string package = "MZ" + std::string(5000, 'p');
  const std::string comment = release_comment("2.1.0", "windows-x86_64-nsis");
  const std::string prehashed = keys.sign(package, comment);
  const std::string legacy = keys.sign(package, comment, MinisignKeys::Form::Legacy);
  const ReleaseBinding release{"2.1.0", "windows-x86_64-nsis"};
  std::string flipped = package;
  flipped[1234] ^= 0x01;

  struct Case {
    const char* what;
    std::string data;
    std::string signature;
    std::string key;
    std::string expected;
  };
  const Case cases[] = {
      {"prehashed ED", package, prehashed, keys.public_key(), "ok"},
      {"legacy Ed", package, legacy, keys.public_key(), "ok"},
      {"other tokens and tabs", package,
       keys.sign(package,
                 "timestamp:1\ttarget:windows-x86_64-nsis  version:2.1.0 product:skelvoran"),
       keys.public_key(), "ok"},
      {"another key", package, other.sign(package, comment), keys.public_key(),
       "signature verification failed: the signature's key "},
      {"one flipped byte", flipped, prehashed, keys.public_key(),
       "signature verification failed: the signature does not match the file"},
      {"one flipped byte, legacy", flipped, legacy, keys.public_key(),
       "signature verification failed: the signature does not match the file"},
      {"edited trusted comment", package,
       with_trusted_comment(prehashed, release_comment("2.1.0", "windows-x86_64")),
       keys.public_key(),
       "signature verification failed: the trusted comment does not match its signature"},
      {"an older release's package", package,
       keys.sign(package, release_comment("2.0.5", "windows-x86_64-nsis")), keys.public_key(),
       "signature does not match this release: version:2.1.0"},
      {"a version that only begins alike", package,
       keys.sign(package, release_comment("2.1.0-rc.1", "windows-x86_64-nsis")), keys.public_key(),
       "signature does not match this release: version:2.1.0"},
      {"another target", package,
       keys.sign(package, release_comment("2.1.0", "windows-x86_64-portable")), keys.public_key(),
       "signature does not match this release: target:windows-x86_64-nsis"},
      {"no product", package, keys.sign(package, "version:2.1.0 target:windows-x86_64-nsis"),
       keys.public_key(), "signature does not match this release: product:skelvoran"},
      {"signature not base64", package, "not*base64", keys.public_key(),
       "invalid signature: not base64"},
      {"signature of invalid utf-8", package, base64("untrusted comment: \xff\xfe\n"),
       keys.public_key(), "invalid signature: not utf-8"},
      {"signature without its lines", package, base64("untrusted comment: x\n"), keys.public_key(),
       "invalid signature: the signature line is missing"},
      {"key not base64", package, prehashed, "%%%", "invalid public key: not base64"},
      {"key of invalid utf-8", package, prehashed, base64("\xc3\x28"),
       "invalid public key: not utf-8"},
      {"a signature as the key", package, prehashed, prehashed,
       "invalid public key: the key line is not the Base64 of 42 bytes"},
      {"no trusted key", package, prehashed, "",
       "invalid public key: this build carries no trusted key"},
  };
  for (const Case& c : cases) {
    const std::string got = outcome(verify_update_signature(c.data, c.signature, c.key, release));
    if (c.expected == "ok") {
      EXPECT_EQ(got, "ok") << c.what;
    } else {
      EXPECT_EQ(got.rfind(c.expected, 0), 0U) << c.what << ": " << got;
    }
  }
}

TEST(UpdateSignature, AnswersTheVerifiedTrustedComment) {
  const MinisignKeys keys;
  const auto comment = verify_minisign("data", keys.sign("data", "anything at all"),
                                       "  " + keys.public_key() + "\n");
  ASSERT_TRUE(comment) << comment.error().full();
  EXPECT_EQ(*comment, "anything at all");
}

}  // namespace
}  // namespace sv::updater
