/*
 * Checks the built body from the outside: Python's gzip module unpacks it, and the tests compare
 * the JSON inside. A shared sample report is valid as it stands, so each test changes just the
 * part it is about. Log texts are either repetitive, to fit after the cut alone, or random, to
 * push the compressed size over the upload limit and set off the shrinking. Tests that unpack a
 * body skip themselves where the Python tool is not available.
 */
#include "updater/feedback/payload.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "testing/temp_dir.h"
#include "testing/platform_skips.h"

namespace sv::updater::feedback {
namespace {

using PayloadJson = nlohmann::ordered_json;

// A report that passes every fixed limit and carries no logs. In the diagnostics "zeta" stands
// before "alpha" on purpose: a JSON type that sorts its keys would swap them and fail the order
// test.
FeedbackReport sample_feedback_report() {
  FeedbackReport report;
  report.version = "1.2.3";
  report.platform = "windows";
  report.os_version = "10.0.22631.3007";
  report.arch = "x86_64";
  report.language = "en-US";
  report.diagnostics = {{"app", {{"version", "1.2.3"}}}, {"zeta", 1}, {"alpha", 2}};
  report.settings = {{"general", {{"autostart", true}}}};
  return report;
}

// Text that deflate cannot shrink much: random letters and digits.
std::string random_log_text(std::size_t bytes, unsigned seed) {
  // 64 different characters carry 6 bits each, so deflate gets a byte down to about three
  // quarters: 1,048,576 characters come to roughly 786,000 bytes.
  static constexpr std::string_view kChars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 \n";
  // The standard fixes the output of mt19937 for a given seed, so the texts, and with them the
  // compressed sizes, are the same on every run.
  std::mt19937 random(seed);
  std::string out(bytes, ' ');
  for (char& c : out) c = kChars[random() % kChars.size()];
  return out;
}

// The body as Python's gzip module reads it.
std::string python_gunzip(const std::string& body) {
  // Body and result pass through files in a temporary directory, which keeps the binary data off
  // the command line.
  sv::testing::TempDir dir;
  sv::testing::write_file(dir / "body.gz", body);
  const std::string command =
      "/usr/bin/python3 -c \"import gzip,sys; open(sys.argv[2],'wb').write("
      "gzip.decompress(open(sys.argv[1],'rb').read()))\" " +
      (dir / "body.gz").string() + " " + (dir / "body.json").string();
  // An EXPECT and not an ASSERT, since an ASSERT needs a function returning void; after a failure
  // the read below still runs.
  EXPECT_EQ(std::system(command.c_str()), 0);
  return sv::testing::read_file(dir / "body.json");
}

PayloadJson payload_of(const std::string& body) { return PayloadJson::parse(python_gunzip(body)); }

TEST(FeedbackPayload, GzipBodyGivesTheCompactJsonInOrder) {
  SV_SKIP_WITHOUT_LINUX_TOOL("python3");
  FeedbackReport report = sample_feedback_report();
  report.logs = {{"Skelvoran.log", "line one\nline two\n"}};
  // Both typed texts carry white space at their ends; the address is nothing else, so it has to
  // arrive as an empty string and not as an email error.
  auto body = build_feedback_payload(report, "  It crashed.\n", " \t ");
  ASSERT_TRUE(body);
  const std::string header = body->substr(0, 10);
  // The length is given because the header holds zero bytes, at the first of which a plain C
  // string would end.
  EXPECT_EQ(header, std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10));

