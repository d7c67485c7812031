/*
 * Walks two JSON documents side by side and flattens the places where the first departs from the
 * second into one object. settings_changed_diff starts record_changes at the root with an empty
 * path, each level of recursion appends one escaped token, and entries land in the shared output
 * in visiting order.
 */
#include "core/feedback/settings_diff.h"

#include <string>

namespace sv::core::feedback {

namespace {

using json::Document;

// "~" becomes "~0", then "/" becomes "~1".
std::string escape_pointer_token(const std::string& key) {
  // One pass over the input, so the "~" of an escape just written is not escaped again: "a/b"
  // gives "a~1b".
  std::string out;
  for (const char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

void record_changes(const Document& current, const Document& defaults, const std::string& path,
                    Document& out) {
  if (current == defaults) return;
  // Used where the defaults have no such element or member, so that a new subtree is still split
  // up: {"n":{"x":[]}} against {} gives "/n/x".
  static const Document kNone;
  if (current.is_array() && !current.empty()) {
    for (std::size_t i = 0; i < current.size(); ++i) {
      const bool has_default = defaults.is_array() && i < defaults.size();
      record_changes(current[i], has_default ? defaults[i] : kNone, path + "/" + std::to_string(i),
                     out);
    }
    // The loop visits only the indexes of current, so a dropped tail shows up here alone: [1]
    // against [1,2] has no differing element.
    if (defaults.is_array() && defaults.size() > current.size()) out[path] = current;
    return;
  }
  if (current.is_object() && !current.empty()) {
    for (const auto& [key, value] : current.items()) {
      const bool has_default = defaults.is_object() && defaults.contains(key);
      record_changes(value, has_default ? defaults.at(key) : kNone,
                     path + "/" + escape_pointer_token(key), out);
    }
    return;
  }
  out[path] = current;
}

}  // namespace

json::Document settings_changed_diff(const json::Document& current,
                                     const json::Document& defaults) {
  Document out = Document::object();
  record_changes(current, defaults, "", out);
  return out;
}

}  // namespace sv::core::feedback
