// The text-recognition section over states the test sets (what each state
// shows, the language line, stale and failed answers), its actions on a
// running core, and the engine picker's tiles over extension states.

#include "app/preferences/view/extensions/image_text.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTest>

#include "app/bridge/ui_integration.h"
#include "app/preferences/view/extensions/image_text_engines.h"
#include "app/preferences/view/view_test_support.h"
#include "app/preferences/view/view_text.h"
#include "ui/button.h"
#include "ui/theme.h"

namespace sv::app::preferences::view::image_text {
namespace {

using core::ocr::OcrSupport;
using extensions::ExtensionCommand;
using extensions::ExtensionEntry;
using Kind = OcrViewState::Kind;
using sv::updater::extensions::CatalogEntry;
using sv::updater::extensions::ExtensionPhase;
using test_support::element;

// Without languages the engine counts as available, but there is no language line.
OcrSupport available(std::vector<std::string> languages = {}) {
  return {.kind = OcrSupport::Kind::Available, .languages = std::move(languages)};
}

// What the section shows.
struct Shown {
  std::string title;
  std::string description;  // "" when hidden
  std::string button;       // the element id of the visible action, or ""
  bool bar = false;
};

// A rendered section in a view without a core. The tests write states straight into the view, so
// no answer from a recognizer or database can interfere.
class ImageTextSection : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected texts are English and the strings are shared by the whole process; the look
    // test at the end switches them to Chinese for a while.
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    open_ = test_support::open_view();
    // The window is the section's parent and owns it, so the raw pointer is good for as long as
    // open_ is.
    section_ = image_text_page_render(*open_.view, false, open_.window.get());
    section_->show();
  }
  // Writing through ocr_status() changes the data alone; ocr_status_updated() makes the section
  // follow. Both are needed, in this order.
  void set(const OcrPageState& state) {
    open_.view->ocr_status() = state;
    open_.view->ocr_status_updated();
  }
  [[nodiscard]] Shown shown() const {
    const auto visible = [&](QWidget* widget) {
      // Asks whether the widget would show once the window does, so hidden parts are told apart
      // without the window having to be on screen.
      return widget != nullptr && widget->isVisibleTo(open_.window.get());
    };
    Shown result;
    result.title =
        element<QLabel>(*section_, QStringLiteral("image-text-title"))->text().toStdString();
    auto* description = element<QLabel>(*section_, QStringLiteral("image-text-description"));
    if (visible(description)) result.description = description->text().toStdString();
    // Holds a single id: if more than one of the three were visible, the last in this list would
    // be reported.
    for (const char* id :
         {"image-text-language", "image-text-recognize-all", "image-text-delete"}) {
      if (visible(element(*section_, QString::fromLatin1(id)))) result.button = id;
    }
    result.bar = visible(element(*section_, QStringLiteral("image-text-progress")));
    return result;
  }

  test_support::OpenView open_;
  QWidget* section_ = nullptr;
};

