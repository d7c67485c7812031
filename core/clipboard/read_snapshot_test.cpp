/*
 * Checks which clipboard form the snapshot reader picks and which backend calls it makes on the
 * way. RecordingBackend wraps the in-memory backend, logs each call before answering and can
 * replace an answer with an error, so a test can compare the result as well as the exact sequence
 * of reads. The tests vary two inputs: the record on the clipboard and the capture settings with
 * their order and switches. Each case builds a new backend, since the log only grows.
 */
#include "core/clipboard/read_snapshot.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/clipboard/memory_backend.h"
#include "testing/images.h"

namespace sv::core::clipboard {
namespace {

using settings::CaptureKind;

using sv::testing::kPng3x2Header;

// An in-memory clipboard that records every operation, can fail chosen ones
// and can offer a platform image of its own (what read_image converts from a
// bitmap when the "PNG" format is unusable).
class RecordingBackend final : public ClipboardBackend {
 public:
  // Sets the record directly because the write methods cannot combine text, files and PNG in one
  // record or raise the secret mark.
  explicit RecordingBackend(MemoryClipboardRecord record) { memory_.clipboard()->set(record); }

  // In call order, with failed operations included.
  std::vector<std::string> calls;
  std::map<std::string, std::string> failures;  // operation -> error text
  // When set, the image kind is offered even if the record holds no PNG.
  std::optional<ClipboardImage> platform_image;

  bool has(const ClipboardFormat& format) override {
    static const std::map<ClipboardFormat::Kind, std::string> kNames = {
        {ClipboardFormat::Kind::Text, "text"},   {ClipboardFormat::Kind::Html, "html"},
        {ClipboardFormat::Kind::Rtf, "rtf"},     {ClipboardFormat::Kind::Image, "image"},
        {ClipboardFormat::Kind::Files, "files"}, {ClipboardFormat::Kind::Named, "named"}};
    // The name is appended without a space, so a test for the named PNG format is logged as "has
    // namedPNG", while a plain kind gives "has text".
    calls.push_back("has " + kNames.at(format.kind) + format.name);
    if (format.kind == ClipboardFormat::Kind::Image && platform_image) return true;
    return memory_.has(format);
  }
  Result<std::string> read_text() override { return run("read_text", &Memory::read_text); }
  Result<std::string> read_html() override { return run("read_html", &Memory::read_html); }
  Result<std::string> read_rtf() override { return run("read_rtf", &Memory::read_rtf); }
  Result<std::vector<std::string>> read_files() override {
    return run("read_files", &Memory::read_files);
  }
  Result<std::string> read_png() override { return run("read_png", &Memory::read_png); }
  Result<ClipboardImage> read_image() override {
    // The platform image is returned before failures is consulted, so a failure planted for
    // "read_image" takes effect only without one.
    if (platform_image) {
      calls.push_back("read_image");
      return *platform_image;
    }
    return run("read_image", &Memory::read_image);
  }
  Result<bool> source_marked_secret() override {
    return run("source_marked_secret", &Memory::source_marked_secret);
  }
  // The reader under test has no reason to write, so the write methods just return an error.
  Result<void> write_text(std::string_view) override { return fail("not used"); }
  Result<void> write_contents(const std::vector<ClipboardContent>&) override {
    return fail("not used");
  }
  Result<void> write_files(const std::vector<std::string>&) override { return fail("not used"); }
  Result<void> write_png(std::string_view) override { return fail("not used"); }

  // The read operations, without the format tests.
  [[nodiscard]] std::vector<std::string> reads() const {
    std::vector<std::string> out;
    for (const std::string& call : calls) {
      // The prefix also leaves out "source_marked_secret", so an empty result means that no
      // content was read.
      if (call.starts_with("read_")) out.push_back(call);
    }
    return out;
  }

 private:
  using Memory = MemoryClipboardBackend;
  template <class T>
  Result<T> run(const std::string& name, Result<T> (Memory::*operation)()) {
    // Logged before the failure lookup, so a test can see that a failing operation was attempted.
    calls.push_back(name);
    if (const auto failure = failures.find(name); failure != failures.end()) {
      return fail(failure->second);
    }
    return (memory_.*operation)();
  }

