#include "core/clipboard/secrets.h"

#include <array>
#include <string>

#include "core/clipboard/regex_support.h"

namespace sv::core::clipboard {
namespace {

const std::string& optional_white_space() {
  static const std::string ws = "[" + std::string(kWhiteSpaceClassBody) + "]*";
  return ws;
}

struct SensitivePattern {
  const RE2& re;
  bool report_first_group;  // the span is group 1, not the whole match
};

const RE2& key_assignment_pattern() {
  const std::string& ws = optional_white_space();
  static const auto re = compile_fixed_pattern(
      "(?i)\\b(?:api[_-]?key|secret[_-]?key|client[_-]?secret|access[_-]?token|"
      "refresh[_-]?token|auth[_-]?token|bearer)\\b['\"]?" +
          ws + "[:=]" + ws + "['\"]?([a-z0-9][a-z0-9._~+/=-]{23,})",
      "valid regex");
  return *re;
}

const RE2& private_key_pattern() {
  static const auto re = compile_fixed_pattern(
      "(?s)-----BEGIN (?:[A-Z]+ )*PRIVATE KEY-----.*?"
      "(?:-----END (?:[A-Z]+ )*PRIVATE KEY-----|$)",
      "valid regex");
  return *re;
}

// GitHub classic and fine-grained tokens, OpenAI secret and project keys,
// Slack tokens and generic "..._token_" values.
const RE2& service_token_pattern() {
  static const auto re = compile_fixed_pattern(
      "(?i)\\b(?:gh[pousr]_[a-z0-9_]{36,}|github_pat_[a-z0-9_]{40,}|sk-[a-z0-9_-]{32,}|"
      "sk-proj-[a-z0-9_-]{32,}|xox[abprs]-[a-z0-9-]{20,}|"
      "(?:api|access|refresh|secret)[_-]?token_[a-z0-9_-]{24,})\\b",
      "valid regex");
  return *re;
}

// AWS long-term (AKIA) and temporary (ASIA) access-key ids.
const RE2& access_key_id_pattern() {
  static const auto re = compile_fixed_pattern("\\b(?:AKIA|ASIA)[A-Z0-9]{16}\\b", "valid regex");
  return *re;
}

// "eyJ" is how every JSON header, '{"' and a letter, starts in Base64url.
const RE2& web_token_pattern() {
  static const auto re = compile_fixed_pattern(
      "\\beyJ[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}\\b", "valid regex");
  return *re;
}

// Runs the patterns in their fixed order; `on_span` returns false to stop.
template <class OnSpan>
void for_each_sensitive_span(std::string_view text, OnSpan&& on_span) {
  const std::array<SensitivePattern, 5> patterns = {{
      {key_assignment_pattern(), true},
      {private_key_pattern(), false},
      {service_token_pattern(), false},
      {access_key_id_pattern(), false},
      {web_token_pattern(), false},
  }};
  bool go_on = true;
  for (const SensitivePattern& pattern : patterns) {
    for_each_match(pattern.re, text, [&](const std::vector<std::string_view>& groups) {
      const std::string_view span = groups[pattern.report_first_group ? 1 : 0];
      go_on = on_span(ByteSpan{offset_in(text, span), offset_in(text, span) + span.size()});
      return go_on;
    });
    if (!go_on) return;
  }
}

}  // namespace

std::vector<ByteSpan> find_sensitive_spans(std::string_view text) {
  std::vector<ByteSpan> spans;
  for_each_sensitive_span(text, [&spans](ByteSpan span) {
    spans.push_back(span);
    return true;
  });
  return spans;
}

bool contains_sensitive_span(std::string_view text) {
  bool found = false;
  for_each_sensitive_span(text, [&found](ByteSpan) {
    found = true;
    return false;
  });
  return found;
}

const RE2& header_value_pattern() {
  const std::string ws = "[" + std::string(kWhiteSpaceClassBody) + "]";
  static const auto re = compile_fixed_pattern(
      "(?m)(?:(?:^|" + ws + "|['\"])(?i:authorization|cookie|x-api-key)" + ws + "*:" + ws +
          "*['\"]?|(?:^|" + ws + ")(?:-b|--cookie)" + ws + "+\\^?['\"])([^'\"\\r\\n]+)",
      "valid regex");
  return *re;
}

}  // namespace sv::core::clipboard
