/*
 * Runs ingest_snapshot over hand-built text, image and file-list snapshots and checks the record,
 * the refusal or the error that comes back, along with the log lines and the image files left
 * behind. Most cases go through the Ingest functor, which holds the settings of one case, so a
 * table row can pair a configuration with a snapshot and an outcome. Three results are kept apart
 * throughout: an error, a success holding nothing (not captured) and a success holding a record.
 * Log and folder checks depend on a CapturedLog or TempDir that lives for just that case or test.
 */
#include "core/clipboard/ingest.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <set>
#include <string>
#include <vector>

#include "core/clipboard/content_hash.h"
#include "core/clipboard/image_files.h"
#include "core/fs/path_text.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace sv::core::clipboard {
namespace {

using db::ClipboardKind;
using db::ClipboardSubKind;
using settings::CaptureKind;
using settings::CustomRuleAction;

// A PNG signature and header for a 3 by 2 image, padded to `size` bytes.
std::string png_of_size(std::size_t size) {
  // The explicit length 24 is needed because the literal holds NUL bytes, which would otherwise
  // end the string early. It covers the 8 signature bytes, 4 of chunk length, 4 of chunk name and
  // 4 each for width and height.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x03\0\0\0\x02", 24);
  // A size under 24 still gives the 24 header bytes, so resize can only pad. No pixel data
  // follows, so these bytes suit tests that store or measure an image, not ones that decode it.
  png.resize(std::max(size, png.size()), '\0');
  return png;
}

ClipboardSnapshot text_snapshot(std::string text, std::optional<std::string> html = {},
                                std::optional<std::string> rtf = {}) {
  return {TextSnapshot{std::move(text), std::move(html), std::move(rtf)}};
}

settings::CompiledRules compile(const std::vector<settings::CustomRule>& rules) {
  return settings::compile_custom_rules(rules);
}

// Ingest with the settings' defaults unless a case says otherwise.
struct Ingest {
  // A folder that does not exist suits the text and file-list cases, which store no image. A test
  // that expects an image to be stored must point this at its own TempDir first.
  std::filesystem::path images_dir = "/nonexistent-images-dir";
  settings::Capture capture;
  bool collect_secrets = true;
  bool copy_plain = false;
  settings::CompiledRules rules;