// Members left out of an expected Shown are empty or false, so a case that names no button also
// checks that none is visible, and likewise for the bar.
TEST_F(ImageTextSection, EachStateShowsItsTitleDescriptionAndAction) {
  struct Case {
    const char* name;
    OcrPageState state;
    Kind kind;
    // Kept apart from the kind because Empty comes both ways: with content when recognition is
    // ready and there are no images, without content when the counts were not read or recognition
    // is off.
    bool has_content;
    Shown expected;
  };
  const OcrPageState ready{.support = available({"en-US"}), .ready = true, .running = 0};
  // Changes a copy, so each case starts from the same baseline: an available engine with English,
  // ready, idle and all counts at zero.
  const auto with = [&](auto change) {
    OcrPageState state = ready;
    change(state);
    return state;
  };
  const std::vector<Case> cases{
      {"counts not read, even when ready",
       with([](auto& s) { s.running = 2; }),
       Kind::Empty,
       false,
       {"No images yet",
        "Images you copy are recognized automatically, so that search finds the text in them."}},
      {"ready, not probed",
       with([](auto& s) { s.support.reset(); }),
       Kind::Checking,
       true,
       {"Checking text recognition on this system…"}},
#ifdef _WIN32
      // The bundled Tesseract: its language data folder opens from here.
      {"missing language: the language data folder opens from here",
       with([](auto& s) { s.support = OcrSupport{.kind = OcrSupport::Kind::MissingLanguage}; }),
       Kind::MissingLanguage,
       true,
       {"No text recognition language installed",
        "The text recognition extension has no language data for English or Chinese. Put "
        "eng.traineddata or chi_sim.traineddata into its tessdata folder, or reinstall the "
        "extension, then come back here.",
        "image-text-language"}},
      {"not installed reads as unsupported",
       with([](auto& s) { s.support = OcrSupport{.kind = OcrSupport::Kind::NotInstalled}; }),
       Kind::Unsupported,
       true,
       {"This system can't recognize text in images", "Requires Windows 10 or later."}},
#else
      // Tesseract: the packages to install, and no settings to open.
      {"missing language: no settings to open here",
       with([](auto& s) { s.support = OcrSupport{.kind = OcrSupport::Kind::MissingLanguage}; }),
       Kind::MissingLanguage,
       true,
       {"No text recognition language installed",
        "Tesseract has no language data for English or Chinese. Install the packages "
        "tesseract-ocr-eng and tesseract-ocr-chi-sim, then come back here."}},
      {"not installed reads as unsupported",
       with([](auto& s) { s.support = OcrSupport{.kind = OcrSupport::Kind::NotInstalled}; }),
       Kind::Unsupported,
       true,
       {"This system can't recognize text in images",
        "The Tesseract engine could not be started. Install tesseract-ocr with the language "
        "packages tesseract-ocr-eng and tesseract-ocr-chi-sim, then switch the extension off "
        "and on again."}},
#endif
      {"ready without images",
       ready,
       Kind::Empty,
       true,
       {"No images yet",
        "Images you copy are recognized automatically, so that search finds the text in them."}},
      {"running with more pending than images",
       with([](auto& s) {
         // The number in the title is total less pending, as 3 and 2 give "1 of 3" further down.
         // Here that would be 3 - 5, which wraps to a huge number in unsigned arithmetic; the
         // section has to show 0.
         s.total = 3;
         s.pending = 5;
         s.running = 1;
       }),
       Kind::Running,
       true,
       {"Recognizing 0 of 3 images",
        "Images are recognized one by one in the background; search finds their text as soon "
        "as each is done.",
        "", true}},
      {"queued",
       with([](auto& s) {
         // Idle with something pending is Queued, and the title counts the pending images, 1, not
         // the total of 4.
         s.total = 4;
         s.pending = 1;
       }),
       Kind::Queued,
       true,
       {"1 image waiting", "Language: English"}},
      {"done without failures",
       with([](auto& s) {
         s.total = 4;
         s.done = 4;
         s.with_text = 3;
       }),
       Kind::Done,
       true,
       {"All 4 images recognized", "3 with text · Language: English", "image-text-recognize-all"}},
      {"done with failures",
       with([](auto& s) {
         // done stays 0 here and the title still says "1 image recognized", so both the kind and
         // the number come from other counts than done.
         s.total = 1;
         s.with_text = 1;
         s.failed = 2;
         // No languages reported: the description ends after the failures, with no language part
         // or separator left over.
         s.support = available();
       }),
       Kind::Done,
       true,
       {"1 image recognized", "1 with text · 2 couldn't be read", "image-text-recognize-all"}},
      {"switched off with saved text",
       with([](auto& s) {
         // With recognition off the saved text alone decides. The support answer is still there
         // from the baseline and the total is 0, and neither keeps the state from being Saved.
         s.ready = false;
         s.with_text = 5;
       }),
       Kind::Saved,
       true,
       {"Saved image text",
        "Text from 5 images is still on this device and is used again when you turn this back "
        "on.",
        "image-text-delete"}},
      {"switched off without saved text",
       with([](auto& s) {
         // Nine images but no saved text: the total is not enough to give the section a place of
         // its own.
         s.ready = false;
         s.total = 9;
       }),
       Kind::Empty,
       false,
       {"No images yet",
        "Images you copy are recognized automatically, so that search finds the text in them."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ocr_view_state(c.state).kind, c.kind);
    EXPECT_EQ(ocr_status_has_content(c.state), c.has_content);
    set(c.state);
    // One section goes through all the cases in turn, so each also checks that the button,
    // description or bar of the case before is hidden again.
    const Shown actual = shown();
    EXPECT_EQ(actual.title, c.expected.title);
    EXPECT_EQ(actual.description, c.expected.description);
    EXPECT_EQ(actual.button, c.expected.button);
    EXPECT_EQ(actual.bar, c.expected.bar);
  }
  EXPECT_EQ(section_->objectName(), QStringLiteral("preferences-ocr-anchor"));
}

TEST(OcrProgress, TheBarIsAtLeastTwoPerCentAndAtMostFull) {
  // 0 / 3 is lifted to 0.02 so that the bar can be seen from the start, and 5 / 4 = 1.25 is cut to
  // 1. With a total of 0 there is nothing to divide by, and the lower limit is the answer.
  EXPECT_FLOAT_EQ(ocr_progress_fraction(0, 3), 0.02F);
  EXPECT_FLOAT_EQ(ocr_progress_fraction(1, 4), 0.25F);
  EXPECT_FLOAT_EQ(ocr_progress_fraction(5, 4), 1.0F);
  EXPECT_FLOAT_EQ(ocr_progress_fraction(0, 0), 0.02F);
}

// Region and script tags are reduced to a script: TW, HK and Hant read as Traditional, a bare
// "zh", CN, SG and Hans as Simplified. Names are not merged when they repeat, one per tag in the
// given order, and a tag that isn't known is shown as it stands.
TEST_F(ImageTextSection, TheLanguageLineNamesTheScriptsOfTheReportedTags) {
  struct Case {
    std::vector<std::string> tags;
    std::optional<std::string> line;
  };
  const std::vector<Case> cases{
      {{"zh-TW", "zh-HK", "zh-Hant-HK"},
       "Language: Chinese (Traditional), Chinese (Traditional), Chinese (Traditional)"},
      {{"zh", "zh-CN", "zh-SG"},
       "Language: Chinese (Simplified), Chinese (Simplified), Chinese (Simplified)"},
      {{"en-US", "en-GB"}, "Language: English, English"},
      {{"de-DE"}, "Language: de-DE"},
      {{"en-US", "zh-Hans-CN"}, "Language: English, Chinese (Simplified)"},
      {{"<b>x</b>"}, "Language: <b>x</b>"},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    OcrPageState state{.support = available(c.tags), .ready = true, .running = 0};
    EXPECT_EQ(ocr_language_line(state), c.line) << ::testing::PrintToString(c.tags);
  }
  // A probe that found no usable language gives no line at all, rather than one with an empty
  // list.
  OcrPageState missing{.support = OcrSupport{.kind = OcrSupport::Kind::MissingLanguage}};
  EXPECT_EQ(ocr_language_line(missing), std::nullopt);

  // Tags come from the extension's process: shown as plain text.
  set({.support = available({"<b>x</b>"}), .total = 1, .pending = 1, .ready = true, .running = 0});
  auto* description = element<QLabel>(*section_, QStringLiteral("image-text-description"));
  // A label left to detect the format itself would take this tag for markup and draw a bold x.
  // text() returns the same string either way, so the format has to be checked as well.
  EXPECT_EQ(description->textFormat(), Qt::PlainText);
  EXPECT_EQ(description->text(), QStringLiteral("Language: <b>x</b>"));
}

// The test plays the part of the two requests: it takes both generations itself and hands over the
// answers in the order it wants.
TEST_F(ImageTextSection, OnlyTheNewestRequestsAnswersApply) {
  Preferences& view = *open_.view;
  core::ocr::OcrStatus counts{.enabled = true, .total_images = 2, .pending = 2};
  const std::uint64_t older = view.next_ocr_request_generation();
  const std::uint64_t newer = view.next_ocr_request_generation();
  // By now the newer generation is the view's current one, so this answer is already stale when it
  // arrives.
  apply_ocr_counts(view, older, counts);
  apply_ocr_support(view, older, available());
  EXPECT_EQ(view.ocr_status().running, kRunningUnknown) << "an older answer changes nothing";
  EXPECT_FALSE(view.ocr_status().support);

  apply_ocr_counts(view, newer, counts);
  EXPECT_EQ(view.ocr_status().total, 2U);
  // The counts have made the view ready, while the support is still unknown because the stale
  // answer was dropped; that pair is Checking.
  EXPECT_EQ(ocr_view_state(view.ocr_status()).kind, Kind::Checking);
  // A failed probe keeps Checking, and so a later refresh probes again.
  apply_ocr_support(view, newer, fail(Error("probe broke")));
  EXPECT_FALSE(view.ocr_status().support);
  EXPECT_EQ(shown().title, "Checking text recognition on this system…");
  // A failed count keeps the last counts.
  apply_ocr_counts(view, newer, fail(Error("database gone")));
  EXPECT_EQ(view.ocr_status().total, 2U);
  // An answer doesn't use up its generation: the counts, the failures and this probe all carry the
  // same number and are all accepted.
  apply_ocr_support(view, newer, available({"en"}));
  EXPECT_EQ(shown().title, "2 images waiting");
}

TEST_F(ImageTextSection, RecognitionEventsKeepTheCountsAndOnlyExtensionChangesForgetTheProbe) {
  Preferences& view = *open_.view;
  // The events are ignored on any other page, so without this line the second half of the test
  // would find the probe answer still in place.
  view.preferences_select_page(PreferenceTab::Extensions);
  set({.support = available({"en"}), .total = 3, .pending = 2, .ready = true, .running = 1});
  image_text_on_core_event(view, core::root::core_event::OcrChanged{});
  // 3 images less 2 pending. The view has no core to read from, so what is shown are the counts
  // kept from before the event.
  EXPECT_EQ(shown().title, "Recognizing 1 of 3 images") << "no drop to \"No images yet\"";
  EXPECT_TRUE(view.ocr_status().support);
  image_text_on_core_event(view, core::root::core_event::ExtensionsChanged{});
  // Only the probe answer goes; the total on the next line has to survive the same event.
  EXPECT_FALSE(view.ocr_status().support);
  EXPECT_EQ(view.ocr_status().total, 3U);
}

// ---- on a running core ----

class ImageTextOnCore : public test_support::PreferencesOnCore {
 protected:
  void SetUp() override {
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    test_support::PreferencesOnCore::SetUp();
    section_ = image_text_page_render(*view_, false, window_.get());
    section_->show();
  }
  // Refreshes and waits for the counts.
  void refresh_and_wait() {
    // A refresh that does nothing takes no generation, so the comparison proves that a request
    // really started before the wait below begins.
    const std::uint64_t before = view_->ocr_request_generation();
    refresh_ocr_status(*view_);
    ASSERT_GT(view_->ocr_request_generation(), before);
    // Running leaves its unknown value with the first counts and keeps the last ones afterwards.
    // The wait therefore means something only on a view that has no counts yet.
    ASSERT_TRUE(sv::testing::process_events_until(
        [&] { return view_->ocr_status().running != kRunningUnknown; }));
  }
  [[nodiscard]] QWidget* open_confirmation() const {
    // Goes by visibility, not by mere presence, so a dialog that was closed but is still a child
    // of the window is passed over.
    for (QWidget* confirm : window_->findChildren<QWidget*>(QStringLiteral("sv-confirm"))) {
      if (confirm->isVisibleTo(window_.get())) return confirm;
    }
    return nullptr;
  }
  // The confirmation's text, then its answer.
  std::string answer_confirmation(bool ok) {
    // EXPECT is used because ASSERT can't leave a function that returns a value; the null check
    // below does the leaving instead.
    EXPECT_TRUE(sv::testing::process_events_until([&] { return open_confirmation() != nullptr; }));
    QWidget* confirm = open_confirmation();
    if (confirm == nullptr) return {};
    std::string text;
    // Joins the visible labels with a bar after each, which gives "title|question|" for the
    // comparison in the tests.
    for (auto* label : confirm->findChildren<QLabel*>()) {
      if (label->isVisibleTo(confirm)) text += label->text().toStdString() + "|";
    }
    confirm
        ->findChild<QAbstractButton*>(ok ? QStringLiteral("sv-confirm-ok")
                                         : QStringLiteral("sv-confirm-cancel"))
        ->click();
    // Waits until the dialog is gone, so that the next call can't take this one for its own.
    EXPECT_TRUE(sv::testing::process_events_until([&] { return open_confirmation() == nullptr; }));
    return text;
  }
  void click(const char* id) {
    auto* button = element<QAbstractButton>(*section_, QString::fromLatin1(id));
    ASSERT_NE(button, nullptr) << id;
    // click() works on a hidden button too, so the visibility has to be checked for the test to do
    // only what a user could.
    ASSERT_TRUE(button->isVisibleTo(window_.get())) << id;
    button->click();
    QApplication::processEvents();
  }
  [[nodiscard]] std::vector<std::string> toasts() const {
    std::vector<std::string> texts;
    for (const auto& toast : ui::window_overlays(window_.get())->toasts()) {
      texts.push_back(toast.message.toStdString());
    }
    return texts;
  }
  // The count comes back as text, hence the comparisons with "0" and "2" in quotes.
  [[nodiscard]] std::string rows() const { return query_text("SELECT COUNT(*) FROM image_texts"); }

  QWidget* section_ = nullptr;
};

TEST_F(ImageTextOnCore, DeletingTheSavedTextAsksWithTheCountFirst) {
  const auto first = insert_image(8, 8);
  const auto second = insert_image(9, 9);
  record_image_text(first.id, "Exit 13 ahead");
  // An image read without finding text still has its row: it counts in the total and in rows(),
  // but not in with_text.
  record_image_text(second.id, "");
  refresh_and_wait();
  EXPECT_EQ(ocr_view_state(view_->ocr_status()).kind, Kind::Saved);
  EXPECT_EQ(view_->ocr_status().total, 2U);
  EXPECT_EQ(view_->ocr_status().with_text, 1U);

  click("image-text-delete");
  // The question names the 1 image with text, not the 2 stored rows.
  EXPECT_EQ(answer_confirmation(false),
            "Delete image text|Delete the text recognized in 1 image? Getting it back takes the "
            "extension again and a new pass over every image.|");
  // Gives a deletion started by mistake the chance to run before the rows are counted.
  QApplication::processEvents();
  EXPECT_EQ(rows(), "2") << "a cancelled question deletes nothing";

  click("image-text-delete");
  (void)answer_confirmation(true);
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !toasts().empty(); }));
  EXPECT_EQ(toasts().back(), "Image text deleted");
  // Clearing removes the row with the empty text as well, not only the one the question counted.
  EXPECT_EQ(rows(), "0");
  // The section empties only once the counts have been read again, which can be after the toast;
  // hence a wait of its own.
  ASSERT_TRUE(sv::testing::process_events_until(
      [&] { return !ocr_status_has_content(view_->ocr_status()); }));
  EXPECT_EQ(view_->ocr_status().with_text, 0U);
}

