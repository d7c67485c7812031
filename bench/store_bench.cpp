// The item list on real database files of 10,000, 100,000 and 1,000,000
// items: the first page in each sort, with each kind of filter, searches for
// 2-, 3- and 4-character terms, and the counts that go with them.
//
// The history is seeded as a user's looks: mostly English prose, where "the"
// stands in about half the items, several times in most of them; Chinese
// snippets; images, half of them with recognised text; and a few old items
// copied again, so the top of the list holds old rows as well as new ones.
//
// The files are seeded once into $SV_BENCH_DIR (default
// /tmp/skelvoran-store-bench) and reused by later runs; delete the folder to
// seed again. Seeding 1,000,000 items takes a few minutes. Each count is
// counted afresh, but the one asked again, which the list's count answers
// from the last one. From a Release build folder "build-release", on one
// line:
//
//   build-release/bench/store_bench --benchmark_repetitions=10
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "core/db/item_queries.h"
#include "bench/seeded_database.h"
#include "core/db/statement.h"
#include "core/text/utf8.h"

namespace {

using namespace sv::core;
using db::ItemQuery;
using settings::SortOrder;

// Changing the seed data needs a new version, so cached files are not reused.
constexpr int kSeedVersion = 6;
constexpr std::int64_t kPageSize = 30;  // rows the panel asks for at a time
// A file of 1,000,000 items is thus written in 100 commits rather than one for each row.
constexpr int kBatch = 10000;           // items per seeding transaction

// Draws words with a Zipf-like frequency, as real text does.
class Words {
 public:
  // The order of the list sets how often a word comes up: rank n gets weight 1/n. Three words give
  // running totals of 1, 1.5 and about 1.83. The loop reads the member, since the parameter of
  // nearly the same name has been moved from.
  explicit Words(std::vector<std::string> words) : words_(std::move(words)) {
    double total = 0;
    for (std::size_t rank = 1; rank <= words_.size(); ++rank) {
      total += 1.0 / static_cast<double>(rank);
      cumulative_.push_back(total);
    }
  }
  // Picks a point between 0 and the last total and takes the first word whose running total
  // reaches it. With totals 1, 1.5 and 1.83, a point of 1.2 gives the second word. The list must
  // not be empty, as the last total is read unchecked.
  const std::string& draw(std::mt19937_64& random) const {
    std::uniform_real_distribution<double> uniform(0, cumulative_.back());
    const auto at = std::lower_bound(cumulative_.begin(), cumulative_.end(), uniform(random));
    return words_[static_cast<std::size_t>(at - cumulative_.begin())];
  }

