#pragma once

// The section "clipboard": what is captured, how items are kept and how the
// panel and its items behave, plus the compiled-rule cache that is never
// read or written as JSON.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"
#include "core/settings/auto_group.h"
#include "core/settings/capture.h"
#include "core/settings/clipboard_options.h"
#include "core/settings/content.h"
#include "core/settings/custom_rules.h"
#include "core/settings/display.h"
#include "core/settings/history.h"
#include "core/settings/window.h"

namespace sv::core::settings {

class Clipboard;

// The compiled custom rules of a section, built on the first request for its
// cache cell and shared by every copy of the section (Clipboard).
[[nodiscard]] std::shared_ptr<const CompiledRules> compiled_custom_rules(
    const Clipboard& clipboard);

// A value like every settings record, except that copies share one
// compiled-rule cache cell: snapshots of one stored record compile their rules
// once. A default record, and every record a reader builds, starts with a new,
// empty cell. The rule list is reached only through set_custom_rules, which
// gives the record a new cell, so an edited list is never matched by rules
// compiled from the old one.
class Clipboard {
 public:
  std::vector<AutoGroupRule> auto_group_rules;

  [[nodiscard]] const std::vector<CustomRule>& custom_rules() const { return custom_rules_; }
  void set_custom_rules(std::vector<CustomRule> rules) {
    custom_rules_ = std::move(rules);
    compiled_rule_cache_ = RuleCache();
  }

  Capture capture;
  Content content;
  Display display;
  Sensitive sensitive;
  History history;
  Search search;
  Window window;
  // The section default shows previews split into words, although a preview
  // object read without "textView" shows plain text.
  Preview preview{.text_view = PreviewTextView::Words};
  Feedback feedback;
  Filters filters;

  friend bool operator==(const Clipboard&, const Clipboard&) = default;

 private:
  friend struct json::Record<Clipboard>;
  friend struct json::Codec<Clipboard>;
  friend std::shared_ptr<const CompiledRules> compiled_custom_rules(const Clipboard& clipboard);

  std::vector<CustomRule> custom_rules_;
  RuleCache compiled_rule_cache_;
};

}  // namespace sv::core::settings

namespace sv::core::json {

template <>
struct Record<settings::Clipboard> {
  using R = settings::Clipboard;
  static constexpr std::string_view name = "Clipboard";
  static constexpr auto fields = std::tuple{
      field("autoGroupRules", "auto_group_rules", &R::auto_group_rules),
      field("customRules", "custom_rules", &R::custom_rules_),
      field("capture", "capture", &R::capture),
      field("content", "content", &R::content),
      field("display", "display", &R::display),
      field("sensitive", "sensitive", &R::sensitive),
      field("history", "history", &R::history),
      field("search", "search", &R::search),
      field("window", "window", &R::window),
      field("preview", "preview", &R::preview),
      field("feedback", "feedback", &R::feedback),
      field("filters", "filters", &R::filters),
  };
};

// Reading and writing follow the description; the rendering adds the cache as
// the member compiled_rule_cache.
template <>
struct Codec<settings::Clipboard> {
  static Result<settings::Clipboard> read(const Node& node) {
    return read_record<settings::Clipboard>(node);
  }
  static Document write(const settings::Clipboard& clipboard) { return write_record(clipboard); }
  static void render(std::string& out, const settings::Clipboard& clipboard);
};

}  // namespace sv::core::json
