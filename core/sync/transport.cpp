/*
 * Moves sync messages over one TCP socket through layers that each call the one below: messages
 * are cut into chunks, chunks are encrypted into frames, and frames pass through a buffer to the
 * strand-bound Stream. The handshake runs first on a bare FrameWriter and FrameReader, which then
 * move into the SyncWriter and SyncReader along with one cipher each. After that the two halves
 * share only the Stream. Each half counts its own nonces, so both peers must process every frame
 * of a direction once and in order. Written frames may wait in the buffer until a flush.
 */
#include "core/sync/transport.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <asio/async_result.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cstring>
#include <utility>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/sync/labels.h"

namespace sv::core::sync {

namespace {

Error io_error(const asio::error_code& ec) { return Error(ec.message()); }

// Most significant byte first: 0x00010203 appends 00 01 02 03.
void append_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
}

// Reads the first four bytes without checking the size, so callers check it beforehand. The cast
// to an unsigned byte keeps values from 0x80 up from spreading their sign into the higher bits.
std::uint32_t read_u32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[i]);
  return value;
}

}  // namespace

namespace detail {

// The socket of a connection. The reader and the writer wait on it from
// different tasks, possibly on different threads at once; an Asio socket
// must not be entered concurrently, so every operation on it starts on the
// stream's strand. Completions go straight back to the waiting task.
class Stream : public std::enable_shared_from_this<Stream> {
 public:
  explicit Stream(asio::ip::tcp::socket socket)
      : strand_(asio::make_strand(socket.get_executor())), socket_(std::move(socket)) {}

  // Reads at least one byte; the end of the stream comes as asio::error::eof.
  asio::awaitable<std::pair<asio::error_code, std::size_t>> read_some(asio::mutable_buffer into) {
    // Socket errors land here instead of being thrown. The variable lives in the coroutine frame
    // and so outlasts the suspended operation.
    asio::error_code ec;
    auto token = asio::redirect_error(asio::use_awaitable, ec);
    // The handler is moved along, not copied, into the function that runs on the strand, which has
    // to be mutable for that. `self` keeps the socket alive until the operation has started there.
    auto start = [self = shared_from_this(), into](auto handler) {
      asio::dispatch(self->strand_, [self, into, handler = std::move(handler)]() mutable {
        self->socket_.async_read_some(into, std::move(handler));
      });
    };
    const std::size_t n = co_await asio::async_initiate<Token, Completion>(start, token);
    co_return std::pair{ec, n};
  }

  // Writes `first` and then `second` completely, gathered. Each partial
  // write starts on the strand too, which a composed asio::async_write would
  // not guarantee.
  asio::awaitable<asio::error_code> write_all(asio::const_buffer first,
                                              asio::const_buffer second = {}) {
    while (first.size() + second.size() > 0) {
      asio::error_code ec;
      auto token = asio::redirect_error(asio::use_awaitable, ec);
      auto start = [self = shared_from_this(), first, second](auto handler) {
        asio::dispatch(self->strand_,
                       [self, first, second, handler = std::move(handler)]() mutable {
                         const std::array<asio::const_buffer, 2> buffers{first, second};
                         self->socket_.async_write_some(buffers, std::move(handler));
                       });
      };
      std::size_t written = co_await asio::async_initiate<Token, Completion>(start, token);
      if (ec) co_return ec;
      // A partial write can end in either buffer. With 2 bytes in `first` and 10 in `second`, 5
      // written bytes use up `first` and advance `second` by 3, and the next round sends the
      // remaining 7.
      const std::size_t from_first = std::min(written, first.size());
      first += from_first;
      second += written - from_first;
    }
    co_return asio::error_code{};
  }

  // Closes the socket, failing the operations that wait on it.
  void close() {
    // Posted, so the caller never touches the socket itself and the close happens after this call
    // may have returned. The captured pointer keeps the stream alive until then.
    asio::post(strand_, [self = shared_from_this()] {
      asio::error_code ignored;
      self->socket_.close(ignored);
    });
  }

 private:
  using Token = asio::redirect_error_t<asio::use_awaitable_t<>>;
  using Completion = void(asio::error_code, std::size_t);