 private:
  std::vector<std::string> words_;
  // Running totals of the weights, one for each entry of words_ at the same index. They only rise,
  // which the binary search in draw needs.
  std::vector<double> cumulative_;
};

// Builds the English list in order of rank: about 300 common words, 6,000 made-up ones, then four
// rare ones. With some 6,300 words the weights add up to about 9.3, so "the" at rank 1 is about
// one draw in nine. Moving or adding a word shifts the share of those after it.
std::vector<std::string> english_words() {
  std::vector<std::string> words = {
      "the",      "of",        "and",       "to",      "in",        "is",        "you",
      "that",     "it",        "for",       "was",     "on",        "are",       "with",
      "as",       "this",      "be",        "at",      "have",      "from",      "or",
      "by",       "one",       "had",       "not",     "but",       "what",      "all",
      "were",     "when",      "we",        "there",   "can",       "an",        "your",
      "which",    "their",     "said",      "if",      "do",        "will",      "each",
      "about",    "how",       "up",        "out",     "them",      "then",      "she",
      "many",     "some",      "so",        "these",   "would",     "other",     "into",
      "has",      "more",      "her",       "two",     "like",      "him",       "see",
      "time",     "could",     "no",        "make",    "than",      "first",     "been",
      "its",      "who",       "now",       "people",  "my",        "made",      "over",
      "did",      "down",      "only",      "way",     "find",      "use",       "may",
      "water",    "long",      "little",    "very",    "after",     "words",     "called",
      "just",     "where",     "most",      "know",    "get",       "through",   "back",
      "much",     "before",    "go",        "good",    "new",       "write",     "our",
      "used",     "me",        "man",       "too",     "any",       "day",       "same",
      "right",    "look",      "think",     "also",    "around",    "another",   "came",
      "come",     "work",      "three",     "word",    "must",      "because",   "does",
      "part",     "even",      "place",     "well",    "such",      "here",      "take",
      "why",      "things",    "help",      "put",     "years",     "different", "away",
      "again",    "off",       "went",      "old",     "number",    "great",     "tell",
      "men",      "say",       "small",     "every",   "found",     "still",     "between",
      "name",     "should",    "home",      "big",     "give",      "air",       "line",
      "set",      "own",       "under",     "read",    "last",      "never",     "us",
      "left",     "end",       "along",     "while",   "might",     "next",      "sound",
      "below",    "saw",       "something", "thought", "both",      "few",       "those",
      "always",   "show",      "large",     "often",   "together",  "asked",     "house",
      "world",    "going",     "want",      "school",  "important", "until",     "form",
      "food",     "keep",      "children",  "feet",    "land",      "side",      "without",
      "boy",      "once",      "animals",   "life",    "enough",    "took",      "sometimes",
      "four",     "head",      "above",     "kind",    "began",     "almost",    "live",
      "page",     "got",       "earth",     "need",    "far",       "hand",      "high",
      "year",     "mother",    "light",     "parts",   "country",   "father",    "let",
      "night",    "following", "picture",   "being",   "study",     "second",    "eyes",
      "soon",     "times",     "story",     "boys",    "since",     "white",     "days",
      "ever",     "paper",     "hard",      "near",    "sentence",  "better",    "best",
      "across",   "during",    "today",     "others",  "however",   "sure",      "means",
      "knew",     "try",       "told",      "young",   "miles",     "sun",       "ways",
      "thing",    "whole",     "hear",      "example", "heard",     "several",   "change",
      "answer",   "room",      "sea",       "against", "top",       "turned",    "learn",
      "point",    "city",      "play",      "toward",  "five",      "using",     "himself",
      "usually",  "invoice",   "meeting",   "project", "deadline",  "password",  "server",
      "deploy",   "branch",    "commit",    "review",  "budget",    "report",    "quarter",
      "customer", "ticket",    "release",
  };
  // Rarer words after the common ones: syllable combinations.
  const char* syllables[] = {"ka",  "lo",  "mi",  "ren", "tas", "vo",  "qui", "zen",
                             "dor", "pha", "lum", "sie", "gra", "nox", "bel", "tir"};
  // A fixed seed, so a later run builds the same list again.
  std::mt19937_64 random(7);
  // Both ends are included, so 0 to 15 covers the 16 syllables exactly; a change to that array
  // needs a change here.
  std::uniform_int_distribution<int> syllable(0, 15);
  std::uniform_int_distribution<int> count(2, 4);
  // Each word joins two to four syllables, such as "ka", "lo" and "mi" into "kalomi". There are
  // only 256 pairs of syllables, so some words repeat; a repeat keeps its own rank and adds to
  // that word's share.
  for (int i = 0; i < 6000; ++i) {
    std::string word;
    for (int n = count(random); n > 0; --n) word += syllables[syllable(random)];
    words.push_back(std::move(word));
  }
  // A few rare words at the very end.
  for (const char* rare : {"jazz", "quiz", "zinc", "kiwi"}) words.emplace_back(rare);
  return words;
}

// Builds the Chinese list the same way as the English one: 20 common words at the top ranks, then
// 4,000 runs of one to four characters, so a search for a listed word such as "复制" finds many
// items.
std::vector<std::string> chinese_words() {
  const std::string characters =
      "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过"
      "子说产种面"
      "而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点"
      "从业本去把"
      "性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么"
      "利比或但质"
      "气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文"
      "总次品式活"
      "设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做"
      "必战先回则"
      "任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收"
      "证改清己美"
      "再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节"
      "话米整空元"
      "剪贴板复制粘贴文件图片链接记录历史搜索分组收藏置顶";
  // The string is split into whole characters first, because these characters take three bytes
  // each in UTF-8 and picking single bytes would give broken text.
  std::vector<char32_t> scalars;
  std::size_t pos = 0;
  while (auto c = text::decode_utf8(characters, pos)) scalars.push_back(*c);
  std::mt19937_64 random(11);
  // The upper end is included, hence size() - 1. The character string must not be empty, or this
  // would wrap round to a huge index.
  std::uniform_int_distribution<std::size_t> pick(0, scalars.size() - 1);
  std::uniform_int_distribution<int> length(1, 4);
  // Common words first, then random runs of characters.
  std::vector<std::string> words = {"复制", "文件",   "图片", "链接",   "记录",   "工作", "项目",
                                    "会议", "剪贴板", "粘贴", "历史",   "搜索",   "分组", "收藏",
                                    "报告", "客户",   "中文", "输入法", "管理器", "置顶"};
  for (int i = 0; i < 4000; ++i) {
    std::string word;
    // The length is drawn once, as the loop starts, and each pass then adds one character in
    // UTF-8. A length of 3 gives nine bytes.
    for (int n = length(random); n > 0; --n) text::append_utf8(word, scalars[pick(random)]);
    words.push_back(std::move(word));
  }
  return words;
}

// Texts of the mix that a clipboard history holds.
class TextMaker {
 public:
  // Both lists are built here, once, and only read afterwards. The randomness comes from the
  // caller's engine, which is why the drawing methods can be const.
  TextMaker() : english_(english_words()), chinese_(chinese_words()) {}

