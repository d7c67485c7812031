/*
 * Checks the forwarding payload in both directions and the names derived from an identifier.
 * Commands go through the encoder and back, while hand-written payloads reach the decoder
 * directly, which allows framing that the encoder would not produce. Exact error positions and the
 * size limit are pinned as well.
 */
#include <gtest/gtest.h>

#include "os/single_instance_common.h"

namespace sv::os {
namespace {

TEST(SingleInstanceNames, DerivedFromTheIdentifier) {
  const auto names = single_instance_names("com.example.app");
  EXPECT_EQ(names.class_name, "com.example.app-sic");
  EXPECT_EQ(names.window_name, "com.example.app-siw");
  EXPECT_EQ(names.mutex_name, "com.example.app-sim");
}

TEST(ForwardingPayload, NoCharacterOfAnArgumentSplitsOrEndsIt) {
  // The argument "3:abc," looks like a field itself; it travels as "6:3:abc,," and the decoder
  // skips its inner comma by length. The last command has no arguments, so its payload is a single
  // field.
  const std::vector<ForwardedCommand> commands = {
      {"/home/u", {"/usr/bin/skelvoran"}},
      {"", {"/usr/bin/skelvoran", "--quit"}},
      {"/tmp/a|b", {"prog", "a|b", "", "3:abc,", "x,y:z", "line\nbreak", "备份.skelvoranbak"}},
      {"/", {}},
  };
  for (const auto& command : commands) {
    auto payload = encode_forwarding_payload(command);
    ASSERT_TRUE(payload) << payload.error().full();
    auto decoded = decode_forwarding_payload(*payload);
    ASSERT_TRUE(decoded) << decoded.error().full();
    EXPECT_EQ(*decoded, command) << *payload;
  }
}

TEST(ForwardingPayload, IsASequenceOfNetstrings) {
  auto payload = encode_forwarding_payload({"/w", {"p", "a|b"}});
  ASSERT_TRUE(payload);
  EXPECT_EQ(*payload, "2:/w,1:p,3:a|b,");
}

TEST(ForwardingPayload, TextThatIsNotUtf8GetsReplacementCharacters) {
  auto payload = encode_forwarding_payload({"/w\xff", {"p", "a\xc3"}});
  ASSERT_TRUE(payload);
  auto decoded = decode_forwarding_payload(*payload);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->working_directory, "/w\uFFFD");
  EXPECT_EQ(decoded->arguments, (std::vector<std::string>{"p", "a\uFFFD"}));

  // The decoder repairs text on its own as well: the length 2 counts the raw bytes, and each of
  // them then becomes one replacement character.
  auto received = decode_forwarding_payload("2:\xfe\xff,");
  ASSERT_TRUE(received);
  EXPECT_EQ(received->working_directory, "\uFFFD\uFFFD");
}

TEST(ForwardingPayload, MalformedFramesAreRefused) {
  // In "3:ab," the comma is counted as content, so no byte is left to close the field. The last
  // entry overflows the length.
  const std::vector<std::string_view> malformed = {
      "",       // no working directory
      "3:ab,",  // length beyond the field
      "2:ab",   // no closing comma
      "2:abc",  // wrong closing byte
      "x:ab,",  // length is not a number
      ":,",     // no length
      "-1:a,",  // negative length
      "1:a,9",  // truncated second field
      "99999999999999999999999:a,",
  };
  for (auto payload : malformed) {
    auto decoded = decode_forwarding_payload(payload);
    EXPECT_FALSE(decoded) << payload;
  }
  EXPECT_EQ(decode_forwarding_payload("3:ab,").error().message(),
            "the forwarded command line is malformed at byte 0");
  // The first field fills bytes 0 to 3, so the error names byte 4, where the second begins.
  EXPECT_EQ(decode_forwarding_payload("1:a,9").error().message(),
            "the forwarded command line is malformed at byte 4");
}

TEST(ForwardingPayload, LengthIsLimited) {
  // The argument alone fills the limit, so its framing and the working directory push the payload
  // over it.
  const std::string big(kMaxForwardingPayload, 'x');
  auto encoded = encode_forwarding_payload({"/", {big}});
  ASSERT_FALSE(encoded);
  EXPECT_NE(encoded.error().message().find("too long"), std::string::npos);

  // The 13 bytes are "1:/," (4), the seven digits of the length, its colon and the closing comma.
  const std::string at_limit = "1:/," + std::to_string(kMaxForwardingPayload - 13) + ":" +
                               std::string(kMaxForwardingPayload - 13, 'y') + ",";
  ASSERT_EQ(at_limit.size(), kMaxForwardingPayload);
  EXPECT_TRUE(decode_forwarding_payload(at_limit));
  // The added "0:," is a well-formed empty field, so only the limit can refuse this payload.
  EXPECT_FALSE(decode_forwarding_payload(at_limit + "0:,"));
}

}  // namespace
}  // namespace sv::os