  // Must stay declared before socket_: members are initialised in declaration order, and the
  // constructor takes the executor from the socket before moving it away.
  asio::strand<asio::any_io_executor> strand_;
  asio::ip::tcp::socket socket_;
};

}  // namespace detail

// ---- Frames ------------------------------------------------------------------

FrameWriter::FrameWriter(std::shared_ptr<detail::Stream> stream) : stream_(std::move(stream)) {
  // write_sync_frame never buffers more than this, so its appends need no reallocation.
  buffer_.reserve(kStreamBufferLen);
}

asio::awaitable<Result<void>> FrameWriter::flush() {
  if (buffer_.empty()) co_return Result<void>{};
  const asio::error_code ec = co_await stream_->write_all(asio::buffer(buffer_));
  // Cleared after a failure too: part of the bytes may already have gone out, and sending them
  // again would corrupt the sequence of frames.
  buffer_.clear();
  if (ec) co_return fail(io_error(ec));
  co_return Result<void>{};
}

std::function<void()> FrameReader::closer() const {
  // Captures the stream and not the reader, so the function still works after the reader has been
  // moved into a SyncReader.
  return [stream = stream_] { stream->close(); };
}

FrameReader::FrameReader(std::shared_ptr<detail::Stream> stream)
    : stream_(std::move(stream)), buffer_(kStreamBufferLen, '\0') {}

// Serves buffered bytes first and goes to the socket only once they are used up. A length of zero
// succeeds without reading, which is how an empty frame body passes.
asio::awaitable<Result<void>> FrameReader::read_exact(char* out, std::size_t length) {
  while (length > 0) {
    if (begin_ < end_) {
      const std::size_t take = std::min(length, end_ - begin_);
      std::memcpy(out, buffer_.data() + begin_, take);
      begin_ += take;
      out += take;
      length -= take;
      continue;
    }
    // Large reads bypass the buffer.
    const bool direct = length >= buffer_.size();
    // The buffer is empty at this point, so a direct read cannot overtake bytes that arrived
    // earlier. It is limited to `length` and therefore never takes bytes of the next frame.
    const auto [ec, n] = co_await stream_->read_some(
        direct ? asio::buffer(out, length) : asio::buffer(buffer_.data(), buffer_.size()));
    if (ec) co_return fail(io_error(ec));
    if (direct) {
      out += n;
      length -= n;
    } else {
      // The read may bring more than was asked for. If 2 bytes are wanted and 100 arrive, the next
      // round copies 2 and the other 98 stay for later calls.
      begin_ = 0;
      end_ = n;
    }
  }
  co_return Result<void>{};
}

asio::awaitable<Result<void>> write_sync_frame(FrameWriter& writer, std::string_view body) {
  if (body.size() > kMaxFrameLen) co_return fail("noise frame too large");
  std::string& buffer = writer.buffer_;
  // Makes room for the whole length prefix. With 8,191 bytes buffered, two more would exceed
  // 8,192, so the buffer goes out first.
  if (buffer.size() + 2 > kStreamBufferLen) {
    auto flushed = co_await writer.flush();
    if (!flushed)
      co_return fail(std::move(flushed).error().context("failed to write frame length"));
  }
  // The size check above guarantees that the length fits in two bytes: 300 is written as 01 2C.
  buffer += static_cast<char>(body.size() >> 8);
  buffer += static_cast<char>(body.size() & 0xff);
  // With 100 bytes buffered, prefix included, a body of 8,092 bytes just fits and is copied. One
  // byte more takes the path below.
  if (buffer.size() + body.size() <= kStreamBufferLen) {
    buffer.append(body);
    co_return Result<void>{};
  }
  // Earlier frames, this prefix and the body go out in that order, the body straight from the
  // caller's memory, which must stay unchanged until the write ends.
  const asio::error_code ec =
      co_await writer.stream_->write_all(asio::buffer(buffer), asio::buffer(body));
  buffer.clear();
  if (ec) co_return fail(io_error(ec).context("failed to write frame"));
  co_return Result<void>{};
}

