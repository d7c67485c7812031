// A sync connection's frames from a peer that the input plays: over a
// loopback connection the peer speaks the wire itself, and the reader is the
// program's transport.
//
// The first byte chooses the reader's message limit (its low three bits)
// and the mode (the next bit):
//   0  the peer completes the Noise handshake honestly and then sends the
//      records below; the reader decodes sync messages until the stream
//      fails, and nothing it decodes is longer than its limit;
//   1  before any handshake, the rest of the input goes onto the wire as it
//      is, to a reader that runs the handshake as the responder (the next
//      byte's low bit set: as the initiator).
//
// Records after the handshake:
//   'L' n:u16 bytes   an honest chunk of the n bytes (cut at the input's end)
//   'R' n:u16 bytes   a frame of the bytes, not encrypted
//   'X' n:u16 i:u16   an honest chunk of n zeros with byte i of its
//                     ciphertext flipped
//   'N'               the next chunk's nonce skips one
//   'T' n:u16 m:u8    a frame header of n bytes followed by only m of them,
//                     and the stream ends
//   any other byte    a whole chunk of zeros (at most 40 of them)
#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/sync/labels.h"
#include "core/sync/noise.h"
#include "core/sync/transport.h"

namespace lan = sv::core::sync;
namespace noise = lan::noise;
using asio::ip::tcp;

namespace {

// Enough for a message past the first limits, few enough to stay quick.
constexpr int kMaxWholeChunks = 40;

const noise::SecretKey& peer_key() {
  static const noise::SecretKey key = noise::generate_private_key().value();
  return key;
}

const noise::SecretKey& own_key() {
  static const noise::SecretKey key = noise::generate_private_key().value();
  return key;
}

// The peer's end: a blocking socket of its own thread.
class Peer {
 public:
  explicit Peer(tcp::socket socket) : socket_(std::move(socket)) {}

  bool write_raw(std::string_view bytes) {
    asio::error_code ec;
    asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
  }
  bool write_frame(std::string_view body) {
    const char length[2] = {static_cast<char>(body.size() >> 8),
                            static_cast<char>(body.size() & 0xff)};
    return write_raw(std::string_view(length, 2)) && write_raw(body);
  }
  std::optional<std::string> read_frame() {
    unsigned char length[2];
    asio::error_code ec;
    asio::read(socket_, asio::buffer(length, 2), ec);
    if (ec) return std::nullopt;
    std::string body(static_cast<std::size_t>(length[0] << 8 | length[1]), '\0');
    asio::read(socket_, asio::buffer(body.data(), body.size()), ec);
    if (ec) return std::nullopt;
    return body;
  }

  // The initiator's side of the handshake; the send cipher once it is done.
  std::optional<noise::CipherState> handshake() {
    auto state = noise::HandshakeState::create(peer_key(), lan::kNoisePrologue, true).value();
    while (!state.is_complete()) {
      if (state.is_my_turn()) {
        auto message = state.write_message();
        if (!message || !write_frame(*message)) return std::nullopt;
      } else {
        auto message = read_frame();
        if (!message || !state.read_message(*message)) return std::nullopt;
      }
    }
    return std::move(state.split().value().send);
  }

  void close() {
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
  }

 private:
  tcp::socket socket_;
};

std::uint16_t take_u16(std::string_view& rest) {
  if (rest.size() < 2) {
    rest = {};
    return 0;
  }
  const auto value = static_cast<std::uint16_t>(static_cast<unsigned char>(rest[0]) << 8 |
                                                static_cast<unsigned char>(rest[1]));
  rest.remove_prefix(2);
  return value;
}

// Sends the records of `rest` after an honest handshake.
void send_records(Peer& peer, std::string_view rest) {
  auto cipher = peer.handshake();
  if (!cipher) return;
  std::uint64_t nonce = 0;
  int whole_chunks = 0;
  std::string ciphertext;
  const auto send_chunk = [&](std::string_view plaintext, std::optional<std::size_t> flip) {
    ciphertext.resize(plaintext.size() + noise::kTagLen);
    if (!cipher->encrypt(nonce++, {}, plaintext, ciphertext.data())) std::abort();
    if (flip) ciphertext[*flip % ciphertext.size()] ^= 0x20;
    return peer.write_frame(ciphertext);
  };
  while (!rest.empty()) {
    const char op = rest.front();
    rest.remove_prefix(1);
    bool sent = true;
    if (op == 'L' || op == 'R') {
      const std::size_t length = take_u16(rest);
      const std::string_view bytes = rest.substr(0, std::min(length, lan::kMaxChunkLen));
      rest.remove_prefix(bytes.size());
      sent = op == 'L' ? send_chunk(bytes, std::nullopt) : peer.write_frame(bytes);
    } else if (op == 'X') {
      const std::size_t length = std::min<std::size_t>(take_u16(rest), lan::kMaxChunkLen);
      const std::size_t at = take_u16(rest);
      sent = send_chunk(std::string(length, '\0'), at);
    } else if (op == 'N') {
      ++nonce;
    } else if (op == 'T') {
      const std::uint16_t length = take_u16(rest);
      const std::size_t given = rest.empty() ? 0 : static_cast<unsigned char>(rest.front());
      const char header[2] = {static_cast<char>(length >> 8), static_cast<char>(length & 0xff)};
      (void)peer.write_raw(std::string_view(header, 2));
      (void)peer.write_raw(std::string(std::min<std::size_t>(given, length), '\0'));
      break;
    } else if (++whole_chunks <= kMaxWholeChunks) {
      sent = send_chunk(std::string(lan::kMaxChunkLen, '\0'), std::nullopt);
    }
    if (!sent) break;  // the reader has gone
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint64_t limit = lan::kHandshakeMaxMessageLen << (data[0] % 8);
  const bool raw = (data[0] >> 3) % 2 != 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::socket dialing(io);
  dialing.connect(acceptor.local_endpoint());
  tcp::socket accepted = acceptor.accept();

  bool reader_initiates = false;
  if (raw && !rest.empty()) {
    reader_initiates = (rest.front() & 1) != 0;
    rest.remove_prefix(1);
  }
  std::thread peer_thread([&, peer = Peer(std::move(dialing))]() mutable {
    if (raw) {
      (void)peer.write_raw(rest);
    } else {
      send_records(peer, rest);
    }
    peer.close();
  });

  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto own = co_await lan::noise_handshake(std::move(accepted), own_key(), reader_initiates);
        if (!own) co_return;
        if (raw) std::abort();  // no handshake completes with bytes made up
        lan::SyncReader& reader = own->reader;
        reader.set_max_message_len(limit);
        for (;;) {
          auto decoded = co_await lan::decode_sync_message(reader);
          if (!decoded) break;
          if (decoded->attachment.size() > limit) std::abort();
        }
      },
      asio::detached);
  io.run();  // the reader's end closes with its task: a peer still writing fails
  peer_thread.join();
  return 0;
}
