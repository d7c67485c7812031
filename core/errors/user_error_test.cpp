/*
 * Checks the table of user errors from the outside: the language picks the text, the code survives
 * added context, and the numbers and wording stay put. Lookups go by enumerator or by raw number,
 * the latter to walk the whole table and to tie its two ends to the enum.
 */
#include "core/errors/user_error.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace sv::core::errors {
namespace {

// Turns a row number into its code; `n` has to stay below kUserErrorCount, the size of the table
// it will index.
UserError code(std::size_t n) { return static_cast<UserError>(n); }

TEST(UserErrors, TheLanguageChoosesTheText) {
  EXPECT_EQ(user_error_message(InterfaceLanguage::EnUS, UserError::QrCodeNotFound),
            "No QR code was found in this image");
  EXPECT_EQ(user_error_message(InterfaceLanguage::ZhCN, UserError::QrCodeNotFound),
            "图片里没有识别到二维码");

  const Error error = user_error(InterfaceLanguage::ZhCN, UserError::LanSyncOff);
  EXPECT_EQ(error.full(), "请先开启局域网同步");  // the whole message, no cause
  EXPECT_EQ(user_error(InterfaceLanguage::EnUS, UserError::LanSyncOff).full(),
            "Turn on LAN sync first");
}

TEST(UserErrors, TheCodeTravelsWithTheErrorThroughContext) {
  const Error error =
      user_error(InterfaceLanguage::EnUS, UserError::PeerUnreachable).context("failed to pair");
  // The context changes the chain alone: the text now begins with "failed to pair", yet the code
  // can still be compared. An Error built from a plain message has none.
  EXPECT_EQ(error.user_error(), UserError::PeerUnreachable);
  EXPECT_EQ(Error("disk I/O error").user_error(), std::nullopt);
}

// The numbers checked are mostly the starts of groups, plus the last code. The two lookups at the
// end tie the first and last rows to their numbers, so a row added without its enumerator shifts
// row 33 and fails here.
TEST(UserErrors, CodesKeepTheirNumbers) {
  EXPECT_EQ(static_cast<int>(UserError::ExportNoGroupSelected), 0);
  EXPECT_EQ(static_cast<int>(UserError::PartialBackupNeedsMerge), 5);
  EXPECT_EQ(static_cast<int>(UserError::DraggedFilesMissing), 6);
  EXPECT_EQ(static_cast<int>(UserError::PortableDataFixed), 16);
  EXPECT_EQ(static_cast<int>(UserError::LanSyncOff), 22);
  EXPECT_EQ(static_cast<int>(UserError::PairWithSelf), 33);
  EXPECT_EQ(user_error_message(InterfaceLanguage::EnUS, code(0)),
            "Select at least one group or Ungrouped");
  EXPECT_EQ(user_error_message(InterfaceLanguage::ZhCN, code(33)), "不能与本机配对");
}

// The sets compare views by content, so two equal texts collapse and the size drops to 33. A
// single missing text would still count as one distinct entry, which is why the empty string is
// looked for separately.
TEST(UserErrors, EveryCodeHasItsOwnTextInBothLanguages) {
  std::set<std::string_view> english;
  std::set<std::string_view> chinese;
  for (std::size_t n = 0; n < kUserErrorCount; ++n) {
    english.insert(user_error_message(InterfaceLanguage::EnUS, code(n)));
    chinese.insert(user_error_message(InterfaceLanguage::ZhCN, code(n)));
  }
  EXPECT_EQ(english.size(), kUserErrorCount);
  EXPECT_EQ(chinese.size(), kUserErrorCount);
  EXPECT_FALSE(english.contains(""));
  EXPECT_FALSE(chinese.contains(""));
}

// A straight apostrophe in place of the typographic one would fail both searches. The sample
// addresses must appear unaltered in both languages, including the %12 zone in the IPv6 one.
TEST(UserErrors, TextsKeepTheirExactCharacters) {
  const std::string_view free_space =
      user_error_message(InterfaceLanguage::EnUS, UserError::TargetFreeSpaceUnreadable);
  EXPECT_NE(free_space.find("disk\u2019s"), std::string_view::npos);  // typographic apostrophe
  EXPECT_EQ(free_space.find('\''), std::string_view::npos);

  for (const InterfaceLanguage language : {InterfaceLanguage::EnUS, InterfaceLanguage::ZhCN}) {
    const std::string_view address = user_error_message(language, UserError::PeerAddressInvalid);
    EXPECT_NE(address.find("192.168.1.8:41573"), std::string_view::npos) << address;
    EXPECT_NE(address.find("[fe80::1%12]:41573"), std::string_view::npos) << address;
  }
}

}  // namespace
}  // namespace sv::core::errors
