// The HTTP client against the scripted server of testing/https_server.py.

#include "updater/http.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "core/runtime/runtime.h"
#include "testing/block_on.h"
#include "testing/eventually.h"
#include "testing/https_server.h"

namespace sv::updater {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using sv::testing::HttpsServer;

// One mebibyte, as http_read_body's inclusive limit. The expected error text spells it out as
// 1048576, so the two must change together.
constexpr std::uint64_t kManifestLimit = 1048576;

// Describes a long piece by its character and count, which keeps megabyte bodies out of the route
// table. Each inner list is a pair that starts with a string, so nlohmann::json builds an object,
// not an array.
json repeat(std::size_t count) { return {{"repeat", "a"}, {"count", count}}; }

// Each test gets a runtime of its own. Servers and clients are locals of the test body, so they
// are gone before the fixture destroys the runtime their handles came from.
class Http : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = core::runtime::start_core_runtime();
    // A fatal failure in SetUp keeps the test body from running, so runtime() never dereferences
    // an empty pointer.
    ASSERT_TRUE(started) << started.error().full();
    runtime_ = std::move(*started);
  }

  core::runtime::RuntimeHandle runtime() const { return runtime_->handle(); }

  // Makes the server's own certificate the client's authority file, replacing any ca_file in
  // `options`. The options are a copy, so a test can reuse its own.
  HttpClient client(const HttpsServer& server, HttpClientOptions options = {}) const {
    options.ca_file = server.certificate().string();
    return HttpClient(runtime(), std::move(options));
  }

  // Blocks the test until the response head or an error is there; the body stays unread.
  Result<HttpResponse> get(const HttpClient& client, std::string url,
                           std::optional<milliseconds> timeout = std::nullopt) const {
    return sv::testing::block_on(runtime(), client.get(std::move(url), timeout));
  }

  // The body of a GET, or the full text of its error.
  Result<std::string> read(const HttpClient& client, std::string url, std::uint64_t limit,
                           std::optional<milliseconds> timeout = std::nullopt) const {
    // A coroutine lambda without captures: its by-value parameters live in the coroutine frame,
    // whereas captures would live in the lambda object and references could dangle.
    auto body = [](HttpClient c, std::string u, std::uint64_t l,
                   std::optional<milliseconds> t) -> asio::awaitable<Result<std::string>> {
      // A failed GET ends here with its bare cause, while a failed body read comes back under
      // "failed to read response", so the error text tells which stage broke.
      SV_CO_TRY(HttpResponse response, co_await c.get(std::move(u), t));
      co_return co_await http_read_body(std::move(response), l);
    };
    return sv::testing::block_on(runtime(), body(client, std::move(url), limit, timeout));
  }

  std::unique_ptr<core::runtime::Runtime> runtime_;
};

// Folds success and failure into one string, so that one table can hold both kinds of expectation.
std::string outcome(const Result<std::string>& result) {
  return result ? "body of " + std::to_string(result->size()) + " bytes"
                : "error: " + result.error().full();
}

TEST_F(Http, ReadsBodiesUpToTheLimit) {
  // The limit is inclusive: /exact sits on it and /one-more is a byte over. /undeclared gives no
  // length, so only counting can catch it: 700,000 bytes fit, 1,100,000 do not.
  const json routes = {
      {"/exact", {{"pieces", {repeat(kManifestLimit)}}}},
      {"/one-more", {{"pieces", {repeat(kManifestLimit + 1)}}}},
      // Two mebibytes declared, a few bytes sent: reading any of them would
      // end in a transport error instead.
      {"/declared", {{"length", 2 * kManifestLimit}, {"pieces", {"tiny"}}, {"close", true}}},
      // Stalls after the crossing piece: waiting for the end would time out.
      {"/undeclared",
       {{"length", nullptr}, {"pieces", {repeat(700'000), repeat(400'000)}}, {"stall", true}}},
      {"/empty", {{"pieces", json::array()}}},
      {"/early", {{"length", 100}, {"pieces", {"abc"}}, {"close", true}}},
      {"/stall", {{"length", 10}, {"pieces", {"abc"}}, {"stall", true}}},
  };
  HttpsServer server(routes);
  HttpClientOptions options;
  // Bounds the wait for each piece, so /stall, with 3 of its 10 bytes sent, fails after a second.
  // Its expected message quotes this value.
  options.read_timeout = milliseconds(1000);
  const HttpClient http = client(server, options);

  const std::string too_large = "error: response is larger than 1048576 bytes";
  const std::pair<const char*, std::string> cases[] = {
      {"/exact", "body of 1048576 bytes"},
      {"/one-more", too_large},
      {"/declared", too_large},
      {"/undeclared", too_large},
      {"/empty", "body of 0 bytes"},
      {"/unknown", "body of 9 bytes"},  // the 404's own body
      {"/stall", "error: failed to read response: no data arrived for 1000 ms"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(outcome(read(http, server.url(path), kManifestLimit)), expected) << path;
  }
  // Only 3 of the 100 declared bytes arrive. The test checks the outer message and that exactly
  // one cause lies beneath it, without fixing the transport's own wording.
  const auto early = read(http, server.url("/early"), kManifestLimit);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message(), "failed to read response");
  EXPECT_EQ(early.error().chain().size(), 2U) << early.error().full();

  // A 404 is a response, not an error, and its head gives the length of the 9-byte body read
  // above.
  auto missing = get(http, server.url("/unknown"));
  ASSERT_TRUE(missing) << missing.error().full();
  EXPECT_EQ(missing->status(), 404);
  EXPECT_EQ(missing->content_length(), 9U);
}

