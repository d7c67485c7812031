/*
 * Pins the JSON form of sync messages in both directions. The first tables pair message values
 * with exact header text, so the writer's member order and the reader's result are checked from
 * the same rows. Later tables feed the reader alone, with documents it must accept although the
 * writer would not produce them, and then with documents it must refuse as a whole. Most rows that
 * carry a device share one sample, held both as a struct and as JSON text, and vary it by
 * replacing pieces of that text.
 */
#include "core/sync/wire.h"

#include <gtest/gtest.h>

namespace sv::core::sync {
namespace {

// Filled by position in the declaration order of DeviceInfo, so a field inserted or moved there
// shifts these values. They must stay equal to those in kDeskJson, since the tests compare one
// against the other.
DeviceInfo desk() { return {"Desk", db::Platform::Linux, "2.0.9", {2, 2}, 41573, 20971520}; }

// The tests edit this text by searching for pieces of it, such as "linux" and 41573. Each search
// takes the first match, so a new value that repeats one of these pieces earlier in the text would
// redirect the edit.
constexpr std::string_view kDeskJson =
    R"({"name":"Desk","platform":"linux","appVersion":"2.0.9","protocol":{"min":2,"max":2},)"
    R"("listenPort":41573,"maxAttachmentBytes":20971520})";

// `before` has to end with the "device" key and its colon, and `after` has to close the outer
// object, because nothing is added between the parts.
std::string with_desk(std::string_view before, std::string_view after) {
  return std::string(before) + std::string(kDeskJson) + std::string(after);
}

// The sub kind and both optional texts stay unset, which lets the push row show how the writer
// treats absent members of an item.
WireItem image_item() {
  WireItem item;
  item.kind = db::ClipboardKind::Image;
  item.width = 640;
  item.height = 480;
  return item;
}

// Unset optionals are written in two ways. Inside an item they appear as null, as with the width
// and height of the text item, while in a message they are left out: CatchUp{0, {}} has no "epoch"
// and PairDone{"ff00"} has no "device".
TEST(WireMessages, EveryKindWritesItsMembersInOrderAndReadsBack) {
  // The kind is not set because WireItem starts as Text.
  WireItem text_item;
  text_item.sub_kind = db::ClipboardSubKind::Url;
  text_item.content = "https://example.org/a";
  text_item.search_text = "example";
  text_item.summary = "https://example.org/a";

  const std::pair<Message, std::string> cases[] = {
      {{Message::Hello{desk(), {Intent::Sync{}}}},
       with_desk(R"({"type":"hello","device":)", R"(,"intent":{"kind":"sync"}})")},
      {{Message::Hello{desk(), {Intent::Pair{"ab01"}}}},
       with_desk(R"({"type":"hello","device":)", R"(,"intent":{"kind":"pair","spake":"ab01"}})")},
      {{Message::Hello{desk(), {Intent::Unknown{}}}},
       with_desk(R"({"type":"hello","device":)", R"(,"intent":{"kind":"unknown"}})")},
      {{Message::Welcome{desk(), 2}},
       with_desk(R"({"type":"welcome","device":)", R"(,"protocol":2})")},
      {{Message::PairChallenge{desk(), 2, "cd"}},
       with_desk(R"({"type":"pairChallenge","device":)", R"(,"protocol":2,"spake":"cd"})")},
      {{Message::PairConfirm{"00ff"}}, R"({"type":"pairConfirm","mac":"00ff"})"},
      {{Message::PairDone{"ff00"}}, R"({"type":"pairDone","mac":"ff00"})"},
      {{Message::Reject{RejectReason::NotPaired, {}}}, R"({"type":"reject","reason":"notPaired"})"},
      {{Message::Reject{RejectReason::PairingUnavailable, {}}},
       R"({"type":"reject","reason":"pairingUnavailable"})"},
      {{Message::Reject{RejectReason::WrongCode, {}}}, R"({"type":"reject","reason":"wrongCode"})"},
      {{Message::Reject{RejectReason::Incompatible, VersionRange{1, 3}}},
       R"({"type":"reject","reason":"incompatible","supported":{"min":1,"max":3}})"},
      {{Message::Reject{RejectReason::Unknown, {}}}, R"({"type":"reject","reason":"unknown"})"},
      {{Message::Ping{}}, R"({"type":"ping"})"},
      {{Message::Push{text_item, true}},
       R"({"type":"push","item":{"kind":"text","subKind":"url","content":"https://example.org/a",)"
       R"("searchText":"example","summary":"https://example.org/a","width":null,"height":null},)"
       R"("live":true})"},
      {{Message::Push{image_item(), false}},
       R"({"type":"push","item":{"kind":"image","subKind":null,"content":"","searchText":null,)"
       R"("summary":null,"width":640,"height":480},"live":false})"},
      {{Message::CatchUp{7, "2026-01-02T03:04:05Z"}},
       R"({"type":"catchUp","after":7,"epoch":"2026-01-02T03:04:05Z"})"},
      {{Message::CatchUp{0, {}}}, R"({"type":"catchUp","after":0})"},
      {{Message::CatchUpPage{9, true, "e"}},
       R"({"type":"catchUpPage","until":9,"more":true,"epoch":"e"})"},
      {{Message::Unpair{}}, R"({"type":"unpair"})"},
      {{Message::Unknown{}}, R"({"type":"unknown"})"},
  };
  // Comparing the text first and then reading that same text back means a matching mistake in
  // writer and reader still shows up as a text mismatch.
  for (const auto& [message, text] : cases) {
    EXPECT_EQ(serialize_sync_message(message), text);
    const auto read = deserialize_sync_message(text);
    // ASSERT leaves the test here, since the next line dereferences the result and needs it to
    // hold a message.
    ASSERT_TRUE(read) << text << ": " << read.error().full();
    EXPECT_EQ(*read, message) << text;
  }
}

TEST(WireMessages, TextIsEscapedOnlyWhereJsonRequires) {
  // The space after \x1f matters: a hex escape runs on for as long as hex digits follow it.
  Message::PairConfirm message{"q\" b\\ \b\t\n\f\r \x01\x1f / \xc3\xa9 \xe4\xb8\xad"};
  EXPECT_EQ(serialize_sync_message({message}),
            R"({"type":"pairConfirm","mac":"q\" b\\ \b\t\n\f\r \u0001\u001f / )"
            "\xc3\xa9 \xe4\xb8\xad\"}");
}

// A member is judged only by the kind that owns it: "after":-1 is skipped in a ping, yet the same
// value makes a catchUp unreadable in the test of broken documents. The "type" may stand anywhere
// in the document, and its case counts, so "Ping" reads as Unknown. The reader leaves meaning to
// others: a mac of "zz" is not refused for not being hex, nor a width of -1 for being negative.
TEST(WireMessages, ReaderSkipsForeignMembersAndTakesAbsentAsNull) {
  const std::pair<std::string, Message> cases[] = {
      {R"({"type":"ping","device":{"x":1},"type2":[1,2],"after":-1})", {Message::Ping{}}},
      {R"({"type":"unpair","intent":null,"mac":5})", {Message::Unpair{}}},
      {R"({"after":3,"extra":{"a":[]},"type":"catchUp"})", {Message::CatchUp{3, {}}}},
      {R"({"type":"catchUp","after":3,"epoch":null})", {Message::CatchUp{3, {}}}},
      {R"({"type":"catchUp","after":18446744073709551615})",
       {Message::CatchUp{18446744073709551615u, {}}}},
      {R"({"type":"reject","reason":"tooBusy"})", {Message::Reject{RejectReason::Unknown, {}}}},
      {R"({"type":"reject","reason":"notPaired","supported":null})",
       {Message::Reject{RejectReason::NotPaired, {}}}},
      {R"({"type":"pairDone","mac":"zz"})", {Message::PairDone{"zz"}}},
      {with_desk(R"({"type":"hello","intent":{"spake":"x","kind":"wave"},"device":)", "}"),
       {Message::Hello{desk(), {Intent::Unknown{}}}}},
      {R"({"type":"push","live":false,"item":{"kind":"image","content":"","width":-1}})",
       {Message::Push{WireItem{db::ClipboardKind::Image, {}, "", {}, {}, -1, {}}, false}}},
      {R"({"type":"push","live":true,"item":{"kind":"files","subKind":null,"content":"a"}})",
       {Message::Push{WireItem{db::ClipboardKind::Files, {}, "a", {}, {}, {}, {}}, true}}},
      {"{\"type\":\"ping\"}  \n\t\r ", {Message::Ping{}}},
      {R"({"type":"Ping"})", {Message::Unknown{}}},
      {R"({"type":"unknown","after":"x"})", {Message::Unknown{}}},
      {R"({"type":"shout","mac":1})", {Message::Unknown{}}},
  };
  // Only reading is checked, because these texts are not in the writer's form and would not come
  // back unchanged.
  for (const auto& [text, message] : cases) {
    const auto read = deserialize_sync_message(text);
    ASSERT_TRUE(read) << text << ": " << read.error().full();
    EXPECT_EQ(*read, message) << text;
  }
}

TEST(WireMessages, PlatformsOfEveryDesktopAreRead) {
  for (const auto& [text, platform] :
       {std::pair{"windows", db::Platform::Windows}, std::pair{"macos", db::Platform::Macos},
        std::pair{"linux", db::Platform::Linux}}) {
    std::string header = with_desk(R"({"type":"welcome","protocol":2,"device":)", "}");
    // Five is the length of "linux", so the quotes around it stay and only the value changes. The
    // text before the device does not contain the word, which makes the platform the first match.
    header.replace(header.find("linux"), 5, text);
    const auto read = deserialize_sync_message(header);
    ASSERT_TRUE(read) << read.error().full();
    EXPECT_EQ(std::get<Message::Welcome>(read->kind).device.platform, platform);
  }
}

// Each of these breaks one rule, which makes the whole document unreadable.
TEST(WireMessages, DocumentsBreakingARuleAreUnreadable) {
  // Swaps the first occurrence of `from` in the sample device. `from` must occur there, since
  // otherwise find gives npos and replace throws. Replacing "41573" with "65536", for example,
  // yields a port one above the 16-bit range.
  const auto hello_with_device = [](std::string_view from, std::string_view to) {
    std::string device(kDeskJson);
    device.replace(device.find(from), from.size(), to);
    return R"({"type":"hello","intent":{"kind":"sync"},"device":)" + device + "}";
  };
  // Several rows sit one step past a limit: 18446744073709551616 for unsigned 64 bits,
  // 9223372036854775808 for signed 64 bits and 65536 for 16 bits. 1.0 and 1e2 are whole numbers
  // but are refused for how they are written. An unlisted platform, item kind or sub kind is an
  // error, unlike an unlisted reject reason or intent kind, which falls back to Unknown. A foreign
  // member must still be well formed, as the row with the byte \xff shows.
  const std::string cases[] = {
      // the envelope
      R"({"after":1})",
      R"({"type":"ping","type":"ping"})",
      R"({"type":1})",
      R"({"type":null})",
      R"(["ping"])",
      R"("ping")",
      R"({"type":"ping"} x)",
      R"({"type":"ping"}{})",
      R"({"type":"ping")",
      "{\"type\":\"ping\",\"x\":\"\xff\"}",
      // required and repeated members
      R"({"type":"catchUpPage","until":1,"more":false})",
      with_desk(R"({"type":"hello","intent":{"kind":"sync"},"device":)",
                "," + std::string(kDeskJson) + "}"),
      R"({"type":"pairConfirm"})",
      R"({"type":"reject"})",
      R"({"type":"reject","reason":3})",
      R"({"type":"reject","reason":"incompatible","supported":{"min":1}})",
      R"({"type":"push","live":true})",
      R"({"type":"push","live":true,"item":{"content":"a"}})",
      R"({"type":"push","live":true,"item":{"kind":"text"}})",
      // types and widths
      R"({"type":"push","live":"true","item":{"kind":"text","content":"a"}})",
      R"({"type":"catchUpPage","until":1,"more":1,"epoch":"e"})",
      R"({"type":"catchUp","after":-1})",
      R"({"type":"catchUp","after":18446744073709551616})",
      R"({"type":"catchUp","after":1.0})",
      R"({"type":"catchUp","after":1e2})",
      R"({"type":"catchUp","after":1,"epoch":7})",
      R"({"type":"push","live":true,"item":{"kind":"image","content":"","width":9223372036854775808}})",
      R"({"type":"push","live":true,"item":{"kind":"image","content":"","height":1.5}})",
      hello_with_device("41573", "65536"),
      hello_with_device("41573", "-1"),
      hello_with_device("{\"min\":2,\"max\":2}", "{\"min\":2,\"max\":65536}"),
      hello_with_device("{\"min\":2,\"max\":2}", "{\"max\":2}"),
      hello_with_device("{\"min\":2,\"max\":2}", "[2,2]"),
      hello_with_device(",\"maxAttachmentBytes\":20971520", ""),
      // enumerated texts
      hello_with_device("\"linux\"", "\"android\""),
      hello_with_device("\"linux\"", "\"Linux\""),
      hello_with_device("\"linux\"", "{\"linux\":null}"),
      R"({"type":"push","live":true,"item":{"kind":"video","content":"a"}})",
      R"({"type":"push","live":true,"item":{"kind":"text","subKind":"markdown","content":"a"}})",
      // intents
      with_desk(R"({"type":"hello","intent":{"kind":"pair"},"device":)", "}"),
      with_desk(R"({"type":"hello","intent":{"spake":"ab"},"device":)", "}"),
      with_desk(R"({"type":"hello","intent":{"kind":"sync","kind":"sync"},"device":)", "}"),
      with_desk(R"({"type":"hello","intent":"sync","device":)", "}"),
  };
  for (const auto& text : cases) {
    const auto read = deserialize_sync_message(text);
    // EXPECT lets the remaining rows run after a failure, and the kind name tells what a wrongly
    // accepted document was taken for. An error result must not be dereferenced, hence the
    // condition.
    EXPECT_FALSE(read) << text << " read as " << (read ? message_kind_name(*read) : "");
  }
}

TEST(WireMessages, ListenPortTakesTheWholeU16Range) {
  // The protocol stands before the device and does not contain 41573, so the search below finds
  // the listen port. 65535 is the highest value of both fields; one more is refused in the test of
  // broken documents.
  std::string header = with_desk(R"({"type":"welcome","protocol":65535,"device":)", "}");
  header.replace(header.find("41573"), 5, "65535");
  const auto read = deserialize_sync_message(header);
  ASSERT_TRUE(read) << read.error().full();
  EXPECT_EQ(std::get<Message::Welcome>(read->kind).device.listen_port, 65535);
  EXPECT_EQ(std::get<Message::Welcome>(read->kind).protocol, 65535);
}

TEST(WireMessages, VersionRangeWritesMinThenMax) {
  // write_text indents its output, unlike the compact header of a message, but follows the same
  // field order of the record.
  EXPECT_EQ(json::write_text(VersionRange{1, 3}), "{\n  \"min\": 1,\n  \"max\": 3\n}");
  // Reading does not depend on member order. The parentheses around the expected value keep the
  // macro from splitting it at the comma inside the braces.
  EXPECT_EQ(json::read_text<VersionRange>(R"({"max": 3, "min": 1})"), (VersionRange{1, 3}));
  EXPECT_FALSE(json::read_text<VersionRange>(R"({"min": 65536})"));
}

}  // namespace
}  // namespace sv::core::sync