TEST_F(ImageTextOnCore, RecognizeAllAsksWithTheTotalAndAFailedClearingIsShown) {
  const auto image = insert_image(8, 8);
  record_image_text(image.id, "Exit 13 ahead");
  // The total of 3 is made up, as the database holds one image. The question must name 3, the
  // view's count, and the later change to 1 can only come from a new reading.
  view_->ocr_status() = {
      .support = available(), .total = 3, .done = 3, .with_text = 1, .ready = true, .running = 0};
  view_->ocr_status_updated();
  click("image-text-recognize-all");
  EXPECT_EQ(answer_confirmation(true),
            "Recognize all again|Recognize all 3 images again with the current engine. Until "
            "that finishes, their text can't be found by search.|");
  ASSERT_TRUE(sv::testing::process_events_until([&] { return rows() == "0"; }));
  ASSERT_TRUE(sv::testing::process_events_until([&] { return view_->ocr_status().total == 1; }))
      << "the counts are read again";
  // Success is silent here, unlike deleting, which ends with a toast.
  EXPECT_TRUE(toasts().empty());

  // Clearing that fails tells so, and the counts are read again.
  execute("DROP TABLE image_texts");
  // Written over the counts just read, so that the section is in the Saved state and offers its
  // delete button although the table is gone.
  view_->ocr_status() = {.with_text = 4, .ready = false, .running = 0};
  view_->ocr_status_updated();
  // Taken before the click, so the comparison at the end shows that the failure led to another
  // reading of the counts.
  const std::uint64_t before = view_->ocr_request_generation();
  click("image-text-delete");
  (void)answer_confirmation(true);
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !toasts().empty(); }));
  // Only the start is fixed; the rest is the text of the error.
  EXPECT_TRUE(toasts().back().starts_with("Delete image text failed: ")) << toasts().back();
  EXPECT_GT(view_->ocr_request_generation(), before);
}

