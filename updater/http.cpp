/*
 * Runs HTTP requests with libcurl for coroutines, waiting through spawn_blocking. get and post
 * check the address, start a Transfer and wait for the response head; next_piece then waits for
 * body data the same way. The Transfer is shared by the coroutine, the waiting thread and curl's
 * callbacks without a lock: apart from the atomic cancel flag, its fields belong to the waiting
 * thread during a wait and to the coroutine between waits. So only one wait may run on a response
 * at a time, and curl makes no progress unless a wait drives it.
 */
#include "updater/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

namespace sv::updater {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// curl's own buffer of received data.
constexpr long kReceiveBufferBytes = 64 * 1024;
// The largest piece of a body handed to the reader.
constexpr std::size_t kPieceBytes = 256 * 1024;

Result<void> global_init() {
  // curl_global_init runs once per process, however many threads arrive together. Its result is
  // kept, so after a failure later calls report the same error.
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) return fail(curl_easy_strerror(code));
  return {};
}

// 127.0.0.0/8 written as four decimal numbers, or [::1].
bool is_loopback_literal(std::string_view host) {
  if (host == "[::1]") return true;
  int parts = 0;
  std::size_t at = 0;
  int first = -1;
  while (at <= host.size()) {
    const std::size_t dot = std::min(host.find('.', at), host.size());
    const std::string_view part = host.substr(at, dot - at);
    if (part.empty() || part.size() > 3 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    // At most three digits get here, so stoi can neither throw nor overflow.
    const int value = std::stoi(std::string(part));
    if (value > 255) return false;
    if (parts == 0) first = value;
    ++parts;
    at = dot + 1;
  }
  // Short forms such as "127.1" have too few parts and are refused. "localhost" already failed the
  // digit test, as names are not resolved here.
  return parts == 4 && first == 127;
}

// The address rule of every request and redirect target.
Result<Url> checked_address(std::string_view text, const HttpClientOptions& options) {
  SV_TRY(Url url, Url::parse(text));
  if (url.scheme() == "https") return url;
  // Plain http needs both the option and a literal loopback host; either alone ends in the refusal
  // below.
  if (url.scheme() == "http" && options.allow_loopback_http && is_loopback_literal(url.host())) {
    return url;
  }
  return fail(fmt::format("refusing {}: only https addresses are allowed", url.text()));
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

namespace detail {

// One request on a multi handle of its own, driven by whoever waits on it.
struct Transfer {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  // curl keeps the address of this buffer, and the callbacks that of the Transfer, so the object
  // must stay where it is; it cannot be copied.
  char error_text[CURL_ERROR_SIZE] = {};
  std::optional<milliseconds> read_timeout;

  std::string url;
  std::string post_body;  // read by curl while the request is sent
  long status = 0;
  bool head_done = false;
  std::optional<std::uint64_t> content_length;
  std::string redirect_url;

  // Holds at most one piece: on_body adds an entry only when it is empty and otherwise extends or
  // pauses.
  std::deque<std::string> pieces;
  bool paused = false;
  std::uint64_t received = 0;  // head and body bytes, to see progress
  bool finished = false;
  CURLcode result = CURLE_OK;
  // Sticky: once set, each later run_until returns it without touching curl again.
  std::optional<Error> failure;

  std::atomic<bool> cancelled{false};

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    // The easy handle leaves the multi handle before either is cleaned up. The header list goes
    // last because the easy handle refers to it until then.
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
  }

  // From any thread: makes a running wait return at once.
  void cancel() {
    // The flag is set before the wakeup, so the woken wait finds it. A wakeup that comes just
    // before the poll is not lost: curl makes the next poll return at once.
    cancelled = true;
    curl_multi_wakeup(multi);
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    const std::string_view line(data, size * count);
    // Header bytes count as progress too, so a slow head does not run into the read timeout as
    // long as lines keep coming.
    transfer->received += line.size();
    // curl hands over one header line per call; the blank line marks the end of a head.
    if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &code);
      // An interim answer (100 Continue) is followed by the real head.
      if (code >= 200) {
        transfer->status = code;
        transfer->head_done = true;
      }
    }
    // Any other count would make curl abort the transfer.
    return size * count;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    const std::size_t bytes = size * count;
    if (bytes == 0) return 0;
    // One piece of at most kPieceBytes waits for the reader; curl keeps the
    // rest.
    if (transfer->pieces.empty()) {
      // The first block is taken whatever its size, so an empty queue can accept data and the
      // transfer cannot stay paused for good.
      transfer->pieces.emplace_back(data, bytes);
    } else if (transfer->pieces.back().size() + bytes <= kPieceBytes) {
      // A piece of 250 KiB still takes a block of 6 KiB, giving exactly 256, but a block of 16 KiB
      // pauses the transfer.
      transfer->pieces.back().append(data, bytes);
    } else {
      // curl keeps the refused block and delivers it again after the pause. It is therefore not
      // added to received here, or it would be counted twice.
      transfer->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    transfer->received += bytes;
    return bytes;
  }

  // What curl knows once it has taken in the whole head.
  void read_head_details() {
    // Call this once head_done is set. The length stays -1 when the server declared none, and
    // content_length is then left empty.
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
      content_length = static_cast<std::uint64_t>(length);
    }
    char* location = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
        location != nullptr) {
      // curl owns the string behind location, so it is copied. curl has already resolved a
      // relative Location against the request's address.
      redirect_url = location;
    }
  }

  Error transport_error(CURLcode code) const {
    std::string text = curl_easy_strerror(code);
    // The buffer holds curl's detail on this failure, when it wrote one; the result reads like
    // "general text (detail)".
    if (error_text[0] != 0) text += fmt::format(" ({})", error_text);
    return Error(std::move(text));
  }

  // Lets curl do what it can without waiting, and takes note of the end.
  Result<void> perform() {
    int running = 0;
    if (const CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK) {
      // An error of the multi handle itself also ends the transfer, so it is stored like a
      // transport error.
      failure = Error(curl_multi_strerror(code));
      return fail(*failure);
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      // A failed transfer is noted in failure while perform itself still succeeds. That lets
      // run_until hand out data that came in the same round before it reports the error.
      finished = true;
      result = message->data.result;
      if (result != CURLE_OK) failure = transport_error(result);
    }
    return {};
  }

  // Adds to the waiting piece what has already arrived behind it, so that a
  // fast transfer moves in large pieces rather than one per TLS record.
  void take_waiting() {
    while (!paused && !finished && !failure && !cancelled) {
      // A round that brings no new bytes means that nothing more is ready, so this loop does not
      // wait. An error met here stays in failure and is reported by the next wait, after the
      // current piece.
      const std::uint64_t before = received;
      if (!perform() || received == before) return;
    }
  }

  // Drives the transfer until `ready` holds, it has ended, or it fails.
  template <class Ready>
  Result<void> run_until(Ready ready) {
    if (failure) return fail(*failure);
    if (paused && pieces.empty()) {
      // Cleared before the call because curl_easy_pause may run on_body at once, and a new pause
      // set there must not be overwritten.
      paused = false;
      curl_easy_pause(easy, CURLPAUSE_CONT);
    }
    // The clock starts afresh with each wait, so time the reader spends between two pieces does
    // not count as silence.
    auto last_progress = steady_clock::now();
    std::uint64_t seen = received;
    while (true) {
      if (cancelled) return fail("the request was cancelled");
      SV_TRY(perform());
      // Tested before failure and finished, so data or a head that arrived together with the end
      // is still delivered.
      if (ready()) return {};
      if (failure) return fail(*failure);
      if (finished) return {};
      const auto now = steady_clock::now();
      if (received != seen) {
        seen = received;
        last_progress = now;
      }
      // One second is the longest single poll. With a read timeout of 30000 ms and 29600 ms of
      // silence, 400 ms are left and the poll is cut to that.
      milliseconds wait{1000};
      if (read_timeout) {
        const auto left =
            *read_timeout - std::chrono::duration_cast<milliseconds>(now - last_progress);
        if (left <= milliseconds::zero()) {
          failure = Error(fmt::format("no data arrived for {} ms", read_timeout->count()));
          return fail(*failure);
        }
        wait = std::min(wait, left);
      }
      // Returns early on socket activity or on the wakeup from cancel; the loop then checks
      // everything again from the top.
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
  }
};

