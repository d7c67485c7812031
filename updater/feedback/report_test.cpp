/*
 * Walks the checks of the typed texts through their limits and forms, then the log name test and
 * the error table. The cases sit in pairs around a limit, one just inside and one just outside, so
 * a limit moved by one shows up. Each row carries a name that is printed when it fails.
 */
#include "updater/feedback/report.h"

#include <gtest/gtest.h>

#include <string>

namespace sv::updater::feedback {
namespace {

// Repeats a whole piece, not a single char, because an emoji takes several bytes in UTF-8.
std::string repeated_text(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(FeedbackValidation, DescriptionAndEmailCases) {
  using K = FeedbackErrorKind;
  const std::string local250 = repeated_text("a", 248);  // 248 + "@b.cd" = 253
  // The astral rows settle the unit of counting: 5,000 emoji are 20,000 bytes in UTF-8 and 10,000
  // units in UTF-16, yet must pass. An empty kind means that both texts are accepted.
  const struct {
    std::string name;
    std::string description;
    std::string email;
    std::optional<K> kind;
  } cases[] = {
      {"5,000 characters", repeated_text("x", 5000), "", std::nullopt},
      {"5,000 astral characters", repeated_text("😀", 5000), "", std::nullopt},
      {"5,001 astral characters", repeated_text("😀", 5001), "", K::DescriptionLength},
      {"5,001 characters", repeated_text("x", 5001), "", K::DescriptionLength},
      {"5,000 after trimming", "  \t" + repeated_text("x", 5000) + "\u3000\n", "", std::nullopt},
      {"white space only", " \t\u00A0\n", "", K::DescriptionLength},
      {"empty", "", "", K::DescriptionLength},
      {"a bad description wins over a bad address", "", "nope", K::DescriptionLength},
      {"white-space address is none", "ok", " \t ", std::nullopt},
      {"plain address", "ok", "ann@example.com", std::nullopt},
      {"trimmed address", "ok", "  ann@example.com\t", std::nullopt},
      {"254 characters", "ok", local250 + "a@b.cd", std::nullopt},
      {"255 characters", "ok", local250 + "aa@b.cd", K::Email},
      {"blank inside", "ok", "ann smith@example.com", K::Email},
      {"tab inside", "ok", "ann\t@example.com", K::Email},
      {"no-break space inside", "ok", "ann\u00A0@example.com", K::Email},
      {"control character", "ok", "ann\x01@example.com", K::Email},
      {"C1 control character", "ok", "ann\u0085x@example.com", K::Email},
      {"no @", "ok", "ann.example.com", K::Email},
      {"begins with @", "ok", "@example.com", K::Email},
      {"no . after @", "ok", "ann@example", K::Email},
      {". right after @", "ok", "ann@.example.com", K::Email},
      {"ends with .", "ok", "ann@example.com.", K::Email},
      {"second @", "ok", "ann@ex@ample.com", K::Email},
      {". before @ only", "ok", "a.nn@example", K::Email},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(feedback_description_valid(c.description, c.email), c.kind) << c.name;
  }
}

// The comparison is exact: another case of the first letter or one trailing space is enough to
// make it a different name, which the shrinking would then not drop.
TEST(FeedbackValidation, OnlyTheExactRotatedNameIsRotated) {
  EXPECT_FALSE(is_not_rotated_log("Skelvoran.log.1"));
  EXPECT_TRUE(is_not_rotated_log("Skelvoran.log"));
  EXPECT_TRUE(is_not_rotated_log("skelvoran.log.1"));
  EXPECT_TRUE(is_not_rotated_log("Skelvoran.log.1 "));
}

// Taken from the start, the middle and the end of the table, so a row inserted or left out without
// the matching change to the enum shifts at least one of them.
TEST(FeedbackErrorKinds, NamesAndMessages) {
  EXPECT_EQ(feedback_error_name(FeedbackErrorKind::DescriptionLength), "descriptionLength");
  EXPECT_EQ(feedback_error_name(FeedbackErrorKind::RateLimited), "rateLimited");
  EXPECT_EQ(feedback_error_name(FeedbackErrorKind::Save), "save");
  EXPECT_EQ(feedback_error_message(FeedbackErrorKind::BadResponse), "unexpected feedback response");
  EXPECT_EQ(feedback_error_message(FeedbackErrorKind::Collect),
            "diagnostics could not be collected");
}

}  // namespace
}  // namespace sv::updater::feedback
