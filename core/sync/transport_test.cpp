/*
 * Checks the sync transport over real loopback sockets, with our side running as coroutines on the
 * runtime and the test's end driven by blocking calls on the test thread. The fixture accepts a
 * connection, completes the Noise handshake, and then holds our reader and writer next to the
 * peer's socket, ciphers and nonce counters. Tests pass bytes through one end and look at the
 * other for chunk sizes, error texts and nonces. Some replace the test's end with a Python script
 * or with a second runtime connection. A test that connects again must bring the peer's nonce
 * counters back to zero, as each handshake yields fresh ciphers.
 */
#include "core/sync/transport.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "core/runtime/runtime.h"
#include "core/sync/hex.h"
#include "core/sync/peer_error.h"
#include "core/sync/labels.h"
#include "testing/captured_log.h"
#include "testing/platform_skips.h"

extern char** environ;

namespace sv::core::sync {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// Big-endian, highest byte first: 1000 becomes 00 00 03 E8. The cast to char keeps the low eight
// bits of each shifted value.
std::string u32_bytes(std::uint32_t value) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
  return out;
}

// Runs on the runtime merely to hand back the executor it was resumed on, so that the test thread
// can build sockets that belong to the runtime.
asio::awaitable<Result<asio::any_io_executor>> runtime_executor() {
  co_return co_await asio::this_coro::executor;
}

// Runs our side of the handshake on a socket of the runtime.
asio::awaitable<Result<HandshakeResult>> handshake_on_runtime(
    tcp::socket socket, noise::SecretKey key, bool initiator,
    std::chrono::steady_clock::duration deadline = kHandshakeTimeout) {
  // The socket and key are taken by value and so live in this coroutine's frame; a caller may
  // spawn it with temporaries and go on.
  co_return co_await noise_handshake_with_timeout(std::move(socket), std::move(key), initiator,
                                                  deadline);
}

// A loopback connection between our transport (on the runtime) and the
// test's end of it, which the test drives with blocking calls: as a Noise
// peer built from the handshake primitives it can send any frame, cut a
// frame short or close.
class TransportTest : public ::testing::Test {
 protected:
  TransportTest() : runtime_(std::move(runtime::start_core_runtime().value())) {}

  template <class T>
  Result<T> run(asio::awaitable<Result<T>> body) {
    // Blocks the calling thread until the coroutine ends. What the coroutine waits for must
    // therefore be sent already, or come from another thread or process; otherwise spawn it and
    // wait later.
    return runtime_->handle().spawn(std::move(body)).wait();
  }

  // Listens on 127.0.0.1 and accepts one connection within ten seconds, into
  // a socket of the runtime, whose threads complete its operations;
  // `connect_peer` is given the port and must connect.
  std::optional<tcp::socket> accept_on_loopback(
      const std::function<void(std::uint16_t)>& connect_peer) {
    const auto executor = run(runtime_executor()).value();
    // Port 0 lets the system pick a free port, which is why the peer learns it through the
    // callback.
    tcp::acceptor acceptor(executor, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    // A blocking accept would hang when no peer comes. Non-blocking, it returns at once and the
    // loop below can watch the time.
    acceptor.non_blocking(true);
    // The acceptor is already listening here, so a blocking connect inside the callback succeeds
    // from the backlog before accept is called.
    connect_peer(acceptor.local_endpoint().port());
    tcp::socket ours(executor);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      asio::error_code ec;
      acceptor.accept(ours, ec);
      if (!ec) {
        ours.non_blocking(false);  // Winsock hands the listener's mode on
        return ours;
      }
      // These two codes mean that nobody has connected yet; another error ends the attempt at once
      // instead of using up the ten seconds.
      if (ec != asio::error::would_block && ec != asio::error::try_again) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // Our side as responder (or initiator), the test's end as the other.
  void establish(bool ours_initiator = false) {
    // The assertions in here return from this function alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    auto socket = accept_on_loopback([&](std::uint16_t port) {
      peer_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    });
    ASSERT_TRUE(socket);
    peer_.set_option(tcp::no_delay(true));
    // Spawned and not run: the handshake needs answers that this same thread gives in the loop
    // below, so waiting here would block both sides.
    auto ours = runtime_->handle().spawn(
        handshake_on_runtime(std::move(*socket), our_key_, ours_initiator));
    // The peer takes the opposite role with the same prologue. If both took one role, each side
    // would wait for the other or both would write first.
    auto state = noise::HandshakeState::create(peer_key_, kNoisePrologue, !ours_initiator).value();
    // The state says whose turn it is, so one loop serves both roles. As initiator the test's end
    // writes the first and third message and reads the second; as responder it is the reverse.
    while (!state.is_complete()) {
      if (state.is_my_turn()) {
        peer_write_frame(state.write_message().value());
      } else {
        ASSERT_TRUE(state.read_message(peer_read_frame()));
      }
    }
    // Splitting comes after the last handshake message, and gives the peer one cipher for each
    // direction.
    peer_ciphers_.emplace(state.split().value());
    auto result = ours.wait();
    ASSERT_TRUE(result) << result.error().full();
    ours_.emplace(std::move(*result));
    // Equal hashes show that both ends saw the same handshake, byte for byte.
    EXPECT_EQ(ours_->handshake_hash, state.handshake_hash());
  }