TEST_F(Http, AWholeRequestLimitEndsAStalledBody) {
  HttpsServer server(json{{"/stall", {{"length", 10}, {"pieces", {"abc"}}, {"stall", true}}}});
  // This client has no read time-out or stall window, so only the limit passed for this request
  // can end the wait. The head has arrived by then, which is why the error comes from reading the
  // body.
  const auto body = read(client(server), server.url("/stall"), kManifestLimit, milliseconds(1000));
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message(), "failed to read response");
  EXPECT_NE(body.error().full().find("Timeout was reached"), std::string::npos)
      << body.error().full();
}

TEST_F(Http, DroppingAResponseClosesItsConnection) {
  HttpsServer server(json{{"/stall", {{"length", 10}, {"pieces", {"abc"}}, {"stall", true}}}});
  {
    // The response lives only in this block. Seven declared bytes are still outstanding and the
    // server is stalling, so the transfer cannot end by completing.
    auto response = get(client(server), server.url("/stall"));
    ASSERT_TRUE(response) << response.error().full();
    EXPECT_EQ(response->status(), 200);
  }
  // The server notices the closed connection some time after the destructor has run, so its log is
  // polled instead of read once.
  EXPECT_TRUE(sv::testing::eventually([&] {
    const auto log = server.log();
    return !log.empty() && log.back().value("event", "") == "closed";
  }));
}

TEST_F(Http, FollowsHttpsRedirectsOnly) {
  // A real listener that has no routes: its empty log later proves that no request reached it.
  HttpsServer plain(json::object(), HttpsServer::Scheme::Http);
  HttpsServer server(json{
      {"/hop", {{"redirect", "/second"}}},
      {"/second", {{"status", 307}, {"redirect", "/final"}}},
      {"/final", {{"pieces", {"done"}}}},
      {"/loop", {{"redirect", "/loop"}}},
      {"/to-http", {{"redirect", plain.url("/x")}}},
  });
  const HttpClient http = client(server);

  const auto body = read(http, server.url("/hop"), 100);
  ASSERT_TRUE(body) << body.error().full();
  EXPECT_EQ(*body, "done");
  // A second request, because read() returns only the body and the final address is known to the
  // response alone.
  auto followed = get(http, server.url("/hop"));
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->url(), server.url("/final"));

  const auto loop = get(http, server.url("/loop"));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().full(), "too many redirects (at most 5 are followed)");

  const auto downgrade = get(http, server.url("/to-http"));
  ASSERT_FALSE(downgrade);
  EXPECT_EQ(downgrade.error().full(),
            "refusing " + plain.url("/x") + ": only https addresses are allowed");
  // Even where plain http to the loopback is allowed, an https answer may
  // not lead there.
  HttpClientOptions loopback;
  // The target now passes the address check, so only the rule against going from https to http can
  // refuse it; hence the different message.
  loopback.allow_loopback_http = true;
  const auto allowed_downgrade = get(client(server, loopback), server.url("/to-http"));
  ASSERT_FALSE(allowed_downgrade);
  EXPECT_EQ(allowed_downgrade.error().full(),
            "refusing the redirect from https to " + plain.url("/x"));
  // Covers both attempts: the target is refused before a request is sent to it.
  EXPECT_TRUE(plain.log().empty());

  // The first request and five redirects.
  int loops = 0;
  // The comparison adds 1 for each matching entry, and the default lets entries without a path
  // pass as no match.
  for (const auto& line : server.log()) loops += line.value("path", "") == "/loop";
  EXPECT_EQ(loops, 6);
}