namespace {

// Reads the next frame's body into `body`, whose storage is reused.
asio::awaitable<Result<void>> read_frame_into(FrameReader& reader, std::string& body) {
  std::array<char, 2> length{};
  auto head = co_await reader.read_exact(length.data(), length.size());
  // Also the answer when the stream ends after only one of the two length bytes.
  if (!head) co_return fail(std::move(head).error().context("connection closed"));
  // Two bytes cannot announce more than 65,535, so the size needs no further check. The unsigned
  // casts keep a byte such as 0xFF from turning negative.
  body.resize(static_cast<std::size_t>(static_cast<std::uint8_t>(length[0]) << 8 |
                                       static_cast<std::uint8_t>(length[1])));
  auto read = co_await reader.read_exact(body.data(), body.size());
  if (!read) co_return fail(std::move(read).error().context("connection closed mid-frame"));
  co_return Result<void>{};
}

}  // namespace

asio::awaitable<Result<std::string>> read_sync_frame(FrameReader& reader) {
  std::string body;
  SV_CO_TRY(co_await read_frame_into(reader, body));
  co_return body;
}

// ---- Chunks ------------------------------------------------------------------

SyncWriter::SyncWriter(FrameWriter frames, noise::CipherState cipher)
    : frames_(std::move(frames)), cipher_(std::move(cipher)), scratch_(kMaxFrameLen, '\0') {}

SyncReader::SyncReader(FrameReader frames, noise::CipherState cipher)
    : frames_(std::move(frames)), cipher_(std::move(cipher)) {
  // Room for the largest frame up front, so that resizing for each incoming frame reuses the same
  // storage.
  frame_.reserve(kMaxFrameLen);
}

asio::awaitable<Result<void>> write_sync_chunk(SyncWriter& writer, std::string_view plaintext) {
  if (plaintext.size() > kMaxChunkLen) co_return fail("noise frame too large");
  // The largest chunk and its tag fill scratch_ exactly: 65,519 + 16 = 65,535 bytes.
  SV_CO_TRY(writer.cipher_.encrypt(writer.send_nonce_, {}, plaintext, writer.scratch_.data()));
  // Advanced before the frame is written, so a failed write cannot lead to a second plaintext
  // under the same nonce.
  ++writer.send_nonce_;
  // The ciphertext is longer than the plaintext by the tag: a 4-byte length chunk becomes a
  // 20-byte frame. The view points into scratch_, so the next chunk must wait until this one is
  // written.
  const std::string_view frame(writer.scratch_.data(), plaintext.size() + noise::kTagLen);
  co_return co_await write_sync_frame(writer.frames_, frame);
}

asio::awaitable<Result<void>> append_sync_chunk(SyncReader& reader, std::string& out,
                                                std::uint64_t limit) {
  std::string& frame = reader.frame_;
  SV_CO_TRY(co_await read_frame_into(reader.frames_, frame));
  // A frame shorter than its tag fails in the decryption below.
  const std::size_t length = frame.size() >= noise::kTagLen ? frame.size() - noise::kTagLen : 0;
  // Checked before `out` grows or anything is decrypted. With 65,519 bytes collected and a limit
  // of 65,530, a chunk may bring at most 11 more.
  if (out.size() + length > limit) co_return fail("sync message longer than announced");
  const std::size_t at = out.size();
  out.resize(at + length);
  // Decrypts straight into the new tail of `out`, which spares a second copy.
  auto decrypted = reader.cipher_.decrypt(reader.receive_nonce_, {}, frame, out.data() + at);
  if (!decrypted) {
    // Takes the tail off again, so that `out` holds nothing but authenticated plaintext.
    out.resize(at);
    co_return fail(std::move(decrypted).error());
  }
  // Counted only after a successful decryption, in step with the peer's send nonce.
  ++reader.receive_nonce_;
  co_return Result<void>{};
}

asio::awaitable<Result<std::string>> read_sync_chunk(SyncReader& reader) {
  std::string plaintext;
  // A frame's plaintext cannot exceed this limit, so starting from an empty string the length
  // refusal never applies here.
  SV_CO_TRY(co_await append_sync_chunk(reader, plaintext, kMaxChunkLen));
  co_return plaintext;
}

// ---- Messages ----------------------------------------------------------------

