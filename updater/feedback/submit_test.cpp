// The submission against the scripted server of testing/https_server.py.

#include "updater/feedback/submit.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/runtime/runtime.h"
#include "testing/block_on.h"
#include "testing/https_server.h"
#include "testing/temp_dir.h"
#include "updater/feedback/payload.h"

namespace sv::updater::feedback {
namespace {

using ServerJson = nlohmann::json;
using std::chrono::milliseconds;
using SubmitOutcome = tl::expected<std::string, FeedbackErrorKind>;

// A socket on a free loopback port: listening (connections are taken in by
// the kernel and never answered) or closed again (connections are refused).
class LoopbackPort {
 public:
  // `address` keeps port zero, so bind picks a free port and getsockname reads back which one.
  // That needs the socket still open, so it is closed only after the port is known.
  explicit LoopbackPort(bool listening) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (listening) {
      ::listen(fd_, 4);
    } else {
      ::close(fd_);
      // Marks the descriptor as given back, so the destructor does not close a number that may by
      // then belong to another open file.
      fd_ = -1;
    }
  }
  // A copy would close the same descriptor a second time.
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;
  ~LoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// Fixed values with one short log, so that a test can build the payload of a submission a second
// time and compare the two.
FeedbackReport small_feedback_report() {
  FeedbackReport report;
  report.version = "1.2.3";
  report.platform = "windows";
  report.os_version = "unknown";
  report.arch = "x86_64";
  report.language = "zh-CN";
  report.logs = {{"Skelvoran.log", "started\n"}};
  return report;
}

class FeedbackSubmit : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests may use `runtime_` without
  // a check.
  void SetUp() override {
    auto started = core::runtime::start_core_runtime();
    ASSERT_TRUE(started) << started.error().full();
    runtime_ = std::move(*started);
  }

  // Runs one submission to its end on the runtime while the test thread waits. A failure of the
  // outer Result is recorded as a test failure and then folded into Unavailable, so callers handle
  // one SubmitOutcome; a case that expects "unavailable" still fails then, through the
  // EXPECT_TRUE.
  SubmitOutcome submit(UpdaterConfig config, FeedbackTimeouts timeouts = {}) const {
    // Takes everything as parameters: those are moved into the coroutine's frame and live as long
    // as it does, whereas captures would stay behind in the lambda object.
    auto body = [](core::runtime::RuntimeHandle runtime, UpdaterConfig c,
                   FeedbackTimeouts t) -> asio::awaitable<Result<SubmitOutcome>> {
      // Named first: g++ 12 destroys temporaries of a co_await's arguments twice.
      FeedbackReport report = small_feedback_report();
      std::string description = "It froze";
      std::string email = "ann@example.com";
      co_return co_await submit_feedback(std::move(runtime), std::move(c), std::move(report),
                                         std::move(description), std::move(email), t);
    };
    auto outcome = sv::testing::block_on(runtime_->handle(),
                                         body(runtime_->handle(), std::move(config), timeouts));
    EXPECT_TRUE(outcome) << outcome.error().full();
    return outcome ? *outcome : SubmitOutcome(tl::unexpected(FeedbackErrorKind::Unavailable));
  }

  // The base address carries no path, since the client appends kFeedbackPath itself. The server's
  // own certificate is handed over as the CA file for the TLS connection.
  static UpdaterConfig config_for(const sv::testing::HttpsServer& server) {
    UpdaterConfig config;
    config.api_base = server.url("");
    config.ca_file = server.certificate().string();
    return config;
  }

