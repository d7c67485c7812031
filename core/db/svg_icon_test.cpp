/*
 * Feeds literal SVG documents to svg_icon_violation from two tables. The first holds icons that
 * must yield no violation; the second pairs each refused document with the kind it must report, so
 * a refusal for the wrong reason fails too. A small generator supplies the deeply nested
 * documents, one for each table, which pin the nesting limit from both sides. The cases share no
 * state, so a new one can go anywhere in its table.
 */
#include "core/db/svg_icon.h"

#include <string>

#include <gtest/gtest.h>

namespace sv::core::db {
namespace {

using Kind = SvgViolation::Kind;

// Wraps `depth` empty groups in an <svg> root: 2 gives <svg><g><g></g></g></svg>, and 0 gives a
// bare root. The root adds one level, so `depth` groups mean depth + 1 elements open at the
// innermost point.
std::string nested_groups(int depth) {
  std::string svg = "<svg>";
  for (int i = 0; i < depth; ++i) svg += "<g>";
  for (int i = 0; i < depth; ++i) svg += "</g>";
  return svg + "</svg>";
}

// The samples reach the edges of what is allowed: both quote styles, namespace declarations, url()
// with inner spaces and quotes, named and numeric references, a comment, and whitespace after the
// root. The last has 63 groups, so 64 open elements with the root still pass.
TEST(SvgIconCheck, AcceptsPlainVectorDrawing) {
  const std::string accepted[] = {
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><path d=\"M0 0h24v24H0z\" "
      "fill=\"none\"/><path d=\"M12 2l3 7h7l-6 4 2 7-6-4-6 4 2-7-6-4h7z\"/></svg>",
      "<svg xmlns:xlink='http://www.w3.org/1999/xlink'><defs><linearGradient id='g'>"
      "<stop offset='0' stop-color='#fff'/></linearGradient><clipPath id='c'><circle r='3'/>"
      "</clipPath></defs><rect width='10' height='10' fill='url(#g)' clip-path='url(#c)'"
      " style=\"fill: url( '#g' ); opacity:.5\"/></svg>",
      "<svg><title>Tom &amp; Jerry &#x263A; &#9731;</title><!-- drawn by hand -->\n"
      "  <g transform=\"rotate(45)\"><ellipse cx=\"5\" cy=\"5\" rx=\"4\" ry=\"2\"/></g>\n</svg>\n ",
      nested_groups(63),
  };
  for (const std::string& svg : accepted) {
    const auto violation = svg_icon_violation(svg);
    // The streamed text is evaluated on failure alone; its conditional keeps `detail` from being
    // read out of an empty optional.
    EXPECT_FALSE(violation.has_value()) << svg << "\n" << (violation ? violation->detail : "");
  }
}

// Malformed and NotAllowed meet closely here: &nbsp; is a proper reference to an entity outside
// the list, so NotAllowed, while a bare & or &#0; breaks XML itself, so Malformed.
TEST(SvgIconCheck, RefusesEverythingElse) {
  // Owns its text, because nested_groups returns a temporary that a view would outlive.
  struct Case {
    std::string svg;
    Kind kind;
  };
  // Some values hide url( from a search of the raw text: &#x75; is the letter u, and the CSS
  // escape \72 is r. A C++ \x escape runs on through every hex digit after it, so the raw bytes
  // below are followed by < or a quote; a letter from a to f there would change the byte. 64
  // groups make 65 open elements, one more than the accepted sample.
  const Case cases[] = {
      // Active content, links and embedded documents.
      {"<svg onload=\"alert(1)\"/>", Kind::NotAllowed},
      {"<svg><rect ONLOAD=\"alert(1)\"/></svg>", Kind::NotAllowed},
      {"<svg><a href=\"javascript:alert(1)\"><rect/></a></svg>", Kind::NotAllowed},
      {"<svg><image href=\"https://example.com/x.png\"/></svg>", Kind::NotAllowed},
      {"<svg><use href=\"#a\"/></svg>", Kind::NotAllowed},
      {"<svg><rect xlink:href=\"x\"/></svg>", Kind::NotAllowed},
      {"<svg><set attributeName=\"onmouseover\" to=\"alert(1)\"/></svg>", Kind::NotAllowed},
      {"<svg><animate attributeName=\"fill\"/></svg>", Kind::NotAllowed},
      {"<svg><style>rect{fill:url(https://x/)}</style></svg>", Kind::NotAllowed},
      {"<svg><iframe/></svg>", Kind::NotAllowed},
      // External references, also spelled with character references or CSS escapes.
      {"<svg><rect fill=\"url(https://example.com/#x)\"/></svg>", Kind::NotAllowed},
      {"<svg><rect fill=\"URL( 'file:///etc/passwd' )\"/></svg>", Kind::NotAllowed},
      {"<svg><rect fill=\"&#x75;rl(https://x/)\"/></svg>", Kind::NotAllowed},
      {"<svg><rect style=\"fill:url(data:image/png;base64,AAAA)\"/></svg>", Kind::NotAllowed},
      {"<svg><rect style=\"fill:u\\72l(https://x/)\"/></svg>", Kind::NotAllowed},
      {"<svg><rect style=\"@import 'https://x/'\"/></svg>", Kind::NotAllowed},
      {"<svg><rect style=\"width:expression(alert(1))\"/></svg>", Kind::NotAllowed},
      {"<svg xmlns=\"https://example.com/ns\"/>", Kind::NotAllowed},
      // Declarations, entities and instructions.
      {"<svg><!DOCTYPE svg [<!ENTITY x \"y\">]></svg>", Kind::NotAllowed},
      {"<svg><rect fill=\"&x;\"/></svg>", Kind::NotAllowed},
      {"<svg><title>&nbsp;</title></svg>", Kind::NotAllowed},
      {"<svg><![CDATA[<script>alert(1)</script>]]></svg>", Kind::NotAllowed},
      {"<svg><?xml-stylesheet href=\"https://x/\"?></svg>", Kind::NotAllowed},
      {nested_groups(64), Kind::NotAllowed},
      // Not a well-formed document with an svg root.
      {"<svg>", Kind::Malformed},
      {"<svg><rect></svg>", Kind::Malformed},
      {"<svg></g>", Kind::Malformed},
      {"<svg/><svg/>", Kind::Malformed},
      {"<svg/><!-- ok --> text", Kind::Malformed},
      {"<svgx/>", Kind::Malformed},
      {"<g><svg/></g>", Kind::Malformed},
      {"<svg width=10/>", Kind::Malformed},
      {"<svg width/>", Kind::Malformed},
      {"<svg width=\"1\" width=\"2\"/>", Kind::Malformed},
      {"<svg width=\"1\"height=\"2\"/>", Kind::Malformed},
      {"<svg fill=\"a<b\"/>", Kind::Malformed},
      {"<svg width=\"1/>", Kind::Malformed},
      {"<svg>a & b</svg>", Kind::Malformed},
      {"<svg>&#0;</svg>", Kind::Malformed},
      // Not well-formed XML, so Qt draws nothing.
      {"<svg>\x01</svg>", Kind::Malformed},
      {"<svg fill=\"\x1f\"/>", Kind::Malformed},
      {"<svg>\xef\xbf\xbe</svg>", Kind::Malformed},                 // U+FFFE
      {"<svg><title>\xef\xbf\xbf</title></svg>", Kind::Malformed},  // U+FFFF
      {"<svg/>&#32;", Kind::Malformed},
      {"&#32;<svg/>", Kind::Malformed},
      {"<svg>]]></svg>", Kind::Malformed},
      {"<svg>&#xD800;</svg>", Kind::Malformed},
      {"<svg>&#99999999999;</svg>", Kind::Malformed},
      {"<svg><!-- a -- b --></svg>", Kind::Malformed},
      {"<svg><!-- never closed </svg>", Kind::Malformed},
      {"<svg>\xff</svg>", Kind::Malformed},
      {"<svg></ svg>", Kind::Malformed},
  };
  for (const Case& c : cases) {
    const auto violation = svg_icon_violation(c.svg);
    // ASSERT rather than EXPECT, since the next line dereferences the optional. The first document
    // wrongly accepted therefore ends the test, whereas a wrong kind lets the later cases run.
    ASSERT_TRUE(violation.has_value()) << c.svg;
    EXPECT_EQ(violation->kind, c.kind) << c.svg << "\n" << violation->detail;
  }
}

}  // namespace
}  // namespace sv::core::db
