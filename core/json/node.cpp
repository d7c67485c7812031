/*
 * Parses JSON text into a Node tree and converts between that tree and nlohmann documents. The
 * parser goes through the text once by recursive descent: value() looks at the first byte and
 * hands over to a method for that kind, and arrays and objects call value() again for their
 * contents. All of these share one read position and line counter, from which value ends and error
 * places are worked out. parse_document() goes through the tree too, so both entry points accept
 * the same texts and give the same errors.
 */
#include "core/json/node.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/json/render.h"
#include "core/text/utf8.h"

namespace sv::core::json {

std::string position_suffix(const std::optional<Position>& at) {
  if (!at) return {};
  return fmt::format(" at line {} column {}", at->line, at->column);
}

namespace {

constexpr int kMaxDepth = 128;

// Holds only a view of the text, so the text must outlive the parser. The read position never
// moves back; methods look at the byte at i_ and consume it once it is accepted. An error ends the
// parse, as SV_TRY passes it up.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  // Whitespace may follow the root value, but any other byte there is an error, so "{} x" fails at
  // column 4.
  Result<Node> parse_root() {
    SV_TRY(auto root, value(0));
    skip_whitespace();
    if (i_ < s_.size()) return error_here("trailing characters");
    return root;
  }

 private:
  // Where the reader stands: the bytes consumed so far on the current line.
  Position here() const { return {line_, static_cast<std::uint32_t>(i_ - line_start_)}; }
  // The place of the next byte, counted as consumed (serde's "peek" position).
  Position peeked() const {
    // An offending byte that has not been consumed is counted in the column, so the first byte of
    // a line is column 1. At the end of the text there is no such byte, and the result equals
    // here().
    const std::size_t at = i_ < s_.size() ? i_ + 1 : i_;
    return {line_, static_cast<std::uint32_t>(at - line_start_)};
  }

  Failure error_at(std::string_view message, Position p) const {
    return fail(std::string(message) + position_suffix(p));
  }
  // For a byte still waiting at i_. Where the bad byte has already been consumed, callers use
  // error_at() with here(), as adding one more would point past it.
  Failure error_here(std::string_view message) const { return error_at(message, peeked()); }
  Failure error_eof(std::string_view message) const { return error_at(message, here()); }

  // Wherever a line feed can occur the text must be consumed through here, or later positions
  // would be wrong. The new line starts after the feed, so its column count begins at 0.
  void advance() {
    if (s_[i_] == '\n') {
      ++line_;
      line_start_ = i_ + 1;
    }
    ++i_;
  }