  // Belongs to the fixture, so it outlives the servers and sockets that are local to a test body.
  std::unique_ptr<core::runtime::Runtime> runtime_;
};

// Folds both arms into one text, so that a table can hold the expected outcome as a plain string:
// "code FB-7K3M9Q" for a receipt, "badResponse" for an error.
std::string submit_outcome_text(const SubmitOutcome& outcome) {
  return outcome ? "code " + *outcome : std::string(feedback_error_name(outcome.error()));
}

// The status is weighed along with the body: the same good receipt counts with 201 but not with
// 200, 302 or 400. A code passes as "FB-" and six characters; lower case and the letters I, L, O
// and U fail. Among the other statuses 400, 413, 429 and the 5xx ones have kinds of their own,
// while 200, 204, 302 and 404 give badResponse.
TEST_F(FeedbackSubmit, AnswersOfTheService) {
  // A json object holds a key once and sorts its keys, so the bodies with a repeated key or a
  // chosen key order are written as raw text instead.
  const auto receipt = [](const ServerJson& value) { return value.dump(); };
  // This dumps to 31 bytes. The size cases append 4,065 or 4,066 blanks, which JSON permits after
  // a value, so the two bodies differ by one blank and show that 4,096 bytes is the last size
  // taken.
  const std::string good = receipt({{"id", "r-1"}, {"code", "FB-7K3M9Q"}});
  const struct {
    std::string name;
    long status;
    std::string body;
    std::string outcome;
  } cases[] = {
      {"201 with a good receipt", 201, good, "code FB-7K3M9Q"},
      {"extra keys are ignored", 201, R"({"extra":1,"code":"FB-000000","id":"x"})",
       "code FB-000000"},
      {"receipt as a pair", 201, R"(["r-1","FB-ZZZZZZ"])", "code FB-ZZZZZZ"},
      {"a 4,096-byte body", 201, good + std::string(4096 - good.size(), ' '), "code FB-7K3M9Q"},
      {"a 4,097-byte body", 201, good + std::string(4097 - good.size(), ' '), "badResponse"},
      {"empty id", 201, receipt({{"id", ""}, {"code", "FB-7K3M9Q"}}), "badResponse"},
      {"no id", 201, receipt({{"code", "FB-7K3M9Q"}}), "badResponse"},
      {"repeated code", 201, R"({"id":"a","code":"FB-7K3M9Q","code":"FB-7K3M9Q"})", "badResponse"},
      {"code not a string", 201, R"({"id":"a","code":7})", "badResponse"},
      {"lower-case code", 201, receipt({{"id", "a"}, {"code", "fb-7k3m9q"}}), "badResponse"},
      {"seven characters", 201, receipt({{"id", "a"}, {"code", "FB-7K3M9QA"}}), "badResponse"},
      {"five characters", 201, receipt({{"id", "a"}, {"code", "FB-7K3M9"}}), "badResponse"},
      {"an I", 201, receipt({{"id", "a"}, {"code", "FB-7K3M9I"}}), "badResponse"},
      {"an L", 201, receipt({{"id", "a"}, {"code", "FB-7K3M9L"}}), "badResponse"},
      {"an O", 201, receipt({{"id", "a"}, {"code", "FB-7K3M9O"}}), "badResponse"},
      {"a U", 201, receipt({{"id", "a"}, {"code", "FB-7K3M9U"}}), "badResponse"},
      {"no prefix", 201, receipt({{"id", "a"}, {"code", "7K3M9Q"}}), "badResponse"},
      {"another prefix", 201, receipt({{"id", "a"}, {"code", "FX-7K3M9Q"}}), "badResponse"},
      {"not JSON", 201, "FB-7K3M9Q", "badResponse"},
      {"200 with a good receipt", 200, good, "badResponse"},
      {"204", 204, "", "badResponse"},
      {"302", 302, good, "badResponse"},
      {"400", 400, good, "rejected"},
      {"413", 413, "", "tooLarge"},
      {"429", 429, "", "rateLimited"},
      {"500", 500, "", "unavailable"},
      {"503", 503, "", "unavailable"},
      {"599", 599, "", "unavailable"},
      {"404", 404, "", "badResponse"},
  };
  sv::testing::HttpsServer server;
  for (const auto& c : cases) {
    // One server serves the whole table, so its answer has to be swapped before each submission.
    // The explicit array keeps `pieces` a list although it holds a single string.
    server.set_routes({{std::string(kFeedbackPath),
                        {{"status", c.status}, {"pieces", ServerJson::array({c.body})}}}});
    EXPECT_EQ(submit_outcome_text(submit(config_for(server))), c.outcome) << c.name;
  }
}

TEST_F(FeedbackSubmit, PostsTheGzipBodyWithItsHeaders) {
  const ServerJson routes = {{std::string(kFeedbackPath),
                              {{"status", 201}, {"pieces", {R"({"id":"1","code":"FB-ABCDEF"})"}}}}};
  sv::testing::HttpsServer server(routes);
  // A base address with a trailing slash still gives one slash.
  UpdaterConfig config = config_for(server);
  config.api_base += "/";
  ASSERT_EQ(submit_outcome_text(submit(config)), "code FB-ABCDEF");

  const auto log = server.log();
  // Guards the index below and also shows that one submission makes exactly one request.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["path"], kFeedbackPath);
  EXPECT_EQ(log[0]["headers"]["Content-Type"], "application/json");
  EXPECT_EQ(log[0]["headers"]["Content-Encoding"], "gzip");
  // These literals repeat the ones inside submit(), so change both together. The comparison is
  // byte for byte and relies on the payload coming out the same whenever its input is the same.
  auto expected = build_feedback_payload(small_feedback_report(), "It froze", "ann@example.com");
  ASSERT_TRUE(expected);
  EXPECT_EQ(sv::testing::read_file(log[0]["body_file"].get<std::string>()), *expected);
}

TEST_F(FeedbackSubmit, TransportFailures) {
  // A default configuration names no service, which has an outcome of its own.
  UpdaterConfig none;
  EXPECT_EQ(submit_outcome_text(submit(none)), "noEndpoint");

  // Validation comes before the endpoint: no request is made either way.
  auto invalid =
      [](core::runtime::RuntimeHandle runtime) -> asio::awaitable<Result<SubmitOutcome>> {
    // submit() fixes a good description, so this call is written out. The default configuration
    // alone would give noEndpoint, as just seen; getting descriptionLength shows which check comes
    // first.
    UpdaterConfig config;
    FeedbackReport report = small_feedback_report();
    std::string blank = "   ";
    std::string email;
    co_return co_await submit_feedback(std::move(runtime), std::move(config), std::move(report),
                                       std::move(blank), std::move(email));
  };
  auto outcome = sv::testing::block_on(runtime_->handle(), invalid(runtime_->handle()));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(submit_outcome_text(*outcome), "descriptionLength");

  const LoopbackPort refused(false);
  UpdaterConfig config;
  config.api_base = refused.base();
  EXPECT_EQ(submit_outcome_text(submit(config)), "offline");

  // A listener that never answers: the injected request limit runs out.
  const LoopbackPort silent(true);
  // `silent` has to stay in scope during the submission: its open socket lets the TCP connection
  // form, but no TLS answer ever follows. The short limits keep the wait well under a second.
  config.api_base = silent.base();
  EXPECT_EQ(submit_outcome_text(
                submit(config, {.connect = milliseconds(200), .request = milliseconds(300)})),
            "timeout");

  // Plain http is refused unless a test configuration allows it.
  config.api_base = "http://127.0.0.1:1";
  EXPECT_EQ(submit_outcome_text(submit(config)), "offline");
}

}  // namespace
}  // namespace sv::updater::feedback