  // A failed write is dropped on purpose: our side may have closed after refusing a message, and
  // the test then judges the reader's error and not this one.
  void peer_write_raw(std::string_view bytes) {
    asio::error_code ec;
    asio::write(peer_, asio::buffer(bytes), ec);
  }
  // A frame is a two-byte big-endian length and the body, so 300 bytes are announced as 01 2C. The
  // length must fit 16 bits, which limits a body to 65535 bytes.
  void peer_write_frame(std::string_view body) {
    peer_write_raw(
        std::string{static_cast<char>(body.size() >> 8), static_cast<char>(body.size() & 0xff)} +
        std::string(body));
  }
  // Encrypts under the next send nonce and frames the result, which is longer than the plaintext
  // by the tag. The counter has to advance in step with our reader's, or the reader cannot
  // decrypt.
  void peer_write_chunk(std::string_view plaintext) {
    std::string frame(plaintext.size() + noise::kTagLen, '\0');
    ASSERT_TRUE(peer_ciphers_->send.encrypt(peer_send_nonce_++, {}, plaintext, frame.data()));
    peer_write_frame(frame);
  }
  // The plaintext chunks of one encoded message, cut `chunk` bytes apart,
  // after its length chunk.
  void peer_write_message(std::string_view encoded, std::size_t chunk = kMaxChunkLen) {
    // The announced length covers the whole encoded message: the four bytes of header length, the
    // header and the attachment.
    peer_write_chunk(u32_bytes(static_cast<std::uint32_t>(encoded.size())));
    for (std::size_t at = 0; at < encoded.size(); at += chunk) {
      peer_write_chunk(encoded.substr(at, chunk));
    }
  }
  // Uses the throwing form of read, so a connection that ends early shows up as an exception and
  // not as a short frame.
  std::string peer_read_frame() {
    std::array<char, 2> length{};
    asio::read(peer_, asio::buffer(length));
    // Each byte goes through uint8_t first: where char is signed, 0xFF would otherwise widen to -1
    // and spoil the sum.
    std::string body(static_cast<std::size_t>(static_cast<std::uint8_t>(length[0]) << 8 |
                                              static_cast<std::uint8_t>(length[1])),
                     '\0');
    asio::read(peer_, asio::buffer(body));
    return body;
  }
  std::string peer_read_chunk() {
    const std::string frame = peer_read_frame();
    std::string plaintext(frame.size() - noise::kTagLen, '\0');
    // Counterpart of peer_write_chunk with its own counter, since each direction numbers its
    // chunks separately.
    EXPECT_TRUE(peer_ciphers_->receive.decrypt(peer_receive_nonce_++, {}, frame, plaintext.data()));
    return plaintext;
  }

  Result<DecodedMessage> decode() { return run(decode_sync_message(ours_->reader)); }
  // The attachment is just a view, which is enough because run() returns after the coroutine has
  // finished with it.
  Result<void> send(Message message, std::string_view attachment = {}) {
    return run(send_sync_message(ours_->writer, std::move(message), attachment));
  }

  // Declared first and so destroyed last: the sockets inside ours_ use the runtime's executor and
  // must go before it.
  std::unique_ptr<runtime::Runtime> runtime_;
  // Nobody runs this context. It exists to construct peer_, whose operations are all blocking, and
  // must be declared before it.
  asio::io_context io_;
  tcp::socket peer_{io_};
  noise::SecretKey our_key_ = noise::generate_private_key().value();
  noise::SecretKey peer_key_ = noise::generate_private_key().value();
  std::optional<noise::TransportCiphers> peer_ciphers_;
  // Nonces of the test's end, one per direction. They start at 0 with every new pair of ciphers,
  // and establish() does not reset them.
  std::uint64_t peer_send_nonce_ = 0;
  std::uint64_t peer_receive_nonce_ = 0;
  std::optional<HandshakeResult> ours_;
};

