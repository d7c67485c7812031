#include "extensions/ocr/line_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/text/utf8.h"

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

TEST(WidenCjkPunctuation, WidensTheAsciiMarksOfChineseText) {
  struct Case {
    const char* line;
    const char* widened;
  };
  const Case cases[] = {
      {"你好!再见?", "你好！再见？"},
      {"时间:三点;地点:会议室", "时间：三点；地点：会议室"},
      {"括号(注)结束", "括号（注）结束"},
      {"吗 ?", "吗 ？"},                         // blanks between do not matter
      {"吗?!", "吗？！"},                        // a widened mark is CJK itself
      {"价格:5999元", "价格：5999元"},           // whatever follows
      {"文件名是报告.pdf", "文件名是报告.pdf"},  // the point stays
      {"Hello, world! (ok?)", "Hello, world! (ok?)"},
      {"Chrome:打开", "Chrome:打开"},  // after Latin
      {"(注意)", "（注意）"},
      {"(USD)价格", "(USD)价格"},
      {"中\xff?", "中\xff?"},  // a malformed byte is no CJK character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(widen_cjk_punctuation(c.line), c.widened) << c.line;
  }
}

// What the extension reports for a line as the engine read it. The viewer
// places a line's characters along its box in their order, so each
// reported character must be the read one at its place: taking the blanks
// out of both gives the same number of characters, each the same or its
// full-width form.
TEST(RecognisedLineText, JoinsAndWidensAndKeepsEachCharacterAtItsPlace) {
  struct Case {
    const char* read;
    const char* reported;
  };
  const Case cases[] = {
      {"剪 贴 板 历 史 记 录", "剪贴板历史记录"},                         // CJK and CJK
      {"下 载 Chrome 浏 览 器", "下载 Chrome 浏览器"},                    // CJK and Latin
      {"Exit 13 ahead", "Exit 13 ahead"},                                 // Latin and Latin
      {"复 制 ， 粘 贴 。", "复制，粘贴。"},                              // full-width marks
      {"删 除 后 无 法 恢 复 , 确 定 吗 ?", "删除后无法恢复，确定吗？"},  // widened, then joined
      {"新 款 iPhone 15 的 价 格 是 5999 元 。", "新款 iPhone 15 的价格是 5999 元。"},
  };
  auto scalars_without_blanks = [](std::string_view text) {
    std::u32string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::optional<char32_t> c = core::text::decode_utf8(text, pos);
      if (!c) {
        ++pos;
        continue;
      }
      if (!core::text::is_unicode_whitespace(*c)) out += *c;
    }
    return out;
  };
  for (const Case& c : cases) {
    const std::string reported = recognised_line_text(c.read);
    EXPECT_EQ(reported, c.reported) << c.read;
    const std::u32string read_chars = scalars_without_blanks(c.read);
    const std::u32string reported_chars = scalars_without_blanks(reported);
    ASSERT_EQ(reported_chars.size(), read_chars.size()) << c.read;
    for (std::size_t k = 0; k < read_chars.size(); ++k) {
      const char32_t was = read_chars[k];
      const char32_t is = reported_chars[k];
      EXPECT_TRUE(is == was || is == was + (0xFF01 - U'!')) << c.read << " at " << k;
    }
  }
  // A malformed byte is kept, and does not join its neighbours.
  EXPECT_EQ(recognised_line_text("中 \xff 文"), "中 \xff 文");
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
