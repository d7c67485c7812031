#pragma once

// Applying the user's custom rules to a text. The rules are compiled once per
// settings value (settings::compiled_custom_rules).

#include <string_view>

#include "core/settings/custom_rules.h"

namespace sv::core::clipboard {

// Whether a compiled rule with `action` matches anywhere in `text`; the rules
// are tried in list order and the first match answers.
[[nodiscard]] bool rule_matches_text(const settings::CompiledRules& rules,
                                     settings::CustomRuleAction action, std::string_view text);

}  // namespace sv::core::clipboard