// ---- Against an independent Noise implementation ----------------------------

// The peer script of testdata/, run by Debian's Python, which has dissononce.
#ifdef _WIN32
// Windows cannot start the Linux machine's Python: its tests are skipped.
class PythonPeer {
 public:
  PythonPeer(std::uint16_t, bool, const noise::SecretKey&, std::string_view) {}
  // A discarded value is also what the other variant returns for output that is not JSON.
  nlohmann::json report() { return nlohmann::json(nlohmann::json::value_t::discarded); }
};
#else
class PythonPeer {
 public:
  PythonPeer(std::uint16_t port, bool initiator, const noise::SecretKey& key,
             std::string_view prologue) {
    // Without the variable the script is looked up from the current directory.
    const char* source = std::getenv("SV_SOURCE_DIR");
    const std::string script =
        std::string(source != nullptr ? source : ".") + "/core/sync/testdata/noise_peer.py";
    std::vector<std::string> args{"/usr/bin/python3", script,
                                  "--port",           std::to_string(port),
                                  "--role",           initiator ? "initiator" : "responder",
                                  "--static-key",     to_hex(key.bytes()),
                                  "--prologue",       std::string(prologue)};
    // These pointers refer into the strings of args, so args must be complete by now and stay
    // untouched until the spawn. The closing null marks the end of the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    // Both descriptors and the process id are still -1 on this path, so report() has nothing to
    // read or wait for.
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the pipe's write end becomes standard output, after which both original
    // descriptors are closed there.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The write end was closed just before. While this process kept it open, the read loop in
    // report() would never reach the end of the output.
    stdout_ = fds[0];
  }
  // Collects the child even when a failed assertion leaves the test early, so neither a pipe nor a
  // dead process stays behind.
  ~PythonPeer() { (void)report(); }

  // What the script printed when it ended.
  nlohmann::json report() {
    // Reads to the end before waiting for the process: a child stuck on a full pipe would never
    // exit. Descriptor and process id are then set to -1 while the output is kept, so a second
    // call, such as the destructor's, just parses the same text again.
    if (stdout_ >= 0) {
      char buffer[4096];
      for (ssize_t n; (n = ::read(stdout_, buffer, sizeof buffer)) > 0;) output_.append(buffer, n);
      ::close(stdout_);
      stdout_ = -1;
    }
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    // With false as third argument the parser gives a discarded value for bad text and throws
    // nothing.
    return nlohmann::json::parse(output_, nullptr, false);
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string output_;
};
#endif

// The parameter is true when our side initiates.
class PythonPeerTest : public TransportTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PythonPeerTest, HandshakesAndExchangesAMessageEachWay) {
  SV_SKIP_WITHOUT_LINUX_TOOL("python3");
  const bool ours_initiator = GetParam();
  // Optional because the script needs the port, which is known once the callback runs. Starting it
  // does not wait for its connection; the accept loop does.
  std::optional<PythonPeer> python;
  auto socket = accept_on_loopback([&](std::uint16_t port) {
    python.emplace(port, !ours_initiator, peer_key_, kNoisePrologue);
  });
  ASSERT_TRUE(socket) << "the Python peer did not connect";
  // Running to the end is fine here, as the other side of the handshake is a process of its own.
  auto ours = run(handshake_on_runtime(std::move(*socket), our_key_, ours_initiator));
  ASSERT_TRUE(ours) << ours.error().full();
  ours_.emplace(std::move(*ours));

  ASSERT_TRUE(run(send_sync_message(ours_->writer, Message{Message::Ping{}}, {})));
  // The reply carries 70000 bytes of attachment, more than the 65536 a reader accepts after the
  // handshake, so the limit is raised before decoding.
  ours_->reader.set_max_message_len(1024 * 1024);
  const auto reply = decode();
  // Waits for the script to exit, so it comes after the whole exchange on our side.
  const auto report = python->report();
  ASSERT_FALSE(report.is_discarded());
  ASSERT_FALSE(report.contains("error")) << report.dump();

