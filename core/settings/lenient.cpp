#include "core/settings/lenient.h"

#include <iterator>
#include <set>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/settings/validate.h"
#include "core/text/utf8.h"

namespace sv::core::settings {

namespace {

using json::Document;

// One step into a JSON value: an object key or a list position.
using PathSegment = std::variant<std::string, std::size_t>;
using Path = std::vector<PathSegment>;

Path extended(Path path, PathSegment segment) {
  path.push_back(std::move(segment));
  return path;
}

// The prefix, then ".key" for each key (no dot at the very start) and "[i]"
// for each list position.
std::string fallback_key_text(std::string_view prefix, const Path& path) {
  std::string key(prefix);
  for (const PathSegment& segment : path) {
    if (const auto* name = std::get_if<std::string>(&segment)) {
      if (!key.empty()) key += '.';
      key += *name;
    } else {
      key += fmt::format("[{}]", std::get<std::size_t>(segment));
    }
  }
  return key;
}

Document* json_value_at_segments(Document& value, const Path& path) {
  Document* current = &value;
  for (const PathSegment& segment : path) {
    if (const auto* name = std::get_if<std::string>(&segment)) {
      if (!current->is_object()) return nullptr;
      const auto member = current->find(*name);
      if (member == current->end()) return nullptr;
      current = &*member;
    } else {
      const std::size_t position = std::get<std::size_t>(segment);
      if (!current->is_array() || position >= current->size()) return nullptr;
      current = &(*current)[position];
    }
  }
  return current;
}

bool reads_as_settings(const Document& value) { return settings_from_value(value).has_value(); }

bool reads_as_retention_rule(const Document& value) {
  return json::read_document<RetentionRule>(value).has_value();
}

// The state of one merge. The candidate always reads strictly by `reads`.
// Strict reading is context-free (a value reads or not wherever it stands,
// and absent members keep their defaults), so a value is tried in `base`,
// the default form the merge started from, rather than in the candidate:
// a try then costs the size of the default form, not of everything taken so
// far, and the merge stays linear in the size of the file.
struct MergeContext {
  MergeContext(std::string key_prefix, bool (*reader)(const Document&), Document start,
               std::vector<std::string> keys)
      : prefix(std::move(key_prefix)),
        reads(reader),
        candidate(start),
        fallback_keys(std::move(keys)),
        base(std::move(start)) {}

  std::string prefix;
  bool (*reads)(const Document&);
  Document candidate;
  std::vector<std::string> fallback_keys;
  Document base;

  void report(const Path& path) { fallback_keys.push_back(fallback_key_text(prefix, path)); }

