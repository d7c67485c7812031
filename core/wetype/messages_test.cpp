/*
 * Checks the wire format of the WeType messages in both directions against literal JSON. Commands
 * are encoded and compared with the exact text, so the order of the members and the escapes are
 * fixed as well. Events go through the decoder, once with bodies that must give a certain event
 * and once with bodies that must fail as a whole. Each test walks a table of independent rows, so
 * a new case is one more row.
 */
#include "core/wetype/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace sv::core::wetype {
namespace {

TEST(WeTypeCommands, AreWrittenCompactWithTheTagFirst) {
  const struct {
    WeTypeCommand command;
    std::string json;
  } cases[] = {
      {PairCommand{"123456", "Skelvoran · desk"},
       R"({"tag":"Pair","code":"123456","device_name":"Skelvoran · desk"})"},
      {UnpairCommand{}, R"({"tag":"Unpair"})"},
      {AcknowledgeCommand{}, R"({"tag":"Acknowledge"})"},
      {SendImageCommand{"/data/a.png"}, R"({"tag":"SendImage","path":"/data/a.png"})"},
      // Standard escapes; non-ASCII stays UTF-8.
      {SendTextCommand{"say \"hi\"\\\n\t\x01 ü 你"},
       "{\"tag\":\"SendText\",\"text\":\"say \\\"hi\\\"\\\\\\n\\t\\u0001 ü 你\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_wetype_command(c.command).dump(), c.json);
}

TEST(WeTypeEvents, DecodeEveryVariant) {
  // The first row has its tag last, so the decoder can't rely on the order of members.
  // 18446744073709551615 is 2^64 - 1, the largest uin, which a detour through a double would
  // round. A content tag may also be a number: 1 selects the image.
  const struct {
    std::string body;
    WeTypeEvent event;
  } cases[] = {
      {R"({"paired":true,"self_name":"me","devices":[{"name":"phone","uin":7}],"tag":"State"})",
       StateEvent{true, "me", {{"phone", 7}}, std::nullopt}},
      {R"({"tag":"State","paired":false,"self_name":"","devices":[],"error":null})",
       StateEvent{false, "", {}, std::nullopt}},
      {R"({"tag":"State","paired":false,"self_name":"","devices":[],"error":"bad"})",
       StateEvent{false, "", {}, std::string("bad")}},
      {R"({"tag":"PairResult","ok":true,"error":"ignored"})",
       PairResultEvent{true, std::string("ignored")}},
      {R"({"tag":"SendResult","ok":false})", SendResultEvent{false, std::nullopt}},
      {R"({"tag":"Received","from_uin":18446744073709551615,"from_name":"p",
          "content":{"tag":"Text","text":"hi"},"timestamp":5})",
       ReceivedEvent{18446744073709551615ULL, "p", TextContent{"hi"}}},
      {R"( {"tag":"Received","from_uin":1,"from_name":"p","content":{"tag":1,"path":"/x"}} )",
       ReceivedEvent{1, "p", ImageContent{"/x"}}},
  };
  for (const auto& c : cases) {
    auto decoded = decode_wetype_event(c.body);
    // Stops the test here, since the next check reads the event out of the result, which a failed
    // one doesn't hold.
    ASSERT_TRUE(decoded) << c.body << ": " << decoded.error().full();
    EXPECT_EQ(*decoded, c.event) << c.body;
  }
}

TEST(WeTypeEvents, RejectWholeFrames) {
  // The content tag 2 fails because the image, 1, is the last variant. The 129 brackets are one
  // level more than the 128 allowed.
  const struct {
    std::string body;
    std::string message;  // the start of the error
  } cases[] = {
      {R"({"paired":true,"self_name":"me"})", "missing field `tag`"},
      {R"({"tag":"state","paired":true,"self_name":"","devices":[]})", "unknown variant `state`"},
      {R"({"tag":"State","paired":true,"self_name":""})", "missing field `devices`"},
      {R"({"tag":"PairResult"})", "missing field `ok`"},
      {R"({"tag":"PairResult","ok":1})", "invalid type"},
      {R"({"tag":"PairResult","ok":true,"ok":false})", "duplicate field `ok`"},
      {R"({"tag":"Received","from_uin":-1,"from_name":"p","content":{"tag":"Text","text":"x"}})",
       "invalid type"},
      {R"({"tag":"Received","from_uin":1.5,"from_name":"p","content":{"tag":"Text","text":"x"}})",
       "invalid type"},
      {R"({"tag":"Received","from_uin":1,"from_name":"p","content":{"tag":2,"path":"/x"}})",
       "invalid value"},
      {R"({"tag":"Received","from_uin":1,"from_name":"p","content":{"tag":"Video"}})",
       "unknown variant `Video`"},
      {R"({"tag":0,"ok":true})", "invalid type"},  // the event's own tag is a name
      {R"({"tag":"SendResult","ok":true} {})", ""},
      {R"([1])", "invalid type"},
      {std::string(129, '[') + std::string(129, ']'), ""},
  };
  for (const auto& c : cases) {
    auto decoded = decode_wetype_event(c.body);
    ASSERT_FALSE(decoded) << c.body;
    // Only the start is compared, so the decoder may add details after it.
    EXPECT_TRUE(decoded.error().full().starts_with(c.message))
        << c.body << ": " << decoded.error().full();
  }
}

}  // namespace
}  // namespace sv::core::wetype