  // Lengths of the three handshake messages without their two-byte prefix. They are the same in
  // both roles, because the initiator speaks first whoever it is.
  EXPECT_EQ(report["handshake_frames"], nlohmann::json::array({32, 96, 64}));
  EXPECT_EQ(report["handshake_hash"], to_hex(ours_->handshake_hash));
  // Each side must have learned the other's static public key: the script reports ours, and our
  // result holds the script's.
  EXPECT_EQ(report["remote_static"], to_hex(noise::public_key_of(our_key_).value()));
  EXPECT_EQ(ours_->peer_static_key, noise::public_key_of(peer_key_).value());

  // A ping: the 4-byte length and its tag, then the encoded message and its
  // tag (L = 4 + 15).
  EXPECT_EQ(report["received_frames"], nlohmann::json::array({20, 19 + 16}));
  EXPECT_EQ(report["received_length"], 19);
  EXPECT_EQ(report["received_header"], R"({"type":"ping"})");
  EXPECT_EQ(report["received_attachment"], 0);

  ASSERT_TRUE(reply) << reply.error().full();
  WireItem image;
  image.kind = db::ClipboardKind::Image;
  image.width = 2;
  image.height = 1;
  EXPECT_EQ(reply->message, (Message{Message::Push{image, true}}));
  ASSERT_EQ(reply->attachment.size(), 70000u);
  // The pattern repeats every 251 bytes, for example byte 250 is 250, byte 251 is 0 and byte 69999
  // is 221. A lost or repeated stretch shows up unless its length is a multiple of 251.
  for (std::size_t i = 0; i < reply->attachment.size(); ++i) {
    ASSERT_EQ(static_cast<std::uint8_t>(reply->attachment[i]), i % 251) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(BothRoles, PythonPeerTest, ::testing::Bool(), [](const auto& param_info) {
  return param_info.param ? "WeInitiate" : "WeRespond";
});

// The prologue is mixed into the handshake hash, which authenticates the encrypted handshake
// messages. Peers that disagree on it therefore fail to decrypt, without a separate comparison.
TEST_F(TransportTest, PeersWithAnotherPrologueFailInTheHandshake) {
  SV_SKIP_WITHOUT_LINUX_TOOL("python3");
  std::optional<PythonPeer> python;
  auto socket = accept_on_loopback(
      [&](std::uint16_t port) { python.emplace(port, false, peer_key_, "skelvoran/lan-sunc"); });
  ASSERT_TRUE(socket) << "the Python peer did not connect";
  const auto ours = run(handshake_on_runtime(std::move(*socket), our_key_, true));
  ASSERT_FALSE(ours);
  EXPECT_EQ(ours.error().full(), "noise decryption failed");
  EXPECT_TRUE(python->report().contains("error"));
}

// ---- Handshake ----------------------------------------------------------------

TEST_F(TransportTest, ASilentResponderTimesTheHandshakeOut) {
  auto socket = accept_on_loopback([&](std::uint16_t port) {
    peer_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  });
  ASSERT_TRUE(socket);
  // The test's end connects but sends nothing, so a short deadline is given in place of the
  // default one.
  const auto ours = run(handshake_on_runtime(std::move(*socket), our_key_, true, 200ms));
  ASSERT_FALSE(ours);
  EXPECT_EQ(ours.error().full(), "noise handshake timed out");
  EXPECT_EQ(peer_read_frame().size(), 32u);  // the initiator's first message went out
}

// ---- Message boundaries --------------------------------------------------------

// A push of a text item whose header is exactly `header` bytes long.
Message push_with_header_of(std::size_t header) {
  // Measures the header with the content left as it is by default, then fills up the difference.
  // Each 'a' adds exactly one byte as JSON needs no escape for it. The wanted length must not be
  // below the measured one, or the subtraction wraps around.
  Message::Push push;
  const std::size_t base = serialize_sync_message({push}).size();
  push.item.content.assign(header - base, 'a');
  return {push};
}

// Lays the message out by hand, so that the writer's output is compared with bytes it did not
// produce: header length, header, attachment.
std::string encoded_with_header(std::size_t header, std::size_t attachment) {
  std::string header_text = serialize_sync_message(push_with_header_of(header));
  return u32_bytes(static_cast<std::uint32_t>(header)) + header_text + std::string(attachment, 'x');
}

// Each row is one encoded message of 4 + header + attachment bytes, sent by
// our writer to the test's end and by the test's end to our reader.
TEST_F(TransportTest, ChunkAndHeaderBoundaries) {
  struct Row {
    std::string_view what;
    std::size_t header;
    std::size_t attachment;
    std::uint64_t max_message_len;
    std::string_view send_error;     // empty: sent, cut into full chunks and a rest
    std::string_view receive_error;  // empty: read back as sent
  };
  // Raises the reader's limit to that of the writer, so that in the header rows the header's
  // length decides and not the message's.
  constexpr std::uint64_t kNoLimit = kSendLimit;
  constexpr std::size_t kHeader = 200;
  // Attachment sizes are worked back from the total: for 65536 bytes with a 200-byte header, 65536
  // - 4 - 200 leaves 65332.
  const Row rows[] = {
      {"one full chunk", kHeader, kMaxChunkLen - 4 - kHeader, kHandshakeMaxMessageLen, "", ""},
      {"a chunk and a byte", kHeader, kMaxChunkLen + 1 - 4 - kHeader, kHandshakeMaxMessageLen, "",
       ""},
      {"the reader's first limit", kHeader, 65'536 - 4 - kHeader, kHandshakeMaxMessageLen, "", ""},
      {"past the reader's first limit", kHeader, 65'537 - 4 - kHeader, kHandshakeMaxMessageLen, "",
       "sync message too large: 65537 bytes"},
      {"the largest header", kMaxHeaderLen, 0, kNoLimit, "", ""},
      {"a header one byte too long", kMaxHeaderLen + 1, 0, kNoLimit,
       "sync message header too large", "sync message header length out of range"},
      {"a message one byte too long", kHeader, kSendLimit - 4 - kHeader, kNoLimit,
       "sync message too large: 121634821 bytes", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string encoded = encoded_with_header(row.header, row.attachment);
    const std::string_view attachment = std::string_view(encoded).substr(4 + row.header);
    const Message message = push_with_header_of(row.header);

    // Our writer to the test's end.
    ASSERT_NO_FATAL_FAILURE(establish());
    // A refused message leaves the connection unused, so the second half of the row can still run
    // on it.
    if (!row.send_error.empty()) {
      const auto sent = send(message, attachment);
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error().full(), row.send_error);
      EXPECT_EQ(ours_->writer.send_nonce(), 0u);  // nothing went out
    } else {
      // Spawned because a large message may not fit the socket buffers; the writer then goes on
      // only as this thread reads.
      auto sending =
          runtime_->handle().spawn(send_sync_message(ours_->writer, message, attachment));
      EXPECT_EQ(peer_read_chunk(), u32_bytes(static_cast<std::uint32_t>(encoded.size())));
      std::string received;
      while (received.size() < encoded.size()) {
        const std::string chunk = peer_read_chunk();
        const std::size_t left = encoded.size() - received.size();
        // Chunks must be as full as they can be. One byte more than kMaxChunkLen gives a full
        // chunk and then a chunk of one byte.
        ASSERT_EQ(chunk.size(), std::min(left, kMaxChunkLen));
        received += chunk;
      }
      // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both messages in full on a
      // difference.
      EXPECT_TRUE(received == encoded);
      EXPECT_TRUE(sending.wait());
    }

    // The test's end to our reader, the same bytes whatever a sender allows.
    if (row.send_error != "sync message too large: 121634821 bytes") {
      ours_->reader.set_max_message_len(row.max_message_len);
      // The blocking writes may wait for our reader to drain the socket, so they need a thread
      // besides the one that decodes.
      std::thread writer([&] { peer_write_message(encoded); });
      const auto decoded = decode();
      ours_.reset();  // ends the writer's thread should the reader stop early
      // With our socket gone the remaining writes fail, peer_write_raw ignores that, and the
      // thread comes to its end.
      writer.join();
      if (row.receive_error.empty()) {
        ASSERT_TRUE(decoded) << decoded.error().full();
        EXPECT_EQ(decoded->message, message);
        EXPECT_EQ(decoded->attachment.size(), row.attachment);
      } else {
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().full(), row.receive_error);
      }
    }
    ours_.reset();
    // Closed so that the next establish() can open and connect the same socket object again, with
    // the nonces back at 0 for the new ciphers.
    peer_.close();
    peer_send_nonce_ = peer_receive_nonce_ = 0;
  }
}

TEST_F(TransportTest, ReaderRefusesMalformedFraming) {
  const std::string ping = u32_bytes(15) + R"({"type":"ping"})";
  struct Row {
    std::string_view what;
    // Each one is encrypted correctly, so the errors come from the checks on lengths and not from
    // decryption.
    std::vector<std::string> chunks;  // plaintexts, the length chunk first
    std::string_view error;
  };
  // The explicit length 5 keeps the zero bytes in the first string. In the last row the header
  // claims 5 bytes, but of the 8 announced just 4 remain after the length field.
  const Row rows[] = {
      {"a 5-byte length chunk",
       {std::string("\0\0\0\x13\0", 5)},
       "sync message length chunk malformed"},
      {"an announced length of 0", {u32_bytes(0)}, "sync message too short"},
      {"a message of 3 bytes", {u32_bytes(3), "abc"}, "sync message too short"},
      {"a chunk past the announced length",
       {u32_bytes(10), std::string(11, 'a')},
       "sync message longer than announced"},
      {"a header past the end",
       {u32_bytes(8), u32_bytes(5) + "{}  "},
       "sync message header length out of range"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_NO_FATAL_FAILURE(establish());
    // All chunks are written before the reader starts; they are small enough to wait in the
    // socket.
    for (const auto& chunk : row.chunks) peer_write_chunk(chunk);
    const auto decoded = decode();
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().full(), row.error);
    ours_.reset();
    peer_.close();
    peer_send_nonce_ = peer_receive_nonce_ = 0;
  }
}

TEST_F(TransportTest, ReaderTakesChunksOfAnySize) {
  ASSERT_NO_FATAL_FAILURE(establish());
  // 4 + 15 + 981 makes 1000 bytes, sent below as 100 chunks of 10. The first holds the length
  // field and six header bytes, the second the other nine and one byte of attachment, so neither
  // border falls on a chunk's edge.
  const std::string encoded = u32_bytes(15) + R"({"type":"ping"})" + std::string(981, 'z');
  ASSERT_EQ(encoded.size(), 1000u);
  peer_write_chunk(u32_bytes(1000));
  // An empty chunk is still encrypted and uses a nonce, but adds nothing to the message.
  peer_write_chunk("");
  for (std::size_t at = 0; at < encoded.size(); at += 10) {
    peer_write_chunk(std::string_view(encoded).substr(at, 10));
  }
  const auto decoded = decode();
  ASSERT_TRUE(decoded) << decoded.error().full();
  EXPECT_EQ(decoded->message, Message{Message::Ping{}});
  EXPECT_EQ(decoded->attachment, std::string(981, 'z'));
}

TEST_F(TransportTest, UnreadableHeadersArriveAsUnknownAndTheConnectionGoesOn) {
  testing::CapturedLog log;
  // The skipped headers are logged at Debug, so the level is lowered for this test and put back at
  // its end.
  log::set_max_level(log::Level::Debug);
  ASSERT_NO_FATAL_FAILURE(establish());
  // The first text stops before its closing brace, the second is a known type lacking a required
  // member, the third has text after the object. All three fail in parsing, unlike a type that is
  // merely unknown.
  const std::string headers[] = {R"({"type":"ping")", R"({"type":"catchUp"})",
                                 R"({"type":"ping"} x)"};
  for (const auto& header : headers) {
    peer_write_message(u32_bytes(static_cast<std::uint32_t>(header.size())) + header + "png");
  }
  peer_write_message(u32_bytes(15) + R"({"type":"ping"})");
  for (std::size_t i = 0; i < std::size(headers); ++i) {
    const auto decoded = decode();
    ASSERT_TRUE(decoded) << decoded.error().full();
    EXPECT_EQ(decoded->message, Message{Message::Unknown{}});
    // The attachment survives because the header's length alone tells where it starts; the header
    // need not be readable.
    EXPECT_EQ(decoded->attachment, "png");
  }
  const auto next = decode();
  ASSERT_TRUE(next) << next.error().full();
  EXPECT_EQ(next->message, Message{Message::Ping{}});

  const auto lines = log.messages(log::Level::Debug);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "skip unreadable sync message: EOF while parsing an object at line 1 column 14");
  EXPECT_EQ(lines[1], "skip unreadable sync message: missing field `after` at line 1 column 17");
  EXPECT_EQ(lines[2], "skip unreadable sync message: trailing characters at line 1 column 17");
  log::set_max_level(log::Level::Info);
}

// ---- Broken connections ----------------------------------------------------------

TEST_F(TransportTest, APeerClosingBetweenOrInsideFramesEndsTheReader) {
  ASSERT_NO_FATAL_FAILURE(establish());
  peer_.close();
  auto closed = decode();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message(), "connection closed");

