#pragma once

// A parsed JSON value as the strict record readers see it.
//
// nlohmann's document keeps one value per key and no text positions; strict
// reading needs both (a key given twice is an error, and errors in JSON text
// name the line and column where they were found). Node keeps every member in
// document order together with the positions that error texts need.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace sv::core::json {

using Document = nlohmann::ordered_json;

// A place in JSON text: the line counted from 1 and the number of bytes
// before the place on that line.
struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

class Node {
 public:
  enum class Kind : std::uint8_t { Null, Boolean, Unsigned, Signed, Float, String, Array, Object };
  struct Member;

  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;  // Kind::Unsigned
  std::int64_t signed_value = 0;     // Kind::Signed (always negative)
  double float_value = 0;            // Kind::Float
  std::string text;                  // Kind::String
  std::vector<Node> elements;        // Kind::Array
  std::vector<Member> members;       // Kind::Object, duplicates kept, in document order

  // Set only for values parsed from text: where the value ends, and for
  // arrays and objects where their closing bracket stands.
  std::optional<Position> end;
  std::optional<Position> close;

  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
  bool from_text() const { return end.has_value(); }
};

struct Node::Member {
  std::string key;
  std::optional<Position> key_end;  // after the key's closing quote (text only)
  Node value;
};

// Parses JSON text strictly (RFC 8259: no comments, no trailing commas, no
// byte-order mark, at most 128 levels of nesting). Errors read like
// "expected value at line 1 column 1".
[[nodiscard]] Result<Node> parse_text(std::string_view text);

// Parses JSON text into a document; a key given twice keeps its first place
// and its last value.
[[nodiscard]] Result<Document> parse_document(std::string_view text);

[[nodiscard]] Node node_from_document(const Document& document);
[[nodiscard]] Document document_from_node(const Node& node);

// The description of a value inside reading errors: "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"yes\"", "null",
// "sequence", "map".
[[nodiscard]] std::string describe_value(const Node& node);

// " at line L column C", or nothing when the position is unknown.
[[nodiscard]] std::string position_suffix(const std::optional<Position>& at);

}  // namespace sv::core::json
