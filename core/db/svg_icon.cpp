/*
 * Checks that a text is an SVG drawing built only from listed elements and attributes, and gives
 * the first violation found, or none. Checker walks the text once with pos_: run picks a handler
 * by the markup at that position, and the handler either moves pos_ past its piece or returns a
 * violation. open_ holds the elements still open and root_done_ records that the root has ended;
 * together they enforce one properly nested svg root. Attribute values have their references
 * decoded before the content rules are applied.
 */
#include "core/db/svg_icon.h"

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "core/text/utf8.h"

namespace sv::core::db {

namespace {

// Names must match exactly, case included. Elements left out, such as script, style, image and
// use, are refused as NotAllowed.
constexpr std::string_view kElements[] = {
    "svg",    "g",        "defs", "title",    "desc",    "path",           "rect",
    "circle", "ellipse",  "line", "polyline", "polygon", "linearGradient", "radialGradient",
    "stop",   "clipPath", "mask"};

// clang-format off
constexpr std::string_view kAttributes[] = {
    "id", "class", "version", "baseProfile", "width", "height", "viewBox", "preserveAspectRatio",
    "xmlns", "xmlns:xlink", "xml:space", "x", "y", "x1", "y1", "x2", "y2", "cx", "cy", "r", "rx",
    "ry", "fx", "fy", "fr", "d", "points", "pathLength", "transform", "fill", "fill-opacity",
    "fill-rule", "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin",
    "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset", "stroke-opacity", "opacity",
    "color", "display", "visibility", "clip-path", "clip-rule", "clipPathUnits", "mask",
    "maskUnits", "maskContentUnits", "gradientUnits", "gradientTransform", "spreadMethod",
    "offset", "stop-color", "stop-opacity", "style", "vector-effect", "shape-rendering",
    "overflow", "role", "aria-hidden",
};
// clang-format on

// Renderers walk nested elements recursively; a deeper document is no icon.
constexpr std::size_t kMaxDepth = 64;

template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view name) {
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Only ASCII letters count, so a tag whose name starts with any other letter is reported as having
// no name.
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool is_name_char(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A character that XML allows in a document.
bool is_xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Takes what stands between "&#" and ";". For "x41" the prefix selects base 16 and the digits give
// 4 * 16 + 1 = 65, the letter A. The prefix must be a lower-case x.
std::optional<std::uint32_t> parse_char_reference(std::string_view digits) {
  const bool hex = digits.starts_with('x');
  if (hex) digits.remove_prefix(1);
  // Eight digits cannot overflow 32 bits in either base: the largest values are FFFFFFFF and
  // 99999999. Longer input is refused even when the extra digits are leading zeros.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + digit;
  }
  // Digits that parse can still name a forbidden character, such as 0 or the surrogate xD800.
  if (!is_xml_char(value)) return std::nullopt;
  return value;
}

// Every url(...) of a value points into the document ("#id").
bool references_stay_local(std::string_view lower_value) {
  // The search is for lower-case "url(" only, so the caller must lower the value first.
  for (std::size_t at = lower_value.find("url("); at != std::string_view::npos;
       at = lower_value.find("url(", at + 4)) {
    std::size_t pos = at + 4;
    while (pos < lower_value.size() &&
           (is_xml_space(lower_value[pos]) || lower_value[pos] == '\f' || lower_value[pos] == '"' ||
            lower_value[pos] == '\'')) {
      ++pos;
    }
    // After blanks and quotes are skipped, url( "#a") is at "#" and passes, while url(a.svg)
    // fails. A value that ends right after "url(" fails too.
    if (pos >= lower_value.size() || lower_value[pos] != '#') return false;
  }
  return true;
}

class Checker {
 public:
  explicit Checker(std::string_view svg) : s_(svg) {}

  std::optional<SvgViolation> run() {
    if (!text::is_valid_utf8(s_)) return malformed("not UTF-8");
    // decode_utf8 moves the index forward itself, which is why the loop has no increment.
    // Dereferencing its result relies on the UTF-8 check above.
    for (std::size_t at = 0; at < s_.size();) {
      if (!is_xml_char(*text::decode_utf8(s_, at))) return malformed("a character XML forbids");
    }
    while (pos_ < s_.size()) {
      std::optional<SvgViolation> violation;
      // Longer prefixes must be tested first: "<!--" also starts with "<!", and all of these start
      // with "<".
      if (at("<!--")) {
        violation = comment();
      } else if (at("<!")) {
        violation = not_allowed("a declaration or CDATA section");
      } else if (at("<?")) {
        violation = not_allowed("a processing instruction");
      } else if (at("</")) {
        violation = end_tag();
      } else if (at("<")) {
        violation = start_tag();
      } else {
        violation = text();
      }
      if (violation) return violation;
    }
    // Input without any element, such as an empty text or a lone comment, also ends here.
    if (!root_done_) return malformed("the svg element is not closed");
    return std::nullopt;
  }

 private:
  static std::optional<SvgViolation> malformed(std::string detail) {
    return SvgViolation{SvgViolation::Kind::Malformed, std::move(detail)};
  }
  static std::optional<SvgViolation> not_allowed(std::string detail) {
    return SvgViolation{SvgViolation::Kind::NotAllowed, std::move(detail)};
  }

  [[nodiscard]] bool at(std::string_view prefix) const {
    return s_.substr(pos_).starts_with(prefix);
  }

  void skip_space() {
    while (pos_ < s_.size() && is_xml_space(s_[pos_])) ++pos_;
  }

  std::optional<std::string_view> name() {
    const std::size_t start = pos_;
    if (pos_ >= s_.size() || !is_name_start(s_[pos_])) return std::nullopt;
    while (pos_ < s_.size() && is_name_char(s_[pos_])) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  std::optional<SvgViolation> comment() {
    // Searching from behind the opening four characters keeps "<!-->" from closing itself with its
    // own hyphens.
    const std::size_t body = pos_ + 4;
    const std::size_t end = s_.find("-->", body);
    if (end == std::string_view::npos) return malformed("an unterminated comment");
    const std::string_view text = s_.substr(body, end - body);
    // The second test catches "--->": the body then ends in a hyphen that touches the closing
    // "-->".
    if (text.find("--") != std::string_view::npos || text.ends_with('-')) {
      return malformed("\"--\" inside a comment");
    }
    pos_ = end + 3;
    return std::nullopt;
  }

  std::optional<SvgViolation> start_tag() {
    ++pos_;
    const auto element = name();
    if (!element) return malformed("a tag without a name");
    // open_ is empty again once the root has closed, so without this test a second svg element
    // would pass as a new root.
    if (root_done_) return malformed("content after the svg element");
    if (open_.empty() && *element != "svg") return malformed("the root element is not svg");
    if (!listed(kElements, *element)) return not_allowed(fmt::format("element <{}>", *element));
    // The new element is not in open_ yet. With the root as level 1, level 64 is accepted and
    // level 65 refused, even for a self-closed element.
    if (open_.size() >= kMaxDepth) return not_allowed("elements nested too deeply");

    std::set<std::string_view> seen;
    while (true) {
      // Remembers where the last name or value ended, to tell whether a blank follows it.
      const std::size_t before = pos_;
      skip_space();
      if (at("/>")) {
        pos_ += 2;
        // A self-closed element never enters open_, so an empty stack here means that it was the
        // root itself, as in <svg/>.
        if (open_.empty()) root_done_ = true;
        return std::nullopt;
      }
      if (at(">")) {
        ++pos_;
        open_.push_back(*element);
        return std::nullopt;
      }
      // Attributes need a blank before them: in x="1"y="2" nothing was skipped before y, so the
      // tag is broken. The closing forms were tested earlier because they need no blank.
      if (pos_ == before) return malformed(fmt::format("a broken tag <{}>", *element));
      const auto attribute = name();
      if (!attribute) return malformed(fmt::format("a broken tag <{}>", *element));
      skip_space();
      if (!at("=")) return malformed(fmt::format("attribute {} without a value", *attribute));
      ++pos_;
      skip_space();
      if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) {
        return malformed(fmt::format("attribute {} without quotes", *attribute));
      }
      const char quote = s_[pos_++];
      // Only the same kind of quote closes the value, so the other kind may appear inside it.
      const std::size_t close = s_.find(quote, pos_);
      if (close == std::string_view::npos) return malformed("an unterminated attribute value");
      const std::string_view raw = s_.substr(pos_, close - pos_);
      pos_ = close + 1;
      // Tests the raw text, so a "<" written as &lt; is still accepted.
      if (raw.find('<') != std::string_view::npos) return malformed("\"<\" in an attribute value");
      if (!seen.insert(*attribute).second) {
        return malformed(fmt::format("attribute {} given twice", *attribute));
      }
      std::string value;
      // Decoding must come before the check, so that &#117;rl( is judged as url(.
      if (auto violation = decode_references(raw, value)) return violation;
      if (auto violation = check_attribute(*attribute, value)) return violation;
    }
  }

  std::optional<SvgViolation> end_tag() {
    pos_ += 2;
    const auto element = name();
    skip_space();
    if (!element || !at(">")) return malformed("a broken end tag");
    ++pos_;
    if (open_.empty() || open_.back() != *element) {
      return malformed(fmt::format("an end tag </{}> that closes nothing open", *element));
    }
    open_.pop_back();
    if (open_.empty()) root_done_ = true;
    return std::nullopt;
  }

  std::optional<SvgViolation> text() {
    // Without a further "<" the find gives npos, and min turns that into the end of the text.
    const std::size_t end = std::min(s_.find('<', pos_), s_.size());
    const std::string_view raw = s_.substr(pos_, end - pos_);
    pos_ = end;
    // Outside the root only blanks may stand, not even character references.
    if (open_.empty() && !std::all_of(raw.begin(), raw.end(), is_xml_space)) {
      return malformed("text outside the svg element");
    }
    if (raw.find("]]>") != std::string_view::npos) return malformed("\"]]>\" in text");
    std::string value;
    // The decoded text is dropped; the call only serves to find bad references.
    return decode_references(raw, value);
  }

  // The five predefined entities and character references; nothing else.
  static std::optional<SvgViolation> decode_references(std::string_view raw, std::string& out) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '&') {
        out += raw[i];
        continue;
      }
      const std::size_t semicolon = raw.find(';', i);
      if (semicolon == std::string_view::npos) return malformed("a bare \"&\"");
      const std::string_view reference = raw.substr(i + 1, semicolon - i - 1);
      // The loop's own increment then steps past the semicolon. Decoded output is not scanned
      // again, so &amp;lt; yields the text &lt; and not "<".
      i = semicolon;
      if (reference == "lt") {
        out += '<';
      } else if (reference == "gt") {
        out += '>';
      } else if (reference == "amp") {
        out += '&';
      } else if (reference == "quot") {
        out += '"';
      } else if (reference == "apos") {
        out += '\'';
      } else if (reference.starts_with('#')) {
        const auto scalar = parse_char_reference(reference.substr(1));
        if (!scalar) return malformed(fmt::format("a bad character reference &{};", reference));
        text::append_utf8(out, static_cast<char32_t>(*scalar));
      } else {
        // A stray "&" with a semicolon somewhere later also ends here, with the text between them
        // taken as the entity name.
        return not_allowed(fmt::format("the entity reference &{};", reference));
      }
    }
    return std::nullopt;
  }

  static std::optional<SvgViolation> check_attribute(std::string_view attribute,
                                                     const std::string& value) {
    // Being a list of what is permitted, it also refuses href and event attributes such as onload.
    if (!listed(kAttributes, attribute)) return not_allowed(fmt::format("attribute {}", attribute));
    if ((attribute == "xmlns" && value != "http://www.w3.org/2000/svg") ||
        (attribute == "xmlns:xlink" && value != "http://www.w3.org/1999/xlink")) {
      return not_allowed(fmt::format("the namespace {}=\"{}\"", attribute, value));
    }
    // Lowering the value makes the url( and expression tests ignore case; the attribute name and
    // the namespaces above are compared as written.
    const std::string lower = text::ascii_lower(value);
    if (!references_stay_local(lower)) {
      return not_allowed(fmt::format("an external reference in {}", attribute));
    }
    // CSS escapes could spell url( in disguise; at-rules and expressions
    // are no drawing.
    if (attribute == "style" && (lower.find_first_of("\\@") != std::string::npos ||
                                 lower.find("expression") != std::string::npos)) {
      return not_allowed("style with escapes, at-rules or expressions");
    }
    return std::nullopt;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  // Innermost element last. The names are views into s_, so the checked text must outlive the
  // Checker.
  std::vector<std::string_view> open_;
  bool root_done_ = false;
};

}  // namespace

std::optional<SvgViolation> svg_icon_violation(std::string_view svg) { return Checker(svg).run(); }

}  // namespace sv::core::db
