/*
 * Turns HTML into a list of simple blocks for a preview, within fixed limits. The input is cut to
 * a size limit, then at the start tag where a light scan counts too much nesting, and gumbo parses
 * what is left. Walker goes through the tree and carries the budgets of nodes, depth and text,
 * while a Builder collects styled runs and closes them into paragraphs. Quotes and list items get
 * Builders of their own but share the one Walker, so the budgets cover the whole document. Passing
 * a limit ends the walk, and the result says that it was cut.
 */
#include "core/presenter/html_preview.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace sv::core::presenter {

namespace {

using Runs = std::vector<HtmlRun>;

constexpr std::array<std::string_view, 14> kSkippedElements = {
    "head",  "script", "style",    "template", "img",    "iframe", "object",
    "embed", "input",  "textarea", "select",   "button", "svg",    "math"};

constexpr std::array<std::string_view, 19> kBlockElements = {
    "p",  "div", "section", "article", "header", "footer", "main", "form",  "h1", "h2",
    "h3", "h4",  "h5",      "h6",      "ul",     "ol",     "li",   "table", "tr"};

bool is_one_of(std::string_view name, auto const& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The local name in lower case; gumbo names unknown tags only in the
// original text.
std::string element_name(const GumboNode& node) {
  const GumboElement& element = node.v.element;
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  // gumbo_tag_from_original_text narrows the piece in place from the whole tag to its name, so it
  // is given a copy and the node stays unchanged.
  GumboStringPiece piece = element.original_tag;
  gumbo_tag_from_original_text(&piece);
  std::string name(piece.data, piece.length);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

bool is_block_element(std::string_view name) {
  return is_one_of(name, kBlockElements) || name == "blockquote" || name == "pre" || name == "hr";
}

bool is_html_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The longest prefix of at most `limit` bytes that ends at a character
// boundary.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t limit) {
  // Past this line text[limit] exists, so the first byte left out can be examined. For "aé", three
  // bytes, and a limit of 2 that byte is the second half of é, so the end moves back to 1 and "a"
  // is left.
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The HTML parser checks the stack of open elements for every tag, so its
// time grows with the square of the nesting: a quarter megabyte of unclosed
// tags takes minutes. The walk stops at the first node deeper than
// kHtmlDepthLimit anyway, so the input is cut before the start tag that
// would open more than kParserOpenLimit elements. Open elements are counted
// by a light scan that leaves out what does not nest (void elements, the
// elements that close their predecessor, self-closing tags inside SVG and
// MathML) and skips comments and the text of raw-text elements.
constexpr std::size_t kParserOpenLimit = 512;

constexpr std::array<std::string_view, 15> kVoidElements = {
    "area", "base", "br",    "col",    "embed", "hr",  "img",   "input",
    "link", "meta", "param", "source", "track", "wbr", "keygen"};
// Neither start nor end tags of these change the count, so a long list of unclosed items does not
// add to it.
constexpr std::array<std::string_view, 22> kSelfClosingSiblings = {
    "p",     "li", "dt", "dd", "option", "optgroup", "tr",      "td",   "th",   "thead", "tbody",
    "tfoot", "rb", "rt", "rp", "rtc",    "colgroup", "caption", "html", "head", "body",  "frame"};
constexpr std::array<std::string_view, 8> kRawTextElements = {
    "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"};

// The cast to unsigned char matters: tolower is undefined for the negative values a plain char can
// have for bytes above 127.
char ascii_lower_char(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool is_tag_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == ':' || c == '_';
}

// The end of the tag whose attributes start at `pos` (quoted values may hold
// '>'): the offset after its '>', or the input's size.
std::size_t tag_end(std::string_view html, std::size_t pos, bool& self_closing) {
  // With the attribute title="x>y" the quoted '>' is passed over and the next one ends the tag. If
  // none follows, self_closing keeps the caller's value.
  char quote = 0;
  for (; pos < html.size(); ++pos) {
    const char c = html[pos];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      self_closing = pos > 0 && html[pos - 1] == '/';
      return pos + 1;
    }
  }
  return html.size();
}

// Returns the offset of the start tag met while the count already stands at 512, so that tag and
// all after it are left out. An input that never gets there is kept whole.
std::size_t parser_nesting_cut(std::string_view html) {
  std::size_t open = 0;
  std::size_t foreign_base = SIZE_MAX;  // open elements outside the SVG or MathML subtree
  std::size_t pos = 0;
  while ((pos = html.find('<', pos)) != std::string_view::npos) {
    const std::size_t tag_start = pos;
    if (html.substr(pos, 4) == "<!--") {
      const std::size_t close = html.find("-->", pos + 4);
      if (close == std::string_view::npos) break;
      pos = close + 3;
      continue;
    }
    const bool end_tag = pos + 1 < html.size() && html[pos + 1] == '/';
    std::size_t name_start = pos + (end_tag ? 2 : 1);
    std::size_t name_end = name_start;
    while (name_end < html.size() && is_tag_name_char(html[name_end])) ++name_end;
    if (name_end == name_start) {  // "<!doctype", "<?", a lone '<'
      pos = name_start;
      continue;
    }
    std::string name(html.substr(name_start, name_end - name_start));
    for (char& c : name) c = ascii_lower_char(c);
    bool self_closing = false;
    pos = tag_end(html, name_end, self_closing);
    if (end_tag) {
      if (!is_one_of(name, kSelfClosingSiblings) && !is_one_of(name, kVoidElements) && open > 0) {
        --open;
      }
      // When an svg element starts with 3 elements open, foreign_base is 3 and open becomes 4; the
      // end tag that brings open back to 3 ends the foreign part.
      if (open <= foreign_base) foreign_base = SIZE_MAX;
      continue;
    }
    if (name == "plaintext") break;  // the rest is text
    if (is_one_of(name, kRawTextElements)) {
      // Up to the matching end tag, compared without case.
      std::size_t close = pos;
      while ((close = html.find("</", close)) != std::string_view::npos) {
        std::size_t i = 0;
        while (i < name.size() && close + 2 + i < html.size() &&
               ascii_lower_char(html[close + 2 + i]) == name[i]) {
          ++i;
        }
        if (i == name.size()) break;
        close += 2;
      }
      if (close == std::string_view::npos) break;
      pos = close;
      continue;
    }
    if (is_one_of(name, kVoidElements) || is_one_of(name, kSelfClosingSiblings)) continue;
    // The slash closes an element only inside SVG or MathML; in HTML a div written with a slash
    // still opens.
    if (self_closing && foreign_base != SIZE_MAX) continue;
    if (open == kParserOpenLimit) return tag_start;
    if ((name == "svg" || name == "math") && foreign_base == SIZE_MAX) foreign_base = open;
    ++open;
  }
  return html.size();
}

// Appends a block made in place (moving a whole block in trips a false
// uninitialised-use warning of g++ 12).
template <class Alternative>
void add_block(HtmlBlocks& blocks, Alternative&& value) {
  blocks.emplace_back().value.emplace<std::decay_t<Alternative>>(std::forward<Alternative>(value));
}

// Collects one level of output: finished blocks, and the runs of the paragraph still open. Text
// left in runs does not reach blocks until finish_paragraph is called, so that call has to come
// last.
struct Builder {
  HtmlBlocks blocks;
  Runs runs;

  // Cuts trailing blanks from the last runs, dropping runs left empty.
  void trim_trailing_blanks() {
    // A blank can stand in a run of its own, as when it alone is bold: runs "a" and " " become
    // just "a". Line breaks are not trimmed, so a run holding one stays.
    while (!runs.empty()) {
      std::string& text = runs.back().text;
      const std::size_t end = text.find_last_not_of(' ');
      text.erase(end == std::string::npos ? 0 : end + 1);
      if (!text.empty()) return;
      runs.pop_back();
    }
  }

  // Does nothing when no text is pending, so it can be called before and after a block without
  // making empty paragraphs.
  void finish_paragraph() {
    trim_trailing_blanks();
    if (runs.empty()) return;
    add_block(blocks, HtmlParagraph{std::move(runs)});
    // A moved-from vector has no guaranteed content, so it is emptied before the next paragraph.
    runs.clear();
  }

  // An empty paragraph counts as ending in a blank, so leading white space is dropped there.
  [[nodiscard]] bool last_ends_in_blank_or_break() const {
    if (runs.empty()) return true;
    const std::string& last = runs.back().text;
    return last.ends_with(' ') || last.ends_with('\n');
  }
};

class Walker {
 public:
  // Once set it stays set, and the loops over children stop on it, so the walk ends as a whole and
  // not just in the branch that hit a limit.
  bool exhausted = false;

  // The budget step before every node; false when the node is skipped.
  bool enter(std::size_t depth) {
    if (visited_ >= kHtmlNodeLimit || exhausted || depth > kHtmlDepthLimit) {
      exhausted = true;
      return false;
    }
    ++visited_;
    return true;
  }

  void walk_children_block(const GumboNode& node, std::size_t depth, const HtmlStyle& style,
                           Builder& out) {
    const GumboVector& children = node.v.element.children;
    for (unsigned i = 0; i < children.length && !exhausted; ++i) {
      walk_block(*static_cast<const GumboNode*>(children.data[i]), depth, style, out);
    }
  }

  // Text and inline elements add to the open paragraph of out; a block element first closes that
  // paragraph, adds its own block or walks its children, and closes again. Thus text, then a div
  // with text, then more text gives three paragraphs.
  void walk_block(const GumboNode& node, std::size_t depth, const HtmlStyle& style, Builder& out) {
    if (!enter(depth)) return;
    if (is_text(node)) {
      append_text(out, node.v.text.text, style, false);
      return;
    }
    if (node.type != GUMBO_NODE_ELEMENT) return;
    const std::string name = element_name(node);
    if (is_one_of(name, kSkippedElements)) return;
    const HtmlStyle inner = styled(node, name, style);
    if (name == "br") {
      // A break is added with white space preserved, as collapsing would turn the line feed into a
      // blank.
      append_text(out, "\n", inner, true);
      return;
    }
    if (!is_block_element(name)) {
      walk_children_block(node, depth + 1, inner, out);
      return;
    }
    out.finish_paragraph();
    // h4 to h6 are not among the headings here and reach the last branch, where their text becomes
    // paragraphs.
    if (name == "h1" || name == "h2" || name == "h3") {
      Runs runs = collect_inline(node, depth, inner, false);
      add_block(out.blocks, HtmlHeading{static_cast<std::uint8_t>(name[1] - '0'), std::move(runs)});
    } else if (name == "ul" || name == "ol") {
      add_block(out.blocks, make_list(node, depth, inner, name == "ol"));
    } else if (name == "table") {
      HtmlTable table;
      add_table_rows(node, depth, inner, table);
      add_block(out.blocks, std::move(table));
    } else if (name == "blockquote") {
      // A separate Builder keeps the inner blocks inside the quote; finish_paragraph must come
      // before blocks is moved, or the last text would be lost.
      Builder quote;
      walk_children_block(node, depth + 1, inner, quote);
      quote.finish_paragraph();
      add_block(out.blocks, HtmlQuote{std::move(quote.blocks)});
    } else if (name == "pre") {
      std::string code;
      for (const HtmlRun& run : collect_inline(node, depth, inner, true)) code += run.text;
      add_block(out.blocks, HtmlCodeBlock{std::move(code)});
    } else {
      walk_children_block(node, depth + 1, inner, out);
    }
    out.finish_paragraph();
  }

 private:
  std::size_t visited_ = 0;
  std::size_t text_bytes_ = 0;

  static bool is_text(const GumboNode& node) {
    return node.type == GUMBO_NODE_TEXT || node.type == GUMBO_NODE_WHITESPACE ||
           node.type == GUMBO_NODE_CDATA;
  }

  static HtmlStyle styled(const GumboNode& node, std::string_view name, const HtmlStyle& style) {
    HtmlStyle inner = style;
    if (name == "b" || name == "strong") inner.bold = true;
    if (name == "i" || name == "em") inner.italic = true;
    if (name == "u") inner.underline = true;
    if (name == "s" || name == "strike" || name == "del") inner.strike = true;
    if (name == "code") inner.code = true;
    if (name == "a") {
      const GumboAttribute* href = gumbo_get_attribute(&node.v.element.attributes, "href");
      // An a element without href also clears a link inherited from outside.
      inner.link = href ? std::optional<std::string>(href->value) : std::nullopt;
    }
    return inner;
  }

  void append_text(Builder& out, std::string_view raw, const HtmlStyle& style,
                   bool preserve_whitespace) {
    if (exhausted) return;
    std::string piece;
    if (preserve_whitespace) {
      piece = raw;
    } else {
      // Blanks are held back until the next character shows whether they are wanted. At a
      // paragraph's start " a  b " becomes "a b "; the last blank is kept because more text may
      // follow, and trim_trailing_blanks removes it if none does.
      bool drop_leading = out.last_ends_in_blank_or_break();
      bool in_space = false;
      for (const char c : raw) {
        if (is_html_space(c)) {
          in_space = true;
          continue;
        }
        if (in_space && !(piece.empty() && drop_leading)) piece.push_back(' ');
        in_space = false;
        drop_leading = false;
        piece.push_back(c);
      }
      if (in_space && !(piece.empty() && drop_leading)) piece.push_back(' ');
    }
    if (piece.empty()) return;

    // Neighbouring text of equal style joins the last run, and only a new run pays for its link's
    // address. With 10 bytes left and a link of 4, a new run has room for 6 bytes of text.
    const bool extends_last = !out.runs.empty() && out.runs.back().style == style;
    const std::size_t link_bytes = (!extends_last && style.link) ? style.link->size() : 0;
    // text_bytes_ never passes the limit, since no more than what is left gets added below, so
    // this cannot wrap.
    std::size_t left = kHtmlTextLimit - text_bytes_;
    if (link_bytes > left) {
      exhausted = true;
      return;
    }
    left -= link_bytes;
    if (piece.size() > left) {
      piece = cut_at_char_boundary(piece, left);
      exhausted = true;
      if (piece.empty()) return;
    }
    text_bytes_ += link_bytes + piece.size();
    if (extends_last) {
      out.runs.back().text += piece;
    } else {
      out.runs.push_back({std::move(piece), style});
    }
  }

  // Inline content of headings, table cells and "pre": nested blocks only
  // break lines.
  Runs collect_inline(const GumboNode& node, std::size_t depth, const HtmlStyle& style,
                      bool preserve_whitespace) {
    Builder inline_out;
    walk_children_inline(node, depth + 1, style, preserve_whitespace, inline_out);
    if (!preserve_whitespace) inline_out.trim_trailing_blanks();
    return std::move(inline_out.runs);
  }

  void walk_children_inline(const GumboNode& node, std::size_t depth, const HtmlStyle& style,
                            bool preserve_whitespace, Builder& out) {
    const GumboVector& children = node.v.element.children;
    for (unsigned i = 0; i < children.length && !exhausted; ++i) {
      walk_inline(*static_cast<const GumboNode*>(children.data[i]), depth, style,
                  preserve_whitespace, out);
    }
  }

  void walk_inline(const GumboNode& node, std::size_t depth, const HtmlStyle& style,
                   bool preserve_whitespace, Builder& out) {
    if (!enter(depth)) return;
    if (is_text(node)) {
      append_text(out, node.v.text.text, style, preserve_whitespace);
      return;
    }
    if (node.type != GUMBO_NODE_ELEMENT) return;
    const std::string name = element_name(node);
    if (is_one_of(name, kSkippedElements)) return;
    const HtmlStyle inner = styled(node, name, style);
    if (name == "br") {
      append_text(out, "\n", inner, true);
      return;
    }
    const bool block = is_block_element(name);
    // The test for an earlier break keeps neighbouring blocks one line apart: paragraphs a and b
    // in a table cell read as a, one break, then b, with no blank line between.
    if (block && !out.runs.empty() && !out.runs.back().text.ends_with('\n')) {
      append_text(out, "\n", inner, true);
    }
    walk_children_inline(node, depth + 1, inner, preserve_whitespace, out);
    if (block && !preserve_whitespace) append_text(out, "\n", inner, true);
  }

  // Children other than li are left out, but each one visited still uses up a step of the node
  // budget. The li itself counts as depth + 1 and its content as depth + 2.
  HtmlList make_list(const GumboNode& node, std::size_t depth, const HtmlStyle& style,
                     bool ordered) {
    HtmlList list{.items = {}, .ordered = ordered};
    const GumboVector& children = node.v.element.children;
    for (unsigned i = 0; i < children.length && !exhausted; ++i) {
      const auto& child = *static_cast<const GumboNode*>(children.data[i]);
      if (!enter(depth + 1)) break;
      if (child.type != GUMBO_NODE_ELEMENT || element_name(child) != "li") continue;
      Builder item;
      walk_children_block(child, depth + 2, style, item);
      item.finish_paragraph();
      list.items.push_back(std::move(item.blocks));
    }
    return list;
  }

  // Sections such as tbody add their rows to the same table, so the preview keeps one list of
  // rows. Other elements, a caption for instance, are left out.
  void add_table_rows(const GumboNode& node, std::size_t depth, const HtmlStyle& style,
                      HtmlTable& table) {
    const GumboVector& children = node.v.element.children;
    for (unsigned i = 0; i < children.length && !exhausted; ++i) {
      const auto& child = *static_cast<const GumboNode*>(children.data[i]);
      if (!enter(depth + 1)) break;
      if (child.type != GUMBO_NODE_ELEMENT) continue;
      const std::string name = element_name(child);
      if (name == "thead" || name == "tbody" || name == "tfoot") {
        add_table_rows(child, depth + 1, style, table);
      } else if (name == "tr") {
        table.rows.push_back(make_row(child, depth + 1, style));
      }
    }
  }

  std::vector<Runs> make_row(const GumboNode& row, std::size_t depth, const HtmlStyle& style) {
    std::vector<Runs> cells;
    const GumboVector& children = row.v.element.children;
    for (unsigned i = 0; i < children.length && !exhausted; ++i) {
      const auto& child = *static_cast<const GumboNode*>(children.data[i]);
      if (!enter(depth + 1)) break;
      if (child.type != GUMBO_NODE_ELEMENT) continue;
      const std::string name = element_name(child);
      if (name == "td" || name == "th") {
        cells.push_back(collect_inline(child, depth + 1, style, false));
      }
    }
    return cells;
  }
};

// The output has to be freed with the same options it was parsed with, because they hold the
// allocator.
struct GumboOutputDeleter {
  void operator()(GumboOutput* output) const {
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
};

}  // namespace

HtmlPreview html_to_preview_blocks(std::string_view html) {
  std::string_view input = cut_at_char_boundary(html, kHtmlInputLimit);
  input = input.substr(0, parser_nesting_cut(input));
  const std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
      gumbo_parse_with_options(&kGumboDefaultOptions, input.data(), input.size()));
  Walker walker;
  Builder builder;
  // The document's children are walked at depth 1.
  const GumboVector& children = output->document->v.document.children;
  for (unsigned i = 0; i < children.length && !walker.exhausted; ++i) {
    walker.walk_block(*static_cast<const GumboNode*>(children.data[i]), 1, HtmlStyle{}, builder);
  }
  builder.finish_paragraph();
  // Either kind of cut counts: bytes never given to the parser, or a walk that stopped early.
  return {std::move(builder.blocks), input.size() < html.size() || walker.exhausted};
}

}  // namespace sv::core::presenter