namespace {

// The request of a POST; a GET has none.
struct PostRequest {
  std::vector<HttpHeader> headers;
  std::string body;
};

Result<std::shared_ptr<Transfer>> start_transfer(const Url& url, const HttpClientOptions& options,
                                                 std::optional<milliseconds> timeout,
                                                 std::optional<PostRequest> post = std::nullopt) {
  // Builds a Transfer that is ready to run but has sent nothing; the first run_until starts the
  // exchange. On an early return the shared pointer frees whatever was created so far.
  SV_TRY(global_init());
  auto transfer = std::make_shared<Transfer>();
  transfer->url = url.text();
  transfer->read_timeout = options.read_timeout;
  transfer->multi = curl_multi_init();
  transfer->easy = curl_easy_init();
  if (transfer->multi == nullptr || transfer->easy == nullptr) {
    return fail("failed to create a curl handle");
  }
  CURL* easy = transfer->easy;
  bool ok = true;
  const auto set = [&](CURLoption option, auto value) {
    // After the first option that fails, the remaining ones are skipped and ok stays false, so one
    // check at the end covers them all.
    ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, transfer->url.c_str());
  if (post) {
    // curl does not copy POSTFIELDS, so the body moves into the Transfer first and the pointer is
    // taken from there.
    transfer->post_body = std::move(post->body);
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, transfer->post_body.data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->post_body.size()));
    // The body goes at once, without waiting for an interim answer.
    post->headers.push_back({"Expect", ""});
    for (const HttpHeader& header : post->headers) {
      // An empty value gives "Expect:", which tells curl to leave that header out. A caller's
      // header with an empty value is dropped in the same way.
      const std::string line =
          header.value.empty() ? header.name + ":" : header.name + ": " + header.value;
      curl_slist* more = curl_slist_append(transfer->headers, line.c_str());
      if (more == nullptr) return fail("failed to set up the request");
      // Stored at every step, so the destructor frees the list when a later append fails.
      transfer->headers = more;
    }
    set(CURLOPT_HTTPHEADER, transfer->headers);
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  set(CURLOPT_PROTOCOLS_STR, options.allow_loopback_http ? "http,https" : "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) set(CURLOPT_CAINFO, options.ca_file.c_str());
  if (!options.user_agent.empty()) set(CURLOPT_USERAGENT, options.user_agent.c_str());
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  // For curl 0 means no limit, so a remainder below one millisecond is raised to 1. The limit
  // covers the body as well as the head.
  if (timeout) set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(timeout->count(), 1)));
  // curl gives up when the speed stays below the limit for this many seconds. This catches a
  // trickle of bytes that would keep resetting the read timeout; 0 would switch the check off,
  // hence at least 1.
  if (options.stall_window) {
    set(CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    set(CURLOPT_LOW_SPEED_TIME,
        static_cast<long>(std::max<long long>(options.stall_window->count(), 1)));
  }
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  set(CURLOPT_ERRORBUFFER, transfer->error_text);
  set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  set(CURLOPT_HEADERDATA, transfer.get());
  set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  set(CURLOPT_WRITEDATA, transfer.get());
  if (!ok) return fail("failed to set up the request");
  if (curl_multi_add_handle(transfer->multi, easy) != CURLM_OK) {
    return fail("failed to set up the request");
  }
  return transfer;
}

}  // namespace
}  // namespace detail

