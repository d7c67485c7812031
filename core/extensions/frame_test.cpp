/*
 * Runs the frame functions over the pipes of a real child process. fake_extension starts a
 * scripted child whose actions decide which bytes appear on its output and when it ends; a test
 * then reads from child.output, writes to child.input, or does both. Results are compared as
 * parsed values or as error texts, since the callers see nothing else of a failure. The later
 * tests hand child.output over to run_frame_reader and record what its sink receives.
 */
#include "core/extensions/frame.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "core/extensions/process.h"

namespace sv::core::extensions {
namespace {

// Starts the scripted stand-in extension with the given actions.
ExtensionChild fake_extension(std::vector<std::string> actions) {
  auto started = start_extension_child("fake", SV_FAKE_EXTENSION, actions);
  EXPECT_TRUE(started) << started.error().full();
  return std::move(*started);
}

// Spells a length as the eight hex digits of its four bytes, lowest byte first, as the frame
// header has them. For kOcrFrameLimit + 1, which is 0x600401, the bytes are 01, 04, 60, 00 and the
// result is "01046000".
std::string hex_length(std::uint32_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 4; ++i) {
    const unsigned byte = (length >> (8 * i)) & 0xff;
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
  }
  return out;
}

struct BoundaryCase {
  const char* name;
  std::vector<std::string> actions;  // what the child writes
  std::uint32_t limit;
  std::string error;  // empty: a frame of `body_size` bytes is read
  // 0 skips the size checks. The white space case needs that: its value is a number, which cannot
  // be taken as a string.
  std::size_t body_size = 0;
};

// Each child that announces a length the reader must refuse then waits for
// its input to end: reading any body byte would hang instead of failing.
TEST(ExtensionFrameTest, ReaderChecksEveryFrameBoundary) {
  // The limits are inclusive: 0x600400 is 6292480 and 0x610000 is 6356992, and frames of exactly
  // these sizes are read. The bytes 00 00 00 01 read as little-endian give 16777216, far above the
  // limit, so a sender with the wrong byte order is refused at the length. "050000007b7d"
  // announces five bytes and delivers two. The JSON cases have the bodies "[x", "1 2" and, for the
  // white space, five bytes around a single 1.
  const std::vector<BoundaryCase> cases = {
      {"length 0",
       {"out-hex:00000000", "wait-stdin"},
       kOcrFrameLimit,
       "invalid extension frame length"},
      {"text recognition limit", {"frame:6292480"}, kOcrFrameLimit, "", 6292480},
      {"text recognition limit plus one",
       {"out-hex:" + hex_length(kOcrFrameLimit + 1), "wait-stdin"},
       kOcrFrameLimit,
       "invalid extension frame length"},
      {"WeType limit", {"frame:6356992"}, kWeTypeFrameLimit, "", 6356992},
      {"WeType limit plus one",
       {"out-hex:" + hex_length(kWeTypeFrameLimit + 1), "wait-stdin"},
       kWeTypeFrameLimit,
       "invalid extension frame length"},
      {"big-endian length of a one-byte body",
       {"out-hex:0000000131", "wait-stdin"},
       kOcrFrameLimit,
       "invalid extension frame length"},
      {"2-byte length", {"out-hex:0500"}, kOcrFrameLimit, "failed to fill whole buffer"},
      {"body cut short", {"out-hex:050000007b7d"}, kOcrFrameLimit, "failed to fill whole buffer"},
      {"closed before a frame", {}, kOcrFrameLimit, "extension helper closed stdout"},
      {"body that is not JSON", {"out-hex:020000005b78"}, kOcrFrameLimit, "expected value"},
      {"two values in one body", {"out-hex:03000000312032"}, kOcrFrameLimit, "trailing characters"},
      {"white space around the value", {"out-hex:050000002031200a20"}, kOcrFrameLimit, "", 0},
  };
  for (const BoundaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExtensionChild child = fake_extension(c.actions);
    std::string buffer;
    auto frame = read_extension_frame(child.output.get(), buffer, c.limit, kHelperClosedMessage);
    if (c.error.empty()) {
      ASSERT_TRUE(frame) << frame.error().full();
      if (c.body_size > 0) {
        // The body is one JSON string, and its two quotation marks count towards the frame size:
        // 6292480 bytes hold 6292478 characters.
        EXPECT_EQ(frame->get<std::string>().size(), c.body_size - 2);
        // The buffer keeps the body alone, without the four length bytes.
        EXPECT_EQ(buffer.size(), c.body_size);
      }
    } else {
      ASSERT_FALSE(frame);
      // A search, not a comparison, because the JSON parser's message also names a position.
      EXPECT_NE(frame.error().full().find(c.error), std::string::npos) << frame.error().full();
    }
  }
}

TEST(ExtensionFrameTest, JsonErrorsNameLineAndColumn) {
  ExtensionChild child = fake_extension({"out-hex:030000005b310a"});  // "[1\n"
  std::string buffer;
  auto frame =
      read_extension_frame(child.output.get(), buffer, kOcrFrameLimit, kHelperClosedMessage);
  ASSERT_FALSE(frame);
  EXPECT_NE(frame.error().full().find("line 2"), std::string::npos) << frame.error().full();
}

TEST(ExtensionFrameTest, WrittenFramesAreCompactAndComeBackWhole) {
  ExtensionChild child = fake_extension({"echo"});
  const json::Document message = {{"type", "recognize"}, {"lines", {1, 2, 3}}, {"text", "ä b"}};
  std::string write_buffer;
  ASSERT_TRUE(write_extension_frame(child.input.get(), message, write_buffer, kOcrFrameLimit));
  // The write buffer still holds the body after the call. The keys stay in the order they were
  // given, and the non-ASCII letter is written as UTF-8, not as an escape.
  EXPECT_EQ(write_buffer, R"({"type":"recognize","lines":[1,2,3],"text":"ä b"})");

  std::string read_buffer;
  auto echoed =
      read_extension_frame(child.output.get(), read_buffer, kOcrFrameLimit, kHelperClosedMessage);
  ASSERT_TRUE(echoed) << echoed.error().full();
  EXPECT_EQ(*echoed, message);
}

TEST(ExtensionFrameTest, TooLargeMessageSendsNothing) {
  ExtensionChild child = fake_extension({"echo"});
  std::string buffer;
  // The quotation marks make the body two bytes longer than the limit.
  auto written = write_extension_frame(child.input.get(), std::string(kOcrFrameLimit, 'x'), buffer,
                                       kOcrFrameLimit);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().full(), "extension frame too large");