  // Const, so that the const case tables can call it. RichWithoutText is not passed on, which
  // leaves every case here with the default, Skip.
  Result<std::optional<CaptureRecord>> operator()(const ClipboardSnapshot& snapshot) const {
    return ingest_snapshot(images_dir, snapshot, capture, collect_secrets, copy_plain, rules);
  }
};

struct TextOutcome {
  std::string content;
  std::optional<ClipboardSubKind> sub_kind;
  std::string search_text;
  friend bool operator==(const TextOutcome&, const TextOutcome&) = default;
};

std::optional<TextOutcome> text_outcome(const Result<std::optional<CaptureRecord>>& result) {
  if (!result) return TextOutcome{"error: " + result.error().full(), std::nullopt, ""};
  if (!*result) return std::nullopt;
  return TextOutcome{(*result)->content, (*result)->sub_kind,
                     (*result)->search_text.value_or("<none>")};
}

// With the default settings HTML wins over plain text, and the trimmed plain text still becomes
// the search text. Copying as plain does not fall back to HTML when the text switch is off: that
// row expects nothing. Blank plain text stops the capture even beside good HTML, as the "<b>x</b>"
// row shows.
TEST(Ingest, ChoosesTheTextFormBySwitchesAndOrder) {
  const auto browser = text_snapshot("  https://example.com  ", "<a>link</a>");
  Ingest plain_copy;
  plain_copy.copy_plain = true;
  Ingest plain_copy_text_off = plain_copy;
  plain_copy_text_off.capture.text = false;
  Ingest html_off;
  html_off.capture.html = false;
  Ingest text_before_html;
  text_before_html.capture.order = {CaptureKind::Text, CaptureKind::Html};
  Ingest text_off;
  text_off.capture.text = false;
  Ingest all_text_off = text_off;
  all_text_off.capture.html = all_text_off.capture.rtf = false;

  const TextOutcome url{"https://example.com", ClipboardSubKind::Url, "https://example.com"};
  const TextOutcome html{"<a>link</a>", ClipboardSubKind::Html, "https://example.com"};
  const std::tuple<Ingest, ClipboardSnapshot, std::optional<TextOutcome>> cases[] = {
      {Ingest{}, browser, html},
      {plain_copy, browser, url},
      {plain_copy_text_off, browser, std::nullopt},
      {html_off, browser, url},
      {text_before_html, browser, url},
      {all_text_off, browser, std::nullopt},
      // Only html on, but nothing but plain text offered.
      {all_text_off, text_snapshot("x"), std::nullopt},
      {text_off, text_snapshot("plain", std::nullopt, "{\\rtf1 r}"),
       TextOutcome{"{\\rtf1 r}", ClipboardSubKind::Rtf, "plain"}},
      // Blank HTML is no HTML.
      {Ingest{}, text_snapshot("plain", " \n"), TextOutcome{"plain", std::nullopt, "plain"}},
      {Ingest{}, text_snapshot(" \t\n"), std::nullopt},
      {Ingest{}, text_snapshot("", "<b>x</b>"), std::nullopt},
  };
  for (const auto& [ingest, snapshot, expected] : cases) {
    const auto& text = std::get<TextSnapshot>(snapshot.content);
    EXPECT_EQ(text_outcome(ingest(snapshot)), expected)
        << text.text << " / " << text.html.value_or("-");
  }
}

TEST(Ingest, FillsTheTextRecord) {
  // Mixes one-byte and three-byte characters so that bytes and characters can't be confused: the
  // trimmed text has 302 characters but 300 + 2 * 3 = 306 bytes.
  const std::string long_text = "  " + std::string(300, 'a') + "漢字 ";
  const auto record = Ingest{}(text_snapshot(long_text));
  ASSERT_TRUE(record && *record);
  const CaptureRecord& r = **record;
  const std::string trimmed = std::string(300, 'a') + "漢字";
  EXPECT_EQ(r.kind, ClipboardKind::Text);
  EXPECT_EQ(r.content, trimmed);
  EXPECT_EQ(r.content_hash, content_hash(ClipboardKind::Text, trimmed));
  EXPECT_EQ(r.search_text, trimmed);
  // The summary is cut by characters while the content above stays whole.
  EXPECT_EQ(r.summary, std::string(256, 'a'));
  // The size counts the bytes of the trimmed text, 306 here, without the three blanks around it.
  EXPECT_EQ(r.size, static_cast<std::int64_t>(trimmed.size()));
  EXPECT_EQ(r.sub_kind, std::nullopt);
  EXPECT_EQ(r.width, std::nullopt);
  EXPECT_EQ(r.file_types, std::nullopt);
  EXPECT_EQ(r.use_count, 1);
  EXPECT_FALSE(r.is_sensitive || r.is_favorite || r.is_pinned || r.has_original);
  EXPECT_EQ(r.platform, db::kBuildPlatform);
  EXPECT_EQ(r.group_id, std::nullopt);
  EXPECT_EQ(r.source_app_id, std::nullopt);
  // Both stamps must be equal on a new record, so they have to come from one reading of the clock.
  EXPECT_EQ(r.created_at, r.updated_at);
  EXPECT_LE(r.created_at, time::now_utc());

  // The HTML is stored as read; the hash covers it.
  const auto html = Ingest{}(text_snapshot("t", " <b>t</b> "));
  // Unlike plain text, HTML keeps its outer blanks, and they count in both the hash and the size:
  // 1 + 3 + 1 + 4 + 1 = 10 bytes. The summary comes from the plain text instead, hence "t" without
  // tags.
  EXPECT_EQ((*html)->content, " <b>t</b> ");
  EXPECT_EQ((*html)->content_hash, content_hash(ClipboardKind::Text, " <b>t</b> "));
  EXPECT_EQ((*html)->size, 10);
  EXPECT_EQ((*html)->summary, "t");
}

// Holds plain_text_record and ingest_snapshot to the same result, so a change to trimming,
// sub-kind detection or hashing in one must reach the other. The fields are compared one by one
// because the id is new for each record and the times may differ.
TEST(Ingest, APlainTextRecordIsTheRecordACopyOfThatTextGives) {
  for (const std::string text : {" https://example.com\n", "\t#fff ", "a note  "}) {
    const auto copied = Ingest{}(text_snapshot(text));
    const auto built = plain_text_record(text);
    ASSERT_TRUE(copied && *copied && built) << text;
    EXPECT_EQ(built->content, (*copied)->content);
    EXPECT_EQ(built->content_hash, (*copied)->content_hash);
    EXPECT_EQ(built->sub_kind, (*copied)->sub_kind);
    EXPECT_EQ(built->search_text, (*copied)->search_text);
    EXPECT_EQ(built->summary, (*copied)->summary);
    EXPECT_EQ(built->size, (*copied)->size);
  }
  EXPECT_EQ(plain_text_record(" \n\t"), std::nullopt);
}

TEST(Ingest, IdsAreFreshVersion4Uuids) {
  // The fixed 4 is the version digit and [89ab] the variant digit of a random UUID. FullMatch ties
  // the pattern to the whole id, so extra characters around it fail as well.
  const RE2 uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    const auto record = Ingest{}(text_snapshot("same"));
    EXPECT_TRUE(RE2::FullMatch((*record)->id, uuid_v4)) << (*record)->id;
    ids.insert((*record)->id);
  }
  // Fifty copies of one text must give fifty ids, which rules out an id derived from the content.
  EXPECT_EQ(ids.size(), 50u);
}