TEST_F(ImageTextOnCore, WithoutACoreNothingRuns) {
  // A second view of its own, opened without a core. The fixture's view has one and is left alone
  // here.
  test_support::OpenView open = test_support::open_view();
  refresh_ocr_status(*open.view);
  recognize_all_confirm(*open.view);
  delete_image_text(*open.view);
  // Still the starting value: the refresh gives up before it takes a generation.
  EXPECT_EQ(open.view->ocr_request_generation(), 0U);
  EXPECT_EQ(open.window->findChild<QWidget*>(QStringLiteral("sv-confirm")), nullptr);
  EXPECT_EQ(ocr_view_state(open.view->ocr_status()).kind, Kind::Empty);
}

// ---- the engine picker ----

ExtensionEntry engine(std::string id) {
  ExtensionEntry e;
  e.id = std::move(id);
  return e;
}
// Adds a catalog entry, which is what makes an engine that isn't installed downloadable. The size
// is in bytes: 12'582'912 is 12 * 1024 * 1024 and shows as "12 MB".
ExtensionEntry offered(std::string id, std::uint64_t size) {
  ExtensionEntry e = engine(std::move(id));
  e.catalog = CatalogEntry{.id = e.id, .version = "1.0.0", .protocol = 2, .size = size};
  return e;
}
ExtensionEntry installed(std::string id) {
  ExtensionEntry e = engine(std::move(id));
  e.installed = core::extensions::InstalledExtension{"1.0.0", 2, true};
  return e;
}

