#pragma once

// HTTPS for the updater's online services, on libcurl.
//
// A GET gives the response head first (status, declared length) and then
// the body piece by piece; nothing is buffered beyond the piece the reader
// has not taken yet. Each wait runs on the core runtime's blocking pool, so a
// slow server never holds a worker thread, and between the reader's awaits
// the transfer rests. Dropping a response cancels its transfer.
//
// Safety that no caller can switch off: certificates are always verified;
// every address, redirect targets included, must be https (plain http only to
// a loopback address literal, and only when the test-only option allows it);
// a redirect never goes from https to http; at most five redirects are
// followed.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "core/error.h"
#include "core/runtime/runtime.h"
#include "updater/config.h"
#include "updater/url.h"

namespace sv::updater {

enum class Redirects {
  Follow,  // up to kMaxRedirects, each target checked like the first address
  Keep,    // a 3xx answer is the response
};

inline constexpr int kMaxRedirects = 5;
// The update client gives up a transfer whose rate stays below
// kStallBytesPerSecond for kStallWindow, as curl's low-speed limit measures
// it: a stalled download ends, a slow one that still moves goes on.
inline constexpr long kStallBytesPerSecond = 1024;
inline constexpr std::chrono::seconds kStallWindow{60};
// The whole-request limit of manifest and catalogue requests.
inline constexpr std::chrono::milliseconds kManifestRequestTimeout{10'000};

struct HttpClientOptions {
  std::string user_agent;  // empty: no User-Agent header
  std::chrono::milliseconds connect_timeout{5'000};
  // The longest wait for the next piece of a response; starts again after
  // every piece.
  std::optional<std::chrono::milliseconds> read_timeout;
  // The limit of a whole request (connection, head and body).
  std::optional<std::chrono::milliseconds> request_timeout;
  // A request whose rate stays below kStallBytesPerSecond this long fails
  // with curl's "Operation too slow" time-out; none: no such limit.
  std::optional<std::chrono::seconds> stall_window;
  Redirects redirects = Redirects::Follow;
  // A PEM file of certificate authorities; empty: the system's store.
  std::string ca_file;
  bool allow_loopback_http = false;
};

namespace detail {
struct Transfer;
}  // namespace detail

// The head of an answer, with its body still to read.
class HttpResponse {
 public:
  HttpResponse(core::runtime::RuntimeHandle runtime, std::shared_ptr<detail::Transfer> transfer);
  HttpResponse(HttpResponse&& other) noexcept = default;
  HttpResponse& operator=(HttpResponse&& other) noexcept;
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;
  ~HttpResponse();

  [[nodiscard]] long status() const;
  // The Content-Length, when the server declared one.
  [[nodiscard]] std::optional<std::uint64_t> content_length() const;
  // The address that answered, after any redirects.
  [[nodiscard]] const std::string& url() const;

  // The next piece of the body, nothing at its end, or the transport error
  // (a read time-out among them).
  asio::awaitable<Result<std::optional<std::string>>> next_piece();

  // Whether the transport error was the server closing the connection
  // before the declared length had arrived.
  [[nodiscard]] bool closed_before_declared_length() const;

 private:
  core::runtime::RuntimeHandle runtime_;
  std::shared_ptr<detail::Transfer> transfer_;
};

struct HttpHeader {
  std::string name;
  std::string value;
};

// Why a POST got no answer; `timed_out` when the cause was a time-out (of
// the connection or of the whole request).
struct HttpPostFailure {
  Error error;
  bool timed_out = false;
};

class HttpClient {
 public:
  HttpClient(core::runtime::RuntimeHandle runtime, HttpClientOptions options);

  // Sends a GET and awaits the response head. `timeout` replaces the
  // client's whole-request limit for this request. Fails with the cause alone
  // (a refused address, the connection, TLS, a time-out, too many
  // redirects); callers add their own context.
  asio::awaitable<Result<HttpResponse>> get(
      std::string url, std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;

  // Sends a POST of `body` with `headers` and awaits the response head,
  // under the client's whole-request limit. A POST is never sent on to
  // another address: a redirect answer is the response, whatever the
  // client's redirect option.
  asio::awaitable<tl::expected<HttpResponse, HttpPostFailure>> post(std::string url,
                                                                    std::vector<HttpHeader> headers,
                                                                    std::string body) const;

  [[nodiscard]] const HttpClientOptions& options() const { return options_; }
  [[nodiscard]] const core::runtime::RuntimeHandle& runtime() const { return runtime_; }

 private:
  core::runtime::RuntimeHandle runtime_;
  HttpClientOptions options_;
};

// "404 Not Found": the code and its standard reason phrase (the code alone
// for one without).
[[nodiscard]] std::string http_status_text(long status);

// The update client: User-Agent "Skelvoran/{version} updater", connect
// time-out 5 s, read time-out 30 s, no whole-request limit, a stall after
// kStallWindow (or the configuration's window) below kStallBytesPerSecond,
// redirects followed. Fails with "failed to build the update client".
[[nodiscard]] Result<HttpClient> build_update_client(core::runtime::RuntimeHandle runtime,
                                                     std::string_view version,
                                                     const UpdaterConfig& config);

// The client of announcements and usage reports: connect time-out 5 s, 10 s
// for each whole request, no redirects followed, no headers of its own.
// Fails with "failed to build the http client".
[[nodiscard]] Result<HttpClient> build_http_client(core::runtime::RuntimeHandle runtime,
                                                   const UpdaterConfig& config);

// Reads the whole body, at most `limit` bytes (a body of exactly `limit` is
// accepted). A declared length above the limit fails before anything is
// read, and so does the piece that would carry the body past it: "response
// is larger than {limit} bytes". A transport error fails with "failed to
// read response" over it. The status is the caller's to judge.
asio::awaitable<Result<std::string>> http_read_body(HttpResponse response, std::uint64_t limit);

}  // namespace sv::updater