  // The echo sends back whatever arrived: nothing, not even a length.
  child.input.reset();
  // With its input closed the echo ends, so the read meets the end of the stream. Had a length
  // been sent without its body, the error would be "failed to fill whole buffer" instead.
  auto frame =
      read_extension_frame(child.output.get(), buffer, kOcrFrameLimit, kHelperClosedMessage);
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error().full(), "extension helper closed stdout");
}

#ifndef _WIN32  // a write to an ended child fails on Windows too: process_win_test.cpp
TEST(ExtensionFrameTest, WritingToAnEndedChildFailsWithoutSigpipe) {
  // The default handling of SIGPIPE ends the process: the test only
  // survives when the write never raises it.
  struct sigaction previous {};
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &default_action, &previous);

  ExtensionChild child = fake_extension({});
  // Without the wait the child might still hold its end of the pipe, and a message this short
  // would fit into the pipe's buffer and be written without an error.
  child.child->wait();
  std::string buffer;
  auto written = write_extension_frame(child.input.get(), json::Document{{"type", "ping"}}, buffer,
                                       kWeTypeFrameLimit);
  ::sigaction(SIGPIPE, &previous, nullptr);
  // The checks come after the old handling is back, because a failed ASSERT returns from the test
  // at once.
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().full(), "Broken pipe");
}
#endif

TEST(ExtensionFrameTest, ReaderLoopDeliversFramesThenTheOneError) {
  ExtensionChild child = fake_extension({"frame:3", "frame:4"});
  std::vector<std::string> received;
  // The loop runs on the test's own thread, so `received` needs no lock and is complete when the
  // call returns. The sink returns true even for the error: the loop has to end by itself after
  // handing that over.
  run_frame_reader(std::move(child.output), kWeTypeFrameLimit,
                   [&received](Result<json::Document> frame) {
                     received.push_back(frame ? frame->dump() : "error: " + frame.error().full());
                     return true;
                   });
  // Frames of 3 and 4 bytes are strings of one and two characters inside their quotation marks.
  EXPECT_EQ(received,
            (std::vector<std::string>{R"("x")", R"("xx")", "error: extension closed stdout"}));
}

TEST(ExtensionFrameTest, ReaderLoopStopsWhenNobodyListens) {
  // A second frame is ready and the child then stays alive. A loop that ignored the sink's answer
  // would count 2 and then block on the open pipe.
  ExtensionChild child = fake_extension({"frame:3", "frame:3", "wait-stdin"});
  int received = 0;
  run_frame_reader(std::move(child.output), kWeTypeFrameLimit, [&received](auto) {
    ++received;
    return false;
  });
  EXPECT_EQ(received, 1);
}

}  // namespace
}  // namespace sv::core::extensions
