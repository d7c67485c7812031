/*
 * Turns user patterns into compiled expressions and keeps one compiled list per cache cell. A
 * pattern passes the length check, the boundary rewrite, the engine and a test against empty text
 * in that order, and the first refusal gives the code. The list build does this for each enabled
 * rule within the limit and logs refusals. RuleCache runs that build for its cell and shares the
 * result, while the rendering only looks at what is already there.
 */
#include "core/settings/custom_rules.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include <re2/re2.h>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/text/utf8.h"

namespace sv::core::settings {

namespace {

struct ErrorTexts {
  std::string_view name;
  std::string_view en_us;
  std::string_view zh_cn;
};

// Indexed by the error code, so the rows must keep the order of CustomRuleError: TooLong is 3 and
// takes the fourth row. The limits 50 and 500 are written out and have to follow kMaxCustomRules
// and kMaxCustomRulePatternChars.
constexpr std::array<ErrorTexts, 6> kErrorTexts{{
    {"TooMany", "At most 50 custom rules are allowed", "最多允许 50 条自定义规则"},
    {"Identity", "Rule IDs must be non-empty and unique", "规则 ID 必须非空且不重复"},
    {"Name", "Rule name must not be empty", "规则名称不能为空"},
    {"TooLong", "Pattern must not exceed 500 characters", "正则表达式不能超过 500 个字符"},
    {"Invalid", "Pattern is invalid or too complex", "正则表达式无效或过于复杂"},
    {"Empty", "Pattern must not match the empty string", "正则表达式不能匹配空字符串"},
}};

const ErrorTexts& texts_of(CustomRuleError error) {
  return kErrorTexts[static_cast<std::size_t>(error)];
}

// The engine has no flag groups that switch Unicode off, and its \b and \B
// are ASCII word boundaries already: "(?-u:\b)" and "(?-u:\B)", as other
// engines write an ASCII boundary, read as the plain escape. Only such a
// group outside a character class and not escaped itself is rewritten.
std::string with_plain_ascii_boundaries(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size());
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // An escape is copied as a pair, so its second character never opens or closes a class or
    // group. A lone backslash at the end falls through and is copied as it is.
    if (c == '\\' && i + 1 < pattern.size()) {
      out += pattern.substr(i, 2);
      ++i;
      continue;
    }
    if (in_class) {
      in_class = c != ']';
    } else if (c == '[') {
      in_class = true;
    } else if (c == '(') {
      const std::string_view rest = pattern.substr(i);
      if (rest.starts_with("(?-u:\\b)") || rest.starts_with("(?-u:\\B)")) {
        out += '\\';
        out += rest[6];
        // The group has 8 characters, with b or B at index 6. Skipping 7 leaves the last step to
        // the loop's ++i, so "a(?-u:\B)b" becomes "a\Bb".
        i += 7;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace

std::string_view custom_rule_error_name(CustomRuleError error) { return texts_of(error).name; }

std::string_view settings_error_text(CustomRuleError error, InterfaceLanguage language) {
  const auto& texts = texts_of(error);
  return language == InterfaceLanguage::EnUS ? texts.en_us : texts.zh_cn;
}

tl::expected<CompiledPattern, CustomRuleError> compile_custom_rule(std::string_view pattern) {
  if (text::count_scalars(pattern) > kMaxCustomRulePatternChars) {
    return fail(CustomRuleError::TooLong);
  }
  RE2::Options options;
  options.set_max_mem(kCustomRuleMemoryBudget);
  // The refusal code is the whole answer; the engine's own message is not
  // wanted on stderr.
  options.set_log_errors(false);
  const std::string readable = with_plain_ascii_boundaries(pattern);
  auto expression = std::make_shared<const RE2>(readable, options);
  if (!expression->ok()) return fail(CustomRuleError::Invalid);
  // An unanchored search in empty text succeeds for "a*" and "^" but not for "\b", which needs a
  // word character beside it.
  if (RE2::PartialMatch(re2::StringPiece(), *expression)) {
    return fail(CustomRuleError::Empty);
  }
  return expression;
}

CompiledRules compile_custom_rules(std::span<const CustomRule> rules) {
  CompiledRules out;
  // Disabled rules use up places too: after 50 disabled rules an enabled one is not reached.
  for (const CustomRule& rule : rules.first(std::min(rules.size(), kMaxCustomRules))) {
    if (!rule.enabled) continue;
    auto expression = compile_custom_rule(rule.pattern);
    if (!expression) {
      log::warn(log::target::kClipboardRules, "invalid custom rule {}: {}", rule.id,
                custom_rule_error_name(expression.error()));
      continue;
    }
    // The rule is copied, so the compiled list does not depend on the caller's span afterwards.
    out.rules.push_back({rule, std::move(*expression)});
  }
  return out;
}

struct RuleCache::Cell {
  std::once_flag once;
  std::atomic<bool> filled = false;
  CompiledRules rules;
};

RuleCache::RuleCache() : cell_(std::make_shared<Cell>()) {}

std::shared_ptr<const CompiledRules> RuleCache::get_or_build(
    std::span<const CustomRule> rules) const {
  // If the build throws, call_once leaves the flag unset and the next call tries again. The store
  // comes last, so a reader that sees filled as true also sees the finished rules.
  std::call_once(cell_->once, [&] {
    cell_->rules = compile_custom_rules(rules);
    cell_->filled.store(true, std::memory_order_release);
  });
  // Shares ownership of the cell, so the list outlives every record handle.
  return {cell_, &cell_->rules};
}

std::shared_ptr<const CompiledRules> RuleCache::built() const {
  // Does not wait: while another thread is still building, the answer is null.
  if (!cell_->filled.load(std::memory_order_acquire)) return nullptr;
  return {cell_, &cell_->rules};
}

}  // namespace sv::core::settings

namespace sv::core::json {

void Codec<settings::RuleCache>::render(std::string& out, const settings::RuleCache& cache) {
  out += "RuleCache(";
  if (const auto compiled = cache.built()) {
    // Lives only inside this block, so the record is closed before the final parenthesis is added
    // to out.
    RecordRendering rendering(out, "CompiledRules");
    std::string& rules = rendering.member("rules");
    rules += '[';
    for (std::size_t i = 0; i < compiled->rules.size(); ++i) {
      const auto& [rule, expression] = compiled->rules[i];
      if (i) rules += ", ";
      rules += '(';
      render_into(rules, rule);
      rules += ", Regex(";
      // This is the text after the boundary rewrite, so it can differ from the pattern shown in
      // the rule beside it.
      rules += render_text(expression->pattern());
      rules += "))";
    }
    rules += ']';
  } else {
    out += "<empty>";
  }
  out += ')';
}

}  // namespace sv::core::json