TEST(Ingest, RulesAndSensitiveContent) {
  // The value after the equals sign is 24 characters long, a to x. The row below that stops at w
  // has 23 and passes as ordinary text, so the two rows pin the shortest value that counts as a
  // key.
  const std::string key_assignment = "api_key = abcdefghijklmnopqrstuvwx";
  const auto rules = compile({
      {"i", "Drafts", "(?i)^draft:", CustomRuleAction::Ignore, true},
      {"s", "Staff ids", "EMP-[0-9]{5}", CustomRuleAction::Sensitive, true},
      {"n", "Tickets", "T-[0-9]+", CustomRuleAction::Snippet, true},
      {"off", "Off", "ignored", CustomRuleAction::Ignore, false},
  });
  struct Case {
    std::string text;
    bool collect_secrets;
    std::optional<bool> captured_sensitive;  // nothing: not captured
  };
  // Each sensitive text appears twice, since collect_secrets decides between storing it with the
  // mark and dropping it. The ticket row shows that a Snippet rule neither drops nor marks a text.
  const Case cases[] = {
      {"plain words", false, false},
      {"DRAFT: note", true, std::nullopt},
      {"Draft: EMP-12345", true, std::nullopt},  // ignore wins over sensitive
      {"  draft: leading blank", true, false},   // rules see the text as copied
      {"id EMP-12345", true, true},
      {"id EMP-12345", false, std::nullopt},
      {key_assignment, true, true},
      {key_assignment, false, std::nullopt},
      {"api_key = abcdefghijklmnopqrstuvw", false, false},  // 23 characters: not a key
      {"ticket T-42", false, false},
      {"this is ignored", true, false},  // a disabled rule does nothing
  };
  for (const Case& c : cases) {
    Ingest ingest;
    ingest.rules = rules;
    ingest.collect_secrets = c.collect_secrets;
    const auto record = ingest(text_snapshot(c.text));
    // A text turned away by a rule is still a success that holds nothing, so this must pass for
    // every row. Whether a record exists is checked next.
    ASSERT_TRUE(record) << c.text;
    EXPECT_EQ(record->has_value(), c.captured_sensitive.has_value()) << c.text;
    if (*record && c.captured_sensitive) {
      EXPECT_EQ((*record)->is_sensitive, *c.captured_sensitive) << c.text;
    }
  }
}

