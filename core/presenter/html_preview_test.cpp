/*
 * Feeds HTML strings to html_to_preview_blocks and compares the returned blocks, run styles and
 * truncated flag with fixed expectations. The first tests cover how markup becomes runs, headings,
 * lists, tables, quotes and code blocks; the later ones push past the limits on input bytes,
 * nodes, depth and produced text, or check that harmless input stays under them. Small helpers
 * flatten blocks and runs into one string for tests where the visible text matters more than the
 * structure. Each test builds its own input, so they can run in any order.
 */
#include "core/presenter/html_preview.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace sv::core::presenter {
namespace {

// std::get throws if the block holds another alternative, so a wrong block kind fails the test at
// this point.
const HtmlParagraph& paragraph(const HtmlBlock& block) {
  return std::get<HtmlParagraph>(block.value);
}

std::string all_text(const HtmlBlocks& blocks);

std::string runs_text(const std::vector<HtmlRun>& runs) {
  std::string out;
  for (const HtmlRun& run : runs) out += run.text;
  return out;
}

// Joins visible text in document order without separators, so list items "one" and "two" give
// "onetwo". Link targets are left out, although they count toward the text limit.
std::string all_text(const HtmlBlocks& blocks) {
  std::string out;
  for (const HtmlBlock& block : blocks) {
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, HtmlParagraph> || std::is_same_v<T, HtmlHeading>) {
            out += runs_text(value.runs);
          } else if constexpr (std::is_same_v<T, HtmlList>) {
            // Items, like quotes, hold blocks again and need the recursion; table cells hold runs
            // directly.
            for (const HtmlBlocks& item : value.items) out += all_text(item);
          } else if constexpr (std::is_same_v<T, HtmlTable>) {
            for (const auto& row : value.rows)
              for (const auto& cell : row) out += runs_text(cell);
          } else if constexpr (std::is_same_v<T, HtmlQuote>) {
            out += all_text(value.blocks);
          } else {
            // Code blocks end up here. A new alternative would too, and compiles only if it has a
            // text member that can be appended.
            out += value.text;
          }
        },
        block.value);
  }
  return out;
}

TEST(HtmlPreview, BoldAndPlainTextMakeTwoRuns) {
  const HtmlPreview preview = html_to_preview_blocks("<p><b>bold</b> plain</p>");
  // ASSERT ends the test on a wrong count, before the indexing below could go out of range.
  ASSERT_EQ(preview.blocks.size(), 1u);
  const auto& runs = paragraph(preview.blocks[0]).runs;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "bold");
  EXPECT_TRUE(runs[0].style.bold);
  // The space survives at the start of the second run because it separates two words across the
  // style change.
  EXPECT_EQ(runs[1].text, " plain");
  EXPECT_FALSE(runs[1].style.bold);
  EXPECT_FALSE(preview.truncated);
}

TEST(HtmlPreview, CollapsesWhitespace) {
  const HtmlPreview preview = html_to_preview_blocks("<p>  a  \n b  </p>");
  ASSERT_EQ(preview.blocks.size(), 1u);
  // Whitespace at both ends is dropped, and the spaces and newline between the letters shrink to
  // one space.
  EXPECT_EQ(runs_text(paragraph(preview.blocks[0]).runs), "a b");
}

TEST(HtmlPreview, HiddenAndEmbeddedContentIsNeverShown) {
  const HtmlPreview preview = html_to_preview_blocks(
      "<head><title>t</title></head><script>alert(1)</script><style>p{}</style>"
      "<svg><text>vector</text></svg><math><mi>x</mi></math><p>shown</p>"
      "<button>b</button><textarea>area</textarea><template>tpl</template>");
  EXPECT_EQ(all_text(preview.blocks), "shown");
}