// "suffix selected action status" per tile, "-" for none.
std::vector<std::string> tiles(const std::vector<ExtensionEntry>& states) {
  std::vector<std::string> out;
  for (const OcrEngineEntry& e : ocr_engine_entries(states)) {
    std::string action = "-";
    // The command is written as its number, so an offered engine reads "tiny - ocr-tiny:N Download
    // 12 MB recommended", with N the value of Install.
    if (e.action) action = e.action->id + ":" + std::to_string(static_cast<int>(e.action->command));
    out.push_back(e.suffix + (e.selected ? " selected " : " - ") + action + " " +
                  e.status.value_or("-") + (e.recommended ? " recommended" : ""));
  }
  return out;
}

TEST(OcrEngineEntries, EachStateGivesItsTile) {
  // Taken from the enum, so the expected strings still hold if its values change.
  constexpr int kInstall = static_cast<int>(ExtensionCommand::Install);
  constexpr int kRefresh = static_cast<int>(ExtensionCommand::Refresh);
  constexpr int kRemoveNow = static_cast<int>(ExtensionCommand::RemoveWithoutConfirmation);
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  // Has no catalog entry, which shows that the retry doesn't depend on one.
  ExtensionEntry failed = engine("ocr-small");
  failed.phase = ExtensionPhase::failed("checksum mismatch");
  ExtensionEntry busy = offered("ocr-medium", 1);
  // Half done, which the tile shows as "Downloading 50%". The catalog entry is there too, but busy
  // outranks the download offer.
  busy.phase = ExtensionPhase::downloading({.fraction = 0.5});
  struct Case {
    const char* name;
    // The first case lists medium before small and also holds "ocr" itself: the tiles still come
    // out small first, and "ocr" gets none.
    std::vector<ExtensionEntry> states;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"none installed: System selected and not clickable; a missing state has no tile",
       {engine("ocr"), offered("ocr-tiny", 12'582'912), engine("ocr-medium"), failed},
       {"system selected - -",
        "tiny - ocr-tiny:" + std::to_string(kInstall) + " Download 12 MB recommended",
        "small - ocr-small:" + std::to_string(kRefresh) + " Retry",
        "medium - - Not available yet"}},
      {"one busy: nothing clickable",
       {installed("ocr-tiny"), failed, busy},
       {"system - - -", "tiny selected - - recommended", "small - - Retry",
        "medium - - Downloading 50%"}},
      {"two installed: System removes the first",
       {installed("ocr-medium"), installed("ocr-small")},
       {"system - ocr-small:" + std::to_string(kRemoveNow) + " -", "small selected - -",
        "medium selected - -"}},
      {"no engine states", {}, {"system selected - -"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tiles(c.states), c.expected) << c.name;
  }
  // The first engine has not failed and is skipped, so the message is that of the second.
  EXPECT_EQ(ocr_engine_failure_line({engine("ocr-tiny"), failed}), "checksum mismatch");
  EXPECT_EQ(ocr_engine_failure_line({installed("ocr-tiny")}), std::nullopt);
}