  MemoryClipboardBackend memory_;
};

ClipboardSnapshot text_snapshot(std::string text, std::optional<std::string> html = {},
                                std::optional<std::string> rtf = {}) {
  return {TextSnapshot{std::move(text), std::move(html), std::move(rtf)}};
}

// Keeps the whole result, for tests that expect an error and look at its text.
Result<std::optional<ClipboardSnapshot>> read(RecordingBackend& backend,
                                              const settings::Capture& capture = {}) {
  return read_clipboard_snapshot(backend, capture);
}

// The snapshot of a read that must not fail.
std::optional<ClipboardSnapshot> read_ok(RecordingBackend& backend,
                                         const settings::Capture& capture = {}) {
  auto result = read_clipboard_snapshot(backend, capture);
  if (!result) {
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and the caller goes on with an empty snapshot.
    ADD_FAILURE() << result.error().full();
    return std::nullopt;
  }
  return std::move(*result);
}

TEST(ReadSnapshot, FirstEnabledKindOfTheOrderWins) {
  // Offers every form at once, so the settings alone decide which one wins.
  const MemoryClipboardRecord everything{.text = "plain",
                                         .html = "<b>rich</b>",
                                         .rtf = "{\\rtf1 rich}",
                                         .files = std::vector<std::string>{"/a"},
                                         .png = kPng3x2Header};
  settings::Capture no_files;
  no_files.files = false;
  settings::Capture text_first;
  // Naming a single kind is enough to put it first, ahead of the files and the image that win by
  // default.
  text_first.order = {CaptureKind::Text};
  settings::Capture html_off;  // the text still carries its HTML; ingest decides
  html_off.order = {CaptureKind::Html, CaptureKind::Text};
  // With these off, neither a file list nor an image can win, and the result has to come from a
  // text kind.
  html_off.files = html_off.image = false;
  html_off.html = false;
  settings::Capture nothing_on;
  nothing_on.text = nothing_on.html = nothing_on.rtf = nothing_on.image = nothing_on.files = false;

  // Expected for both text cases: the snapshot carries all text forms that were read, not only the
  // one that qualified.
  const auto rich = text_snapshot("plain", "<b>rich</b>", "{\\rtf1 rich}");
  const std::pair<settings::Capture, std::optional<ClipboardSnapshot>> cases[] = {
      {settings::Capture{}, ClipboardSnapshot{FilesSnapshot{{"/a"}}}},
      {no_files, ClipboardSnapshot{ImageSnapshot{{kPng3x2Header, 3, 2}}}},
      {text_first, rich},
      {html_off, rich},
      {nothing_on, std::nullopt},
  };
  for (const auto& [capture, expected] : cases) {
    RecordingBackend backend(everything);
    EXPECT_EQ(read_ok(backend, capture), expected);
  }
}

TEST(ReadSnapshot, KindsSwitchedOffAreNeverTouched) {
  RecordingBackend backend(
      {.text = "plain", .files = std::vector<std::string>{"/a"}, .png = kPng3x2Header});
  settings::Capture capture;
  capture.files = capture.image = false;
  EXPECT_EQ(read_ok(backend, capture), text_snapshot("plain"));
  // No test for files or images appears, although the record offers both. The three text forms are
  // asked for together, and only the one on offer is read.
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"source_marked_secret", "has text", "has html",
                                                     "has rtf", "read_text"}));
}

TEST(ReadSnapshot, AContentMarkedSecretIsNotRead) {
  RecordingBackend backend({.text = "hunter2", .marked_secret = true});
  EXPECT_EQ(read_ok(backend), std::nullopt);
  // The mark is the only call: even asking which formats are offered is skipped.
  EXPECT_EQ(backend.calls, std::vector<std::string>{"source_marked_secret"});

  RecordingBackend unknown({.text = "hunter2"});
  // When the mark itself cannot be read, the error is returned and the content stays unread, so a
  // failure is not taken for "not secret".
  unknown.failures["source_marked_secret"] = "clipboard busy";
  EXPECT_EQ(read(unknown).error().full(), "clipboard busy");
  EXPECT_EQ(unknown.reads(), std::vector<std::string>{});
}

TEST(ReadSnapshot, TextFormsAreReadOnceAndQualifyByKind) {
  struct Case {
    MemoryClipboardRecord clipboard;
    std::optional<ClipboardSnapshot> expected;
  };
  // Plain text that is blank or absent rules out all three text kinds, even when HTML is present.
  // HTML of one space stays in the snapshot but does not qualify as html, while empty HTML is
  // dropped on reading and leaves no form at all.
  const Case cases[] = {
      // Rich text whose plain text is blank (an HTML image fragment).
      {{.text = " \n", .html = "<img src=x>"}, std::nullopt},
      {{.html = "<b>only html</b>"}, std::nullopt},
      // Blank or empty HTML does not make html qualify; the text still does.
      {{.text = "plain", .html = " "}, text_snapshot("plain", " ")},
      {{.text = "plain", .html = ""}, text_snapshot("plain")},
      {{.text = "plain", .rtf = "{\\rtf1 x}"}, text_snapshot("plain", std::nullopt, "{\\rtf1 x}")},
      {{.text = "\t "}, std::nullopt},
      {{}, std::nullopt},
  };
  settings::Capture capture;
  // The three text kinds come first, so a record whose text is blank is tried for each in turn.
  capture.order = {CaptureKind::Html, CaptureKind::Rtf, CaptureKind::Text};
  for (const Case& c : cases) {
    RecordingBackend backend(c.clipboard);
    EXPECT_EQ(read_ok(backend, capture), c.expected) << c.clipboard.text.value_or("<none>");
    const auto reads = backend.reads();
    // The bound is one and not an exact count, because a form that is not offered is not read.
    // More than one would mean that a later text kind went back to the backend, where the content
    // may have changed meanwhile.
    EXPECT_LE(std::count(reads.begin(), reads.end(), "read_text"), 1);
    EXPECT_LE(std::count(reads.begin(), reads.end(), "read_html"), 1);
  }
}