TEST(Ingest, TextSizeLimitComesBeforeEveryRule) {
  constexpr std::size_t kMiB = 1048576;
  const auto rules = compile({{"i", "All x", "x", CustomRuleAction::Ignore, true}});
  Ingest one_mb;
  one_mb.capture.max_text_mb = 1;
  Ingest no_limit;
  // Zero means no limit rather than a limit of zero bytes, as the no_limit row shows.
  no_limit.capture.max_text_mb = 0;
  Ingest ignoring = one_mb;
  ignoring.rules = rules;

  struct Case {
    Ingest ingest;
    ClipboardSnapshot snapshot;
    bool captured;
    std::vector<std::string> info;
  };
  // The expected message is spelled out in full, so rewording the log line in ingest breaks this
  // test. The size is the measured one, 1048576 + 1, and the limit is given in bytes although the
  // setting is in MB.
  const std::string skipped = "clipboard text skipped because size 1048577 exceeds limit Some(" +
                              std::to_string(kMiB) + ")";
  // The limit is inclusive: 1048576 bytes pass and 1048577 do not. It applies to the trimmed text,
  // so the second row passes although its raw text is two bytes over. The HTML row adds 3 +
  // (1048576 - 6) + 4 to reach 1048577. A text dropped by an ignore rule logs nothing at INFO.
  const Case cases[] = {
      {one_mb, text_snapshot(std::string(kMiB, 'a')), true, {}},
      {one_mb, text_snapshot(" " + std::string(kMiB, 'a') + "\n"), true, {}},
      {one_mb, text_snapshot(std::string(kMiB + 1, 'a')), false, {skipped}},
      {no_limit, text_snapshot(std::string(kMiB + 1, 'a')), true, {}},
      // The limit is checked first: an oversized text that an ignore rule
      // would drop is refused by its size.
      {ignoring, text_snapshot(std::string(kMiB + 1, 'x')), false, {skipped}},
      {ignoring, text_snapshot("x"), false, {}},
      // HTML counts by its own size...
      {one_mb,
       text_snapshot("small", "<p>" + std::string(kMiB - 6, 'h') + "</p>"),
       false,
       {skipped}},
      // ...and the plain text kept for searching by its size.
      {one_mb, text_snapshot(std::string(kMiB + 1, 'a'), "<b>a</b>"), false, {skipped}},
  };
  for (const Case& c : cases) {
    // Created anew for each row, so the messages compared below belong to this one ingest call.
    const sv::testing::CapturedLog log;
    const auto record = c.ingest(c.snapshot);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->has_value(), c.captured);
    EXPECT_EQ(log.messages(log::Level::Info), c.info);
  }
}

TEST(Ingest, ImagesAreStoredUnderTheirHashWithinTheLimit) {
  const sv::testing::TempDir dir;
  Ingest ingest;
  ingest.images_dir = dir.path();
  const std::string png = png_of_size(500);
  const ClipboardSnapshot snapshot{ImageSnapshot{{png, 3, 2}}};

  const auto first = ingest(snapshot);
  ASSERT_TRUE(first && *first) << (first ? "" : first.error().full());
  const CaptureRecord& r = **first;
  EXPECT_EQ(r.kind, ClipboardKind::Image);
  // The file is named after the hash of its bytes, so equal images share one file. The content
  // hash is then taken over that name, not over the PNG itself.
  EXPECT_EQ(r.content, blake3_hex(png) + ".png");
  EXPECT_EQ(r.content_hash, content_hash(ClipboardKind::Image, r.content));
  EXPECT_EQ(r.size, 500);
  EXPECT_EQ(r.width, 3);
  EXPECT_EQ(r.height, 2);
  EXPECT_EQ(r.sub_kind, std::nullopt);
  EXPECT_EQ(r.search_text, std::nullopt);
  EXPECT_EQ(r.summary, std::nullopt);
  EXPECT_EQ(sv::testing::read_file(origin_image_path(dir.path(), r.content)), png);

  // Capturing the same image again must succeed although its file is already there. Content and
  // hash repeat, which lets the two captures be matched; only the id tells them apart.
  const auto again = ingest(snapshot);
  EXPECT_EQ((*again)->content, r.content);
  EXPECT_EQ((*again)->content_hash, r.content_hash);
  EXPECT_NE((*again)->id, r.id);
}

