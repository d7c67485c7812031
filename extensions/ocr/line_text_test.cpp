#include "extensions/ocr/line_text.h"

#include <gtest/gtest.h>

#include <string>

namespace sv::ext::ocr {
namespace {

TEST(JoinCjkBlanks, DropsOnlyTheBlanksBetweenTwoCjkCharacters) {
  struct Case {
    const char* line;
    const char* joined;
  };
  const Case cases[] = {
      {"剪 贴 板 历 史", "剪贴板历史"},                      // Han
      {"ひ ら が な と カ タ カ ナ", "ひらがなとカタカナ"},  // kana
      {"한국어 사전", "한국어 사전"},                        // Korean writes blanks between words
      {"复 制 ， 粘 贴 。", "复制，粘贴。"},                 // full-width punctuation
      {"「 引 用 」 、 结 束", "「引用」、结束"},            // CJK brackets and comma
      {"编 号 １ ２ ３", "编号１２３"},                      // full-width digits
      {"下 载 Chrome 浏 览 器", "下载 Chrome 浏览器"},       // CJK and Latin keep theirs
      {"第 3 行", "第 3 行"},                                // and CJK and digits
      {"Exit 13 ahead", "Exit 13 ahead"},                    // Latin words keep theirs
      {"price : 5 元", "price : 5 元"},
      {"中  文\t字", "中文字"},              // a run of blanks goes as a whole
      {"Skelvoran  3.2", "Skelvoran  3.2"},  // and stays as recognised elsewhere
      {" 中 文 ", " 中文 "},                 // blanks at the ends are no one's
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(join_cjk_blanks(c.line), c.joined) << c.line;
  }
}

TEST(JoinCjkBlanks, KeepsEveryOtherCharacterInItsOrder) {
  // The viewer lays a line's characters out along its box in their order,
  // so joining may only take blanks out: dropping every blank from the
  // joined line and from the line as read gives the same characters.
  const std::string read = "新 款 iPhone 15 的 价 格 是 5999 元 。";
  const std::string joined = join_cjk_blanks(read);
  EXPECT_EQ(joined, "新款 iPhone 15 的价格是 5999 元。");
  auto without_blanks = [](std::string text) {
    std::erase(text, ' ');
    return text;
  };
  EXPECT_EQ(without_blanks(joined), without_blanks(read));
  // A malformed byte is kept, and does not join its neighbours.
  EXPECT_EQ(join_cjk_blanks("中 \xff 文"), "中 \xff 文");
}

TEST(IsCjk, FollowsTheScriptAndTheWidth) {
  for (const char32_t c : {U'中', U'ぁ', U'ア', U'ｱ', U'ㄅ', U'。', U'，', U'Ａ', U'１'}) {
    EXPECT_TRUE(is_cjk(c)) << static_cast<unsigned>(c);
  }
  for (const char32_t c : {U'a', U'Z', U'7', U',', U'.', U'é', U'Ж', U'€', U'한', U' '}) {
    EXPECT_FALSE(is_cjk(c)) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace sv::ext::ocr