TEST(ReadSnapshot, ImagesFallBackFromABadPngHeaderAndSkipEmptyImages) {
  const ClipboardImage bitmap{kPng3x2Header, 3, 2};
  {
    // The PNG format is offered but yields no size, so the reader asks the platform for its image.
    // Both reads must appear in that order.
    RecordingBackend backend({.png = "corrupt header"});
    backend.platform_image = bitmap;
    EXPECT_EQ(read_ok(backend), (ClipboardSnapshot{ImageSnapshot{bitmap}}));
    EXPECT_EQ(backend.reads(), (std::vector<std::string>{"read_png", "read_image"}));
  }
  {
    // Only a bitmap: no "PNG" format to read.
    RecordingBackend backend({});
    backend.platform_image = bitmap;
    EXPECT_EQ(read_ok(backend), (ClipboardSnapshot{ImageSnapshot{bitmap}}));
    EXPECT_EQ(backend.reads(), std::vector<std::string>{"read_image"});
  }
  // A zero width, a zero height or missing bytes each make an image unusable. The reader treats
  // that as "no image" and moves on, so the caption is captured instead of an error.
  for (const ClipboardImage& empty :
       {ClipboardImage{kPng3x2Header, 0, 0}, ClipboardImage{kPng3x2Header, 3, 0},
        ClipboardImage{"", 3, 2}}) {
    RecordingBackend backend({.text = "caption"});
    backend.platform_image = empty;
    EXPECT_EQ(read_ok(backend), text_snapshot("caption"));
  }
}

TEST(ReadSnapshot, AFileListOfEmptyNamesIsPassedOver) {
  // Empty names are removed first; a list with nothing left does not count as files, and the next
  // kinds get their turn.
  RecordingBackend backend({.text = "t", .files = std::vector<std::string>{"", ""}});
  EXPECT_EQ(read_ok(backend), text_snapshot("t"));

  // Here one name survives the filter, so the list still wins, with only "/a" in it.
  RecordingBackend mixed({.files = std::vector<std::string>{"", "/a", ""}});
  EXPECT_EQ(read_ok(mixed), (ClipboardSnapshot{FilesSnapshot{{"/a"}}}));
}

TEST(ReadSnapshot, TheFirstReadErrorEndsTheReadExceptForRichForms) {
  const MemoryClipboardRecord clipboard{.text = "plain",
                                        .html = "<b>x</b>",
                                        .files = std::vector<std::string>{"/a"},
                                        .png = kPng3x2Header};
  // Leaves only the text kinds, for the HTML failure at the end and as the base for the next
  // settings.
  settings::Capture text_only;
  text_only.files = text_only.image = false;
  settings::Capture text_first = text_only;
  text_first.order = {CaptureKind::Text};
  text_first.files = true;  // last in the order, never reached after the failed text
  const std::pair<std::string, settings::Capture> failing[] = {
      {"read_files", settings::Capture{}},
      {"read_text", text_first},
  };
  for (const auto& [operation, capture] : failing) {
    RecordingBackend backend(clipboard);
    backend.failures[operation] = "failed: " + operation;
    EXPECT_EQ(read(backend, capture).error().full(), "failed: " + operation);
    // The failed operation is the only read, although other forms are on offer: an error stops the
    // search and does not lead to the next kind.
    EXPECT_EQ(backend.reads(), std::vector<std::string>{operation});
  }
  {
    RecordingBackend backend({.text = "plain", .png = kPng3x2Header});
    // A failed PNG read differs from a bad header: the header case falls back to the platform
    // image, while this one ends with the error, and the text is not tried either.
    backend.failures["read_png"] = "png failed";
    EXPECT_EQ(read(backend).error().full(), "png failed");
    EXPECT_EQ(backend.reads(), std::vector<std::string>{"read_png"});  // no fallback
  }
  RecordingBackend backend(clipboard);
  backend.failures["read_html"] = "html failed";
  // The failed HTML is simply missing from the snapshot. The html kind then does not qualify, but
  // the plain text does.
  EXPECT_EQ(read_ok(backend, text_only), text_snapshot("plain"));
}

}  // namespace
}  // namespace sv::core::clipboard
