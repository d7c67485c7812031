/*
 * Builds the error texts for values that do not fit the wanted type, and reads the scalar kinds
 * for which the header's codecs only declare a reader. A node of the wrong kind yields "invalid
 * type", while a fitting kind with an unacceptable value mostly yields "invalid value". Error
 * texts end in a position suffix where a position is known, so one function serves both text and
 * document input. Readers return failures as results, which lets record reading stop at the first
 * one.
 */
#include "core/json/record.h"

namespace sv::core::json {

namespace {

// Errors about a value point at its last character, not its first: for `{"flag": "yes"}` that is
// column 14, the closing quote.
std::optional<Position> end_of(const Node& node) { return node.end; }

}  // namespace

Error invalid_type(const Node& found, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}{}", describe_value(found), expected,
                           position_suffix(end_of(found))));
}

Error invalid_value(const Node& found, std::string_view expected) {
  return Error(fmt::format("invalid value: {}, expected {}{}", describe_value(found), expected,
                           position_suffix(end_of(found))));
}

std::string expected_names(std::span<const std::string_view> names) {
  if (names.empty()) return "there are no variants";
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

Error unknown_variant(std::string_view name, std::span<const std::string_view> names,
                      const Node& at) {
  return Error(fmt::format("unknown variant `{}`, expected {}{}", name, expected_names(names),
                           position_suffix(end_of(at))));
}

// The caller picks the position, here the end of the repeated key, since the fault lies in the key
// and not in its value.
Error duplicate_field(std::string_view key, const std::optional<Position>& at) {
  return Error(fmt::format("duplicate field `{}`{}", key, position_suffix(at)));
}

Error missing_field(std::string_view key, const std::optional<Position>& at) {
  return Error(fmt::format("missing field `{}`{}", key, position_suffix(at)));
}

Error invalid_length(std::size_t n, std::string_view expected, const std::optional<Position>& at) {
  return Error(fmt::format("invalid length {}, expected {}{}", n, expected, position_suffix(at)));
}

// Requires more than `allowed` elements, because `allowed` doubles as the index of the first
// surplus one. With nine members and ten elements, elements[9] supplies the position.
Error too_many_elements(const Node& array, std::size_t allowed) {
  if (array.from_text()) {
    return Error("trailing characters" + position_suffix(array.elements[allowed].end));
  }
  return invalid_length(array.elements.size(), "fewer elements in array", std::nullopt);
}

// The returned index becomes the enumerator by a plain cast, so `names` must follow the order of
// the enumerators.
Result<std::size_t> read_variant_index(const Node& node, std::span<const std::string_view> names) {
  const auto lookup = [&](const std::string& name, const Node& at) -> Result<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return fail(unknown_variant(name, names, at));
  };
  if (node.kind == Node::Kind::String) return lookup(node.text, node);
  if (node.is_object()) {
    if (node.members.size() != 1) return fail(invalid_value(node, "map with a single key"));
    const auto& member = node.members.front();
    // The key is checked before its value, so `{"purple": 1}` is reported as an unknown variant.
    // The position is that of the whole object.
    SV_TRY(auto index, lookup(member.key, node));
    if (member.value.kind != Node::Kind::Null) {
      return fail(invalid_type(member.value, "unit variant"));
    }
    return index;
  }
  return fail(invalid_type(node, "string or map"));
}

Result<bool> Codec<bool>::read(const Node& node) {
  if (node.kind != Node::Kind::Boolean) return fail(invalid_type(node, "a boolean"));
  return node.boolean;
}

Result<std::uint64_t> read_unsigned(const Node& node, std::uint64_t max, std::string_view type) {
  switch (node.kind) {
    case Node::Kind::Unsigned:
      if (node.unsigned_value > max) return fail(invalid_value(node, type));
      return node.unsigned_value;
    // Signed nodes are refused as a bad value, not a bad type: -1 for u8 gives "invalid value".
    case Node::Kind::Signed:
      return fail(invalid_value(node, type));
    default:
      return fail(invalid_type(node, type));
  }
}

Result<std::int64_t> read_signed(const Node& node, std::int64_t min, std::int64_t max,
                                 std::string_view type) {
  switch (node.kind) {
    case Node::Kind::Unsigned:
      // Comparing as unsigned before the cast keeps huge values from turning negative; `max`
      // itself must not be negative.
      if (node.unsigned_value > static_cast<std::uint64_t>(max)) {
        return fail(invalid_value(node, type));
      }
      return static_cast<std::int64_t>(node.unsigned_value);
    case Node::Kind::Signed:
      // Only the lower bound is tested, so this relies on Signed nodes never exceeding `max`.
      if (node.signed_value < min) return fail(invalid_value(node, type));
      return node.signed_value;
    default:
      return fail(invalid_type(node, type));
  }
}

// Integers are accepted too, though those beyond 2^53 may be rounded.
Result<double> Codec<double>::read(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Unsigned:
      return static_cast<double>(node.unsigned_value);
    case Node::Kind::Signed:
      return static_cast<double>(node.signed_value);
    case Node::Kind::Float:
      return node.float_value;
    default:
      return fail(invalid_type(node, "f64"));
  }
}

Result<std::string> Codec<std::string>::read(const Node& node) {
  if (node.kind != Node::Kind::String) return fail(invalid_type(node, "a string"));
  return node.text;
}

Result<time::UtcTime> Codec<time::UtcTime>::read(const Node& node) {
  if (node.kind != Node::Kind::String) {
    return fail(invalid_type(node, "an RFC 3339 formatted date and time string"));
  }
  auto t = time::parse_rfc3339(node.text);
  // The time parser sees only the string, so the position is appended here.
  if (!t) return fail(t.error().message() + position_suffix(node.end));
  return t;
}

std::string pretty_text(const Document& document) {
  // Non-ASCII text stays unescaped, and invalid UTF-8 is replaced instead of making dump throw.
  return document.dump(2, ' ', false, Document::error_handler_t::replace);
}

}  // namespace sv::core::json