// The size a header announces is kept only when the image can be decoded at
// that size: a few bytes announcing 100,000 x 100,000 are kept as an image
// without a size.
TEST(Ingest, AnAnnouncedSizeBeyondTheDecodeLimitIsNotStored) {
  const sv::testing::TempDir dir;
  Ingest ingest;
  ingest.images_dir = dir.path();
  struct Case {
    std::uint32_t width, height;
    bool kept;
  };
  // Two limits are bracketed here. 8192 x 8192 is kept and 8193 x 8192 is not, although 8193 is
  // far below the longest side allowed, so the pixel count decides. 32768 x 1 is kept and 32769 x
  // 1 is not, although it has few pixels, so the side decides.
  const Case cases[] = {
      {8192, 8192, true}, {32768, 1, true},    {100000, 100000, false},
      {32769, 1, false},  {8193, 8192, false},
  };
  for (const Case& c : cases) {
    const auto record =
        ingest(ClipboardSnapshot{ImageSnapshot{{png_of_size(74), c.width, c.height}}});
    ASSERT_TRUE(record && *record) << c.width << " x " << c.height;
    // The header inside the bytes says 3 by 2 in every row, so the expected size can only come
    // from the snapshot's own width and height. Both are dropped together, never just one.
    const auto size = c.kept ? std::optional<std::int64_t>(c.width) : std::nullopt;
    EXPECT_EQ((*record)->width, size) << c.width << " x " << c.height;
    EXPECT_EQ((*record)->height, c.kept ? std::optional<std::int64_t>(c.height) : std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(origin_image_path(dir.path(), (*record)->content)));
  }
}

TEST(Ingest, RefusedImagesWriteNoFile) {
  const sv::testing::TempDir dir;
  Ingest image_off;
  image_off.images_dir = dir.path();
  image_off.capture.image = false;
  Ingest one_mb;
  one_mb.images_dir = dir.path();
  one_mb.capture.max_image_mb = 1;

  const sv::testing::CapturedLog log;
  EXPECT_EQ(image_off(ClipboardSnapshot{ImageSnapshot{{png_of_size(100), 3, 2}}}).value(),
            std::nullopt);
  EXPECT_EQ(one_mb(ClipboardSnapshot{ImageSnapshot{{png_of_size(1048577), 3, 2}}}).value(),
            std::nullopt);
  // One message for two refusals: the size limit reports itself, while an image refused by its
  // switch leaves no INFO line.
  EXPECT_EQ(log.messages(log::Level::Info),
            std::vector<std::string>{
                "clipboard image skipped because size 1048577 exceeds limit Some(1048576)"});
  // Has to run before the accepted image below, which does write into this folder. It shows that
  // both checks come before any file or subfolder is created.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  EXPECT_TRUE(
      one_mb(ClipboardSnapshot{ImageSnapshot{{png_of_size(1048576), 3, 2}}}).value().has_value());
}

TEST(Ingest, AnImageThatCannotBeWrittenFails) {
  const sv::testing::TempDir dir;
  // A plain file where the folder should be makes creating "images/origin" fail for any user, even
  // root, which missing permissions would not.
  sv::testing::write_file(dir / "images", "a file, not a folder");
  Ingest ingest;
  ingest.images_dir = dir / "images";
  const auto record = ingest(ClipboardSnapshot{ImageSnapshot{{png_of_size(64), 3, 2}}});
  ASSERT_FALSE(record);
  EXPECT_TRUE(record.error().message().starts_with("failed to create image dir " +
                                                   core::fs::path_utf8(dir / "images" / "origin")))
      << record.error().full();
}