  void skip_whitespace() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      advance();
    }
  }

  // Skips leading whitespace and leaves i_ just behind the value; whitespace after it is left to
  // the caller. depth is the number of arrays and objects around this value.
  Result<Node> value(int depth) {
    skip_whitespace();
    if (i_ >= s_.size()) return error_at("EOF while parsing a value", peeked());
    Node n;
    const char c = s_[i_];
    switch (c) {
      case 'n':
        SV_TRY(ident("null"));
        n.kind = Node::Kind::Null;
        break;
      case 't':
      case 'f': {
        const bool v = c == 't';
        SV_TRY(ident(v ? "true" : "false"));
        n.kind = Node::Kind::Boolean;
        n.boolean = v;
        break;
      }
      case '"': {
        SV_TRY(auto str, string());
        n.kind = Node::Kind::String;
        n.text = std::move(str);
        break;
      }
      case '[':
      case '{': {
        // The root has depth 0, so the 128th nested bracket arrives with depth 127 and passes, and
        // the 129th is refused before it is consumed. This bounds the recursion and so the stack
        // used.
        if (depth + 1 > kMaxDepth) return error_here("recursion limit exceeded");
        SV_TRY(c == '[' ? array(n, depth + 1) : object(n, depth + 1));
        break;
      }
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          SV_TRY(number(n));
        } else {
          return error_here("expected value");
        }
    }
    // Taken before any following whitespace is skipped, so it marks the byte right after the
    // value.
    n.end = here();
    return n;
  }

  // Stops at the first byte that differs: {"a": tru} fails on the brace, at column 10. Bytes after
  // a complete word are not looked at here; in "nullx" the x is rejected by the caller.
  Result<void> ident(std::string_view word) {
    for (char expected : word) {
      if (i_ >= s_.size()) return error_eof("EOF while parsing a value");
      if (s_[i_] != expected) return error_here("expected ident");
      advance();
    }
    return {};
  }

  // Checks the JSON grammar byte by byte first and converts the accepted range afterwards, because
  // from_chars on its own would also take forms JSON forbids, such as leading zeros. The kind then
  // follows from the spelling and the size: 1e2 is a float although its value is whole.
  Result<void> number(Node& n) {
    const std::size_t start = i_;
    const bool negative = s_[i_] == '-';
    if (negative) advance();
    if (i_ >= s_.size()) return error_eof("EOF while parsing a value");
    if (s_[i_] == '0') {
      advance();
      // A leading zero must stand alone, so "01" fails at its second byte.
      if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') return error_here("invalid number");
    } else if (s_[i_] >= '1' && s_[i_] <= '9') {
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') advance();
    } else {
      return error_here("invalid number");
    }
    bool is_float = false;
    if (i_ < s_.size() && s_[i_] == '.') {
      is_float = true;
      advance();
      if (i_ >= s_.size()) return error_eof("EOF while parsing a value");
      // JSON wants at least one digit after the point, and likewise in the exponent below.
      if (s_[i_] < '0' || s_[i_] > '9') return error_here("invalid number");
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') advance();
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      is_float = true;
      advance();
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) advance();
      if (i_ >= s_.size()) return error_eof("EOF while parsing a value");
      if (s_[i_] < '0' || s_[i_] > '9') return error_here("invalid number");
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') advance();
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + i_;
    if (!is_float) {
      if (negative) {
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(first, last, v);
        // Zero is left out because an integer cannot hold the sign of -0; it goes on to the float
        // conversion below. This also keeps Signed values strictly negative.
        if (ec == std::errc() && p == last && v != 0) {
          n.kind = Node::Kind::Signed;
          n.signed_value = v;
          return {};
        }
      } else {
        std::uint64_t v = 0;
        auto [p, ec] = std::from_chars(first, last, v);
        if (ec == std::errc() && p == last) {
          n.kind = Node::Kind::Unsigned;
          n.unsigned_value = v;
          return {};
        }
      }
      // Too wide for an integer (or negative zero): read as a float.
    }
    double v = 0;
    auto [p, ec] = std::from_chars(first, last, v);
    // A number that no finite double can hold is refused rather than turned into infinity, as with
    // 1e999.
    if (ec != std::errc() || p != last || !std::isfinite(v)) {
      // The whole number has been consumed, so the column is that of its last byte: 5 for 1e999.
      return error_at("number out of range", here());
    }
    n.kind = Node::Kind::Float;
    n.float_value = v;
    return {};
  }

  // Reads exactly four digits in either case, each shifting the earlier ones up by one hex place:
  // 00e9 gives 14 * 16 + 9 = 233.
  Result<std::uint32_t> hex4() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      if (i_ >= s_.size()) return error_eof("EOF while parsing a string");
      const char c = s_[i_];
      std::uint32_t d;
      if (c >= '0' && c <= '9') {
        d = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return error_here("invalid escape");
      }
      v = v * 16 + d;
      advance();
    }
    return v;
  }

  // Starts on the opening quote and returns the content with its escapes decoded, leaving i_
  // behind the closing quote. Used for object keys as well as values.
  Result<std::string> string() {
    advance();  // opening quote
    std::string out;
    while (true) {
      if (i_ >= s_.size()) return error_eof("EOF while parsing a string");
      // Unsigned, because a plain char may be negative for bytes from 0x80 up and would then pass
      // for a control character.
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        advance();
        return out;
      }
      if (c < 0x20)
        return error_here("control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        advance();
        if (i_ >= s_.size()) return error_eof("EOF while parsing a string");
        const char e = s_[i_];
        // The escape letter is consumed before it is judged, so the default case reports with
        // here(): the x in "\x" is byte 3 of the text and gives column 3.
        advance();
        switch (e) {
          case '"':
            out += '"';
            break;
          case '\\':
            out += '\\';
            break;
          case '/':
            out += '/';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'u': {
            SV_TRY(auto hi, hex4());
            char32_t cp = hi;
            // This range holds the second halves of surrogate pairs, which cannot come first.
            if (cp >= 0xDC00 && cp <= 0xDFFF) {
              return error_at("lone leading surrogate in hex escape", here());
            }
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
                return error_at("unexpected end of hex escape", here());
              }
              advance();
              advance();
              SV_TRY(auto lo, hex4());
              if (lo < 0xDC00 || lo > 0xDFFF) {
                return error_at("invalid unicode code point", here());
              }
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            }
            text::append_utf8(out, cp);
            break;
          }
          default:
            return error_at("invalid escape", here());
        }
        continue;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        advance();
        continue;
      }
      std::size_t next = i_;
      // decode_utf8 moves next behind the sequence. The bytes are then copied as they stand, and
      // i_ still marks the first one if decoding fails.
      if (!text::decode_utf8(s_, next)) return error_here("invalid unicode code point");
      out.append(s_.substr(i_, next - i_));
      i_ = next;  // multi-byte sequences hold no line feed
    }
  }

  // Starts on the opening bracket and fills the node that value() made. depth already counts this
  // array, so it goes to the elements unchanged.
  Result<void> array(Node& n, int depth) {
    n.kind = Node::Kind::Array;
    advance();  // [
    skip_whitespace();
    if (i_ < s_.size() && s_[i_] == ']') {
      // Recorded before the bracket is consumed, so the column counts the bytes in front of it.
      n.close = here();
      advance();
      return {};
    }
    while (true) {
      SV_TRY(auto element, value(depth));
      n.elements.push_back(std::move(element));
      skip_whitespace();
      if (i_ >= s_.size()) return error_eof("EOF while parsing a list");
      if (s_[i_] == ',') {
        advance();
        skip_whitespace();
        // Gives this mistake its own message; otherwise value() would meet the bracket and report
        // "expected value".
        if (i_ < s_.size() && s_[i_] == ']') return error_here("trailing comma");
        continue;
      }
      if (s_[i_] == ']') {
        n.close = here();
        advance();
        return {};
      }
      return error_here("expected `,` or `]`");
    }
  }

  // Follows the same pattern as array(), with a key and a colon before each value. Members are
  // appended without comparing keys, which is what keeps duplicates visible to readers of the
  // tree.
  Result<void> object(Node& n, int depth) {
    n.kind = Node::Kind::Object;
    advance();  // {
    skip_whitespace();
    if (i_ < s_.size() && s_[i_] == '}') {
      n.close = here();
      advance();
      return {};
    }
    while (true) {
      skip_whitespace();
      if (i_ >= s_.size()) return error_eof("EOF while parsing an object");
      if (s_[i_] != '"') return error_here("key must be a string");
      SV_TRY(auto key, string());
      // here() is read straight after string(), so whitespace before the colon does not move the
      // key's end.
      Node::Member member{std::move(key), here(), {}};
      skip_whitespace();
      if (i_ >= s_.size()) return error_eof("EOF while parsing an object");
      if (s_[i_] != ':') return error_here("expected `:`");
      advance();
      SV_TRY(auto v, value(depth));
      member.value = std::move(v);
      n.members.push_back(std::move(member));
      skip_whitespace();
      if (i_ >= s_.size()) return error_eof("EOF while parsing an object");
      if (s_[i_] == ',') {
        advance();
        skip_whitespace();
        // Without this check the next round would report the brace as "key must be a string".
        if (i_ < s_.size() && s_[i_] == '}') return error_here("trailing comma");
        continue;
      }
      if (s_[i_] == '}') {
        n.close = here();
        advance();
        return {};
      }
      return error_here("expected `,` or `}`");
    }
  }

  std::string_view s_;
  // Index of the next byte to read; equal to s_.size() at the end.
  std::size_t i_ = 0;
  std::uint32_t line_ = 1;
  // Index in s_ of the current line's first byte; columns are measured from it.
  std::size_t line_start_ = 0;
};

}  // namespace

