#pragma once

// The release notes of the update window: the manifest's notes in the
// interface language, with the Markdown marks taken out.

#include <optional>
#include <string>

namespace sv::app::update {

// The notes as the window shows them, one paragraph per line, or none. Notes
// holding "<hr>" carry English before it and every other language after it;
// otherwise the whole text serves both. Blank lines are dropped; headings
// lose their "#"s, bullets ("- ", "* ") become "• " after their indent, other
// lines lose their indent; a link "[label](address)" keeps its label; "**"
// and "`" go. Notes that come to nothing, or to "sample notes" in any letter
// case, give none.
[[nodiscard]] std::optional<std::string> release_notes_text(const std::optional<std::string>& notes,
                                                            bool english);

}  // namespace sv::app::update