HttpResponse::HttpResponse(core::runtime::RuntimeHandle runtime,
                           std::shared_ptr<detail::Transfer> transfer)
    : runtime_(std::move(runtime)), transfer_(std::move(transfer)) {}

HttpResponse& HttpResponse::operator=(HttpResponse&& other) noexcept {
  if (this != &other) {
    // The response being replaced is given up, so a wait still running on it ends now rather than
    // at its timeout.
    if (transfer_) transfer_->cancel();
    runtime_ = std::move(other.runtime_);
    transfer_ = std::move(other.transfer_);
  }
  return *this;
}

HttpResponse::~HttpResponse() {
  // transfer_ is null after a move. Otherwise a wait in progress is told to stop, and the Transfer
  // itself goes when the last shared pointer does.
  if (transfer_) transfer_->cancel();
}

// These accessors need a response that has not been moved from.
long HttpResponse::status() const { return transfer_->status; }
std::optional<std::uint64_t> HttpResponse::content_length() const {
  return transfer_->content_length;
}
const std::string& HttpResponse::url() const { return transfer_->url; }
bool HttpResponse::closed_before_declared_length() const {
  // Tells a body cut short of its Content-Length from other transport errors. It can turn true
  // only after the transfer has ended, so ask after next_piece has failed.
  return transfer_->finished && transfer_->result == CURLE_PARTIAL_FILE;
}

