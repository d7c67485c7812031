/*
 * Gives the clipboard section its compiled rules on demand and its diagnostic rendering, both
 * through private members.
 */
#include "core/settings/clipboard.h"

namespace sv::core::settings {

std::shared_ptr<const CompiledRules> compiled_custom_rules(const Clipboard& clipboard) {
  return clipboard.compiled_rule_cache_.get_or_build(clipboard.custom_rules_);
}

}  // namespace sv::core::settings

namespace sv::core::json {

void Codec<settings::Clipboard>::render(std::string& out, const settings::Clipboard& clipboard) {
  RecordRendering rendering(out, Record<settings::Clipboard>::name);
  std::apply(
      [&](const auto&... fields) {
        (render_into(rendering.member(fields.rendered), clipboard.*(fields.member)), ...);
      },
      Record<settings::Clipboard>::fields);
  // Added by hand because the cache has no entry in Record's fields, which also describe the JSON.
  // Rendering never starts a build.
  render_into(rendering.member("compiled_rule_cache"), clipboard.compiled_rule_cache_);
}

}  // namespace sv::core::json