  // Whether `value` reads at the path; `base` is left as it was.
  bool accepts(const Path& path, Document value) {
    Document* slot = json_value_at_segments(base, path);
    if (slot == nullptr) return false;
    std::swap(*slot, value);
    const bool ok = reads(base);
    std::swap(*slot, value);
    return ok;
  }
};

// Puts the value at the path if it reads there.
bool lenient_try_set(MergeContext& context, const Path& path, const Document& value) {
  Document* slot = json_value_at_segments(context.candidate, path);
  if (slot == nullptr || !context.accepts(path, value)) return false;
  *slot = value;
  return true;
}

// A document in which only the list at `path` can fail to read: the objects
// on the way to it and nothing else, so that trying one item costs the item
// alone. Falls back to the default form when the bare chain does not read
// with the default list (a member on the way is required).
Document list_probe(MergeContext& context, const Path& path) {
  Document probe = Document::array();
  for (auto segment = path.rbegin(); segment != path.rend(); ++segment) {
    Document outer = Document::object();
    outer[std::get<std::string>(*segment)] = std::move(probe);
    probe = std::move(outer);
  }
  if (context.reads(probe)) return probe;
  Document fallback = context.base;
  *json_value_at_segments(fallback, path) = Document::array();
  return fallback;
}

// The list at the path becomes the items that read, one at a time; a bad
// item costs only itself.
void lenient_merge_items(MergeContext& context, const Path& path, const Document& items) {
  if (!context.accepts(path, Document::array())) {
    context.report(path);
    return;
  }
  Document probe = list_probe(context, path);
  Document& trial = *json_value_at_segments(probe, path);
  trial.push_back(nullptr);
  Document kept = Document::array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    trial[0] = items[i];
    if (context.reads(probe)) {
      kept.push_back(items[i]);
    } else {
      context.report(extended(path, i));
    }
  }
  *json_value_at_segments(context.candidate, path) = std::move(kept);
}

void lenient_merge_value(MergeContext& context, const Path& path, const Document& value) {
  // A place that the default form does not have is neither taken nor reported.
  const Document* target = json_value_at_segments(context.candidate, path);
  if (target == nullptr) return;
  if (value.is_array() && target->is_array()) {
    if (!lenient_try_set(context, path, value)) lenient_merge_items(context, path, value);
  } else if (value.is_object() && target->is_object()) {
    for (auto member = value.begin(); member != value.end(); ++member) {
      lenient_merge_value(context, extended(path, member.key()), member.value());
    }
  } else if (!lenient_try_set(context, path, value)) {
    context.report(path);
  }
}

// Runs on every read: keeps the rules that read, pass the custom-rule check
// on their own, have an id not kept before (as written) and fit the limit;
// reports the others by their positions in the file's list.
std::vector<std::string> sift_custom_rules(Document& file) {
  std::vector<std::string> keys;
  if (!file.is_object()) return keys;
  const auto clipboard = file.find("clipboard");
  if (clipboard == file.end() || !clipboard->is_object()) return keys;
  const auto rules = clipboard->find("customRules");
  if (rules == clipboard->end()) return keys;
  if (!rules->is_array()) {
    *rules = Document::array();
    keys.emplace_back("clipboard.customRules");
    return keys;
  }
  Document retained = Document::array();
  std::set<std::string> ids;
  for (std::size_t i = 0; i < rules->size(); ++i) {
    const Document& element = (*rules)[i];
    const auto rule = json::read_document<CustomRule>(element);
    const bool keep = rule && !check_custom_rules(std::span(&*rule, 1)) &&
                      !ids.contains(rule->id) && retained.size() < kMaxCustomRules;
    if (keep) {
      ids.insert(rule->id);
      retained.push_back(element);
    } else {
      keys.push_back(fallback_key_text("clipboard.customRules", {i}));
    }
  }
  *rules = std::move(retained);
  return keys;
}

// A damaged rule laid over the default rule field by field. Its id must be
// usable and new; it is switched off, since the user never saw it working.
std::optional<Document> repaired_retention_rule(MergeContext& record, const std::string& key,
                                                const Document& element,
                                                std::set<std::string>& ids) {
  MergeContext rule_context{
      key, reads_as_retention_rule, json::write_document(RetentionRule{}), {}};
  lenient_merge_value(rule_context, {}, element);
  record.fallback_keys.insert(record.fallback_keys.end(), rule_context.fallback_keys.begin(),
                              rule_context.fallback_keys.end());
  auto rule = json::read_document<RetentionRule>(rule_context.candidate);
  if (!rule || text::trim_unicode_whitespace(rule->id).empty() || ids.contains(rule->id)) {
    return std::nullopt;
  }
  ids.insert(rule->id);
  rule->enabled = false;
  return json::write_document(*rule);
}

void merge_retention_rules(MergeContext& record, const Document& rules) {
  const Path rules_path{std::string("clipboard"), std::string("history"), std::string("rules")};
  if (!rules.is_array()) {
    record.report(rules_path);
    return;
  }
  Document retained = Document::array();
  std::set<std::string> ids;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const Document& element = rules[i];
    // Rules that read are kept as written, whatever their ids.
    if (const auto rule = json::read_document<RetentionRule>(element)) {
      ids.insert(rule->id);
      retained.push_back(element);
      continue;
    }
    const std::string key = fallback_key_text("", extended(rules_path, i));
    record.fallback_keys.push_back(key);
    if (!element.is_object()) continue;
    if (auto repaired = repaired_retention_rule(record, key, element, ids)) {
      retained.push_back(std::move(*repaired));
    }
  }
  if (!lenient_try_set(record, rules_path, retained)) record.report(rules_path);
}

// Takes the member out of an object, if it is there.
std::optional<Document> take_member(Document* object, const std::string& key) {
  if (object == nullptr || !object->is_object()) return std::nullopt;
  const auto member = object->find(key);
  if (member == object->end()) return std::nullopt;
  Document value = std::move(*member);
  object->erase(member);
  return value;
}

Document* object_member(Document& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  const auto member = object.find(key);
  return member == object.end() || !member->is_object() ? nullptr : &*member;
}