TEST(OcrEnginePickerTiles, TheSystemTileDescribesItsEngineWithTheMeasuredFigures) {
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  test_support::OpenView open = test_support::open_view();
  auto* picker = new OcrEnginePicker(*open.view, open.window.get());
  // One engine state gives two tiles, System and tiny, with no tile for the engines that have no
  // state.
  picker->show_states({offered("ocr-tiny", 12'582'912)});
  picker->show();
  QApplication::processEvents();
  auto* system = element<QAbstractButton>(*picker, QStringLiteral("ocr-engine-system"));
  ASSERT_NE(system, nullptr);
  // The engine in use ignores a click.
  QTest::mouseClick(system, Qt::LeftButton);
  QApplication::processEvents();
  // No toast means that no command was tried: the same click on the tiny tile below does bring one
  // up.
  EXPECT_TRUE(ui::window_overlays(open.window.get())->toasts().empty());
  // The name is the same on both platforms, while the figures below differ, because only the
  // name's key has no variant for Linux.
  EXPECT_EQ(system->accessibleName(), QStringLiteral("System"));
  // Windows' own recognizer, or on Linux Tesseract.
#ifdef _WIN32
  const QString errors = QStringLiteral("22%");
  const QString speed = QStringLiteral("0.02 s");
#else
  const QString errors = QStringLiteral("—");
  const QString speed = QStringLiteral("6.4 s");
#endif
  EXPECT_EQ(element<QLabel>(*picker, QStringLiteral("ocr-engine-system-errors"))->text(), errors);
  EXPECT_EQ(element<QLabel>(*picker, QStringLiteral("ocr-engine-system-speed"))->text(), speed);
  auto* tiny = element<QAbstractButton>(*picker, QStringLiteral("ocr-engine-tiny"));
  ASSERT_NE(tiny, nullptr);
  // The status label exists only for a tile with a status, so its name can be looked up here but
  // not on the System tile.
  EXPECT_EQ(element<QLabel>(*picker, QStringLiteral("ocr-engine-tiny-status"))->text(),
            QStringLiteral("Download 12 MB"));
  // Without an updater the click tells so.
  QTest::mouseClick(tiny, Qt::LeftButton);
  QApplication::processEvents();
  const auto& toasts = ui::window_overlays(open.window.get())->toasts();
  ASSERT_FALSE(toasts.empty());
  EXPECT_EQ(toasts.back().message,
            QStringLiteral("Temporarily unavailable. Please try again later."));
}

