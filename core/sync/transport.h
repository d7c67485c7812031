#pragma once

// The encrypted transport of a sync connection: one TCP stream, turned by a
// Noise XX handshake (core/sync/noise.h) into a sending half, SyncWriter, and
// a receiving half, SyncReader, which two tasks may use at the same time.
//
// Everything on the wire is a frame: a 2-byte big-endian length (0 to 65,535)
// and that many bytes. A handshake frame holds one handshake message; after
// the handshake a frame holds one ciphertext: a plaintext chunk of at most
// 65,519 bytes and its 16-byte tag. One sync message is
//
//   a frame whose plaintext is the 4-byte big-endian total length L, then
//   the L bytes of the encoded message, cut into chunks of 65,519 bytes:
//     4 bytes   header length H, big-endian, at most 16 MiB
//     H bytes   the header, the Message as compact JSON (core/sync/wire.h)
//     the rest  the attachment (an image's bytes), possibly empty
//
// A sender refuses L of 121,634,821 or more (16 MiB of header, 100 MiB of
// attachment and the header length); a reader refuses L above its
// max_message_len, 65,536 until the session raises it, and never reserves
// more than 1 MiB before the bytes arrive. A header that cannot be read is
// not an error: it comes out as Message::Unknown with its attachment, and a
// DEBUG line says why.
//
// Within one half, calls follow each other; the two halves run
// independently. An error on either half leaves the connection unusable, and
// so does abandoning a call midway: callers then drop both halves, which
// closes the stream.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/sync/noise.h"
#include "core/sync/wire.h"

namespace sv::core::sync {

inline constexpr std::size_t kMaxFrameLen = 65'535;
inline constexpr std::size_t kMaxChunkLen = kMaxFrameLen - noise::kTagLen;  // 65,519
inline constexpr std::size_t kStreamBufferLen = 8'192;
inline constexpr std::uint32_t kMaxHeaderLen = 16 * 1024 * 1024;
// Encoded messages of this length or more are not sent.
inline constexpr std::uint64_t kSendLimit = 121'634'821;
// What a reader accepts until the session raises it.
inline constexpr std::uint64_t kHandshakeMaxMessageLen = 65'536;
// What a reader reserves at most before a message's bytes arrive.
inline constexpr std::size_t kMaxReserve = 1024 * 1024;
inline constexpr std::chrono::seconds kHandshakeTimeout{10};

namespace detail {
class Stream;  // the TCP stream that both halves share
}  // namespace detail

// The write side of the stream: frames collect in an 8 KiB buffer until a
// flush; a frame that does not fit is written out with what is buffered.
class FrameWriter {
 public:
  explicit FrameWriter(std::shared_ptr<detail::Stream> stream);

  // Writes out what is buffered; fails with the socket's error.
  asio::awaitable<Result<void>> flush();

 private:
  friend asio::awaitable<Result<void>> write_sync_frame(FrameWriter& writer, std::string_view body);
  std::shared_ptr<detail::Stream> stream_;
  std::string buffer_;
};

// The read side of the stream, behind an 8 KiB read buffer.
class FrameReader {
 public:
  explicit FrameReader(std::shared_ptr<detail::Stream> stream);

  // Fills `out` completely, or fails with the socket's error (end of file
  // included).
  asio::awaitable<Result<void>> read_exact(char* out, std::size_t length);

  // Closes the stream from any thread, failing what waits on it; the call
  // stays safe after the reader is gone.
  [[nodiscard]] std::function<void()> closer() const;

 private:
  std::shared_ptr<detail::Stream> stream_;
  std::string buffer_;
  std::size_t begin_ = 0;  // the unread bytes of buffer_ are [begin_, end_)
  std::size_t end_ = 0;
};

// The sending half of an established connection.
class SyncWriter {
 public:
  SyncWriter(FrameWriter frames, noise::CipherState cipher);

  [[nodiscard]] FrameWriter& write_side() { return frames_; }
  [[nodiscard]] std::uint64_t send_nonce() const { return send_nonce_; }

