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

// The signature text with its trusted comment replaced, the signatures kept.
std::string with_trusted_comment(const std::string& signature, const std::string& comment) {
  const std::string file = from_base64(signature);
  // The leading line feed matters: the first line's "untrusted comment: " also holds the words
  // "trusted comment: ", and without it the search would stop there and replace the wrong text.
  const std::string marker = "\ntrusted comment: ";
  // The replaced range begins just behind the marker and ends before the next line feed, so
  // whatever follows the comment, its signature included, goes back byte for byte. The text must
  // hold the marker, as one that came from a signing call does.
  const std::size_t start = file.find(marker) + marker.size();
  const std::size_t end = file.find('\n', start);
  return base64(file.substr(0, start) + comment + file.substr(end));
}

// Folds success and failure into one string, so that a single table column can expect either. The
// trusted comment of a success is dropped here; the last test looks at it.
std::string verdict(const Result<std::string>& result) {
  return result ? "ok" : result.error().full();
}

TEST(UpdateSignature, VerifiesMinisignSignatures) {
  const MinisignKeys keys;
  const MinisignKeys other;
  const std::string package = "MZ" + std::string(5000, 'p');
  const std::string comment = "timestamp:1 file:setup.exe";
  const std::string prehashed = keys.sign(package, comment);
  const std::string legacy = keys.sign(package, comment, MinisignKeys::Form::Legacy);
  std::string flipped = package;
  // Index 1234 lies in the run of 'p' behind "MZ", so one 'p' (0x70) becomes 'q' (0x71) while the
  // length stays the same.
  flipped[1234] ^= 0x01;

  struct Case {
    const char* what;
    std::string data;
    std::string signature;
    std::string key;
    std::string expected;
  };
  // The malformed rows each get past the earlier checks to reach their own: the invalid UTF-8 is
  // wrapped in proper Base64, and a signature given as the key decodes as text but has no key line
  // of 42 bytes.
  const Case cases[] = {
      {"prehashed ED", package, prehashed, keys.public_key(), "ok"},
      {"legacy Ed", package, legacy, keys.public_key(), "ok"},
      {"another key", package, other.sign(package, comment), keys.public_key(),
       "signature verification failed: the signature's key "},
      {"one flipped byte", flipped, prehashed, keys.public_key(),
       "signature verification failed: the signature does not match the file"},
      {"one flipped byte, legacy", flipped, legacy, keys.public_key(),
       "signature verification failed: the signature does not match the file"},
      {"edited trusted comment", package,
       with_trusted_comment(prehashed, "timestamp:2 file:setup.exe"), keys.public_key(),
       "signature verification failed: the trusted comment does not match its signature"},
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
    const std::string got = verdict(verify_minisign(c.data, c.signature, c.key));
    if (c.expected == "ok") {
      EXPECT_EQ(got, "ok") << c.what;
    } else {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test:
      // a row may end its expected text early and leave the rest of the message open.
      EXPECT_EQ(got.rfind(c.expected, 0), 0U) << c.what << ": " << got;
    }
  }
}

TEST(UpdateSignature, AnswersTheVerifiedTrustedComment) {
  const MinisignKeys keys;
  // The key is wrapped in two spaces and a line feed, so this also holds the check to accepting a
  // key text with white space around it.
  const auto comment = verify_minisign("data", keys.sign("data", "anything at all"),
                                       "  " + keys.public_key() + "\n");
  ASSERT_TRUE(comment) << comment.error().full();
  EXPECT_EQ(*comment, "anything at all");
}

}  // namespace
}  // namespace sv::updater
