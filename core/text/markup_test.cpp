/*
 * Checks XML escaping, including that an ampersand already starting an entity is escaped again.
 */
#include "core/text/markup.h"

#include <gtest/gtest.h>

namespace sv::core::text {
namespace {

TEST(XmlEscape, EscapesTheFiveMarkupCharactersAndNothingElse) {
  EXPECT_EQ(xml_escape(R"(a&b"c'd<e>)"), "a&amp;b&quot;c&apos;d&lt;e&gt;");
  EXPECT_EQ(xml_escape("plain 文本 &amp;"), "plain 文本 &amp;amp;");
}

}  // namespace
}  // namespace sv::core::text