Result<Node> parse_text(std::string_view text) { return Parser(text).parse_root(); }

Result<Document> parse_document(std::string_view text) {
  // Positions and repeated keys exist only in the intermediate tree and are gone once the document
  // is built.
  SV_TRY(auto node, parse_text(text));
  return document_from_node(node);
}

// Leaves every position unset, so from_text() is false for these nodes and position_suffix() adds
// nothing to messages about them.
Node node_from_document(const Document& d) {
  Node n;
  using T = Document::value_t;
  switch (d.type()) {
    case T::null:
    case T::discarded:
      n.kind = Node::Kind::Null;
      break;
    case T::boolean:
      n.kind = Node::Kind::Boolean;
      n.boolean = d.get<bool>();
      break;
    case T::number_unsigned:
      n.kind = Node::Kind::Unsigned;
      n.unsigned_value = d.get<std::uint64_t>();
      break;
    case T::number_integer: {
      const auto v = d.get<std::int64_t>();
      // A document may hold a non-negative number in its signed type. It becomes Unsigned here, so
      // that Signed keeps meaning negative, as it does for parsed text.
      if (v >= 0) {
        n.kind = Node::Kind::Unsigned;
        n.unsigned_value = static_cast<std::uint64_t>(v);
      } else {
        n.kind = Node::Kind::Signed;
        n.signed_value = v;
      }
      break;
    }
    case T::number_float:
      n.kind = Node::Kind::Float;
      n.float_value = d.get<double>();
      break;
    case T::string:
      n.kind = Node::Kind::String;
      n.text = d.get<std::string>();
      break;
    // JSON has no binary type, so the bytes become an array of numbers from 0 to 255.
    case T::binary:
      n.kind = Node::Kind::Array;
      for (const auto byte : d.get_binary()) {
        Node b;
        b.kind = Node::Kind::Unsigned;
        b.unsigned_value = byte;
        n.elements.push_back(std::move(b));
      }
      break;
    case T::array:
      n.kind = Node::Kind::Array;
      n.elements.reserve(d.size());
      for (const auto& e : d) n.elements.push_back(node_from_document(e));
      break;
    case T::object:
      n.kind = Node::Kind::Object;
      n.members.reserve(d.size());
      for (const auto& [k, v] : d.items())
        n.members.push_back({k, std::nullopt, node_from_document(v)});
      break;
  }
  return n;
}

