/*
 * Sends a report and reduces whatever happens to a reference code or one failure kind. The body is
 * built first, then the endpoint is worked out, and only then is a client made and the request
 * posted. The answer is judged in two steps: its status, and for a 201 its body, which must be a
 * well-formed receipt. No text from the service is passed on except a code that has the expected
 * form.
 */
#include "updater/feedback/submit.h"

#include <utility>
#include <vector>

#include "core/json/node.h"
#include "updater/feedback/payload.h"
#include "updater/http.h"

namespace sv::updater::feedback {

namespace {

constexpr std::string_view kCodePrefix = "FB-";
constexpr std::size_t kCodeChars = 6;
// Upper-case Crockford base 32: no I, L, O or U.
constexpr std::string_view kCodeAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Length and prefix are checked first, so the search covers exactly six characters: "FB-7K2M9Q"
// passes, while "FB-7K2M9O" fails because of its O. Lower-case letters are refused too.
bool code_valid(std::string_view code) {
  if (code.size() != kCodePrefix.size() + kCodeChars || !code.starts_with(kCodePrefix)) {
    return false;
  }
  return code.substr(kCodePrefix.size()).find_first_not_of(kCodeAlphabet) == std::string_view::npos;
}

// The id and code of a receipt, as the strict reader sees its members.
std::optional<std::pair<std::string, std::string>> receipt_fields(const core::json::Node& node) {
  using Kind = core::json::Node::Kind;
  // The array form has no keys, so position decides: the id comes first, the code second, and any
  // other length is refused.
  if (node.kind == Kind::Array) {
    if (node.elements.size() != 2 || node.elements[0].kind != Kind::String ||
        node.elements[1].kind != Kind::String) {
      return std::nullopt;
    }
    return std::pair(node.elements[0].text, node.elements[1].text);
  }
  if (node.kind != Kind::Object) return std::nullopt;
  std::optional<std::string> id;
  std::optional<std::string> code;
  for (const core::json::Node::Member& member : node.members) {
    // Points at the variable to fill, or is null for another key, which is skipped whatever its
    // value is.
    std::optional<std::string>* field = member.key == "id"     ? &id
                                        : member.key == "code" ? &code
                                                               : nullptr;
    if (field == nullptr) continue;
    // A field already filled means that the key came twice; the receipt is refused rather than
    // letting one of the two win.
    if (field->has_value() || member.value.kind != Kind::String) return std::nullopt;
    *field = member.value.text;
  }
  if (!id || !code) return std::nullopt;
  return std::pair(std::move(*id), std::move(*code));
}

}  // namespace

// Trailing slashes are dropped because the path brings its own. A base of nothing but slashes ends
// up empty and counts as no endpoint.
std::optional<std::string> feedback_endpoint(const UpdaterConfig& config) {
  std::string_view base = config.api_base;
  while (base.ends_with('/')) base.remove_suffix(1);
  if (base.empty()) return std::nullopt;
  return std::string(base) + std::string(kFeedbackPath);
}

// Success is 201 alone: a 200, or a redirect such as 302, falls through to BadResponse, while 503
// gives Unavailable.
std::optional<FeedbackErrorKind> feedback_status_kind(long status) {
  if (status == 201) return std::nullopt;
  if (status == 400) return FeedbackErrorKind::Rejected;
  if (status == 413) return FeedbackErrorKind::TooLarge;
  if (status == 429) return FeedbackErrorKind::RateLimited;
  if (status >= 500 && status <= 599) return FeedbackErrorKind::Unavailable;
  return FeedbackErrorKind::BadResponse;
}

std::optional<std::string> parse_feedback_receipt(std::string_view body) {
  auto node = core::json::parse_text(body);
  if (!node) return std::nullopt;
  auto fields = receipt_fields(*node);
  // The id must be there but is not handed on; only the code reaches the caller.
  if (!fields || fields->first.empty() || !code_valid(fields->second)) return std::nullopt;
  return std::move(fields->second);
}

asio::awaitable<tl::expected<std::string, FeedbackErrorKind>> submit_feedback(
    core::runtime::RuntimeHandle runtime, UpdaterConfig config, FeedbackReport report,
    std::string description, std::string email, FeedbackTimeouts timeouts) {
  using Outcome = tl::expected<std::string, FeedbackErrorKind>;
  const auto failed = [](FeedbackErrorKind kind) { return Outcome(tl::unexpected(kind)); };
  // Built before the endpoint is looked up, so a bad description is reported even when no endpoint
  // is configured.
  auto body = build_feedback_payload(std::move(report), description, email);
  if (!body) co_return failed(body.error());
  const std::optional<std::string> endpoint = feedback_endpoint(config);
  if (!endpoint) co_return failed(FeedbackErrorKind::NoEndpoint);
  if (body->size() > FEEDBACK_UPLOAD_LIMIT) co_return failed(FeedbackErrorKind::TooLarge);

  HttpClientOptions options;
  options.connect_timeout = timeouts.connect;
  options.request_timeout = timeouts.request;
  // A redirect comes back as the answer itself, and its status then maps to BadResponse.
  options.redirects = Redirects::Keep;
  options.ca_file = config.ca_file;
  options.allow_loopback_http = config.allow_loopback_http;
  const HttpClient client(std::move(runtime), std::move(options));

  std::vector<HttpHeader> headers = {{"Content-Type", "application/json"},
                                     {"Content-Encoding", "gzip"}};
  auto response = co_await client.post(*endpoint, std::move(headers), std::move(*body));
  // No answer arrived at all: a timeout has its own kind, and every other transport failure counts
  // as Offline.
  if (!response) {
    co_return failed(response.error().timed_out ? FeedbackErrorKind::Timeout
                                                : FeedbackErrorKind::Offline);
  }
  if (auto kind = feedback_status_kind(response->status())) co_return failed(*kind);
  Result<std::string> answer = co_await http_read_body(std::move(*response), RECEIPT_BODY_LIMIT);
  // From here on the service has already answered 201, so a body that cannot be read or parsed is
  // a bad response and not a refusal of the report.
  if (!answer) co_return failed(FeedbackErrorKind::BadResponse);
  std::optional<std::string> code = parse_feedback_receipt(*answer);
  if (!code) co_return failed(FeedbackErrorKind::BadResponse);
  co_return std::move(*code);
}

}  // namespace sv::updater::feedback
