/*
 * Checks which texts parse as absolute URLs and how the parser normalises them.
 */
#include "updater/url.h"

#include <gtest/gtest.h>

#include <string_view>

namespace sv::updater {
namespace {

TEST(Url, ParsesAbsoluteUrlsOfAnyScheme) {
  // The scheme is lowered and "/a/../b" becomes "/b", while the host keeps its case.
  const auto https = Url::parse("HTTPS://Example.COM:8443/a/../b?q=1");
  ASSERT_TRUE(https) << https.error().full();
  EXPECT_EQ(https->scheme(), "https");
  EXPECT_EQ(https->host(), "Example.COM");
  EXPECT_EQ(https->text(), "https://Example.COM:8443/b?q=1");
  EXPECT_TRUE(Url::parse("ftp://example.com/file"));
  EXPECT_EQ(Url::parse("http://[::1]:80/")->host(), "[::1]");
  // The last length is 15 characters, the NUL and 15 more, so the NUL is part of the text.
  for (const std::string_view text :
       {std::string_view(""), std::string_view("relative/path"), std::string_view("https://"),
        std::string_view("https://exa mple.com/"),
        std::string_view("https://a.test/\0https://b.test/", 31)}) {
    const auto parsed = Url::parse(text);
    EXPECT_FALSE(parsed) << text << " -> " << (parsed ? parsed->text() : "");
  }
}

}  // namespace
}  // namespace sv::updater
