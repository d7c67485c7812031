/*
 * Checks the build number reader on Windows against registry values the test writes itself and
 * against the running system; elsewhere it checks that the answer is nothing and the log stays
 * empty.
 */
#include "updater/os.h"

#include <gtest/gtest.h>

#include "testing/captured_log.h"

namespace sv::updater {
namespace {

#ifdef _WIN32

constexpr std::wstring_view kTestKey = L"Software\\SkelvoranTest\\UpdaterBuild";

class StoredBuild : public ::testing::Test {
 protected:
  // Deletes the parent key with all below it, so kTestKey goes too; it also runs after a failed
  // assertion.
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\SkelvoranTest"); }
  static void store(const wchar_t* name, std::wstring_view text) {
    const std::wstring value(text);
    // The size is in bytes and counts the terminating null: "abc" is stored as (3 + 1) * 2 = 8
    // bytes.
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_CURRENT_USER, std::wstring(kTestKey).c_str(), name, REG_SZ,
                        value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
        LONG{ERROR_SUCCESS});
  }
};

TEST_F(StoredBuild, ReadsTheNumberAfreshAndLogsOnlyAFailedRead) {
  sv::testing::CapturedLog log;
  // The last text is above 18446744073709551615, the largest 64-bit value, so it must give nothing
  // rather than wrap.
  const std::pair<std::wstring_view, std::optional<std::uint64_t>> cases[] = {
      {L" 19045 ", 19045},
      {L"+22631", 22631},
      {L"abc", std::nullopt},
      {L"", std::nullopt},
      {L"12 34", std::nullopt},
      {L"-5", std::nullopt},
      {L"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    store(L"CurrentBuildNumber", text);
    EXPECT_EQ(windows_build_number_at(HKEY_CURRENT_USER, kTestKey, L"CurrentBuildNumber"),
              expected);
  }
  // Looked at before the missing value is read, so the one line found later can only come from
  // that read.
  EXPECT_TRUE(log.lines().empty());

  EXPECT_EQ(windows_build_number_at(HKEY_CURRENT_USER, kTestKey, L"Missing"), std::nullopt);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].rfind("WARN skelvoran_updater::os read Windows build number failed: ", 0), 0U)
      << lines[0];
}

TEST(WindowsBuildNumber, ReadsTheRunningSystem) {
  const auto build = windows_build_number();
  ASSERT_TRUE(build);
  EXPECT_GT(*build, 0U);
}

#else

TEST(WindowsBuildNumber, IsUnknownOutsideWindows) {
  sv::testing::CapturedLog log;
  EXPECT_EQ(windows_build_number(), std::nullopt);
  EXPECT_TRUE(log.lines().empty());
}

#endif

}  // namespace
}  // namespace sv::updater