  // No chunk was sent on the first connection, so the nonce counters are still 0 and need no
  // reset.
  ASSERT_NO_FATAL_FAILURE(establish());
  // The prefix announces 32 bytes and none follow, which must be told apart from a close between
  // two frames.
  peer_write_raw(std::string("\x00\x20", 2));
  peer_.close();
  closed = decode();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message(), "connection closed mid-frame");
}

TEST_F(TransportTest, AFrameThatDoesNotDecryptLeavesTheNonce) {
  ASSERT_NO_FATAL_FAILURE(establish());
  // One byte less than a tag. It goes out as a bare frame, so the peer's counter stays where it
  // is.
  peer_write_frame(std::string(15, 'a'));
  auto chunk = run(read_sync_chunk(ours_->reader));
  ASSERT_FALSE(chunk);
  EXPECT_EQ(chunk.error().full(), "noise message shorter than its tag");

  std::string forged(40, '\0');
  // 24 bytes of text and a 16-byte tag fill the 40. The nonce is given as a literal 0, not taken
  // from the counter, so that the valid chunk below can use 0 too.
  ASSERT_TRUE(peer_ciphers_->send.encrypt(0, {}, std::string(24, 'b'), forged.data()));
  // One flipped bit is enough to make the tag check fail.
  forged[3] ^= 1;
  peer_write_frame(forged);
  chunk = run(read_sync_chunk(ours_->reader));
  ASSERT_FALSE(chunk);
  EXPECT_EQ(chunk.error().full(), "noise decryption failed");
  EXPECT_EQ(ours_->reader.receive_nonce(), 0u);

  peer_write_chunk("hello");  // under nonce 0, which the reader still expects
  chunk = run(read_sync_chunk(ours_->reader));
  ASSERT_TRUE(chunk) << chunk.error().full();
  EXPECT_EQ(*chunk, "hello");
  EXPECT_EQ(ours_->reader.receive_nonce(), 1u);
}

