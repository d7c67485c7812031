/*
 * Turns a JSON string, or a map whose single key has a null value, into a list action, rejecting
 * other shapes.
 */
#include "core/db/item_kinds_json.h"

namespace sv::core::json {

Result<db::ListItemAction> Codec<db::ListItemAction>::read(const Node& node) {
  const std::string* name = nullptr;
  if (node.kind == Node::Kind::String) {
    name = &node.text;
  } else if (node.is_object()) {
    if (node.members.size() != 1) return fail(invalid_value(node, "map with a single key"));
    const auto& member = node.members.front();
    if (member.value.kind != Node::Kind::Null) {
      return fail(invalid_type(member.value, "unit variant"));
    }
    name = &member.key;
  } else {
    return fail(invalid_type(node, "string or map"));
  }
  // The index becomes the enum value, so the names must keep the enum's order: "copy" at index 3
  // gives Copy.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *name) return static_cast<db::ListItemAction>(i);
  }
  return db::ListItemAction::Unknown;
}

}  // namespace sv::core::json