LoadedSettings loaded_settings_defaults() { return {settings_default(), {}, true}; }

LoadedSettings merged_settings(Document file, std::vector<std::string> custom_rule_keys) {
  // The panel map has free keys and the default form leaves an empty map
  // out, so the general merge would drop it; the retention rules get their
  // own repair. Both are set aside and put back afterwards.
  Document* shortcuts = object_member(file, "shortcuts");
  Document* clipboard = object_member(file, "clipboard");
  auto panel = take_member(shortcuts, "panel");
  const auto rules =
      take_member(clipboard ? object_member(*clipboard, "history") : nullptr, "rules");

  MergeContext record{"", reads_as_settings, settings_to_value(settings_default()),
                      std::move(custom_rule_keys)};
  lenient_merge_value(record, {}, file);

  if (panel) {
    // A null entry is no entry: the action keeps its default keys.
    if (panel->is_object()) {
      for (auto member = panel->begin(); member != panel->end();) {
        member = member->is_null() ? panel->erase(member) : std::next(member);
      }
    }
    Document& candidate_shortcuts = record.candidate["shortcuts"];
    if (candidate_shortcuts.is_object() && !candidate_shortcuts.contains("panel")) {
      candidate_shortcuts["panel"] = Document::object();
    }
    Document& base_shortcuts = record.base["shortcuts"];
    if (!base_shortcuts.contains("panel")) base_shortcuts["panel"] = Document::object();
    const Path panel_path{std::string("shortcuts"), std::string("panel")};
    if (!lenient_try_set(record, panel_path, *panel)) record.report(panel_path);
  }
  if (rules) merge_retention_rules(record, *rules);

  for (const std::string& key : record.fallback_keys) {
    log::warn(log::target::kSettingsLenient, "settings field {} unreadable, using its default",
              key);
  }
  auto settings = settings_from_value(record.candidate);
  if (!settings) {
    log::warn(log::target::kSettingsLenient,
              "lenient settings merge produced invalid settings, using defaults: {}",
              settings.error().full());
    return loaded_settings_defaults();
  }
  return {std::move(*settings), std::move(record.fallback_keys), false};
}

}  // namespace

std::optional<LoadedSettings> settings_load_file(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;

  const auto unreadable = [&](const std::string& why) {
    log::warn(log::target::kSettingsStore, "settings file {} unreadable, using defaults: {}",
              core::fs::path_utf8(path), why);
    return loaded_settings_defaults();
  };
  if (error) return unreadable(error.message());
  const auto text = fs::read_guarded_file(path, fs::kMaxStateFileBytes);
  if (!text) return unreadable(text.error().full());
  if (!text::is_valid_utf8(*text)) return unreadable("stream did not contain valid UTF-8");

  auto file = json::parse_document(*text);
  if (!file) {
    log::warn(log::target::kSettingsLenient, "settings file is not valid JSON, using defaults: {}",
              file.error().full());
    return loaded_settings_defaults();
  }

  std::vector<std::string> custom_rule_keys = sift_custom_rules(*file);
  if (auto settings = settings_from_value(*file)) {
    return LoadedSettings{std::move(*settings), std::move(custom_rule_keys), false};
  }
  if (!file->is_object()) {
    log::warn(log::target::kSettingsLenient, "settings file is not a JSON object, using defaults");
    return loaded_settings_defaults();
  }
  return merged_settings(std::move(*file), std::move(custom_rule_keys));
}

Result<Settings> settings_from_value_lenient(const json::Document& value) {
  SV_TRY(auto loaded, settings_from_value_reported(value));
  return std::move(loaded.settings);
}

Result<LoadedSettings> settings_from_value_reported(json::Document value) {
  std::vector<std::string> custom_rule_keys = sift_custom_rules(value);
  if (auto settings = settings_from_value(value)) {
    return LoadedSettings{std::move(*settings), std::move(custom_rule_keys), false};
  }
  if (!value.is_object()) return fail("settings value is not a JSON object");
  return merged_settings(std::move(value), std::move(custom_rule_keys));
}

bool fallback_covers_history(const std::vector<std::string>& fallback_keys, bool all_defaults) {
  if (all_defaults) return true;
  for (const std::string& key : fallback_keys) {
    if (key == "clipboard" || key == "clipboard.history" || key.starts_with("clipboard.history.")) {
      return true;
    }
  }
  return false;
}

}  // namespace sv::core::settings