 private:
  friend asio::awaitable<Result<void>> write_sync_chunk(SyncWriter& writer,
                                                        std::string_view plaintext);
  friend asio::awaitable<Result<void>> send_sync_message(SyncWriter& writer, Message message,
                                                         std::string_view attachment);
  FrameWriter frames_;
  noise::CipherState cipher_;
  std::uint64_t send_nonce_ = 0;
  std::string scratch_;  // each ciphertext, kMaxFrameLen bytes
};

// The receiving half of an established connection.
class SyncReader {
 public:
  SyncReader(FrameReader frames, noise::CipherState cipher);

  [[nodiscard]] std::uint64_t receive_nonce() const { return receive_nonce_; }
  [[nodiscard]] std::uint64_t max_message_len() const { return max_message_len_; }
  // The session raises the limit once it is established.
  void set_max_message_len(std::uint64_t length) { max_message_len_ = length; }
  [[nodiscard]] std::function<void()> closer() const { return frames_.closer(); }

 private:
  friend asio::awaitable<Result<void>> append_sync_chunk(SyncReader& reader, std::string& out,
                                                         std::uint64_t limit);
  FrameReader frames_;
  noise::CipherState cipher_;
  std::uint64_t receive_nonce_ = 0;
  std::uint64_t max_message_len_ = kHandshakeMaxMessageLen;
  std::string frame_;  // each frame's ciphertext, up to kMaxFrameLen bytes
};

struct HandshakeResult {
  SyncWriter writer;
  SyncReader reader;
  noise::PublicKey peer_static_key;
  noise::HandshakeHash handshake_hash;  // pairing binds it into its confirmation
};

// An encoded message: the header length and the header, then the
// attachment, which is not copied.
struct EncodedMessage {
  std::string head;
  std::string_view attachment;
  [[nodiscard]] std::uint64_t size() const { return head.size() + attachment.size(); }
};

struct DecodedMessage {
  Message message;
  std::string attachment;
};

// The XX handshake over `stream`, with this device's static private key,
// as initiator (the dialing side) or responder. The peer is not checked
// here: the caller decides from the returned key.
asio::awaitable<Result<HandshakeResult>> noise_handshake(asio::ip::tcp::socket stream,
                                                         noise::SecretKey local_static,
                                                         bool initiator);

// noise_handshake within a deadline counted from the call; when it passes
// first, the stream is closed and the answer is "noise handshake timed out".
// A stop requested through `abandon` closes the stream as well.
asio::awaitable<Result<HandshakeResult>> noise_handshake_with_timeout(
    asio::ip::tcp::socket stream, noise::SecretKey local_static, bool initiator,
    std::chrono::steady_clock::duration deadline = kHandshakeTimeout, std::stop_token abandon = {});

// One frame into the write buffer, without flushing: "noise frame too large",
// "failed to write frame length" or "failed to write frame" with the
// socket's error.
asio::awaitable<Result<void>> write_sync_frame(FrameWriter& writer, std::string_view body);

// The body of the next frame: "connection closed" when the stream ends before
// it, "connection closed mid-frame" inside it.
asio::awaitable<Result<std::string>> read_sync_frame(FrameReader& reader);

// Encrypts at most kMaxChunkLen bytes under the next send nonce and writes
// them as one frame; a failed encryption leaves the nonce as it was.
asio::awaitable<Result<void>> write_sync_chunk(SyncWriter& writer, std::string_view plaintext);

// The plaintext of the next frame under the next receive nonce; a frame that
// does not decrypt leaves the nonce as it was.
asio::awaitable<Result<std::string>> read_sync_chunk(SyncReader& reader);

// read_sync_chunk that appends the plaintext to `out`, refusing with "sync
// message longer than announced" a chunk that would take `out` past `limit`.
asio::awaitable<Result<void>> append_sync_chunk(SyncReader& reader, std::string& out,
                                                std::uint64_t limit);

// Fails with "sync message header too large" for a header above
// kMaxHeaderLen. The attachment must outlive the result.
[[nodiscard]] Result<EncodedMessage> encode_sync_message(const Message& message,
                                                         std::string_view attachment);

// Encodes, frames, encrypts, writes and flushes one message. `attachment`
// must stay alive until the call has finished.
asio::awaitable<Result<void>> send_sync_message(SyncWriter& writer, Message message,
                                                std::string_view attachment = {});

// Reads the next whole message.
asio::awaitable<Result<DecodedMessage>> decode_sync_message(SyncReader& reader);

}  // namespace sv::core::sync