// ---- the look of the card ----

namespace look {

// The updater as the card sees it: fixed states, commands dropped.
std::shared_ptr<const extensions::ExtensionHost> fixed_host(std::vector<ExtensionEntry>* states) {
  // Keeps the pointer and copies the vector on each call, so a change made by the test is seen at
  // the next reading. The vector must outlive every view that holds this host.
  return std::make_shared<const extensions::ExtensionHost>(extensions::ExtensionHost{
      .available = [] { return true; },
      .states = [states] { return *states; },
      .send = [](std::string, ExtensionCommand, std::optional<ui::OneShot<bool>::Receiver>,
                 QObject*, const update::ExtensionCommandFailure&) {},
  });
}

void save(QWidget& widget, const QString& name) {
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  // An ordinary run writes nothing; the checks on the title and the card are made all the same.
  if (dir.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  widget.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png")));
}

}  // namespace look

// The open "ocr" card while recognising, done and switched off with saved
// text, in both themes and languages; with SV_UI_SNAPSHOT_DIR set the grabs
// are written there.
TEST(ImageTextLook, TheOcrCardInEachThemeAndLanguage) {
  ExtensionEntry failed = engine("ocr-small");
  failed.phase = ExtensionPhase::failed("The download was interrupted.");
  // "ocr" has to come first and be installed, since the loop below switches it on and off through
  // index 0.
  std::vector<ExtensionEntry> states{installed("ocr"), offered("ocr-tiny", 12'582'912), failed,
                                     engine("ocr-medium")};
  struct Scene {
    const char* name;
    // Whether the "ocr" extension is enabled. It goes with the ready flag of the state: the saved
    // scene has both off.
    bool active;
    OcrPageState state;
    const char* en_title;
    const char* zh_title;
  };
  // Remembers whether the theme is this test's own, so that at the end it is removed only in that
  // case and a theme that was there before stays.
  const bool installed_here = !ui::theme_installed();
  if (installed_here) ui::install_theme(false);
  const std::vector<Scene> scenes{
      {"running",
       true,
       {.support = available({"en-US", "zh-Hans-CN"}),
        .total = 40,
        .pending = 30,
        .ready = true,
        .running = 1},
       "Recognizing 10 of 40 images",
       "正在识别第 10 张，共 40 张图片"},
      {"done",
       true,
       {.support = available({"en-US", "zh-Hans-CN"}),
        .total = 1,
        .done = 1,
        .with_text = 1,
        .ready = true,
        .running = 0},
       "1 image recognized",
       "全部 1 张图片已识别"},
      {"saved",
       false,
       {.with_text = 1, .ready = false, .running = 0},
       "Saved image text",
       "已保存的图片文字"},
  };
  // Two themes, two languages and three scenes make twelve cards, each with its own file name,
  // such as "ocr-card-done-zh-CN-dark".
  for (const bool dark : {false, true}) {
    for (const bool zh : {false, true}) {
      bridge::component_strings_refresh(zh ? core::InterfaceLanguage::ZhCN
                                           : core::InterfaceLanguage::EnUS);
      for (const Scene& scene : scenes) {
        SCOPED_TRACE(std::string(scene.name) + (zh ? " zh" : " en") + (dark ? " dark" : ""));
        // Set before the view is opened, so that the view finds the extension in the right state
        // from its first reading.
        states[0].installed->enabled = scene.active;
        // A new view for every scene, so nothing shown in the one before can carry over.
        PreferencesContext context;
        context.extension_host = look::fixed_host(&states);
        test_support::OpenView open = test_support::open_view(std::move(context), 980, 1100);
        // After the view, which follows the theme of its settings.
        ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
        // The section stands inside the card, so the page is chosen and the card opened before its
        // title is looked up.
        open.view->preferences_select_page(PreferenceTab::Extensions);
        open.view->expand_extension("ocr");
        open.view->ocr_status() = scene.state;
        open.view->ocr_status_updated();
        QApplication::processEvents();
        QApplication::processEvents();
        auto* title = element<QLabel>(*open.window, QStringLiteral("image-text-title"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), QString::fromUtf8(zh ? scene.zh_title : scene.en_title));
        QWidget* card = element(*open.window, QStringLiteral("extension-ocr-card"));
        ASSERT_NE(card, nullptr);
        look::save(*card, QStringLiteral("ocr-card-%1-%2-%3")
                              .arg(QString::fromLatin1(scene.name),
                                   zh ? QStringLiteral("zh-CN") : QStringLiteral("en-US"),
                                   dark ? QStringLiteral("dark") : QStringLiteral("light")));
      }
    }
  }
  // Theme and strings belong to the process, so both are put back for the tests that run after
  // this one.
  ui::theme_set_mode(ui::ThemeMode::Light);
  if (installed_here) ui::uninstall_theme_for_tests();
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

}  // namespace
}  // namespace sv::app::preferences::view::image_text