asio::awaitable<Result<std::optional<std::string>>> HttpResponse::next_piece() {
  // The wait owns the transfer too: should this coroutine be destroyed while
  // it waits, the blocking thread still finishes on a live transfer.
  std::shared_ptr<detail::Transfer> transfer = transfer_;
  // A piece left by an earlier wait is returned without going to the blocking thread.
  if (transfer->pieces.empty()) {
    auto wait = [transfer] {
      auto arrived = transfer->run_until([&transfer] { return !transfer->pieces.empty(); });
      if (arrived) transfer->take_waiting();
      return arrived;
    };
    SV_CO_TRY(co_await runtime_.spawn_blocking(std::move(wait)));
  }
  // The wait succeeded and still nothing is there, so the transfer has ended: the empty optional
  // marks the end of the body.
  if (transfer->pieces.empty()) co_return std::optional<std::string>();
  std::string piece = std::move(transfer->pieces.front());
  transfer->pieces.pop_front();
  co_return std::optional<std::string>(std::move(piece));
}

HttpClient::HttpClient(core::runtime::RuntimeHandle runtime, HttpClientOptions options)
    : runtime_(std::move(runtime)), options_(std::move(options)) {}

asio::awaitable<Result<HttpResponse>> HttpClient::get(std::string url,
                                                      std::optional<milliseconds> timeout) const {
  if (!timeout) timeout = options_.request_timeout;
  // One deadline spans all redirects. With 10000 ms and a first answer after 3000 ms, the second
  // request gets the 7000 ms that remain.
  const auto deadline = timeout ? std::optional(steady_clock::now() + *timeout) : std::nullopt;
  SV_CO_TRY(Url address, checked_address(url, options_));
  for (int redirects = 0;; ++redirects) {
    std::optional<milliseconds> left;
    if (deadline) {
      left = std::chrono::duration_cast<milliseconds>(*deadline - steady_clock::now());
      if (*left <= milliseconds::zero()) {
        co_return fail(fmt::format("the request timed out after {} ms", timeout->count()));
      }
    }
    SV_CO_TRY(std::shared_ptr<detail::Transfer> transfer,
              detail::start_transfer(address, options_, left));
    // Created before the wait, so that destroying this coroutine while it is suspended cancels the
    // transfer.
    HttpResponse response(runtime_, transfer);
    auto wait_head = [transfer] {
      return transfer->run_until([&transfer] { return transfer->head_done; });
    };
    SV_CO_TRY(co_await runtime_.spawn_blocking(std::move(wait_head)));
    // run_until also succeeds when the transfer ended normally, so a missing head must be checked
    // here.
    if (!transfer->head_done) co_return fail("the server closed the connection without an answer");
    transfer->read_head_details();
    // A redirect status without a target is returned to the caller like any other answer.
    if (options_.redirects == Redirects::Keep || !is_redirect(transfer->status) ||
        transfer->redirect_url.empty()) {
      co_return std::move(response);
    }
    // Counting starts at 0, so kMaxRedirects redirects are followed and the next one fails.
    if (redirects == kMaxRedirects) {
      co_return fail(fmt::format("too many redirects (at most {} are followed)", kMaxRedirects));
    }
    SV_CO_TRY(Url target, checked_address(transfer->redirect_url, options_));
    // checked_address may accept a loopback http target, but a chain that has reached https must
    // not go back to http.
    if (address.scheme() == "https" && target.scheme() != "https") {
      co_return fail(fmt::format("refusing the redirect from https to {}", target.text()));
    }
    address = std::move(target);
  }
}