TEST_F(TransportTest, FramesAboveTheLimitAreNotWritten) {
  ASSERT_NO_FATAL_FAILURE(establish());
  // 65536 is the first size that does not fit the two-byte length. The peer's read at the end
  // finds the 65535-byte frame first, so nothing of the refused one went out.
  const auto written = run(write_sync_frame(ours_->writer.write_side(), std::string(65'536, 'a')));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().full(), "noise frame too large");
  EXPECT_TRUE(run(write_sync_frame(ours_->writer.write_side(), std::string(65'535, 'a'))));
  EXPECT_TRUE(run(ours_->writer.write_side().flush()));
  EXPECT_EQ(peer_read_frame().size(), 65'535u);
}

// ---- Both halves at once -----------------------------------------------------------

asio::awaitable<Result<int>> send_many(SyncWriter& writer, int count, std::string attachment) {
  // The loop index travels as the message's `after`, which lets receive_many check the order. The
  // writer is a reference and must outlive the task, while the attachment is the coroutine's own
  // copy.
  for (int i = 0; i < count; ++i) {
    SV_CO_TRY(co_await send_sync_message(writer, Message{Message::CatchUp{std::uint64_t(i), {}}},
                                         attachment));
  }
  co_return count;
}

asio::awaitable<Result<int>> receive_many(SyncReader& reader, int count) {
  for (int i = 0; i < count; ++i) {
    SV_CO_TRY(auto decoded, co_await decode_sync_message(reader));
    // A lost, repeated or swapped message makes the numbers differ at once. The attachment is not
    // compared here.
    if (decoded.message != Message{Message::CatchUp{std::uint64_t(i), {}}}) {
      co_return fail("message " + std::to_string(i) + " arrived out of order");
    }
  }
  co_return count;
}

asio::awaitable<Result<HandshakeResult>> connect_and_handshake(std::uint16_t port,
                                                               noise::SecretKey key) {
  tcp::socket socket(co_await asio::this_coro::executor);
  asio::error_code ec;
  // redirect_error puts a failed connect into ec, so it leaves as an error result like the other
  // failures and not as an exception.
  co_await socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port),
                                asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(ec.message());
  co_return co_await noise_handshake(std::move(socket), std::move(key), true);
}

TEST_F(TransportTest, BothHalvesOfBothSidesRunAtOnce) {
  std::optional<runtime::JoinHandle<HandshakeResult>> dialer;
  auto socket = accept_on_loopback([&](std::uint16_t port) {
    // Both ends live on the runtime here. The callback only starts the dialer and returns, and the
    // accept loop waits for it to connect.
    dialer.emplace(runtime_->handle().spawn(connect_and_handshake(port, peer_key_)));
  });
  ASSERT_TRUE(socket);
  auto listener = run(handshake_on_runtime(std::move(*socket), our_key_, false));
  auto dialed = dialer->wait();
  ASSERT_TRUE(listener) << listener.error().full();
  ASSERT_TRUE(dialed) << dialed.error().full();
  EXPECT_EQ(listener->handshake_hash, dialed->handshake_hash);
  EXPECT_EQ(listener->peer_static_key, noise::public_key_of(peer_key_).value());
  EXPECT_EQ(dialed->peer_static_key, noise::public_key_of(our_key_).value());

  constexpr int kCount = 50;
  const std::string attachment(200'000, 'q');
  // Messages of over 200000 bytes exceed the limit both readers start with.
  listener->reader.set_max_message_len(1024 * 1024);
  dialed->reader.set_max_message_len(1024 * 1024);
  auto handle = runtime_->handle();
  // Each direction carries 50 messages of 200000 bytes, about 10 MB. With all four tasks running,
  // a side that could not read while it writes would stall once the buffers are full.
  auto a_sends = handle.spawn(send_many(listener->writer, kCount, attachment));
  auto b_sends = handle.spawn(send_many(dialed->writer, kCount, attachment));
  auto a_receives = handle.spawn(receive_many(listener->reader, kCount));
  auto b_receives = handle.spawn(receive_many(dialed->reader, kCount));
  // Every task is waited for before listener and dialed go out of scope, since the tasks hold
  // references to their halves.
  for (auto* task : {&a_sends, &b_sends, &a_receives, &b_receives}) {
    const auto done = task->wait();
    EXPECT_TRUE(done) << done.error().full();
  }
}

TEST_F(TransportTest, AReplyWithinTheDeadlineIsReturnedWhateverItsKind) {
  ASSERT_NO_FATAL_FAILURE(establish());
  peer_write_message(u32_bytes(15) + R"({"type":"ping"})");
  // No kind has this type text, yet it is a readable header, so it arrives as Unknown with its
  // attachment.
  peer_write_message(u32_bytes(17) + R"({"type":"future"})" + "att");
  auto ping = run(await_peer_reply(ours_->reader, 2s));
  ASSERT_TRUE(ping) << ping.error().full();
  EXPECT_EQ(ping->message, Message{Message::Ping{}});
  auto unknown = run(await_peer_reply(ours_->reader, 2s));
  ASSERT_TRUE(unknown) << unknown.error().full();
  EXPECT_EQ(unknown->message, Message{Message::Unknown{}});
  EXPECT_EQ(unknown->attachment, "att");
}

TEST_F(TransportTest, APeerThatStopsOrTricklesRunsOutOfTime) {
  const std::string encoded = u32_bytes(15) + R"({"type":"ping"})";
  for (const bool trickle : {false, true}) {
    SCOPED_TRACE(trickle);
    ASSERT_NO_FATAL_FAILURE(establish());
    // Started before anything is sent, so the deadline covers the arrival of the entire message
    // and not each chunk.
    auto wait = runtime_->handle().spawn(await_peer_reply(ours_->reader, 300ms));
    peer_write_chunk(u32_bytes(static_cast<std::uint32_t>(encoded.size())));
    if (trickle) {
      // Bytes keep coming, one chunk a while, but the whole message would
      // take longer than the deadline allows.
      for (std::size_t at = 0; at < encoded.size(); ++at) {
        peer_write_chunk(std::string_view(encoded).substr(at, 1));
        // 19 chunks at 50 ms take about 950 ms against a deadline of 300 ms. Writes after the
        // reader has given up may fail, which is ignored.
        std::this_thread::sleep_for(50ms);
      }
    } else {
      // The length field and two header bytes, then silence.
      peer_write_chunk(std::string_view(encoded).substr(0, 6));
    }
    auto reply = wait.wait();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().full(), "peer did not answer in time");
    peer_.close();
    ours_.reset();
    // The peer read no chunks in this test, so its receive counter never left 0.
    peer_send_nonce_ = 0;
  }
}

}  // namespace
}  // namespace sv::core::sync
