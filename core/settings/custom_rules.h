#pragma once

// Custom rules: user-defined regular expressions that capture applies to
// copied text, each with an action. This header holds the stored record, the
// compilation of a pattern with its refusal codes and their user texts, and
// the compile-once cache that the copies of one Clipboard section share.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "core/json/record.h"
#include "core/settings/general.h"

namespace re2 {
class RE2;
}

namespace sv::core::settings {

enum class CustomRuleAction : std::uint8_t { Snippet, Sensitive, Ignore };

struct CustomRule {
  std::string id;       // required
  std::string name;     // required
  std::string pattern;  // required; stored as text, compiled only by capture and validation
  CustomRuleAction action = CustomRuleAction::Snippet;  // required
  bool enabled = true;
  friend bool operator==(const CustomRule&, const CustomRule&) = default;
};

inline constexpr std::size_t kMaxCustomRules = 50;
inline constexpr std::size_t kMaxCustomRulePatternChars = 500;    // Unicode scalar values
inline constexpr std::int64_t kCustomRuleMemoryBudget = 1048576;  // bytes of compiled program

// Why a custom rule is refused; the value is the failure code. Validation of
// a rule list gives TooMany, Identity and Name; compile_custom_rule gives the
// last three.
enum class CustomRuleError : std::uint8_t {
  TooMany = 0,   // more than kMaxCustomRules rules
  Identity = 1,  // an id empty after trimming, or equal to an earlier rule's id
  Name = 2,      // a name empty after trimming
  TooLong = 3,   // a pattern longer than kMaxCustomRulePatternChars
  Invalid = 4,   // a pattern that does not compile within kCustomRuleMemoryBudget
  Empty = 5,     // a pattern that matches the empty text
};

// "TooLong" and the like, for log lines.
[[nodiscard]] std::string_view custom_rule_error_name(CustomRuleError error);

// The user text of a refusal in the interface language.
[[nodiscard]] std::string_view settings_error_text(CustomRuleError error,
                                                   InterfaceLanguage language);

using CompiledPattern = std::shared_ptr<const re2::RE2>;

// Compiles a rule's pattern (case-sensitive unless the pattern says
// otherwise, Unicode-aware, linear-time) or gives TooLong, Invalid or Empty.
[[nodiscard]] tl::expected<CompiledPattern, CustomRuleError> compile_custom_rule(
    std::string_view pattern);

struct CompiledRule {
  CustomRule rule;
  CompiledPattern expression;  // shared by the copies of a compiled list
};

struct CompiledRules {
  std::vector<CompiledRule> rules;
};

// The rules that capture applies, in list order: of the first
// kMaxCustomRules entries, those that are enabled and whose pattern compiles.
// A refused pattern is logged and left out.
[[nodiscard]] CompiledRules compile_custom_rules(std::span<const CustomRule> rules);

// A handle to a cell that is filled at most once with the compiled form of a
// record's custom rules. Copies of the handle share the cell; a new handle
// has a new, empty cell. The cell is freed with the last handle.
class RuleCache {
 public:
  RuleCache();
  // Copying (and, as no move is declared, moving) shares the cell, so a
  // handle never loses its cell.
  RuleCache(const RuleCache&) = default;
  RuleCache& operator=(const RuleCache&) = default;
  ~RuleCache() = default;

  // The compiled list, built from `rules` by the first call for this cell;
  // calls that meet the build in progress wait for it, and every later call
  // through any copy returns the same list. The owner passes the rules the
  // cell belongs to.
  [[nodiscard]] std::shared_ptr<const CompiledRules> get_or_build(
      std::span<const CustomRule> rules) const;

  // The compiled list if it has been built, else null.
  [[nodiscard]] std::shared_ptr<const CompiledRules> built() const;

  // Derived from the rules, not part of the value: records that hold rule
  // caches compare equal whatever their cells hold.
  friend bool operator==(const RuleCache&, const RuleCache&) { return true; }

 private:
  struct Cell;
  std::shared_ptr<Cell> cell_;
};

}  // namespace sv::core::settings

namespace sv::core::json {

template <>
struct EnumNames<settings::CustomRuleAction> {
  static constexpr std::array<std::string_view, 3> json{"snippet", "sensitive", "ignore"};
  static constexpr std::array<std::string_view, 3> rendered{"Snippet", "Sensitive", "Ignore"};
};

template <>
struct Record<settings::CustomRule> {
  using R = settings::CustomRule;
  static constexpr std::string_view name = "CustomRule";
  static constexpr auto fields = std::tuple{
      field("id", "id", &R::id, kRequired),
      field("name", "name", &R::name, kRequired),
      field("pattern", "pattern", &R::pattern, kRequired),
      field("action", "action", &R::action, kRequired),
      field("enabled", "enabled", &R::enabled),
  };
};

// Diagnostic renderings only; compiled rules are never written as JSON.
// RuleCache(<empty>) until built, then
// RuleCache(CompiledRules { rules: [(CustomRule { .. }, Regex("src"))] }).
template <>
struct Codec<settings::RuleCache> {
  static void render(std::string& out, const settings::RuleCache& cache);
};

}  // namespace sv::core::json