asio::awaitable<tl::expected<HttpResponse, HttpPostFailure>> HttpClient::post(
    std::string url, std::vector<HttpHeader> headers, std::string body) const {
  using Outcome = tl::expected<HttpResponse, HttpPostFailure>;
  const auto failed = [](Error error, bool timed_out = false) {
    return Outcome(tl::unexpected(HttpPostFailure{std::move(error), timed_out}));
  };
  auto address = checked_address(url, options_);
  if (!address) co_return failed(std::move(address.error()));
  // A redirect answer to a POST is returned as it is, whatever the redirects option says, so the
  // body is not sent to a second address.
  auto started = detail::start_transfer(*address, options_, options_.request_timeout,
                                        detail::PostRequest{std::move(headers), std::move(body)});
  if (!started) co_return failed(std::move(started.error()));
  std::shared_ptr<detail::Transfer> transfer = std::move(*started);
  HttpResponse response(runtime_, transfer);
  auto wait_head = [transfer] {
    return transfer->run_until([&transfer] { return transfer->head_done; });
  };
  Result<void> head = co_await runtime_.spawn_blocking(std::move(wait_head));
  if (!head) {
    // The wait is over, so the result can be read here. curl uses this one code for its connect,
    // total and low-speed limits alike.
    co_return failed(std::move(head.error()), transfer->result == CURLE_OPERATION_TIMEDOUT);
  }
  if (!transfer->head_done)
    co_return failed(Error("the server closed the connection without an answer"));
  transfer->read_head_details();
  co_return Outcome(std::move(response));
}

std::string http_status_text(long status) {
  static constexpr std::pair<long, std::string_view> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {511, "Network Authentication Required"},
  };
  // Status 404 gives "404 Not Found"; one that is not in the table, such as 299, gives just "299".
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return fmt::format("{} {}", status, reason);
  }
  return std::to_string(status);
}

Result<HttpClient> build_update_client(core::runtime::RuntimeHandle runtime,
                                       std::string_view version, const UpdaterConfig& config) {
  if (auto ready = global_init(); !ready) {
    return fail(std::move(ready.error()).context("failed to build the update client"));
  }
  HttpClientOptions options;
  options.user_agent = fmt::format("Skelvoran/{} updater", version);
  options.connect_timeout = milliseconds(5'000);
  // No total limit is set here, so a long download may go on while data arrives; the read timeout
  // and the stall window end one that hangs.
  options.read_timeout = milliseconds(30'000);
  options.stall_window = config.stall_window_seconds
                             ? std::chrono::seconds(*config.stall_window_seconds)
                             : kStallWindow;
  options.redirects = Redirects::Follow;
  options.ca_file = config.ca_file;
  options.allow_loopback_http = config.allow_loopback_http;
  return HttpClient(std::move(runtime), std::move(options));
}

Result<HttpClient> build_http_client(core::runtime::RuntimeHandle runtime,
                                     const UpdaterConfig& config) {
  if (auto ready = global_init(); !ready) {
    return fail(std::move(ready.error()).context("failed to build the http client"));
  }
  HttpClientOptions options;
  options.connect_timeout = milliseconds(5'000);
  options.request_timeout = milliseconds(10'000);
  // The caller gets the redirect answer itself. The total limit above covers reading the body too,
  // as curl's timer runs until the transfer ends.
  options.redirects = Redirects::Keep;
  options.ca_file = config.ca_file;
  options.allow_loopback_http = config.allow_loopback_http;
  return HttpClient(std::move(runtime), std::move(options));
}

asio::awaitable<Result<std::string>> http_read_body(HttpResponse response, std::uint64_t limit) {
  const std::string too_large = fmt::format("response is larger than {} bytes", limit);
  // Refuses early when the server declares too much. The check in the loop is still needed, since
  // the length may be absent.
  if (const auto declared = response.content_length(); declared && *declared > limit) {
    co_return fail(too_large);
  }
  std::string body;
  while (true) {
    Result<std::optional<std::string>> piece = co_await response.next_piece();
    if (!piece) co_return fail(std::move(piece.error()).context("failed to read response"));
    // response was taken by value, so each return from here destroys it and cancels whatever is
    // left of the transfer.
    if (!*piece) co_return body;
    // Checked before appending, so body does not grow beyond the limit. With a limit of 10 and 8
    // bytes held, a piece of 2 fits and one of 3 fails.
    if (body.size() + (*piece)->size() > limit) co_return fail(too_large);
    body += **piece;
  }
}

}  // namespace sv::updater
