// The encrypted sync transport over loopback TCP: the throughput of one
// 100 MiB attachment from writer to reader, and the latency of a Noise XX
// handshake with its TCP connection.
#include <benchmark/benchmark.h>

#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/runtime/runtime.h"
#include "core/sync/transport.h"

namespace {

using asio::ip::tcp;
using sv::Result;
using namespace sv::core;

constexpr std::size_t kAttachment = 100 * 1024 * 1024;

struct Connection {
  sync::HandshakeResult dialer;
  sync::HandshakeResult listener;
};

// Runs the dialing end. The last argument to noise_handshake is true here and false in connect,
// because Noise XX needs one initiator and one responder.
asio::awaitable<Result<sync::HandshakeResult>> dial(std::uint16_t port,
                                                    sync::noise::SecretKey key) {
  tcp::socket socket(co_await asio::this_coro::executor);
  asio::error_code ec;
  // redirect_error stores a failed connect in ec instead of throwing, so the failure leaves as a
  // Result.
  co_await socket.async_connect({asio::ip::address_v4::loopback(), port},
                                asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return sv::fail(ec.message());
  co_return co_await sync::noise_handshake(std::move(socket), std::move(key), true);
}

// A TCP connection on 127.0.0.1, both ends through the handshake.
asio::awaitable<Result<Connection>> connect(runtime::RuntimeHandle runtime,
                                            sync::noise::SecretKey dialer_key,
                                            sync::noise::SecretKey listener_key) {
  // Port 0 lets the system pick a free port. The acceptor already listens once constructed, so the
  // dialer may connect before async_accept is reached.
  tcp::acceptor acceptor(co_await asio::this_coro::executor, {asio::ip::address_v4::loopback(), 0});
  // The dialer is spawned, not awaited: each end of the handshake waits for messages from the
  // other, so running them one after the other would hang.
  auto dialing = runtime.spawn(dial(acceptor.local_endpoint().port(), std::move(dialer_key)));
  asio::error_code ec;
  tcp::socket accepted =
      co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return sv::fail(ec.message());
  SV_CO_TRY(auto listener,
            co_await sync::noise_handshake(std::move(accepted), std::move(listener_key), false));
  SV_CO_TRY(auto dialer, co_await dialing.join());
  co_return Connection{std::move(dialer), std::move(listener)};
}

struct Keys {
  sync::noise::SecretKey dialer = sync::noise::generate_private_key().value();
  sync::noise::SecretKey listener = sync::noise::generate_private_key().value();
};

void BM_AttachmentThroughput(benchmark::State& state) {
  auto runtime = runtime::start_core_runtime().value();
  const auto handle = runtime->handle();
  const Keys keys;
  auto connection = handle.spawn(connect(handle, keys.dialer, keys.listener)).wait().value();
  // Raises the limit to 121,634,820 bytes, which leaves room beyond the 104,857,600 of the
  // attachment itself.
  connection.listener.reader.set_max_message_len(kAttachment + 16 * 1024 * 1024 + 4);
  sync::WireItem image;
  image.kind = db::ClipboardKind::Image;
  const sync::Message push{sync::Message::Push{image, true}};
  const std::string attachment(kAttachment, '\x5a');
  for (auto _ : state) {
    // Reader and writer must run at the same time, since the socket buffers cannot be counted on
    // to hold 100 MiB and a lone writer would stall.
    auto received = handle.spawn(sync::decode_sync_message(connection.listener.reader));
    auto sent = handle.spawn(sync::send_sync_message(connection.dialer.writer, push, attachment));
    if (!sent.wait() || received.wait().value().attachment.size() != kAttachment) {
      state.SkipWithError("the attachment did not arrive whole");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAttachment));
  // Decimal megabytes: one round counts as 104.8576 MB, and kIsRate divides the total by the
  // elapsed time.
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kAttachment / 1e6, benchmark::Counter::kIsRate);
}
// Real time is used because this thread mostly waits on spawned work, so its own CPU time would
// say little.
BENCHMARK(BM_AttachmentThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HandshakeLatency(benchmark::State& state) {
  auto runtime = runtime::start_core_runtime().value();
  const auto handle = runtime->handle();
  const Keys keys;
  for (auto _ : state) {
    // Each round pays for a new acceptor, TCP connection and handshake; the keys and the runtime
    // are made before the loop and stay out of the timing.
    if (!handle.spawn(connect(handle, keys.dialer, keys.listener)).wait()) {
      state.SkipWithError("the handshake failed");
      break;
    }
  }
}
BENCHMARK(BM_HandshakeLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
