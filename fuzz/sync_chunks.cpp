// Chunked sync messages from a peer that completed the handshake: over a
// loopback connection the peer sends the chunks the input describes, each
// encrypted as one frame, and the reader decodes messages until the stream
// fails. Nothing decoded is longer than the reader's limit.
//
// Input: one byte choosing the reader's limit, then records: 'L' with a
// 2-byte big-endian length and that many bytes (cut at the input's end), or
// any other byte for a whole chunk of zeros (at most 40 of them).
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sync/transport.h"

namespace lan = sv::core::sync;
using asio::ip::tcp;

namespace {

// Enough for a message past the first limits, few enough to stay quick.
constexpr int kMaxWholeChunks = 40;

std::vector<std::string> chunks_of(std::string_view rest) {
  std::vector<std::string> chunks;
  int whole_chunks = 0;
  while (!rest.empty()) {
    const char op = rest.front();
    rest.remove_prefix(1);
    if (op != 'L') {
      if (++whole_chunks <= kMaxWholeChunks) chunks.emplace_back(lan::kMaxChunkLen, '\0');
      continue;
    }
    if (rest.size() < 2) break;
    const std::size_t length =
        (static_cast<unsigned char>(rest[0]) << 8) | static_cast<unsigned char>(rest[1]);
    rest.remove_prefix(2);
    const std::string_view chunk = rest.substr(0, std::min(length, lan::kMaxChunkLen));
    chunks.emplace_back(chunk);
    rest.remove_prefix(chunk.size());
  }
  return chunks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint64_t limit = lan::kHandshakeMaxMessageLen << (data[0] % 8);
  const auto chunks =
      chunks_of(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

  static const lan::noise::SecretKey peer_key = lan::noise::generate_private_key().value();
  static const lan::noise::SecretKey own_key = lan::noise::generate_private_key().value();
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::socket dialing(io);
  dialing.connect(acceptor.local_endpoint());
  tcp::socket accepted = acceptor.accept();

  std::optional<sv::Result<lan::HandshakeResult>> peer;
  std::optional<sv::Result<lan::HandshakeResult>> own;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        peer = co_await lan::noise_handshake(std::move(dialing), peer_key, true);
      },
      asio::detached);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        own = co_await lan::noise_handshake(std::move(accepted), own_key, false);
      },
      asio::detached);
  io.run();
  if (!peer || !*peer || !own || !*own) std::abort();
  io.restart();

  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (const std::string& chunk : chunks) {
          if (!co_await lan::write_sync_chunk((*peer)->writer, chunk)) break;
        }
        (void)co_await (*peer)->writer.write_side().flush();
        peer.reset();  // closes the stream: the reader sees its end
      },
      asio::detached);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        lan::SyncReader& reader = (*own)->reader;
        reader.set_max_message_len(limit);
        for (;;) {
          auto decoded = co_await lan::decode_sync_message(reader);
          if (!decoded) break;
          if (decoded->attachment.size() > limit) std::abort();
        }
        own.reset();  // closes the stream: a sender still writing fails
      },
      asio::detached);
  io.run();
  return 0;
}
