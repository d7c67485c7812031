#include "core/clipboard/rules.h"

#include <re2/re2.h>

#include <algorithm>

namespace sv::core::clipboard {

bool rule_matches_text(const settings::CompiledRules& rules, settings::CustomRuleAction action,
                       std::string_view text) {
  const re2::StringPiece subject(text.data(), text.size());
  return std::any_of(
      rules.rules.begin(), rules.rules.end(), [&](const settings::CompiledRule& compiled) {
        return compiled.rule.action == action && RE2::PartialMatch(subject, *compiled.expression);
      });
}

}  // namespace sv::core::clipboard