  // A single English word, which seed uses to name files.
  const std::string& word(std::mt19937_64& random) const { return english_.draw(random); }

  // One draw from 0 to 99 chooses the form: 6% web addresses, 2% mail addresses, 2% colours, 4%
  // plain numbers, 14% Chinese and the remaining 72% English prose. The tests run in rising order,
  // so each one only sees what the earlier ones left.
  std::string make(std::mt19937_64& random) const {
    const int form = std::uniform_int_distribution<int>(0, 99)(random);
    if (form < 6) {
      return "https://" + english_.draw(random) + ".example.com/" + english_.draw(random) + "/" +
             english_.draw(random) + "?id=" + std::to_string(random() % 100000);
    }
    if (form < 8) return english_.draw(random) + "." + english_.draw(random) + "@example.com";
    // The remainder stays below 0x1000000, so six digits are always enough; 255 becomes "#0000ff".
    if (form < 10) return fmt::format("#{:06x}", random() % 0x1000000);
    if (form < 14) return std::to_string(random() % 10000000000ULL);
    // Forms below 14 have already returned, so this is true for 14 to 27.
    const bool chinese = form < 28;
    const Words& words = chinese ? chinese_ : english_;
    std::string text;
    // The length is at least 1, so the text is never empty.
    for (std::size_t n = length(random); n > 0; --n) {
      // English words are parted by one space, while Chinese words run together as they do in
      // writing.
      if (!chinese && !text.empty()) text += ' ';
      text += words.draw(random);
    }
    return text;
  }

 private:
  // Words in a text: many short snippets, some paragraphs, a few long texts.
  static std::size_t length(std::mt19937_64& random) {
    // 40% of the texts have 1 to 8 words, 52% have 9 to 80 and 8% have 81 to 600. The mean is
    // about 52 words, and more than half of that comes from the few long texts.
    const int band = std::uniform_int_distribution<int>(0, 99)(random);
    if (band < 40) return std::uniform_int_distribution<std::size_t>(1, 8)(random);
    if (band < 92) return std::uniform_int_distribution<std::size_t>(9, 80)(random);
    return std::uniform_int_distribution<std::size_t>(81, 600)(random);
  }