  const std::string json = python_gunzip(*body);
  // Compared as text and not as parsed JSON, so that key order and the absence of spaces are
  // tested too.
  EXPECT_EQ(json,
            R"({"schema":1,"description":"It crashed.","email":"","app":{"version":"1.2.3",)"
            R"("official":true,"platform":"windows","osVersion":"10.0.22631.3007","arch":"x86_64",)"
            R"("language":"en-US"},"diagnostics":{"app":{"version":"1.2.3"},"zeta":1,"alpha":2},)"
            R"("settings":{"general":{"autostart":true}},"logs":[{"name":"Skelvoran.log",)"
            R"("text":"line one\nline two\n"}]})");
}

TEST(FeedbackPayload, StructuralAndSizeLimits) {
  using K = FeedbackErrorKind;
  // Each case changes a fresh sample report; an empty kind means that the build must succeed.
  const struct {
    std::string name;
    void (*change)(FeedbackReport&);
    std::optional<K> kind;
  } cases[] = {
      {"as prepared", [](FeedbackReport&) {}, std::nullopt},
      {"4 attachments",
       [](FeedbackReport& r) {
         r.logs.resize(4, {"a", "b"});
       },
       std::nullopt},
      {"5 attachments",
       [](FeedbackReport& r) {
         r.logs.resize(5, {"a", "b"});
       },
       K::TooLarge},
      {"64-character name",
       [](FeedbackReport& r) {
         // 63 letters and "é" are 64 characters but 65 bytes, so this passes only if characters
         // are counted.
         r.logs = {{std::string(63, 'n') + "é", "x"}};
       },
       std::nullopt},
      {"65-character name",
       [](FeedbackReport& r) {
         r.logs = {{std::string(65, 'n'), "x"}};
       },
       K::TooLarge},
      {"diagnostics at the limit",
       [](FeedbackReport& r) {
         // The compact form {"p":"..."} adds 8 bytes around the text, so 262,136 letters make
         // exactly 262,144 bytes; the next case has one letter more.
         r.diagnostics = {{"p", std::string(262'144 - 8, 'd')}};
       },
       std::nullopt},
      {"diagnostics over the limit",
       [](FeedbackReport& r) {
         r.diagnostics = {{"p", std::string(262'144 - 7, 'd')}};
       },
       K::TooLarge},
      {"diagnostics not an object", [](FeedbackReport& r) { r.diagnostics = PayloadJson::array(); },
       K::TooLarge},
      {"settings null", [](FeedbackReport& r) { r.settings = nullptr; }, std::nullopt},
      {"settings an array", [](FeedbackReport& r) { r.settings = PayloadJson::array({1}); },
       K::TooLarge},
      {"schema 2", [](FeedbackReport& r) { r.schema = 2; }, K::TooLarge},
      {"text not UTF-8",
       [](FeedbackReport& r) {
         // The fixed limits pass this report, as they do not read log texts; it fails when the
         // payload is serialised.
         r.logs = {{"Skelvoran.log", "bad \xFF"}};
       },
       K::TooLarge},
  };
  for (const auto& c : cases) {
    FeedbackReport report = sample_feedback_report();
    c.change(report);
    auto body = build_feedback_payload(report, "problem", "");
    EXPECT_EQ(body ? std::nullopt : std::optional(body.error()), c.kind) << c.name;
  }
  // The typed texts are checked before the rest.
  FeedbackReport five = sample_feedback_report();
  // Five attachments alone would give TooLarge, so the two kinds expected below show which check
  // runs first.
  five.logs.resize(5);
  EXPECT_EQ(build_feedback_payload(five, " ", "").error(), K::DescriptionLength);
  EXPECT_EQ(build_feedback_payload(five, "ok", "a@b").error(), K::Email);
}

TEST(FeedbackPayload, LongLogKeepsItsLastMebibyte) {
  SV_SKIP_WITHOUT_LINUX_TOOL("python3");
  FeedbackReport report = sample_feedback_report();
  // Compresses well, so no shrinking pass follows the cut.
  std::string text(3 * 1024 * 1024, 'a');
  // The marker sits at the very end of 3,145,735 bytes, so it survives only if the tail is kept.
  text += "the end";
  report.logs = {{"Skelvoran.log", text}};
  auto body = build_feedback_payload(report, "problem", "");
  ASSERT_TRUE(body);
  const std::string sent = payload_of(*body)["logs"][0]["text"];
  EXPECT_EQ(sent.size(), ATTACHMENT_TEXT_LIMIT);
  EXPECT_TRUE(sent.ends_with("the end"));

  // A cut inside a character moves on to the next one.
  std::string accented = "é" + std::string(ATTACHMENT_TEXT_LIMIT - 1, 'b');  // one byte over
  report.logs = {{"Skelvoran.log", accented}};
  body = build_feedback_payload(report, "problem", "");
  ASSERT_TRUE(body);
  // The text is 2 + 1,048,575 = 1,048,577 bytes. Keeping the last 1,048,576 would start at the
  // second byte of "é", so that byte is dropped as well and only the letters remain.
  const std::string cut = payload_of(*body)["logs"][0]["text"];
  EXPECT_EQ(cut, std::string(ATTACHMENT_TEXT_LIMIT - 1, 'b'));
}

TEST(FeedbackPayload, ShrinkingDropsThePreviousLogThenHalvesTheCurrentOne) {
  SV_SKIP_WITHOUT_LINUX_TOOL("python3");
  FeedbackReport report = sample_feedback_report();
  const std::string current = random_log_text(ATTACHMENT_TEXT_LIMIT, 1);
  // The two full logs compress to about 1.5 MiB, over the 1 MiB limit, while one alone fits. The
  // second entry with the rotated name shows that all of them go, and the notes show that other
  // names stay.
  report.logs = {{"Skelvoran.log.1", random_log_text(ATTACHMENT_TEXT_LIMIT, 2)},
                 {"Skelvoran.log", current},
                 {"Skelvoran.log.1", "another copy"},
                 {"notes.txt", "kept"}};
  auto body = build_feedback_payload(report, "problem", "");
  ASSERT_TRUE(body);
  EXPECT_LE(body->size(), FEEDBACK_UPLOAD_LIMIT);
  PayloadJson logs = payload_of(*body)["logs"];
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0]["name"], "Skelvoran.log");
  EXPECT_EQ(logs[0]["text"], current) << "one pass dropping the previous log is enough";
  EXPECT_EQ(logs[1]["name"], "notes.txt");

  // Two current logs' worth in one attachment: halved once, newest half kept.
  report.logs = {{"Skelvoran.log", random_log_text(ATTACHMENT_TEXT_LIMIT, 3)},
                 {"Skelvoran.log", random_log_text(600'000, 4)}};
  // Taken before the build to compare with its result. Both logs come to about 1,236,000
  // compressed bytes; with the first halved to 524,288 characters they come to about 843,000, so
  // one pass is enough and the second log stays whole.
  const std::string first = report.logs[0].text;
  body = build_feedback_payload(report, "problem", "");
  ASSERT_TRUE(body);
  logs = payload_of(*body)["logs"];
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0]["text"], first.substr(first.size() / 2));
  EXPECT_EQ(logs[1]["text"].get<std::string>().size(), 600'000u);
}

TEST(FeedbackPayload, TooLargeWithoutLogsToShrink) {
  FeedbackReport report = sample_feedback_report();
  // Neither log name: nothing may be shrunk.
  report.logs = {{"a.txt", random_log_text(ATTACHMENT_TEXT_LIMIT, 5)},
                 {"b.txt", random_log_text(ATTACHMENT_TEXT_LIMIT, 6)}};
  // Both texts together stay over the upload limit, and with neither log name present the first
  // shrinking pass already gives up.
  EXPECT_EQ(build_feedback_payload(report, "problem", "").error(), FeedbackErrorKind::TooLarge);
}

}  // namespace
}  // namespace sv::updater::feedback