Document document_from_node(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null:
      return nullptr;
    case Node::Kind::Boolean:
      return n.boolean;
    case Node::Kind::Unsigned:
      return n.unsigned_value;
    case Node::Kind::Signed:
      return n.signed_value;
    case Node::Kind::Float:
      return n.float_value;
    case Node::Kind::String:
      return n.text;
    case Node::Kind::Array: {
      Document a = Document::array();
      for (const auto& e : n.elements) a.push_back(document_from_node(e));
      return a;
    }
    case Node::Kind::Object: {
      Document o = Document::object();
      // Assigning to an existing key replaces its value but not its place: a=1, b=2, a=3 gives
      // a=3, b=2.
      for (const auto& m : n.members) o[m.key] = document_from_node(m.value);
      return o;
    }
  }
  return nullptr;
}

// Scalars are shown with their value, while arrays and objects are named by kind only, which keeps
// messages short.
std::string describe_value(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null:
      return "null";
    case Node::Kind::Boolean:
      return n.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Kind::Unsigned:
      return fmt::format("integer `{}`", n.unsigned_value);
    case Node::Kind::Signed:
      return fmt::format("integer `{}`", n.signed_value);
    case Node::Kind::Float:
      return "floating point `" + render_float(n.float_value) + "`";
    case Node::Kind::String:
      return "string " + render_text(n.text);
    case Node::Kind::Array:
      return "sequence";
    case Node::Kind::Object:
      return "map";
  }
  return {};
}

}  // namespace sv::core::json
