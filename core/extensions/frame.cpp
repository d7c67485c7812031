#include "core/extensions/frame.h"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace sv::core::extensions {
namespace {

constexpr std::string_view kTooLarge = "extension frame too large";
constexpr std::string_view kInvalidLength = "invalid extension frame length";
constexpr std::string_view kShortRead = "failed to fill whole buffer";

// Reads exactly `size` bytes. Fails with "failed to fill whole buffer" at an
// early end and with the system's text at a read error.
Result<void> read_fully(int fd, char* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, out, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(fs::errno_text());
    if (n == 0) return fail(std::string(kShortRead));
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

Result<void> write_extension_frame(int fd, const json::Document& message, std::string& buffer,
                                   std::uint32_t limit) {
  // The whole message is rendered before the limit is checked; the core's
  // own messages stay near the limit, so this bounds nothing a child sends.
  buffer = message.dump();
  if (buffer.size() > limit) return fail(std::string(kTooLarge));
  const auto length = static_cast<std::uint32_t>(buffer.size());
  const std::array<char, 4> header{
      static_cast<char>(length & 0xff), static_cast<char>((length >> 8) & 0xff),
      static_cast<char>((length >> 16) & 0xff), static_cast<char>((length >> 24) & 0xff)};
  SV_TRY(fs::write_all(fd, std::string_view(header.data(), header.size())));
  return fs::write_all(fd, buffer);
}

Result<std::string_view> read_extension_frame_body(int fd, std::string& buffer, std::uint32_t limit,
                                                   std::string_view closed_message) {
  // The first byte alone, so that a child that ends cleanly between frames
  // is told apart from one that stops inside a frame.
  std::array<unsigned char, 4> header{};
  ssize_t n = 0;
  do {
    n = ::read(fd, header.data(), 1);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail(fs::errno_text());
  if (n == 0) return fail(std::string(closed_message));
  SV_TRY(read_fully(fd, reinterpret_cast<char*>(header.data()) + 1, 3));

  const std::uint32_t length = header[0] | (header[1] << 8) | (header[2] << 16) |
                               (static_cast<std::uint32_t>(header[3]) << 24);
  if (length == 0 || length > limit) return fail(std::string(kInvalidLength));
  buffer.resize(length);
  SV_TRY(read_fully(fd, buffer.data(), length));
  return std::string_view(buffer);
}

Result<json::Document> read_extension_frame(int fd, std::string& buffer, std::uint32_t limit,
                                            std::string_view closed_message) {
  SV_TRY(auto body, read_extension_frame_body(fd, buffer, limit, closed_message));
  return json::parse_document(body);
}

void run_frame_reader(fs::UniqueFd output, std::uint32_t limit, const FrameSink& sink) {
  std::string buffer;
  for (;;) {
    Result<json::Document> frame =
        read_extension_frame(output.get(), buffer, limit, kExtensionClosedMessage);
    const bool failed = !frame.has_value();
    if (!sink(std::move(frame)) || failed) return;
  }
}

}  // namespace sv::core::extensions
