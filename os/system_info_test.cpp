/*
 * Runs a table of product names, builds and display versions through windows_os_name, with no need
 * for a Windows system.
 */
#include "os/system_info.h"

#include <gtest/gtest.h>

namespace sv::os {
namespace {

TEST(WindowsOsName, ElevenFromBuild22000) {
  // Build 22000 is the first that renames and 19045 stays below it. A build that is no number
  // changes nothing, while a missing product name yields no name at all.
  const struct {
    std::optional<std::string> product;
    std::optional<std::string_view> build;
    std::optional<std::string> display;
    std::optional<std::string> name;
  } cases[] = {
      {"Windows 10 Pro", "22631", "23H2", "Windows 11 Pro 23H2"},
      {"Windows 10 Pro", "22000", std::nullopt, "Windows 11 Pro"},
      {"Windows 10 Pro", "19045", "22H2", "Windows 10 Pro 22H2"},
      {"Windows 10 Enterprise Windows 10", "22631", std::nullopt,
       "Windows 11 Enterprise Windows 11"},
      {"Windows 10 Pro", "not a number", std::nullopt, "Windows 10 Pro"},
      {"Windows 10 Pro", std::nullopt, std::nullopt, "Windows 10 Pro"},
      {std::nullopt, "22631", "23H2", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_os_name(c.product, c.build, c.display), c.name)
        << c.product.value_or("-") << " " << c.build.value_or("-");
  }
}

}  // namespace
}  // namespace sv::os