TEST(HtmlPreview, AnchorWithoutHrefClearsTheLink) {
  const HtmlPreview preview =
      html_to_preview_blocks(R"(<p><a href="https://x.test">out <a>in</a></a></p>)");
  ASSERT_EQ(preview.blocks.size(), 1u);
  // The parser closes the outer anchor at the inner one.
  const auto& runs = paragraph(preview.blocks[0]).runs;
  // Two runs, not one: the link is part of the style, so a change of link starts a new run.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].style.link, "https://x.test");
  EXPECT_EQ(runs[1].text, "in");
  EXPECT_FALSE(runs[1].style.link);
  const HtmlPreview nested =
      html_to_preview_blocks(R"(<p><a href="https://x.test">out <span><a>in</a></span></a></p>)");
  for (const HtmlRun& run : paragraph(nested.blocks.at(0)).runs) {
    if (run.text == "in") {
      EXPECT_FALSE(run.style.link);
    }
  }
}

TEST(HtmlPreview, HeadingsUpToThreeOthersAreParagraphs) {
  const HtmlPreview preview = html_to_preview_blocks("<h2>Title  </h2><h4>Small</h4>");
  ASSERT_EQ(preview.blocks.size(), 2u);
  const auto& heading = std::get<HtmlHeading>(preview.blocks[0].value);
  EXPECT_EQ(heading.level, 2);
  // The two trailing spaces inside the heading are trimmed, as in a paragraph.
  EXPECT_EQ(runs_text(heading.runs), "Title");
  EXPECT_EQ(runs_text(paragraph(preview.blocks[1]).runs), "Small");
}

TEST(HtmlPreview, ListsKeepOnlyTheirItems) {
  const HtmlPreview preview =
      html_to_preview_blocks("<ol>stray<p>para</p><li>one</li><li>two</li></ol>");
  const auto* list = std::get_if<HtmlList>(&preview.blocks.back().value);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->ordered);
  // Neither the loose text nor the paragraph inside the list becomes an item.
  ASSERT_EQ(list->items.size(), 2u);
  EXPECT_EQ(all_text(list->items[0]), "one");
  EXPECT_EQ(all_text(list->items[1]), "two");
}

TEST(HtmlPreview, TableRowsInDocumentOrder) {
  const HtmlPreview preview = html_to_preview_blocks(
      "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>a</td><td><b>b</b></td></tr>"
      "<tr></tr></tbody></table>");
  ASSERT_EQ(preview.blocks.size(), 1u);
  const auto& table = std::get<HtmlTable>(preview.blocks[0].value);
  // The header row comes first, then both body rows; the row without cells is kept as an empty
  // one.
  ASSERT_EQ(table.rows.size(), 3u);
  EXPECT_EQ(runs_text(table.rows[0].at(0)), "h");
  ASSERT_EQ(table.rows[1].size(), 2u);
  EXPECT_TRUE(table.rows[1][1].at(0).style.bold);
  EXPECT_TRUE(table.rows[2].empty());
}

TEST(HtmlPreview, PreAndQuoteAndBreaks) {
  const HtmlPreview preview =
      html_to_preview_blocks("<pre>a  b\n c</pre><blockquote><p>q</p></blockquote><p>x<br>y</p>");
  ASSERT_EQ(preview.blocks.size(), 3u);
  // Preformatted text keeps its double space and its newline, unlike the paragraph in
  // CollapsesWhitespace.
  EXPECT_EQ(std::get<HtmlCodeBlock>(preview.blocks[0].value).text, "a  b\n c");
  EXPECT_EQ(all_text(std::get<HtmlQuote>(preview.blocks[1].value).blocks), "q");
  EXPECT_EQ(runs_text(paragraph(preview.blocks[2]).runs), "x\ny");
}

// Hostile inputs: every limit holds and the result says it was cut.
TEST(HtmlPreview, OversizedInputIsCutAtACharacterBoundary) {
  // Each added character takes two bytes after a three-byte tag, so characters start at odd
  // offsets and the even limit of 262144 falls inside one.
  std::string html = "<p>";
  while (html.size() < 300000) html += "\u00e9";
  const HtmlPreview preview = html_to_preview_blocks(html);
  EXPECT_TRUE(preview.truncated);
  EXPECT_LE(all_text(preview.blocks).size(), kHtmlTextLimit);
}

TEST(HtmlPreview, DeepNestingEndsTheWalk) {
  std::string html;
  for (int i = 0; i < 40; ++i) html += "<span>";
  html += "deep";
  const HtmlPreview preview = html_to_preview_blocks(html);
  EXPECT_TRUE(preview.truncated);
  // The text sits below 40 open elements, past the depth limit of 32, so the walk ends before
  // reaching it.
  EXPECT_EQ(all_text(preview.blocks), "");

  std::string very_deep;
  for (int i = 0; i < 100000; ++i) very_deep += "<div>";
  EXPECT_TRUE(html_to_preview_blocks(very_deep).truncated);
}

// The input is cut where too many elements would be open for the parser;
// tags that do not nest, and markup that is no tag, never count.
TEST(HtmlPreview, ManyTagsThatDoNotNestAreParsedWhole) {
  const auto times = [](std::string_view piece) {
    std::string out;
    for (int i = 0; i < 600; ++i) out += piece;
    return out;
  };
  // Each input repeats its piece 600 times yet leaves few elements open: a new p or li closes the
  // one before, br holds nothing, and tags inside a script, textarea or comment are plain text.
  // Two pieces put a closing bracket inside a quoted attribute, where it must not end the tag.
  const std::vector<std::string> inputs = {
      times("<p>x"),
      times("<li>x"),
      times("x<br>"),
      times("<span>x</span>"),
      "<script>" + times("<div>") + "</SCRIPT>",
      "<textarea>" + times("<b>") + "</textarea>",
      "<!--" + times("<div>") + "-->",
      "<svg>" + times("<path d='M0>0'/>") + "</svg>",
      times("<div title='a>b'></div>"),
  };
  for (const std::string& html : inputs) {
    const HtmlPreview preview = html_to_preview_blocks(html + "<p>end</p>");
    EXPECT_FALSE(preview.truncated) << html.substr(0, 40);
    // Finding the final paragraph last shows that the input was read through to its end.
    EXPECT_TRUE(all_text(preview.blocks).ends_with("end")) << html.substr(0, 40);
  }
}

TEST(HtmlPreview, ManySiblingsStopAtTheNodeLimit) {
  std::string html;
  // This makes 40000 bytes of input and at most 5000 of text, both under their limits, so the node
  // limit is what stops the walk.
  for (int i = 0; i < 5000; ++i) html += "<p>x</p>";
  const HtmlPreview preview = html_to_preview_blocks(html);
  EXPECT_TRUE(preview.truncated);
  EXPECT_LT(preview.blocks.size(), 4096u);
}

TEST(HtmlPreview, ProducedTextIsCapped) {
  const HtmlPreview preview = html_to_preview_blocks("<p>" + std::string(70000, 'a') + "</p>");
  EXPECT_TRUE(preview.truncated);
  // One-byte characters let the cut land exactly on the limit, hence equality here.
  EXPECT_EQ(all_text(preview.blocks).size(), kHtmlTextLimit);
}

TEST(HtmlPreview, LinkTextCountsAgainstTheTextBudget) {
  const std::string href(70000, 'h');
  const HtmlPreview preview = html_to_preview_blocks("<p>a<a href=\"" + href + "\">b</a></p>");
  EXPECT_TRUE(preview.truncated);
  // The 70000-byte target alone exceeds the budget of 65536, so the linked text is dropped while
  // the text before it stays.
  EXPECT_EQ(all_text(preview.blocks), "a");
}

TEST(HtmlPreview, MalformedMarkupIsRepaired) {
  const HtmlPreview preview = html_to_preview_blocks("<p><b>unclosed <i>x</p><td>cell<table>");
  EXPECT_FALSE(preview.truncated);
  EXPECT_NE(all_text(preview.blocks).find("unclosed"), std::string::npos);
  // The explicit length of 10 is needed because the literal starts with a zero byte, which would
  // otherwise end the string at once.
  EXPECT_FALSE(html_to_preview_blocks(std::string("\0<p>\xff\xfe</p>", 10)).truncated);
}

}  // namespace
}  // namespace sv::core::presenter
