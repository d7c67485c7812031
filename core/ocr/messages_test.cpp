/*
 * Pins down the JSON of the recognition messages in both directions, and that of the stored text
 * lines. Replies are checked mainly through a table that pairs a body with either the decoded
 * value or the full error text, so wording and column numbers are part of what is tested. Other
 * tests compare written output character by character, or encode a value and decode it again to
 * show that both sides agree. All of it works on strings in memory, without a process or a stream.
 */
#include "core/ocr/messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace sv::core::ocr {
namespace {

TEST(OcrRequests, AreWrittenCompactWithTheirMembersInOrder) {
  EXPECT_EQ(encode_request(ProbeRequest{}).dump(), R"({"tag":"Probe"})");
  EXPECT_EQ(encode_request(ProbeRequest{}).dump().size(), 15u);
  // The path holds a quote, a backslash, a control character and a three-byte UTF-8 character. The
  // first three must come out escaped, the last as its raw bytes.
  EXPECT_EQ(encode_request(RecognizeRequest{"id-1", "/d/\"q\"\\\x01\xe5\x9b\xbe.png"}).dump(),
            "{\"tag\":\"Recognize\",\"job_id\":\"id-1\",\"path\":\"/d/\\\"q\\\"\\\\\\u0001"
            "\xe5\x9b\xbe.png\"}");
}

// 10.5 is exact in binary, so boxes can be compared with == after a trip through text.
const Quad kBox{{{0, 0}, {10.5f, 0}, {10.5f, 4}, {0, 4}}};

// `expected` holds a value for a body that must decode, or the error whose full text must match.
struct DecodeCase {
  std::string body;
  Result<Response> expected;
};

// The columns count from 1 and show where each kind of error points. A repeated or unknown field
// points at the closing quote of its key, a wrong length at the closing bracket. A missing field
// points one before the closing brace: {"tag":"Probe"} is 15 characters long and reports column
// 14.
TEST(OcrReplies, DecodeByTheirTable) {
  using Kind = OcrSupport::Kind;
  // Successful bodies cover members in any order, arrays in place of objects, and ignored members
  // such as "x" and "score". The failures vary one thing at a time, since decoding stops at the
  // first error and a second fault in the same body would stay hidden.
  const std::vector<DecodeCase> cases{
      // Probe replies and the forms of "support".
      {R"({"tag":"Probe","support":"Disabled"})", ProbeResponse{{Kind::Disabled, {}}}},
      {R"({"support":"NotInstalled","tag":"Probe"})", ProbeResponse{{Kind::NotInstalled, {}}}},
      {R"({"tag":"Probe","support":{"Unsupported":null}})", ProbeResponse{{Kind::Unsupported, {}}}},
      {R"({"tag":"Probe","support":{"MissingLanguage":{}}})",
       ProbeResponse{{Kind::MissingLanguage, {}}}},
      {R"({"tag":"Probe","support":{"Available":{"languages":[]}}})",
       ProbeResponse{{Kind::Available, {}}}},
      {R"({"tag":"Probe","support":{"Available":{"languages":["en-US","zh-Hans-CN"],"x":1}}})",
       ProbeResponse{{Kind::Available, {"en-US", "zh-Hans-CN"}}}},
      {R"({"tag":"Probe","support":{"Available":[["en-US"]]}})",
       ProbeResponse{{Kind::Available, {"en-US"}}}},
      {R"(["Probe","Disabled"])", ProbeResponse{{Kind::Disabled, {}}}},
      {"{\"tag\":\"Probe\",\"support\":\"Disabled\"}\n", ProbeResponse{{Kind::Disabled, {}}}},
      {R"({"tag":"Probe","support":"Available"})",
       fail("invalid type: string \"Available\", expected struct variant "
            "OcrSupport::Available at line 1 column 36")},
      {R"({"tag":"Probe","support":{}})",
       fail("invalid value: map, expected map with a single key at line 1 column 27")},
      {R"({"tag":"Probe","support":{"Disabled":null,"Unsupported":null}})",
       fail("invalid value: map, expected map with a single key at line 1 column 61")},
      {R"({"tag":"Probe","support":"Broken"})",
       fail("unknown variant `Broken`, expected one of `Available`, `MissingLanguage`, "
            "`Unsupported`, `NotInstalled`, `Disabled` at line 1 column 33")},
      {R"({"tag":"Probe","support":{"Available":{}}})",
       fail("missing field `languages` at line 1 column 39")},
      {R"({"tag":"Probe","support":"Disabled","extra":1})",
       fail("unknown field `extra`, expected `support` at line 1 column 43")},
      {R"({"tag":"Probe"})", fail("missing field `support` at line 1 column 14")},
      {R"({"tag":"Probe","support":"Disabled","support":"Disabled"})",
       fail("duplicate field `support` at line 1 column 45")},
      // The tag.
      {R"({"support":"Disabled"})", fail("missing field `tag` at line 1 column 21")},
      {R"({"tag":"Probe","tag":"Probe","support":"Disabled"})",
       fail("duplicate field `tag` at line 1 column 20")},
      {R"({"tag":"probe","support":"Disabled"})",
       fail("unknown variant `probe`, expected `Probe` or `Recognize` at line 1 column 14")},
      {R"({"tag":1,"support":"Disabled"})",
       fail("invalid type: integer `1`, expected variant identifier at line 1 column 8")},
      {R"(["Probe"])", fail("invalid length 1, expected struct variant Probe with 2 elements "
                            "at line 1 column 9")},
      {R"(["Probe","Disabled","Disabled"])",
       fail("invalid length 3, expected struct variant Probe with 2 elements at line 1 "
            "column 31")},
      // Recognize replies and their outcomes.
      {R"({"tag":"Recognize","job_id":"a","outcome":{"tag":"Done","lines":[)"
       R"({"text":"abc","quad":[[0,0],[10.5,0],[10.5,4e0],[0.0,4]],"score":1}],"language":"en"}})",
       RecognizeResponse{"a", {Outcome::Kind::Done, {{"abc", kBox}}, "en", {}}}},
      {R"({"outcome":{"language":"","lines":[],"tag":0},"job_id":"a","tag":"Recognize"})",
       RecognizeResponse{"a", {Outcome::Kind::Done, {}, "", {}}}},
      {R"({"tag":"Recognize","job_id":"a","outcome":{"tag":"Skipped","reason":"blank"}})",
       RecognizeResponse{"a", {Outcome::Kind::Skipped, {}, {}, "blank"}}},
      {R"({"tag":"Recognize","job_id":"a","outcome":{"tag":2,"reason":"x"}})",
       RecognizeResponse{"a", {Outcome::Kind::Failed, {}, {}, "x"}}},
      {R"(["Recognize","a",["Done",[["t",[[1,2],[3,4],[5,6],[7,8]]]],"zh"]])",
       RecognizeResponse{
           "a", {Outcome::Kind::Done, {{"t", Quad{{{1, 2}, {3, 4}, {5, 6}, {7, 8}}}}}, "zh", {}}}},
      {R"({"tag":"Recognize","job_id":"a","outcome":{"tag":"Done","lines":[]}})",
       fail("missing field `language` at line 1 column 66")},
      {R"({"tag":"Recognize","job_id":"a","outcome":{"tag":"Failed","reason":"x","lines":[]}})",
       fail("unknown field `lines`, expected `reason` at line 1 column 78")},
      {R"({"tag":"Recognize","job_id":"a","outcome":{"tag":3,"reason":"x"}})",
       fail("invalid value: integer `3`, expected variant index 0 <= i < 3 at line 1 column 50")},
      {R"({"tag":"Recognize","job_id":"a","outcome":{"tag":"Done","language":"en","lines":[)"
       R"({"text":"t","quad":[[12],[1,2],[1,2],[1,2]]}]}})",
       fail("invalid length 1, expected an array of length 2 at line 1 column 105")},
      {R"({"tag":"Recognize","job_id":"a","outcome":{"tag":"Done","language":"en","lines":[)"
       R"({"text":"t","quad":[[1,2],[1,2],[1,2]]}]}})",
       fail("invalid length 3, expected an array of length 4 at line 1 column 119")},
      {R"({"tag":"Recognize","job_id":"a","outcome":{"tag":"Done","language":"en","lines":[)"
       R"({"text":"t","quad":[[1,2],[1,"2"],[1,2],[1,2]]}]}})",
       fail("invalid type: string \"2\", expected f32 at line 1 column 113")},
      {R"({"tag":"Recognize","job_id":"a"})", fail("missing field `outcome` at line 1 column 31")},
      {R"({"tag":"Recognize","job_id":"a","outcome":{"tag":"Skipped","reason":"x"},"support":1})",
       fail("unknown field `support`, expected `job_id` or `outcome` at line 1 column 82")},
      // The body as a whole.
      {R"({"tag":"Probe","support":"Disabled"} {})",
       fail("trailing characters at line 1 column 38")},
      {R"("Probe")",
       fail("invalid type: string \"Probe\", expected internally tagged enum Response at line 1 "
            "column 7")},
  };
  for (const DecodeCase& c : cases) {
    // Adds the body to a failure message; otherwise the cases of the table could not be told
    // apart.
    SCOPED_TRACE(c.body);
    const Result<Response> got = decode_response_text(c.body);
    if (c.expected) {
      // ASSERT rather than EXPECT, because the next line dereferences the result. A failure here
      // also ends the test, leaving later cases unrun.
      ASSERT_TRUE(got) << got.error().full();
      EXPECT_TRUE(*got == *c.expected);
    } else {
      ASSERT_FALSE(got);
      // full() includes the position, so a change in the parser's column counting shows up here as
      // well.
      EXPECT_EQ(got.error().full(), c.expected.error().full());
    }
  }
}

// Covers unsigned, negative, fractional and exponent notation, since read_coordinate converts each
// kind of number node on its own path.
TEST(OcrReplies, QuadNumbersBecome32BitFloats) {
  auto reply = decode_response_text(
      R"({"tag":"Recognize","job_id":"a","outcome":{"tag":"Done","language":"en","lines":[)"
      R"({"text":"t","quad":[[12,40],[-1,0.1],[1e3,2.5E-1],[16777217,0]]}]}})");
  ASSERT_TRUE(reply) << reply.error().full();
  const Quad& quad = std::get<RecognizeResponse>(*reply).outcome.lines.at(0).quad;
  EXPECT_EQ(quad[0], (QuadPoint{12.0f, 40.0f}));
  EXPECT_EQ(quad[1], (QuadPoint{-1.0f, 0.1f}));
  EXPECT_EQ(quad[2], (QuadPoint{1000.0f, 0.25f}));
  // 16777217 is 2^24 + 1, the first whole number that a 32-bit float cannot hold. It lies halfway
  // between two floats and rounds to the even one, 16777216.
  EXPECT_EQ(quad[3][0], 16777216.0f);
}

// decode_request_text and encode_response are checked against literal requests and against
// decode_response_text, the reader at the other end.
TEST(OcrExtensionSide, ReadsRequestsAndWritesRepliesThatTheCoreReads) {
  EXPECT_EQ(decode_request_text(R"({"tag":"Probe"})"), ExtensionRequest(ProbeRequest{}));
  EXPECT_EQ(decode_request_text(R"({"path":"/p.png","job_id":"j","tag":"Recognize"})"),
            ExtensionRequest(RecognizeRequest{"j", "/p.png"}));
  // `path` belongs to Recognize; a Probe allows nothing beside its tag, so the request is refused
  // and the member is not ignored.
  EXPECT_FALSE(decode_request_text(R"({"tag":"Probe","path":"/p.png"})"));

  // One reply for each shape that encode_response can write: support as an object and as a bare
  // name, an outcome with lines and one with a reason.
  const std::vector<Response> replies{
      ProbeResponse{{OcrSupport::Kind::Available, {"en-US"}}},
      ProbeResponse{{OcrSupport::Kind::MissingLanguage, {}}},
      RecognizeResponse{"j", {Outcome::Kind::Done, {{"Exit 13", kBox}}, "en-US", {}}},
      RecognizeResponse{"j", {Outcome::Kind::Failed, {}, {}, "took too long"}},
  };
  for (const Response& reply : replies) {
    const std::string body = encode_response(reply).dump();
    EXPECT_EQ(decode_response_text(body), reply) << body;
  }
}

// The exact text matters as well as the round trip: whole numbers need their ".0", and 0.1f must
// not show the extra digits of a double.
TEST(StoredTextLines, UseTheShortestExactNumbersAndReadBack) {
  // 1e20f brings in exponent form, which gets no ".0" added. The empty braces are points at zero,
  // and the second text needs escapes for its quotes and line end.
  const std::vector<TextLine> lines{{"abc", kBox}, {"\"q\"\n", Quad{{{0.1f, 1e20f}, {}, {}, {}}}}};
  const std::string stored = text_lines_json(lines);
  EXPECT_EQ(stored, R"([{"text":"abc","quad":[[0.0,0.0],[10.5,0.0],[10.5,4.0],[0.0,4.0]]},)"
                    R"({"text":"\"q\"\n","quad":[[0.1,1e+20],[0.0,0.0],[0.0,0.0],[0.0,0.0]]}])");
  EXPECT_EQ(parse_text_lines_json(stored), lines);
  // No lines give an empty array, not an empty string, so the result can still be parsed.
  EXPECT_EQ(text_lines_json({}), "[]");

  // Both kinds of value that are not finite: each is stored as null, so the difference between
  // them is lost.
  const std::vector<TextLine> odd{{"x", Quad{{{INFINITY, NAN}, {}, {}, {}}}}};
  const std::string with_null = text_lines_json(odd);
  EXPECT_EQ(with_null, R"([{"text":"x","quad":[[null,null],[0.0,0.0],[0.0,0.0],[0.0,0.0]]}])");
  auto back = parse_text_lines_json(with_null);
  ASSERT_TRUE(back);
  // NaN is unequal to itself, so the lines cannot be compared with == as above. The value tested
  // here went in as infinity.
  EXPECT_TRUE(std::isnan(back->at(0).quad[0][0]));
}

}  // namespace
}  // namespace sv::core::ocr
