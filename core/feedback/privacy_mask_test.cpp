/*
 * Checks the masking of plain text and JSON for Windows and POSIX profile paths. The tests build
 * their maskers through masker_for and compare the whole masked string, so text that must stay is
 * checked together with text that must change.
 */
#include "core/feedback/privacy_mask.h"

#include <gtest/gtest.h>

namespace sv::core::feedback {
namespace {

// A failed build is reported and an empty masker is returned, so the test goes on without reading
// a missing value.
PrivacyMasker masker_for(std::optional<std::string> profile, std::optional<std::string> user) {
  auto masker = build_privacy_masker(profile, user);
  EXPECT_TRUE(masker) << masker.error().full();
  return masker ? *masker : PrivacyMasker{};
}

TEST(PrivacyMask, ProfileAndUserNameCases) {
  // The trailing separator is dropped when the pattern is built, so a path that ends at "Ann"
  // matches too.
  const PrivacyMasker windows = masker_for(R"(C:\Users\Ann\)", "Ann");
  const PrivacyMasker linux_home = masker_for("/home/ann", "ann");
  // The two patterns take different neighbours as part of a longer name: "." and "-" hold back the
  // profile but not the user name, so "C:\Users\Ann.old" keeps its path and loses only the name.
  // "Ä" and "ä" count as letters, which works because whole characters are examined, not bytes.
  const struct {
    const PrivacyMasker* masker;
    std::string text;
    std::string masked;
  } cases[] = {
      {&windows, R"(C:\Users\Ann\AppData)", R"(%USERPROFILE%\AppData)"},
      {&windows, "c:/users/ann/x", "%USERPROFILE%/x"},
      {&windows, R"(\\?\C:\Users\Ann\x)", R"(%USERPROFILE%\x)"},
      {&windows, R"(C:\\Users//Ann\x)", R"(%USERPROFILE%\x)"},
      {&windows, R"(open "C:\Users\Ann")", R"(open "%USERPROFILE%")"},
      {&windows, R"(C:\Users\Anna\x)", R"(C:\Users\Anna\x)"},
      // The profile is kept; the user name alone is masked after it.
      {&windows, R"(C:\Users\Ann.old)", R"(C:\Users\<user>.old)"},
      {&windows, R"(XC:\Users\Ann)", R"(XC:\Users\<user>)"},
      {&windows, "login by Ann at 9", "login by <user> at 9"},
      {&windows, "ANN, ann; Ann", "<user>, <user>; <user>"},
      {&windows, "Annabel and _Ann and Ann_2", "Annabel and _Ann and Ann_2"},
      {&windows, "Ann-Marie", "<user>-Marie"},
      {&windows, "ÄAnn Annä", "ÄAnn Annä"},
      // The profile's own user part is already masked when the name comes.
      {&windows, R"(C:\Users\Ann\Ann.txt)", R"(%USERPROFILE%\<user>.txt)"},
      {&linux_home, "/home/ann/.config/x", "%USERPROFILE%/.config/x"},
      {&linux_home, "cd /HOME/ann", "cd %USERPROFILE%"},
      {&linux_home, "/home/annika", "/home/annika"},
      {&linux_home, "/mnt/home/ann", "/mnt/home/<user>"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_text(*c.masker, c.text), c.masked) << c.text;
}

TEST(PrivacyMask, AbsentPatterns) {
  // A profile of separators only, and an empty user name: nothing to match.
  const PrivacyMasker none = masker_for(R"(\\//)", "");
  EXPECT_FALSE(none.profile_pattern);
  EXPECT_FALSE(none.user_pattern);
  EXPECT_EQ(mask_text(none, R"(C:\Users\Ann)"), R"(C:\Users\Ann)");
  const PrivacyMasker neither = masker_for(std::nullopt, std::nullopt);
  EXPECT_EQ(mask_text(neither, "Ann"), "Ann");
  // Characters that mean something to the engine are matched literally.
  const PrivacyMasker odd = masker_for(R"(C:\Users\a+b (x))", "a+b");
  // Unquoted, "a+b" would match "aab", which has to stay here.
  EXPECT_EQ(mask_text(odd, R"(C:\Users\a+b (x)\f a+b aab)"), R"(%USERPROFILE%\f <user> aab)");
}

TEST(PrivacyMask, JsonStringsOnly) {
  const PrivacyMasker masker = masker_for("/home/ann", "ann");
  // The name appears both as a key and inside values at several depths; only the values may
  // change.
  json::Document value = json::Document::parse(
      R"({"ann":"ann","list":["/home/ann/a",1,true,null,{"deep":"by ann"}],"n":5})");
  mask_json_strings(masker, value);
  EXPECT_EQ(
      value.dump(),
      R"({"ann":"<user>","list":["%USERPROFILE%/a",1,true,null,{"deep":"by <user>"}],"n":5})");
}

}  // namespace
}  // namespace sv::core::feedback