Result<EncodedMessage> encode_sync_message(const Message& message, std::string_view attachment) {
  const std::string header = serialize_sync_message(message);
  // This limit also keeps the narrowing to 32 bits below from losing anything.
  if (header.size() > kMaxHeaderLen) return fail("sync message header too large");
  EncodedMessage out;
  out.head.reserve(4 + header.size());
  append_u32(out.head, static_cast<std::uint32_t>(header.size()));
  out.head += header;
  out.attachment = attachment;
  return out;
}

namespace {

// Bytes [at, at + length) of an encoded message; a range across the end of
// the head is gathered in `staging`.
std::string_view slice(const EncodedMessage& encoded, std::size_t at, std::size_t length,
                       std::string& staging) {
  // With a head of 10 bytes, a request for 30 bytes at 0 joins 10 from the head and 20 from the
  // attachment. The other two cases return a view without copying. A gathered view is valid until
  // `staging` changes, so it has to be used before the next call.
  const std::string_view head(encoded.head);
  if (at + length <= head.size()) return head.substr(at, length);
  if (at >= head.size()) return encoded.attachment.substr(at - head.size(), length);
  staging.assign(head.substr(at));
  staging.append(encoded.attachment.substr(0, length - staging.size()));
  return staging;
}

}  // namespace

asio::awaitable<Result<void>> send_sync_message(SyncWriter& writer, Message message,
                                                std::string_view attachment) {
  SV_CO_TRY(const EncodedMessage encoded, encode_sync_message(message, attachment));
  const std::uint64_t total = encoded.size();
  // Refused before anything is written, so the connection stays usable. The limit also makes the
  // total fit the 32-bit length.
  if (total >= kSendLimit) co_return fail(fmt::format("sync message too large: {} bytes", total));
  std::string length;
  append_u32(length, static_cast<std::uint32_t>(total));
  SV_CO_TRY(co_await write_sync_chunk(writer, length));
  std::string staging;
  // A total of 150,000 bytes goes out as chunks of 65,519, 65,519 and 18,962. The total is at
  // least 4, so there is always one chunk after the length.
  for (std::size_t at = 0; at < total; at += kMaxChunkLen) {
    const std::size_t chunk = std::min<std::size_t>(kMaxChunkLen, total - at);
    SV_CO_TRY(co_await write_sync_chunk(writer, slice(encoded, at, chunk, staging)));
  }
  // A small message, or a small last chunk, may still sit in the write buffer, and the peer would
  // wait for it.
  auto flushed = co_await writer.frames_.flush();
  if (!flushed) co_return fail(std::move(flushed).error().context("failed to flush sync message"));
  co_return Result<void>{};
}

asio::awaitable<Result<DecodedMessage>> decode_sync_message(SyncReader& reader) {
  std::string length_chunk;
  SV_CO_TRY(co_await append_sync_chunk(reader, length_chunk, kMaxChunkLen));
  // The length travels in a chunk of its own, so any other size means the peer does not follow the
  // format.
  if (length_chunk.size() != 4) co_return fail("sync message length chunk malformed");
  const std::uint32_t length = read_u32(length_chunk);
  if (length > reader.max_message_len()) {
    co_return fail(fmt::format("sync message too large: {} bytes", length));
  }
  // The buffer grows with the bytes that arrive, not with the announcement.
  std::string encoded;
  encoded.reserve(std::min<std::size_t>(length, kMaxReserve));
  while (encoded.size() < length) SV_CO_TRY(co_await append_sync_chunk(reader, encoded, length));
  // The loop ends with exactly `length` bytes, so an announced length of 0 to 3 is caught here,
  // before the header length is read.
  if (encoded.size() < 4) co_return fail("sync message too short");
  const std::uint32_t header_length = read_u32(encoded);
  // The sum is made in 64 bits so that it cannot wrap around. In a message of 100 bytes the header
  // may take up to 96.
  if (header_length > kMaxHeaderLen || 4 + std::uint64_t{header_length} > length) {
    co_return fail("sync message header length out of range");
  }
  DecodedMessage out;
  // Parses a view into `encoded`, so the header must not be erased until this is done.
  auto message = deserialize_sync_message(std::string_view(encoded).substr(4, header_length));
  if (message) {
    out.message = std::move(*message);
  } else {
    log::debug(log::target::kSyncProtocol, "skip unreadable sync message: {}",
               message.error().full());
    // The message has been read to its end, so the next call starts at the following one.
    out.message = Message{Message::Unknown{}};
  }
  // What remains after the header is the attachment, handed over in the same storage instead of a
  // new buffer.
  encoded.erase(0, 4 + header_length);
  out.attachment = std::move(encoded);
  co_return out;
}