TEST_F(Http, TheServiceClientKeepsRedirectsAndSendsNoUserAgent) {
  // /final has no route on purpose: a client that followed the redirect would report 404 instead
  // of 302.
  HttpsServer server(json{{"/hop", {{"redirect", "/final"}}}});
  UpdaterConfig config;
  config.ca_file = server.certificate().string();
  auto service = build_http_client(runtime(), config);
  ASSERT_TRUE(service) << service.error().full();
  // The limits are read from the options, which spares the test from waiting them out.
  EXPECT_EQ(service->options().request_timeout, milliseconds(10'000));
  auto response = get(*service, server.url("/hop"));
  ASSERT_TRUE(response) << response.error().full();
  EXPECT_EQ(response->status(), 302);

  auto update = build_update_client(runtime(), "2.0.9", config);
  ASSERT_TRUE(update) << update.error().full();
  EXPECT_EQ(update->options().read_timeout, milliseconds(30'000));
  EXPECT_EQ(update->options().request_timeout, std::nullopt);
  // Any answer will do here, the 404 included; the request is made for the headers it leaves in
  // the log.
  ASSERT_TRUE(get(*update, server.url("/final")));

  const auto log = server.log();
  // One entry for each request, in the order sent; a followed redirect would have added a third.
  ASSERT_EQ(log.size(), 2U);
  EXPECT_FALSE(log[0]["headers"].contains("User-Agent")) << log[0].dump();
  EXPECT_EQ(log[1]["headers"].value("User-Agent", ""), "Skelvoran/2.0.9 updater");
}

TEST_F(Http, APostSendsItsWholeBodyAndNeverFollowsARedirect) {
  HttpsServer server(
      json{{"/in", {{"status", 201}, {"pieces", {"taken"}}}}, {"/hop", {{"redirect", "/in"}}}});
  // Redirects::Follow is the default, so the 302 below shows that a POST ignores the option.
  const HttpClient follower = client(server);
  // Long enough that a client waiting for "100 Continue" would hold it back.
  const std::string body(3000, 'x');
  auto post = [](HttpClient c, std::string url,
                 std::string bytes) -> asio::awaitable<Result<std::string>> {
    std::vector<HttpHeader> headers{{"Content-Type", "text/plain"}};
    auto posted = co_await c.post(std::move(url), std::move(headers), std::move(bytes));
    // Reduces HttpPostFailure to its Error so that the lambda can return a plain Result; the
    // timed_out flag is dropped.
    if (!posted) co_return fail(std::move(posted.error().error));
    HttpResponse response = std::move(*posted);
    // Taken before the response is moved into http_read_body, after which it can no longer be
    // asked.
    const long status = response.status();
    SV_CO_TRY(const std::string answer, co_await http_read_body(std::move(response), 100));
    co_return std::to_string(status) + " " + answer;
  };
  EXPECT_EQ(sv::testing::block_on(runtime(), post(follower, server.url("/in"), body)), "201 taken");
  const auto hop = sv::testing::block_on(runtime(), post(follower, server.url("/hop"), "a"));
  ASSERT_TRUE(hop) << hop.error().full();
  // Compares only the status and the space after it, leaving the redirect's own body open.
  EXPECT_EQ(hop->substr(0, 4), "302 ");

  const auto log = server.log();
  ASSERT_EQ(log.size(), 2U);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["body"], body);
  EXPECT_EQ(log[0]["headers"].value("Content-Type", ""), "text/plain");
  EXPECT_FALSE(log[0]["headers"].contains("Expect")) << log[0]["headers"].dump();
  EXPECT_EQ(log[1]["path"], "/hop");

  // The message shows that the scheme was refused, not that a connection to the port failed.
  const auto refused =
      sv::testing::block_on(runtime(), post(follower, "http://127.0.0.1:9/in", "a"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(),
            "refusing http://127.0.0.1:9/in: only https addresses are allowed");
}

TEST_F(Http, PlainHttpOnlyToALoopbackLiteralWhenAllowed) {
  HttpsServer plain(
      json{{"/page", {{"pieces", {"ok"}}}}, {"/away", {{"redirect", "http://localhost:9/x"}}}},
      HttpsServer::Scheme::Http);
  // Default options, so plain http is refused even to a loopback literal.
  const HttpClient strict(runtime(), {});
  const auto refused = get(strict, plain.url("/page"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(),
            "refusing " + plain.url("/page") + ": only https addresses are allowed");
  EXPECT_TRUE(plain.log().empty());

  HttpClientOptions options;
  options.allow_loopback_http = true;
  // Built without client(), since plain http has no certificate to verify.
  const HttpClient loopback(runtime(), options);
  EXPECT_EQ(outcome(read(loopback, plain.url("/page"), 10)), "body of 2 bytes");
  // "localhost" is a name that has to be resolved, not an address literal, so the redirect to it
  // is refused although the option is on.
  const auto away = get(loopback, plain.url("/away"));
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error().full(), "refusing http://localhost:9/x: only https addresses are allowed");

  // Another scheme on a loopback literal, text that is no address, and a host name that merely
  // begins like the literal: a prefix comparison would let the last one through.
  for (const char* address : {"ftp://127.0.0.1/x", "not a url", "http://127.0.0.1.example/x"}) {
    EXPECT_FALSE(get(loopback, address)) << address;
  }
}

TEST_F(Http, RefusesACertificateItDoesNotTrust) {
  // Serves only as the source of the certificate the client trusts; no request goes to it.
  HttpsServer trusted;
  HttpsServer foreign(json{{"/page", {{"pieces", {"secret"}}}}});
  const auto response = get(client(trusted), foreign.url("/page"));
  ASSERT_FALSE(response);
  // Matches a fragment, because the rest of the text depends on the TLS library.
  EXPECT_NE(response.error().full().find("SSL"), std::string::npos) << response.error().full();
  // The handshake fails before the request is sent, so the server has no request to log.
  EXPECT_TRUE(foreign.log().empty());
}

}  // namespace
}  // namespace sv::updater
