#include "os/open_link.h"

#include <gtest/gtest.h>

namespace sv::os {
namespace {

TEST(LinkForOpening, OpensWebAndEncodedMailLinksOnly) {
  struct Case {
    const char* text;
    const char* link;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://example.org/a?b=c#d", "https://example.org/a?b=c#d"},
      {"  http://example.org  ", "http://example.org"},
      {"HTTPS://EXAMPLE.ORG", "HTTPS://EXAMPLE.ORG"},
      {"www.example.org/path", "https://www.example.org/path"},
      {"mailto:a.b%2Bc@example.org", "mailto:a.b%2Bc@example.org"},
      {"file:///home/u/.local/share/applications/x.desktop", nullptr},
      {"/usr/bin/xterm", nullptr},
      {"x.desktop", nullptr},
      {"javascript:alert(1)", nullptr},
      {"ftp://example.org", nullptr},
      {"smb://server/share", nullptr},
      {"-e", nullptr},
      {"https://", nullptr},
      {"https:///etc/passwd", nullptr},
      {"www.", nullptr},
      {"https://example.org/a b", nullptr},
      {"https://example.org/\"quoted\"", nullptr},
      {"https://example.org/\x01", nullptr},
      // Not as the core encodes addresses: could add recipients or headers.
      {"mailto:a@example.org?cc=b@example.org", nullptr},
      {"mailto:a@example.org,b@example.org", nullptr},
      {"mailto:", nullptr},
      {"mailto:a%2", nullptr},
      {"", nullptr},
      {"   ", nullptr},
  };
  for (const Case& c : cases) {
    const Result<std::string> link = link_for_opening(c.text);
    if (c.link == nullptr) {
      EXPECT_FALSE(link) << c.text;
    } else {
      // ASSERT leaves the test on failure, so the link is not dereferenced below without a value.
      // The error text is read only when the check fails.
      ASSERT_TRUE(link) << c.text << ": " << link.error().full();
      EXPECT_EQ(*link, c.link);
    }
  }
}

}  // namespace
}  // namespace sv::os