  Words english_;
  Words chinese_;
};

// Turns seconds since the start of 2021 into the text form stored for items; 90 gives a minute and
// a half past midnight. in_last_week parses the result again, so it has to stay readable as RFC
// 3339.
std::string time_text(std::int64_t seconds) {
  const auto start = time::parse_rfc3339("2021-01-01T00:00:00Z").value();
  return db::item_time_text(start + std::chrono::seconds(seconds));
}

// Fills a database whose tables already exist: groups and apps first, since the items name them by
// id, then the items in batches, and last the sync counter. Any change to what is written here, or
// to the order of the random draws, calls for a new kSeedVersion.
void seed(SQLite::Database& db, int count) {
  // The item loop builds the ids g0 to g2 from a number, and in_group filters on g1, so these ids
  // must stay in step with both.
  db.exec(
      "INSERT INTO clipboard_groups (id, name, icon, created_at, updated_at) VALUES"
      " ('g0', 'Work', 'i-lets-icons:folder', 't', 't'),"
      " ('g1', 'Code', 'i-lets-icons:folder', 't', 't'),"
      " ('g2', 'Home', 'i-lets-icons:folder', 't', 't')");
  // The items name these apps by the same path with a number from 0 to 11, so the count of 12 has
  // to match the remainder taken there.
  for (int app = 0; app < 12; ++app) {
    SQLite::Statement insert(
        db,
        "INSERT INTO clipboard_apps (id, name, icon_file, platform, created_at,"
        " updated_at) VALUES (?, ?, ?, 'linux', 't', 't')");
    insert.bind(1, fmt::format("/usr/bin/app{}", app));
    insert.bind(2, fmt::format("App {}", app));
    insert.bind(3, fmt::format("{:064x}.png", app));
    insert.exec();
  }

  // One prepared statement serves all the items. SQLite keeps bound values across a reset, so
  // every parameter is bound again for each item, to NULL where there is no value; otherwise the
  // last item's value would carry over. Two columns after the 18th parameter are literals, so
  // parameter 19 is the note and 23 is sync_seq.
  SQLite::Statement insert(
      db,
      "INSERT INTO clipboard_items (id, kind, sub_kind, group_id, source_app_id, content,"
      " content_hash, search_text, summary, file_types, size, width, height, use_count,"
      " is_favorite, is_pinned, favorite_order, pin_order, is_sensitive, platform, note,"
      " created_at, updated_at, last_used_at, sync_seq)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 'linux', ?, ?, ?, ?, ?)");
  // Half the images have recognised text.
  SQLite::Statement recognised(
      db,
      "INSERT INTO image_texts (item_id, status, text, created_at, updated_at)"
      " VALUES (?, 'done', ?, 't', 't')");
  const TextMaker texts;
  // This one engine feeds every draw below, the texts included. Adding, dropping or moving a draw
  // therefore changes all the data that follows it.
  std::mt19937_64 random(2024);
  // Gives 0 to 99, so a test for less than n holds n times in a hundred.
  std::uniform_int_distribution<int> percent(0, 99);
  // Counts the pinned items so far and also supplies their pin_order; favourites does the same for
  // favorite_order.
  int pinned = 0;
  int favourites = 0;
  for (int first = 0; first < count; first += kBatch) {
    // A SQLiteCpp transaction rolls back when it is destroyed without a commit, so an exception in
    // the middle of a batch leaves none of that batch behind.
    SQLite::Transaction batch(db);
    // The limit cuts the last batch short when count is no multiple of kBatch: with 25,000 items
    // the third batch stops after 5,000.
    for (int i = first; i < std::min(count, first + kBatch); ++i) {
      // Of a hundred values, 0 to 9 make an image, 10 to 17 files and 18 to 99 text. The same
      // number is tested again further down to tell text from the rest.
      const int kind = percent(random);
      std::string content;
      // Stays unset for images, whose search_text and summary are then stored as NULL; their words
      // can only come from image_texts.
      std::optional<std::string> search_text;
      std::optional<std::string> file_types;
      const char* kind_text = "text";
      if (kind < 10) {
        kind_text = "image";
        content = fmt::format("{:016x}{:016x}.png", random(), random());
      } else if (kind < 18) {
        kind_text = "files";
        // Whole-number division gives one path for 0 to 39, two for 40 to 79 and three for 80 to
        // 99.
        const int paths = 1 + percent(random) / 40;
        std::string names;
        for (int p = 0; p < paths; ++p) {
          const std::string name = fmt::format("{}-{}{}", texts.word(random), random() % 1000,
                                               p % 2 == 0 ? ".png" : ".pdf");
          // Two files give two full paths on two lines in content, the two bare names on two lines
          // in names, and "f,f" in file_types. All three lists keep the same order.
          content += (p ? "\n/home/user/" : "/home/user/") + name;
          names += (p ? "\n" : "") + name;
          file_types = file_types.value_or("") + (p ? ",f" : "f");
        }
        // Only the names can be searched, so the folder that every path shares does not turn up as
        // a match.
        search_text = names;
      } else {
        content = texts.make(random);
        search_text = content;
      }
      // Items are created 90 seconds apart in the order of i, so no two share a creation time.
      // 10,000 items span about 10 days and 1,000,000 about 1,042 days.
      const std::int64_t created = static_cast<std::int64_t>(i) * 90;
      // A tenth of the items change within a hundred days and a few are
      // copied again at any later time, never after the newest item's
      // creation: old items stand among the newest at the top of the list.
      const std::int64_t newest = static_cast<std::int64_t>(count - 1) * 90;
      const int changed = percent(random);
      std::int64_t updated = created;
      // The newest item is left out because its span would be 0, and the remainder below would
      // divide by zero.
      if (changed < 13 && created < newest) {
        // Values 0 to 2 may land anywhere up to the newest item, and 3 to 12 within a hundred
        // days.
        const std::int64_t span = changed < 3 ? newest - created : 86400 * 100;
        // The result lies at least one second after creation and at most at the newest creation.
        // For an item 90 seconds older than the newest, the remainder is 0 to 89 and the change
        // comes 1 to 90 seconds after its creation.
        updated = created + 1 +
                  static_cast<std::int64_t>(
                      random() % static_cast<std::uint64_t>(std::min(span, newest - created)));
      }
      // Once 20 items are pinned the second test is no longer reached and its draw no longer
      // taken. At one in a hundred, the pins fall on roughly the first 2,000 items, which are the
      // oldest.
      const bool is_pinned = pinned < 20 && percent(random) == 0;
      const bool is_favorite = percent(random) == 0;

      // The item's number leads the id in hexadecimal, so ids are unique within a file and sort in
      // order of creation; number 255 starts with 000000ff.
      const std::string id =
          fmt::format("{:08x}-0000-4000-8000-{:012x}", i, random() % 0x1000000000000ULL);
      insert.bind(1, id);
      insert.bind(2, kind_text);
      if (kind >= 18 && content.starts_with("https://")) {
        insert.bind(3, "url");
      } else {
        // In SQLiteCpp, bind with an index and no value stores NULL.
        insert.bind(3);
      }
      if (percent(random) < 3) {
        // About 3% of the items are in a group. The remainder spreads them almost evenly, so each
        // group holds about 1% of all items.
        insert.bind(4, fmt::format("g{}", percent(random) % 3));
      } else {
        insert.bind(4);
      }
      insert.bind(5, fmt::format("/usr/bin/app{}", percent(random) % 12));
      insert.bind(6, content);
      // The hash is drawn at random and not worked out from the content, so items with equal text
      // still get different hashes.
      insert.bind(7, fmt::format("{:016x}{:016x}", random(), random()));
      if (search_text) {
        insert.bind(8, *search_text);
        insert.bind(9, search_text->substr(0, 256));
      } else {
        insert.bind(8);
        insert.bind(9);
      }
      if (file_types) {
        insert.bind(10, *file_types);
      } else {
        insert.bind(10);
      }
      insert.bind(11, static_cast<std::int64_t>(content.size()));
      // The string_view makes this compare the characters; comparing the two pointers would only
      // compare addresses.
      if (std::string_view(kind_text) == "image") {
        insert.bind(12, 800);
        insert.bind(13, 600);
      } else {
        insert.bind(12);
        insert.bind(13);
      }
      // Gives 1 to 4, each for a quarter of the items, so sorting by use count meets very long
      // runs of equal values.
      insert.bind(14, 1 + percent(random) / 25);
      insert.bind(15, is_favorite ? 1 : 0);
      insert.bind(16, is_pinned ? 1 : 0);
      if (is_favorite) {
        // Counting up before binding numbers the favourites 1, 2, 3 and so on in order of
        // creation; other items get NULL.
        insert.bind(17, ++favourites);
      } else {
        insert.bind(17);
      }
      if (is_pinned) {
        insert.bind(18, ++pinned);
      } else {
        insert.bind(18);
      }
      if (percent(random) < 2) {
        insert.bind(19, texts.make(random));
      } else {
        insert.bind(19);
      }
      insert.bind(20, time_text(created));
      insert.bind(21, time_text(updated));
      insert.bind(22, time_text(updated));
      // Numbers start at 1, so the last item's number equals count.
      insert.bind(23, static_cast<std::int64_t>(i + 1));
      insert.exec();
      // SQLite refuses new bindings on a statement that has run until it is reset.
      insert.reset();
      // This comes after the item's own insert because the row refers to that item's id. Half of
      // the 10% that are images makes about 5% of all items.
      if (std::string_view(kind_text) == "image" && percent(random) < 50) {
        recognised.bind(1, id);
        recognised.bind(2, texts.make(random));
        recognised.exec();
        recognised.reset();
      }
    }
    batch.commit();
  }
  // Leaves the counter at the highest sync_seq handed out above, as the items are numbered from 1
  // without gaps.
  db.exec("UPDATE sync_counter SET value = (SELECT COUNT(*) FROM clipboard_items)");
}

// Both runners get their database here, by its number of items. The static is set up on the first
// call and ties together the folder, the version and the function that seeds.
SQLite::Database& database(int count) {
  static const sv::bench::SeededDatabase spec{"/tmp/skelvoran-store-bench", kSeedVersion, seed};
  return sv::bench::seeded_item_database(spec, count);
}

// Times one page query. Getting the database and preparing the search term happen before the loop,
// where the library's clock is not yet running, so neither seeding nor preparation counts.
void run_page(benchmark::State& state, const ItemQuery& query) {
  SQLite::Database& db = database(static_cast<int>(state.range(0)));
  const db::ItemSearch search = db::prepare_item_search(query.search);
  std::size_t rows = 0;
  for (auto _ : state) {
    auto page = db::db_query_items_page(db, query, search);
    if (!page) {
      state.SkipWithError(page.error().full().c_str());
      return;
    }
    // Keeps the size of the last page for the report. A value below kPageSize tells that too few
    // items matched to fill the page, as can happen with a rare term on the smallest file.
    rows = page->size();
    // Keeps the compiler from dropping a result that nothing else uses.
    benchmark::DoNotOptimize(page);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// How a benchmark counts: afresh each time, or as the list asks the count
// again for the same filters over an unchanged history.
enum class Counting { Afresh, AskedAgain };

// Times one count, with the same untimed preparation as run_page. The number found is reported as
// "matches", so the two ways of counting can be checked against each other for the same query.
void run_count(benchmark::State& state, const ItemQuery& query,
               Counting counting = Counting::Afresh) {
  SQLite::Database& db = database(static_cast<int>(state.range(0)));
  const db::ItemSearch search = db::prepare_item_search(query.search);
  // The remembered count takes this callback as well; here it answers false whenever it is called.
  const auto never = [] { return false; };
  if (counting == Counting::AskedAgain) {
    // The list's first ask, before the timed ones.
    if (auto first = db::db_count_items_remembered(db, query, search, never); !first) {
      state.SkipWithError(first.error().full().c_str());
      return;
    }
  }
  std::int64_t matches = 0;
  for (auto _ : state) {
    // Both calls get the same query and prepared search, so a difference in time comes from the
    // way of counting.
    auto count = counting == Counting::Afresh
                     ? db::db_count_items_filtered(db, query, search)
                     : db::db_count_items_remembered(db, query, search, never);
    if (!count) {
      state.SkipWithError(count.error().full().c_str());
      return;
    }
    matches = *count;
  }
  state.counters["matches"] = static_cast<double>(matches);
}

// The panel's first page. Recognised image text is searched only when the
// text-recognition extension is installed, which it is not by default.
ItemQuery first_page(SortOrder sort, std::optional<std::string> search = std::nullopt,
                     bool include_image_text = false) {
  ItemQuery query;
  query.limit = kPageSize;
  query.sort = sort;
  query.search = std::move(search);
  query.include_image_text = include_image_text;
  return query;
}

ItemQuery in_category(db::ItemCategory category) {
  ItemQuery query = first_page(SortOrder::UpdatedAtDesc);
  query.category = category;
  return query;
}

// g1 is one of the three groups that seed creates, and holds about 1% of the items.
ItemQuery in_group() {
  ItemQuery query = first_page(SortOrder::UpdatedAtDesc);
  query.group_id = "g1";
  return query;
}

// Items created in the 7 days before the newest one.
ItemQuery in_last_week(const benchmark::State& state) {
  ItemQuery query = first_page(SortOrder::UpdatedAtDesc);
  // Repeats the reckoning in seed, so the 90 seconds must be the same in both places. A week holds
  // 604,800 / 90 = 6,720 items whatever the size of the file: about two thirds of 10,000 but under
  // 1% of 1,000,000.
  const std::int64_t newest = (state.range(0) - 1) * 90;
  query.since = time::parse_rfc3339(time_text(newest - 7 * 86400)).value();
  return query;
}

void BM_FirstPage_CreatedAtDesc(benchmark::State& state) {
  run_page(state, first_page(SortOrder::CreatedAtDesc));
}
void BM_FirstPage_UpdatedAtDesc(benchmark::State& state) {
  run_page(state, first_page(SortOrder::UpdatedAtDesc));
}
// About a quarter of the items share the highest use count of 4, some 250,000 in the largest file,
// so the order within the first page rests on how ties are broken.
void BM_FirstPage_UseCountDesc(benchmark::State& state) {
  run_page(state, first_page(SortOrder::UseCountDesc));
}
void BM_FirstPage_Text(benchmark::State& state) {
  run_page(state, in_category(db::ItemCategory::Text));
}
void BM_FirstPage_Image(benchmark::State& state) {
  run_page(state, in_category(db::ItemCategory::Image));
}
void BM_FirstPage_Files(benchmark::State& state) {
  run_page(state, in_category(db::ItemCategory::Files));
}
void BM_FirstPage_Favorites(benchmark::State& state) {
  run_page(state, in_category(db::ItemCategory::Favorites));
}
void BM_FirstPage_Group(benchmark::State& state) { run_page(state, in_group()); }
void BM_FirstPage_LastWeek(benchmark::State& state) { run_page(state, in_last_week(state)); }
// "work" is in about 1.5% of the items, "jazz" in about 0.03%, "zi" (only in
// "zinc") in about 0.01%.
void BM_Search4_Common(benchmark::State& state) {
  run_page(state, first_page(SortOrder::UpdatedAtDesc, "work"));
}
// The same term as the benchmark above with recognised image text included, so the difference
// between the two is the cost of that text.
void BM_Search4_Common_ImageText(benchmark::State& state) {
  run_page(state, first_page(SortOrder::UpdatedAtDesc, "work", true));
}
void BM_Search4_Common_CreatedAtDesc(benchmark::State& state) {
  run_page(state, first_page(SortOrder::CreatedAtDesc, "work"));
}
void BM_Search4_Common_UseCountDesc(benchmark::State& state) {
  run_page(state, first_page(SortOrder::UseCountDesc, "work"));
}
void BM_Search4_Rare(benchmark::State& state) {
  run_page(state, first_page(SortOrder::UpdatedAtDesc, "jazz"));
}
// A term found in about half the items, against the few that hold "jazz": here matches are
// plentiful and the work lies in ordering them.
void BM_Search3(benchmark::State& state) {
  run_page(state, first_page(SortOrder::UpdatedAtDesc, "the"));
}
void BM_Search3_ImageText(benchmark::State& state) {
  run_page(state, first_page(SortOrder::UpdatedAtDesc, "the", true));
}
void BM_Search3_CreatedAtDesc(benchmark::State& state) {
  run_page(state, first_page(SortOrder::CreatedAtDesc, "the"));
}
void BM_Search3_UseCountDesc(benchmark::State& state) {
  run_page(state, first_page(SortOrder::UseCountDesc, "the"));
}
void BM_Search3_Text(benchmark::State& state) {
  ItemQuery query = in_category(db::ItemCategory::Text);
  // Set before run_page is called, because that is where the term is prepared from the query.
  query.search = "the";
  run_page(state, query);
}
// Three characters but nine bytes in UTF-8, so it shows whether a term's length is taken in
// characters.
void BM_Search3_Chinese(benchmark::State& state) {
  run_page(state, first_page(SortOrder::UpdatedAtDesc, "剪贴板"));
}
void BM_Search2(benchmark::State& state) {
  run_page(state, first_page(SortOrder::UpdatedAtDesc, "复制"));
}
void BM_Search2_ImageText(benchmark::State& state) {
  run_page(state, first_page(SortOrder::UpdatedAtDesc, "复制", true));
}
// Two characters like "复制", but with hardly any matches, so there is little to fill a page with.
void BM_Search2_Rare(benchmark::State& state) {
  run_page(state, first_page(SortOrder::UpdatedAtDesc, "zi"));
}
void BM_Search2_Rare_ImageText(benchmark::State& state) {
  run_page(state, first_page(SortOrder::UpdatedAtDesc, "zi", true));
}
void BM_Count(benchmark::State& state) { run_count(state, first_page(SortOrder::UpdatedAtDesc)); }
void BM_Count_Text(benchmark::State& state) {
  run_count(state, in_category(db::ItemCategory::Text));
}
void BM_Count_Image(benchmark::State& state) {
  run_count(state, in_category(db::ItemCategory::Image));
}
void BM_Count_Files(benchmark::State& state) {
  run_count(state, in_category(db::ItemCategory::Files));
}
void BM_Count_Favorites(benchmark::State& state) {
  run_count(state, in_category(db::ItemCategory::Favorites));
}
void BM_Count_Group(benchmark::State& state) { run_count(state, in_group()); }
void BM_Count_LastWeek(benchmark::State& state) { run_count(state, in_last_week(state)); }
void BM_Count_Search4_Common(benchmark::State& state) {
  run_count(state, first_page(SortOrder::UpdatedAtDesc, "work"));
}
void BM_Count_Search4_Common_ImageText(benchmark::State& state) {
  run_count(state, first_page(SortOrder::UpdatedAtDesc, "work", true));
}
void BM_Count_Search3(benchmark::State& state) {
  run_count(state, first_page(SortOrder::UpdatedAtDesc, "the"));
}
void BM_Count_Search3_ImageText(benchmark::State& state) {
  run_count(state, first_page(SortOrder::UpdatedAtDesc, "the", true));
}
void BM_Count_Search3_Chinese(benchmark::State& state) {
  run_count(state, first_page(SortOrder::UpdatedAtDesc, "剪贴板"));
}
void BM_Count_Search2_ImageText(benchmark::State& state) {
  run_count(state, first_page(SortOrder::UpdatedAtDesc, "复制", true));
}
// A single letter, found in the rare words and in every made-up word with the syllable "zen".
void BM_Count_Search1(benchmark::State& state) {
  run_count(state, first_page(SortOrder::UpdatedAtDesc, "z"));
}
// The same query as the one above; only the first, untimed ask has to count.
void BM_Count_Search1_AskedAgain(benchmark::State& state) {
  run_count(state, first_page(SortOrder::UpdatedAtDesc, "z"), Counting::AskedAgain);
}
void BM_Count_Search2(benchmark::State& state) {
  run_count(state, first_page(SortOrder::UpdatedAtDesc, "复制"));
}
void BM_Count_Search2_Rare(benchmark::State& state) {
  run_count(state, first_page(SortOrder::UpdatedAtDesc, "zi"));
}

// Each size reaches the benchmark as state.range(0), which picks the database file. A new
// benchmark needs a line below as well as its function, or it never runs.
#define SV_STORE_BENCH(name) \
  BENCHMARK(name)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)

// Benchmarks run in the order they are registered, so with an empty folder this one waits for the
// seeding of each size, outside its timed loop.
SV_STORE_BENCH(BM_FirstPage_CreatedAtDesc);
SV_STORE_BENCH(BM_FirstPage_UpdatedAtDesc);
SV_STORE_BENCH(BM_FirstPage_UseCountDesc);
SV_STORE_BENCH(BM_FirstPage_Text);
SV_STORE_BENCH(BM_FirstPage_Image);
SV_STORE_BENCH(BM_FirstPage_Files);
SV_STORE_BENCH(BM_FirstPage_Favorites);
SV_STORE_BENCH(BM_FirstPage_Group);
SV_STORE_BENCH(BM_FirstPage_LastWeek);
SV_STORE_BENCH(BM_Search4_Common);
SV_STORE_BENCH(BM_Search4_Common_ImageText);
SV_STORE_BENCH(BM_Search4_Common_CreatedAtDesc);
SV_STORE_BENCH(BM_Search4_Common_UseCountDesc);
SV_STORE_BENCH(BM_Search4_Rare);
SV_STORE_BENCH(BM_Search3);
SV_STORE_BENCH(BM_Search3_ImageText);
SV_STORE_BENCH(BM_Search3_CreatedAtDesc);
SV_STORE_BENCH(BM_Search3_UseCountDesc);
SV_STORE_BENCH(BM_Search3_Text);
SV_STORE_BENCH(BM_Search3_Chinese);
SV_STORE_BENCH(BM_Search2);
SV_STORE_BENCH(BM_Search2_ImageText);
SV_STORE_BENCH(BM_Search2_Rare);
SV_STORE_BENCH(BM_Search2_Rare_ImageText);
SV_STORE_BENCH(BM_Count);
SV_STORE_BENCH(BM_Count_Text);
SV_STORE_BENCH(BM_Count_Image);
SV_STORE_BENCH(BM_Count_Files);
SV_STORE_BENCH(BM_Count_Favorites);
SV_STORE_BENCH(BM_Count_Group);
SV_STORE_BENCH(BM_Count_LastWeek);
SV_STORE_BENCH(BM_Count_Search4_Common);
SV_STORE_BENCH(BM_Count_Search4_Common_ImageText);
SV_STORE_BENCH(BM_Count_Search3);
SV_STORE_BENCH(BM_Count_Search3_ImageText);
SV_STORE_BENCH(BM_Count_Search3_Chinese);
SV_STORE_BENCH(BM_Count_Search2);
SV_STORE_BENCH(BM_Count_Search2_ImageText);
SV_STORE_BENCH(BM_Count_Search1);
SV_STORE_BENCH(BM_Count_Search1_AskedAgain);
SV_STORE_BENCH(BM_Count_Search2_Rare);

}  // namespace
