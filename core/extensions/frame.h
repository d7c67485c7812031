#pragma once

// The frames of the extension pipe protocol, in both directions: a 4-byte
// little-endian body length, then the body, one JSON value in UTF-8 (compact
// when written here). A length of 0 is invalid, and each extension has a
// largest body it may send or receive.
//
// Every function takes the frame buffer of the calling thread, which is
// reused for every frame so that a long-lived extension does not allocate per
// message. A frame error leaves the stream at an unknown position: the caller
// treats it as the end of that child.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/fs/fd.h"
#include "core/json/node.h"

namespace sv::core::extensions {

// Largest frame body of the text-recognition extension (6 MiB + 1 KiB).
inline constexpr std::uint32_t kOcrFrameLimit = 0x600400;
// Largest frame body of the WeType extension (6 MiB + 64 KiB).
inline constexpr std::uint32_t kWeTypeFrameLimit = 0x610000;

// What the text-recognition client and the reader loop report when the child
// closed its output between two frames.
inline constexpr std::string_view kHelperClosedMessage = "extension helper closed stdout";
inline constexpr std::string_view kExtensionClosedMessage = "extension closed stdout";

// Writes `message` as one frame to `fd`. A message longer than `limit` fails
// with "extension frame too large" before anything reaches the pipe; a pipe
// failure carries the system's text ("Broken pipe" once the child has gone,
// which never raises SIGPIPE here).
[[nodiscard]] Result<void> write_extension_frame(int fd, const json::Document& message,
                                                 std::string& buffer, std::uint32_t limit);

// Reads one frame from `fd` and parses its body. The length is checked
// against `limit` before any body byte is read. Fails with `closed_message`
// when the stream ends before a frame begins, "failed to fill whole buffer"
// when it ends inside one, "invalid extension frame length" for a length of 0
// or above the limit, and with the JSON parser's message (naming line and
// column) for a body that is not one JSON value.
[[nodiscard]] Result<json::Document> read_extension_frame(int fd, std::string& buffer,
                                                          std::uint32_t limit,
                                                          std::string_view closed_message);

// The same without parsing: the body's bytes, which stay in `buffer` until
// its next use. For readers that decode the body more strictly than a
// document keeps it (a key given twice).
[[nodiscard]] Result<std::string_view> read_extension_frame_body(int fd, std::string& buffer,
                                                                 std::uint32_t limit,
                                                                 std::string_view closed_message);

// Receives each frame the reader loop reads, or its final error. Returns
// false when nobody listens any more.
using FrameSink = std::function<bool(Result<json::Document>)>;

// The body of a reader thread: reads frames from `output` with its own frame
// buffer and hands each result to `sink`, until the sink stops listening or
// after handing over the first error (also the end of the output, reported as
// "extension closed stdout"). Closes `output` when it ends.
void run_frame_reader(fs::UniqueFd output, std::uint32_t limit, const FrameSink& sink);

}  // namespace sv::core::extensions