// ---- Handshake ---------------------------------------------------------------

namespace {

// Takes turns as the handshake state dictates, one frame per message, until it is complete. Any
// failure ends it, and the stream closes when its last owner lets go.
asio::awaitable<Result<HandshakeResult>> run_handshake(std::shared_ptr<detail::Stream> stream,
                                                       noise::SecretKey local_static,
                                                       bool initiator) {
  FrameWriter writer(stream);
  FrameReader reader(stream);
  SV_CO_TRY(auto state, noise::HandshakeState::create(local_static, kNoisePrologue, initiator));
  while (!state.is_complete()) {
    if (state.is_my_turn()) {
      SV_CO_TRY(const std::string message, state.write_message());
      SV_CO_TRY(co_await write_sync_frame(writer, message));
      // The peer cannot answer a message that is still in the buffer. Without this flush both
      // sides would wait for each other.
      auto flushed = co_await writer.flush();
      if (!flushed) co_return fail(std::move(flushed).error().context("failed to flush handshake"));
    } else {
      SV_CO_TRY(const std::string message, co_await read_sync_frame(reader));
      SV_CO_TRY(state.read_message(message));
    }
  }
  if (!state.remote_static()) co_return fail("peer sent no static key");
  SV_CO_TRY(auto ciphers, state.split());
  // The same reader must be passed on: its buffer may already hold the peer's first encrypted
  // frames, received together with the last handshake message. A new reader would lose them.
  co_return HandshakeResult{SyncWriter(std::move(writer), std::move(ciphers.send)),
                            SyncReader(std::move(reader), std::move(ciphers.receive)),
                            *state.remote_static(), state.handshake_hash()};
}

// Small frames are not held back by Nagle's algorithm; a stream that
// refuses the option still works.
std::shared_ptr<detail::Stream> open_stream(asio::ip::tcp::socket socket) {
  asio::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  return std::make_shared<detail::Stream>(std::move(socket));
}

}  // namespace

asio::awaitable<Result<HandshakeResult>> noise_handshake(asio::ip::tcp::socket stream,
                                                         noise::SecretKey local_static,
                                                         bool initiator) {
  // No deadline applies here, so a silent peer keeps the caller waiting for as long as the socket
  // stays open.
  co_return co_await run_handshake(open_stream(std::move(stream)), std::move(local_static),
                                   initiator);
}

asio::awaitable<Result<HandshakeResult>> noise_handshake_with_timeout(
    asio::ip::tcp::socket stream, noise::SecretKey local_static, bool initiator,
    std::chrono::steady_clock::duration deadline, std::stop_token abandon) {
  auto shared = open_stream(std::move(stream));
  // Runs on the thread that requests the stop, or right here if the stop was requested already;
  // close() only posts to the strand, so either is fine. The callback is removed when this
  // coroutine ends.
  std::stop_callback<std::function<void()>> on_abandon(abandon, [shared] { shared->close(); });
  // Shared with the timer's handler, which may still run after this coroutine has finished.
  auto timed_out = std::make_shared<std::atomic<bool>>(false);
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  timer.async_wait([shared, timed_out](const asio::error_code& ec) {
    if (ec) return;  // cancelled: the handshake ended first
    timed_out->store(true);
    shared->close();
  });
  // Closing the stream makes the pending read or write fail, and that is what ends the handshake
  // early.
  auto result = co_await run_handshake(shared, std::move(local_static), initiator);
  timer.cancel();
  // The flag decides, not the result: after a timeout the handshake reports just a socket error,
  // and even a success would come with a closed stream. An abandoned handshake leaves the flag
  // unset and returns its own error.
  if (timed_out->load()) co_return fail("noise handshake timed out");
  co_return result;
}

}  // namespace sv::core::sync