TEST(Ingest, FileListsRecordTheirTypesAndNames) {
  const sv::testing::TempDir dir;
  std::filesystem::create_directory(dir / "Folder");
  sv::testing::write_file(dir / "notes.txt", "x");
  const std::string folder = core::fs::path_utf8(dir / "Folder");
  const std::string file = core::fs::path_utf8(dir / "notes.txt");
  const std::string missing = core::fs::path_utf8(dir / "gone.bin");

  // The folder is listed with and without a trailing slash. Both count as "d" and give the search
  // name "Folder", while the content keeps each path as it came. A path that does not exist counts
  // as "f".
  const auto record =
      Ingest{}(ClipboardSnapshot{FilesSnapshot{{folder, file, folder + "/", missing}}});
  ASSERT_TRUE(record && *record);
  const CaptureRecord& r = **record;
  const std::string content = folder + "\n" + file + "\n" + folder + "/\n" + missing;
  EXPECT_EQ(r.kind, ClipboardKind::Files);
  EXPECT_EQ(r.content, content);
  EXPECT_EQ(r.content_hash, content_hash(ClipboardKind::Files, content));
  EXPECT_EQ(r.file_types, "d,f,d,f");
  EXPECT_EQ(r.search_text, "Folder\nnotes.txt\nFolder\ngone.bin");
  EXPECT_EQ(r.size, std::nullopt);
  EXPECT_EQ(r.summary, std::nullopt);
  EXPECT_FALSE(r.is_sensitive);

  // The root has no last component to use as a name, so the path itself serves as search text.
  EXPECT_EQ(Ingest{}(ClipboardSnapshot{FilesSnapshot{{"/"}}}).value()->search_text, "/");
  // Blank entries are dropped, and a list with none left is not captured.
  EXPECT_EQ(Ingest{}(ClipboardSnapshot{FilesSnapshot{{" ", "\t"}}}).value(), std::nullopt);
  Ingest files_off;
  files_off.capture.files = false;
  EXPECT_EQ(files_off(ClipboardSnapshot{FilesSnapshot{{file}}}).value(), std::nullopt);
}

TEST(Ingest, FileNamesWithLineBreaksAreLeftOutOfTheList) {
  const sv::testing::CapturedLog log;
  // The content joins its paths with line feeds, so a name holding one would later read as several
  // paths. A carriage return counts as a line break too, even at the very end, as in the last
  // entry.
  const auto record = Ingest{}(ClipboardSnapshot{
      FilesSnapshot{{"/srv/evil\nname\r.txt", "/srv/ok.txt", "/srv/a\n\nb.txt", "/srv/c\r"}}});
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->content, "/srv/ok.txt");
  EXPECT_EQ((*record)->file_types, "f");
  EXPECT_EQ((*record)->search_text, "ok.txt");
  // One warning with a count covers the whole list, and it does not repeat the names.
  EXPECT_EQ(log.messages(core::log::Level::Warn),
            std::vector<std::string>{
                "clipboard file list: 3 of 4 file names hold a line break and are left out"});

  EXPECT_EQ(Ingest{}(ClipboardSnapshot{FilesSnapshot{{"/srv/a\nb"}}}).value(), std::nullopt);
}

TEST(Ingest, PreviewKeepsTheFirst256CharactersOfTheTrimmedText) {
  // U+3000, the ideographic space, is trimmed like ASCII blanks. In the last row 255 letters and
  // two three-byte characters remain after trimming. The cut after 256 characters keeps the first
  // of them whole, giving 258 bytes, where a cut by bytes would split it.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", std::nullopt},
      {" \n\u3000", std::nullopt},
      {"  short  ", "short"},
      {std::string(256, 'a'), std::string(256, 'a')},
      {std::string(257, 'a'), std::string(256, 'a')},
      {"\n" + std::string(255, 'a') + "漢字", std::string(255, 'a') + "漢"},
  };
  for (const auto& [text, preview] : cases) {
    EXPECT_EQ(text_preview_chars(text), preview) << text.substr(0, 20);
  }
}

}  // namespace
}  // namespace sv::core::clipboard
