// The update window over injected statuses and scripted work: the phases
// with their texts, buttons, notes and progress; the release notes; the
// height that follows the notes; Cancel, the installation of a background
// download, clicks while busy, the pulse, and the host loop's Prompt and
// Progress rows. With SV_UI_SNAPSHOT_DIR set every phase is written there
// in both themes and both languages.

#include "app/update/update_window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QTest>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/bridge/ui_integration.h"
#include "app/i18n/i18n.h"
#include "app/update/release_notes.h"
#include "app/update/update_client.h"
#include "app/update/update_host.h"
#include "app/update/updater_selftest.h"
#include "core/runtime/oneshot.h"
#include "testing/captured_log.h"
#include "testing/platform_skips.h"
#include "testing/widget_test.h"
#include "ui/button.h"
#include "ui/reduce_motion.h"
#include "ui/test_integration.h"
#include "ui/theme.h"
#include "updater/check.h"

namespace sv::app::update {
namespace {

using sv::testing::process_events_until;
using sv::updater::DownloadProgress;
using sv::updater::InstallKind;
using sv::updater::UpdateDetails;
using sv::updater::UpdateStatus;

// One kind of work the window starts: each start waits until the test
// answers it, and records what it was started with.
template <class T>
class Gate {
 public:
  // Not a coroutine itself: the argument and the sender are stored as soon as the window calls it,
  // before the returned awaitable is awaited. A start therefore counts as pending from the call
  // on, even if nothing ever waits for its result.
  asio::awaitable<Result<T>> start(std::string argument) {
    auto [send, receive] = core::runtime::make_oneshot<Result<T>>();
    {
      // The block ends the lock before wait() is called. The mutex lets a start come from another
      // thread than the one on which the test reads the lists.
      std::lock_guard lock(mutex_);
      arguments_.push_back(std::move(argument));
      pending_.push_back(std::move(send));
    }
    return wait(std::move(receive));
  }

  // Answers the oldest start once it has begun; whether there was one.
  bool answer(Result<T> result) {
    // pending() takes the same mutex, which is not recursive, so the waiting has to be over before
    // the lock below is taken. The front entry is still there afterwards, because this method
    // alone removes entries.
    if (!process_events_until([&] { return pending() > 0; })) return false;
    std::lock_guard lock(mutex_);
    // First in, first out: with two starts waiting, the first call answers the earlier one and the
    // second call the later one.
    pending_.front().send(std::move(result));
    pending_.pop_front();
    return true;
  }

  // Counts the starts not answered yet. Closing the window does not lower it, which is how the
  // cancel test sees that a download goes on.
  std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
  }
  // A copy made under the lock, so a later start cannot change it while the test compares.
  // Answered starts stay in the list, which makes its size the number of starts since the fixture
  // was made.
  std::vector<std::string> arguments() const {
    std::lock_guard lock(mutex_);
    return arguments_;
  }

 private:
  // Static and with the receiver taken by value: the coroutine frame owns all it needs and keeps
  // no pointer to the gate, since parameters by reference could dangle across the suspension.
  static asio::awaitable<Result<T>> wait(core::runtime::OneshotReceiver<Result<T>> receive) {
    std::optional<Result<T>> outcome = co_await receive.receive();
    // No outcome means that the sender went away without an answer. It becomes an ordinary
    // failure, so the awaiting code gets a Result in either case.
    if (!outcome) co_return fail("the test dropped the work");
    co_return std::move(*outcome);
  }

  // Guards both lists below; mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::deque<core::runtime::OneshotSender<Result<T>>> pending_;
  std::vector<std::string> arguments_;
};

// The English half stands before the <hr>, the Chinese one after it. Heading, list and bold marks
// are there to be stripped: the English half has to come out as "Highlights" and "• Faster search"
// on two lines.
constexpr std::string_view kNotes =
    "## Highlights\n- **Faster** search\n<hr>\n## 亮点\n- **更快**的搜索\n";

// The version is copied into four fields, so the same string names the release, its addresses and
// the download argument. `downloaded` decides which phase a window opens in: false offers the
// release, true goes straight to the installation.
UpdateDetails release(std::string version, bool downloaded = false,
                      std::optional<std::string> notes = std::string(kNotes)) {
  return {.current_version = "2.0.0",
          .version = version,
          .name = version,
          .download_url = "https://updates.example.test/" + version + ".exe",
          .release_page_url = "https://updates.example.test/releases/" + version,
          .published_at = std::nullopt,
          .notes = std::move(notes),
          .downloaded = downloaded};
}

// A copy that may update itself and may be prompted. Without details it stands for "up to date".
UpdateStatus managed(std::optional<UpdateDetails> details) {
  return {.current_version = "2.0.0",
          .details = std::move(details),
          .target = InstallKind::nsis(),
          .prompt_allowed = true};
}

// Differs from managed() in two fields, the install kind and prompt_allowed. A test about one of
// them alone has to start from managed() and change that field, as the host loop's test does.
UpdateStatus unmanaged(std::optional<UpdateDetails> details) {
  return {.current_version = "2.0.0",
          .details = std::move(details),
          .target = InstallKind::unmanaged(),
          .prompt_allowed = false};
}

// The ids come in the order of the object tree, and the callers compare whole vectors, so a
// changed button order fails as well as a missing button. The release-page link is a ui::Button
// too; it is left out because it belongs to no phase's button row.
std::vector<std::string> shown_buttons(const UpdateWindow& window) {
  std::vector<std::string> ids;
  for (const auto* button : window.findChildren<ui::Button*>()) {
    // isVisible() is also false while a parent is hidden, so a button in a window that is not
    // shown does not count.
    if (button->isVisible() && button->objectName() != QLatin1String("update-release-notes")) {
      ids.push_back(button->objectName().toStdString());
    }
  }
  return ids;
}

// Gives "" for a missing label, a hidden one and an empty one alike. An expected "" thus means
// that the user sees no text, not that the label exists.
std::string label_text(const UpdateWindow& window, const char* id) {
  const auto* label = window.findChild<QLabel*>(QLatin1String(id));
  return label != nullptr && label->isVisible() ? label->text().toStdString() : "";
}

// Sends a real mouse click, so the button's own wiring is tested. The events are delivered before
// the call returns, and the tests read the window's state right after it. A failed ASSERT leaves
// this helper alone; the calling test runs on.
void click(UpdateWindow& window, const char* id) {
  auto* button = window.findChild<ui::Button*>(QLatin1String(id));
  ASSERT_NE(button, nullptr) << id;
  ASSERT_TRUE(button->isVisible()) << id;
  QTest::mouseClick(button, Qt::LeftButton);
}

// The phases' steps reach into the fixture, so all of it is public.
class UpdateWindowTest : public ::testing::Test {
 public:
  void SetUp() override {
    auto started = core::runtime::start_core_runtime();
    ASSERT_TRUE(started);
    runtime_ = std::move(*started);
    ui::install_theme(false);
    ui::theme_set_mode(ui::ThemeMode::Light);
    // The expected texts in the tests are English, and the strings are shared by the whole
    // process, so each test sets the language anew whatever the one before it left.
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  }

  // The window goes first, because its services hold a handle to this runtime and callbacks that
  // point into the fixture.
  void TearDown() override {
    close_open_window();
    runtime_.reset();
  }

  // A fresh set for each window. The callbacks capture the fixture, so a window must be closed
  // before the fixture dies; TearDown sees to that.
  UpdateWindowServices services() {
    UpdateWindowServices s;
    s.runtime = runtime_->handle();
    s.context = &context_;
    // A check takes no argument; the empty string fills the gate's list so that checks, downloads
    // and installations can share one template.
    s.check = [this] { return checks_.start(""); };
    s.download = [this](std::string version) { return downloads_.start(std::move(version)); };
    s.install = [this](std::string version) { return installs_.start(std::move(version)); };
    s.open_link = [this](std::string_view url) -> Result<void> {
      opened_.emplace_back(url);
      return {};
    };
    return s;
  }

  // May hand back the window that is already open instead of a new one, as happens for the same
  // release. The reference is good until that window is closed and its deferred delete is
  // delivered.
  UpdateWindow& open(UpdateStatus status) {
    UpdateWindow* window = show_update_window(std::move(status), services());
    EXPECT_NE(window, nullptr);
    return *window;
  }

  static void close_open_window() {
    if (UpdateWindow* window = update_window_host()) window->window()->close();
    // processEvents() does not deliver deferred deletes outside a running event loop, so they are
    // sent by hand. After this call every pointer or reference to the closed window is dead; a
    // QPointer reads as null. Without an open window the call merely flushes deletes left over.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Handed to each window's services as a plain pointer; declared first, it is destroyed after the
  // other members.
  QObject context_;
  std::unique_ptr<core::runtime::Runtime> runtime_;
  Gate<UpdateStatus> checks_;
  Gate<UpdateDetails> downloads_;
  Gate<void> installs_;
  // The addresses given to open_link, in the order of the clicks; nothing is really opened.
  std::vector<std::string> opened_;
};

// How each phase is reached from a fresh window, and what it shows (en-US).
struct Phase {
  const char* name;
  UpdateStatus status;
  // Runs right after the window opens and brings it into the phase by clicks, calls and gate
  // answers. An ASSERT inside it ends the step, not the test, so the checks that follow still run.
  std::function<void(UpdateWindowTest&, UpdateWindow&)> reach;
  std::string heading;
  std::string body;
  // In the order shown_buttons() gives; empty while an installation runs, when the window offers
  // nothing to press.
  std::vector<std::string> buttons;
  bool notes;
  // None when the bar must be hidden; otherwise its exact fill.
  std::optional<float> bar;
  std::string percent;  // empty: no progress text
};

// Runs 11 phases in two themes and two languages, so 44 windows, each opened fresh and closed
// before the next. The English light pass compares texts, buttons, notes, bar and size; the other
// three check that the window can be drawn and serve the snapshots.
TEST_F(UpdateWindowTest, EachPhaseShowsItsTextsButtonsNotesAndProgress) {
  // For the phases that the opening status alone decides.
  const auto nothing = [](UpdateWindowTest&, UpdateWindow&) {};
  const std::vector<Phase> phases = {
      {"up to date",
       managed(std::nullopt),
       nothing,
       "Skelvoran is up to date",
       "You are already using the latest version, 2.0.0.",
       {"update-ok"},
       false,
       std::nullopt,
       ""},
      {"checking",
       managed(std::nullopt),
       [](UpdateWindowTest&, UpdateWindow& w) { w.update_window_check_again(); },
       "Checking for updates…",
       "Connecting to the update server. Please wait.",
       {"update-cancel"},
       false,
       1.0F,
       ""},
      {"check failed",
       managed(std::nullopt),
       [](UpdateWindowTest& t, UpdateWindow& w) {
         w.update_window_check_again();
         ASSERT_TRUE(t.checks_.answer(fail("failed to check for updates")));
         // The answer travels back through the event loop, so the failure shows some time after
         // answer() returns. Without this wait the checks could still see the checking phase.
         ASSERT_TRUE(process_events_until([&] { return !w.state().checking; }));
       },
       "Could not check for updates",
       "Skelvoran could not reach the update server. Check your network connection and try "
       "again.",
       {"update-check-again", "update-ok"},
       false,
       std::nullopt,
       ""},
      {"no update address",
       managed(std::nullopt),
       [](UpdateWindowTest& t, UpdateWindow& w) {
         w.update_window_check_again();
         // The marker for a missing update address is wrapped in the same context that a failed
         // check carries. The window has to find it beneath that context; otherwise it would show
         // "Could not check for updates" and a useless "update-check-again".
         ASSERT_TRUE(t.checks_.answer(fail(Error(std::string(sv::updater::kNoUpdateEndpoint))
                                               .context("failed to check for updates"))));
         ASSERT_TRUE(process_events_until([&] { return !w.state().checking; }));
       },
       "Update checks are off",
       "This copy of Skelvoran does not check for updates.",
       {"update-ok"},
       false,
       std::nullopt,
       ""},
      {"available",
       managed(release("2.1.0")),
       nothing,
       "A new version of Skelvoran is available!",
       "Skelvoran 2.1.0 is now available. You are currently running 2.0.0. Would you like to "
       "install it now?",
       {"update-later", "update-download"},
       true,
       std::nullopt,
       ""},
      {"downloading with a total",
       managed(release("2.1.0")),
       [](UpdateWindowTest&, UpdateWindow& w) {
         click(w, "update-download");
         // The bar takes the fraction as it is, 0.426, while the text rounds it: 42.6 becomes
         // "43%".
         w.set_progress(DownloadProgress{.total = 1000, .fraction = 0.426, .done = 426});
       },
       "Updating Skelvoran",
       "Downloading Skelvoran 2.1.0. Please wait.",
       {"update-cancel"},
       false,
       0.426F,
       "Download progress: 43%"},
      {"downloading without a total",
       managed(release("2.1.0")),
       [](UpdateWindowTest&, UpdateWindow& w) {
         click(w, "update-download");
         // Without a total there is no fraction: the bar gets the fixed fill of 0.12 and the text
         // stays away, however many bytes are done.
         w.set_progress(
             DownloadProgress{.total = std::nullopt, .fraction = std::nullopt, .done = 5000});
       },
       "Updating Skelvoran",
       "Downloading Skelvoran 2.1.0. Please wait.",
       {"update-cancel"},
       false,
       kUnknownProgressFill,
       ""},
      {"ready",
       managed(release("2.1.0")),
       [](UpdateWindowTest& t, UpdateWindow& w) {
         click(w, "update-download");
         // The details that the download gives back fill state().ready. No progress was ever
         // reported here, yet the bar must read 1.0 and the text 100%: a ready package counts as
         // complete by itself.
         ASSERT_TRUE(t.downloads_.answer(release("2.1.0", true)));
         ASSERT_TRUE(process_events_until([&] { return w.state().ready.has_value(); }));
       },
       "Ready to install",
       "The update has been downloaded and is ready to install.",
       {"update-install"},
       false,
       1.0F,
       "Download progress: 100%"},
      {"installing",
       managed(release("2.1.0", true)),
       [](UpdateWindowTest&, UpdateWindow& w) { click(w, "update-install"); },
       "Updating Skelvoran",
       "The update has been downloaded and is ready to install.",
       {},
       false,
       std::nullopt,
       ""},
      {"error",
       managed(release("2.1.0", true)),
       [](UpdateWindowTest& t, UpdateWindow& w) {
         click(w, "update-install");
         // The installer's message reappears in the body behind "Update failed: ", and the phase
         // leaves nothing but OK.
         ASSERT_TRUE(t.installs_.answer(fail("installer changed after verification")));
         ASSERT_TRUE(process_events_until([&] { return !w.state().installing; }));
       },
       "Update failed",
       "Update failed: installer changed after verification",
       {"update-ok"},
       false,
       std::nullopt,
       ""},
      {"unmanaged",
       unmanaged(release("2.1.0")),
       nothing,
       "A new version of Skelvoran is available!",
       "Skelvoran 2.1.0 is now available. You are currently running 2.0.0.",
       {"update-later"},
       true,
       std::nullopt,
       ""},
  };

  // Empty when the variable is not set; then the windows are still drawn below, but no image is
  // written.
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      // Theme and language are set before the windows open, so each is built in them; switching an
      // open window has its own test further down.
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      bridge::component_strings_refresh(language);
      const bool en = language == core::InterfaceLanguage::EnUS;
      const std::string tag = std::string(dark ? "dark" : "light") + "-" + (en ? "en" : "zh");
      for (const Phase& phase : phases) {
        SCOPED_TRACE(std::string(phase.name) + " " + tag);
        UpdateWindow& window = open(phase.status);
        phase.reach(*this, window);
        QCoreApplication::processEvents();
        // The table holds English texts, and sizes and states do not depend on the theme here, so
        // one pass of the four compares them.
        if (!dark && en) {
          EXPECT_EQ(label_text(window, "update-heading"), phase.heading);
          EXPECT_EQ(label_text(window, "update-body"), phase.body);
          EXPECT_EQ(shown_buttons(window), phase.buttons);
          EXPECT_EQ(window.content().notes.has_value(), phase.notes);
          EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("update-notes-scroll"))->isVisible(),
                    phase.notes);
          auto* bar = window.findChild<UpdateProgressBar*>();
          ASSERT_NE(bar, nullptr);
          EXPECT_EQ(bar->isVisible(), phase.bar.has_value());
          // The fill of a hidden bar is not checked, as the table has no value for it.
          if (phase.bar) {
            EXPECT_FLOAT_EQ(bar->fill(), *phase.bar);
            EXPECT_EQ(bar->height(), kUpdateProgressBarHeight);
          }
          EXPECT_EQ(label_text(window, "update-progress-text"), phase.percent);
          // The height follows the status that the window was opened with, not the phase.
          // "downloading" and "ready" show no notes but keep the tall window, since they began
          // with a release that was not downloaded; "installing" began with a downloaded one and
          // is short. All releases in the table carry notes, so the condition need not ask for
          // them.
          EXPECT_EQ(window.window()->height(),
                    phase.status.details && !phase.status.details->downloaded
                        ? kUpdateWindowHeightWithNotes
                        : kUpdateWindowHeight);
          EXPECT_EQ(window.window()->width(), kUpdateWindowWidth);
          // Every control has its name.
          for (const auto* button : window.findChildren<ui::Button*>()) {
            if (button->isVisible()) {
              EXPECT_FALSE(button->accessibleName().isEmpty());
            }
          }
        }
        // Drawn in all passes, with or without a snapshot directory, so a phase that cannot be
        // rendered fails here too.
        const QImage image = window.window()->grab().toImage();
        EXPECT_FALSE(image.isNull());
        if (!dir.isEmpty()) {
          QDir().mkpath(QString::fromUtf8(dir));
          // Blanks become hyphens: "check failed" in the light English pass is written as
          // update-check-failed-light-en.png.
          QString name = QString::fromLatin1(phase.name).replace(QLatin1Char(' '), '-');
          image.save(QString::fromUtf8(dir) + "/update-" + name + "-" +
                     QString::fromStdString(tag) + ".png");
        }
        // Work still waiting is answered so no window outlives its case.
        close_open_window();
        while (checks_.pending() > 0) (void)checks_.answer(fail("closed"));
        while (downloads_.pending() > 0) (void)downloads_.answer(fail("closed"));
        while (installs_.pending() > 0) (void)installs_.answer(fail("closed"));
        // Gives the answers just sent a chance to arrive while no window is open, before the next
        // phase opens its own.
        QCoreApplication::processEvents();
      }
    }
  }
  // Both settings outlive the test, and the loops end in dark and Chinese.
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  ui::theme_set_mode(ui::ThemeMode::Light);
}

// Needs no window: release_notes_text() gets the raw notes and the language and returns plain
// text, or none when nothing is left to show.
TEST(ReleaseNotes, TheNotesOfEachLanguageLoseTheirMarks) {
  struct Case {
    const char* name;
    std::optional<std::string> notes;
    bool english;
    std::optional<std::string> shown;
  };
  // The rows fix rules that are easy to break. Without an <hr> both languages get the whole text,
  // but a blank half gives none instead of falling back to the other. "sample notes" counts as
  // none whatever its case and outer blanks. Bullets keep their indent while plain lines lose it.
  // A link shrinks to its label only when both brackets close and an address follows. "# - item"
  // loses the heading mark first and is then still seen as a bullet.
  const Case cases[] = {
      {"none", std::nullopt, true, std::nullopt},
      {"English half", "A text<hr>B text", true, "A text"},
      {"Chinese half", "A text<hr>B 文本", false, "B 文本"},
      {"one text for both", "Only one", false, "Only one"},
      {"one text for both, English", "Only one", true, "Only one"},
      {"an empty half", "A<hr>  ", false, std::nullopt},
      {"sample notes", "  Sample NOTES \n", true, std::nullopt},
      {"heading", "## Word", true, "Word"},
      {"bullet with link and bold",
       "intro\n  - see [the page](https://example.test/x) for **bold** news", true,
       "intro\n  \xE2\x80\xA2 see the page for bold news"},
      {"star bullet", "* item", true, "\xE2\x80\xA2 item"},
      {"indented plain line", "    plain", true, "plain"},
      {"code", "use `word` here", true, "use word here"},
      {"blank lines and CR LF", "one\r\n\r\n two\rthree", true, "one\ntwo\nthree"},
      {"bracket without close", "a [b and (c)", true, "a [b and (c)"},
      {"label without address", "[x] then [y](z)", true, "[x] then y"},
      {"address without close", "see [x](open", true, "see [x](open"},
      {"heading bullet", "# - item", true, "\xE2\x80\xA2 item"},
      {"a line of marks only", "**\nkept", true, "kept"},
  };
  for (const Case& c : cases) {
    // Compares optionals, so none and an empty text are different results; the row's name tells
    // which case failed.
    EXPECT_EQ(release_notes_text(c.notes, c.english), c.shown) << c.name;
  }
}

TEST_F(UpdateWindowTest, NotesDecideTheHeightAndAChangeReopensTheWindow) {
  // Sample notes count as none: the short window without a notes section.
  UpdateWindow& sample = open(managed(release("2.1.0", false, "Sample Notes")));
  // A release is there, yet the window is short: the height depends on whether the notes give
  // text, not on whether details exist.
  EXPECT_EQ(sample.window()->height(), kUpdateWindowHeight);
  EXPECT_FALSE(sample.content().notes.has_value());
  close_open_window();

  // A status with notes: a new window of the other height takes over.
  QPointer<UpdateWindow> short_window = &open(managed(std::nullopt));
  EXPECT_EQ(short_window->window()->height(), kUpdateWindowHeight);
  UpdateWindow* tall = show_update_window(managed(release("2.1.0")), services());
  ASSERT_NE(tall, nullptr);
  // The host points to the new window at once, while the old one still waits for its deferred
  // delete. The flush below and the null QPointer then show that the old one is really destroyed.
  EXPECT_EQ(update_window_host(), tall);
  EXPECT_EQ(tall->window()->height(), kUpdateWindowHeightWithNotes);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(short_window.isNull());

  // The same release again raises the same window.
  EXPECT_EQ(show_update_window(managed(release("2.1.0")), services()), tall);

  // A check whose result has no notes reopens it short, once the check's
  // update is over.
  QPointer<UpdateWindow> checked = tall;
  tall->update_window_check_again();
  // The check began in a tall window and ends without a release, so the window has to be replaced
  // by a short one.
  ASSERT_TRUE(checks_.answer(managed(std::nullopt)));
  // Both conditions count. The host may be empty between closing and reopening, and `checked`
  // reads as null once the old window is deleted, so comparing the two alone would not prove that
  // a new window is there.
  ASSERT_TRUE(process_events_until(
      [&] { return update_window_host() != nullptr && update_window_host() != checked.data(); }));
  EXPECT_EQ(update_window_host()->window()->height(), kUpdateWindowHeight);
  EXPECT_EQ(label_text(*update_window_host(), "update-heading"), "Skelvoran is up to date");
}

// A language switch while the window is open re-renders the notes with the
// other texts; notes that only one language has take the notes section and
// its height away in the other, and a download on its way stays. With
// SV_UI_SNAPSHOT_DIR set the switched windows are written there in both
// themes.
TEST_F(UpdateWindowTest, ALanguageSwitchReRendersTheNotes) {
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  for (const bool dark : {false, true}) {
    ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
    const std::string theme = dark ? "dark" : "light";
    // The inner loop goes to Chinese first and back to English second. Opening in English makes
    // both steps real switches.
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    UpdateWindow& window = open(managed(release("2.1.0")));
    EXPECT_EQ(window.content().notes, "Highlights\n• Faster search");
    for (const auto language : {core::InterfaceLanguage::ZhCN, core::InterfaceLanguage::EnUS}) {
      bridge::component_strings_refresh(language);
      // The open window takes up the new strings through the event loop, so they are checked after
      // it has run.
      QCoreApplication::processEvents();
      const bool en = language == core::InterfaceLanguage::EnUS;
      EXPECT_EQ(window.content().notes, en ? "Highlights\n• Faster search" : "亮点\n• 更快的搜索");
      // A visible label in the new language, so the heading of the notes is redrawn along with the
      // notes themselves.
      EXPECT_EQ(label_text(window, "update-notes-label"), en ? "Release Notes:" : "更新说明：");
      // Every line of the notes area shows the notes of the language.
      std::string shown;
      for (const auto* line : window.findChildren<QLabel*>(QStringLiteral("update-note-line"))) {
        // Joins the line labels the way the content joins its lines. findChildren() also returns
        // hidden labels, so a line left over from the former language would lengthen the text and
        // fail the comparison.
        shown += (shown.empty() ? "" : "\n") + line->text().toStdString();
      }
      EXPECT_EQ(shown, *window.content().notes);
      // Both halves have text, so the switch must not touch the height.
      EXPECT_EQ(window.window()->height(), kUpdateWindowHeightWithNotes);
      if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromUtf8(dir));
        window.window()->grab().save(QString::fromUtf8(dir) + "/update-switched-to-" +
                                     (en ? "en-" : "zh-") + QString::fromStdString(theme) + ".png");
      }
    }
    close_open_window();
  }
  ui::theme_set_mode(ui::ThemeMode::Light);

  // Notes in English alone: the Chinese window says nothing of them, at the
  // short height, and a download started before the switch goes on.
  UpdateWindow& english_only = open(managed(release("2.1.0", false, "Faster search<hr>")));
  // The window opens in English, where the notes exist; the switch that follows takes them away,
  // because nothing stands after the <hr>.
  EXPECT_EQ(english_only.window()->height(), kUpdateWindowHeightWithNotes);
  bridge::component_strings_refresh(core::InterfaceLanguage::ZhCN);
  QCoreApplication::processEvents();
  EXPECT_EQ(english_only.content().notes, std::nullopt);
  EXPECT_FALSE(
      english_only.findChild<QWidget*>(QStringLiteral("update-notes-scroll"))->isVisible());
  // The window system answers the new size of a shown window in its own time.
  const bool shrank =
      process_events_until([&] { return english_only.window()->height() == kUpdateWindowHeight; });
  // Taken before the switch back to English, where the notes and their height return; the failure
  // message at the end needs the height seen in Chinese.
  const int height = english_only.window()->height();
  if (!dir.isEmpty()) {
    english_only.window()->grab().save(QString::fromUtf8(dir) +
                                       "/update-english-notes-only-zh.png");
  }
  // Started while the texts are Chinese, so the switch back meets a running download. The window
  // must stay the same object, keep `downloading` and show the body in English.
  click(english_only, "update-download");
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  QCoreApplication::processEvents();
  EXPECT_EQ(update_window_host(), &english_only);
  EXPECT_TRUE(english_only.state().downloading);
  EXPECT_EQ(label_text(english_only, "update-body"), "Downloading Skelvoran 2.1.0. Please wait.");
  ASSERT_TRUE(downloads_.answer(fail("closed")));
  // The verdict on the height comes last, so the checks of the download above have run whatever
  // happens here.
  if (!shrank) {
    SV_SKIP_UNDER_WINE("a shown frameless window keeps its height when made smaller in place");
    ADD_FAILURE() << "the window kept the height " << height << " without its notes";
  }
}

// Calls update_window_apply_status() directly on an open window, with a download on its way. The
// version decides: 2.1.0 again leaves the work alone, 2.2.0 clears it and offers the download
// anew.
TEST_F(UpdateWindowTest, ANewReleaseResetsTheDownloadStateAndTheSameOneKeepsIt) {
  UpdateWindow& window = open(managed(release("2.1.0")));
  click(window, "update-download");
  EXPECT_FALSE(window.update_window_apply_status(managed(release("2.1.0"))));
  EXPECT_TRUE(window.state().downloading) << "the same release keeps the download";
  EXPECT_FALSE(window.update_window_apply_status(managed(release("2.2.0"))));
  EXPECT_FALSE(window.state().downloading);
  EXPECT_FALSE(window.state().progress.has_value());
  EXPECT_EQ(shown_buttons(window), (std::vector<std::string>{"update-later", "update-download"}));
  // The download of 2.1.0 is still waiting here: the reset cleared the window's state and did not
  // stop the work.
  ASSERT_TRUE(downloads_.answer(fail("the selected update is no longer current")));
}

TEST_F(UpdateWindowTest, CancelDuringADownloadClosesTheWindowAndDropsTheResult) {
  // The line awaited below is written at debug level, so the capture has to include that level.
  sv::testing::CapturedLog log(core::log::Level::Debug);
  UpdateWindow& window = open(managed(release("2.1.0")));
  click(window, "update-download");
  // Cancel must meet a download that has really begun; clicked earlier, it could close the window
  // before the work was started.
  ASSERT_TRUE(process_events_until([&] { return downloads_.pending() == 1; }));
  click(window, "update-cancel");
  // Destroys the window now; `window` must not be used from here on.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(update_window_host(), nullptr);
  // The download was not stopped: it finishes, and only its result is
  // dropped; what it verified stays with the updater.
  EXPECT_EQ(downloads_.pending(), 1U);
  ASSERT_TRUE(downloads_.answer(release("2.1.0", true)));
  // The log line is the one trace of a result that no window takes, so waiting for it shows that
  // the completion ran and found the window gone. The check after it makes sure that the result
  // did not open a window again.
  EXPECT_TRUE(process_events_until([&] {
    return log.has_line(
        "DEBUG Skelvoran::platform::updater the update window closed before "
        "download completed: 2.1.0");
  }));
  EXPECT_EQ(update_window_host(), nullptr);
}

// Nothing was downloaded in this window, so state().ready is empty and the version to install has
// to come from the status.
TEST_F(UpdateWindowTest, InstallAndRelaunchInstallsABackgroundDownload) {
  UpdateWindow& window = open(managed(release("2.3.0", true)));
  EXPECT_EQ(shown_buttons(window), std::vector<std::string>{"update-install"});
  EXPECT_EQ(label_text(window, "update-heading"), "Ready to install");
  click(window, "update-install");
  ASSERT_TRUE(process_events_until([&] { return installs_.pending() == 1; }));
  // The installation is started with the version of the release, not with a path or the details.
  EXPECT_EQ(installs_.arguments(), std::vector<std::string>{"2.3.0"});
  EXPECT_EQ(window.window()->windowTitle(), "Updating Skelvoran");
  ASSERT_TRUE(installs_.answer(Result<void>{}));
}

TEST_F(UpdateWindowTest, ClicksWhileBusyAreIgnored) {
  UpdateWindow& window = open(managed(release("2.1.0")));
  click(window, "update-download");
  // Calls the methods directly, since a downloading window shows nothing but Cancel. The methods
  // must refuse on their own and not rely on hidden buttons.
  window.update_window_download();
  window.update_window_check_again();
  window.update_window_install();
  ASSERT_TRUE(process_events_until([&] { return downloads_.pending() == 1; }));
  // One more round, so that work started by mistake has a chance to reach its gate before the
  // lists are compared.
  QCoreApplication::processEvents();
  EXPECT_EQ(downloads_.arguments(), std::vector<std::string>{"2.1.0"});
  EXPECT_EQ(checks_.pending(), 0U);
  EXPECT_EQ(installs_.pending(), 0U);
  ASSERT_TRUE(downloads_.answer(release("2.1.0", true)));
  // The download must be over in the window, not merely answered: until then the click on
  // "update-install" would find no such button.
  ASSERT_TRUE(process_events_until([&] { return window.state().ready.has_value(); }));

  click(window, "update-install");
  window.update_window_install();
  window.update_window_check_again();
  ASSERT_TRUE(process_events_until([&] { return installs_.pending() == 1; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(installs_.arguments(), std::vector<std::string>{"2.1.0"});
  EXPECT_EQ(checks_.pending(), 0U);
  ASSERT_TRUE(installs_.answer(fail("no update is ready")));
  // Waits for the failure to arrive, so that the next status does not meet a window that is still
  // busy.
  ASSERT_TRUE(process_events_until([&] { return !window.state().installing; }));

  // An Unmanaged copy never downloads.
  UpdateWindow& told = *show_update_window(unmanaged(release("2.4.0")), services());
  told.update_window_download();
  QCoreApplication::processEvents();
  // Still the one download from the start of the test; the list keeps answered starts, so a second
  // one would show.
  EXPECT_EQ(downloads_.arguments().size(), 1U);
}

TEST_F(UpdateWindowTest, TheReleaseLinkOpensThePageAndAFailureIsLogged) {
  UpdateWindow& window = open(unmanaged(release("2.1.0")));
  // The hint where to get the release is for copies that cannot install it themselves; the managed
  // window below must not have it, although both have the link.
  EXPECT_FALSE(label_text(window, "update-manual-install").empty());
  click(window, "update-release-notes");
  EXPECT_EQ(opened_, std::vector<std::string>{"https://updates.example.test/releases/2.1.0"});
  close_open_window();

  // Begins after the first window is closed, so it holds what the second one logs.
  sv::testing::CapturedLog log;
  UpdateWindowServices refusing = services();
  // Replaces one callback and keeps the others. open() builds its own services, so the window is
  // shown directly here.
  refusing.open_link = [](std::string_view) -> Result<void> { return fail("no browser"); };
  UpdateWindow& other = *show_update_window(managed(release("2.1.0")), refusing);
  EXPECT_TRUE(label_text(other, "update-manual-install").empty());
  click(other, "update-release-notes");
  // Checked without waiting: the link is opened and its failure logged within the click.
  EXPECT_TRUE(
      log.has_line("WARN Skelvoran::platform::updater update release notes could not be "
                   "opened: no browser"));
}

TEST_F(UpdateWindowTest, TheCheckingPulseMovesOnTheDriverAndStaysStillUnderReducedMotion) {
  // Supplies the time for the animations, so the pulse moves by the steps below and not by the
  // real clock. It is made before the windows and lasts for both rounds.
  ui::TestIntegration clock;
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced motion" : "motion");
    // Set before the window opens, so the pulse starts under the setting being tested.
    ui::set_reduce_motion(reduced);
    UpdateWindow& window = open(managed(std::nullopt));
    window.update_window_check_again();
    auto* bar = window.findChild<UpdateProgressBar*>(QStringLiteral("update-checking"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->pulsing());
    std::vector<float> seen;
    // Six steps of a quarter period cover one and a half periods, enough to meet both ends of the
    // pulse. Nothing else drives the animation here, so each step ticks the driver by hand.
    for (int frame = 0; frame < 6; ++frame) {
      clock.advance(std::chrono::milliseconds(kUpdatePulsePeriod) / 4);
      ui::AnimationDriver::instance().tick();
      seen.push_back(bar->opacity());
    }
    for (const float opacity : seen) {
      EXPECT_GE(opacity, kUpdatePulseLow - 1e-4F);
      EXPECT_LE(opacity, kUpdatePulseHigh + 1e-4F);
    }
    // Iterators into `seen`, which holds six values and must not change while they are in use.
    const auto [low, high] = std::minmax_element(seen.begin(), seen.end());
    if (reduced) {
      EXPECT_FLOAT_EQ(*low, *high);
    } else {
      // The samples must span the whole range from low to high; a pulse that moved only a little
      // would pass the bounds above but fail here.
      EXPECT_NEAR(*high - *low, kUpdatePulseHigh - kUpdatePulseLow, 1e-3F);
    }
    ASSERT_TRUE(checks_.answer(managed(std::nullopt)));
    // `bar` stays valid: neither the status before nor the one after the check has notes, so the
    // window keeps its height and is not replaced.
    ASSERT_TRUE(process_events_until([&] { return !bar->pulsing(); }));
    // With the check over, the bar must not stay at whatever opacity the pulse had reached.
    EXPECT_FLOAT_EQ(bar->opacity(), 1.0F);
    close_open_window();
  }
  // The setting is shared by the process and the last round turned it on.
  ui::set_reduce_motion(false);
}

// The host loop's rows: a prompt opens the window only when the user may be
// asked; progress reaches the open window and is dropped without one.
TEST_F(UpdateWindowTest, TheHostLoopPromptsByTheRuleAndForwardsProgress) {
  namespace message = sv::updater::update_ui_message;
  // Passes each message straight to the handler, without the loop around it, so its effect can be
  // checked on the next line.
  const auto send = [this](sv::updater::UpdateUiMessage m) {
    handle_update_ui_message(std::move(m), {}, {}, services());
  };
  // No window is open yet: the progress must neither fail nor open one.
  send(message::Progress{DownloadProgress{.total = 10, .fraction = 0.5, .done = 5}});
  send(message::Prompt{managed(std::nullopt)});
  EXPECT_EQ(update_window_host(), nullptr) << "a prompt without a release";
  send(message::Prompt{unmanaged(release("2.1.0"))});
  EXPECT_EQ(update_window_host(), nullptr) << "a prompt to an Unmanaged copy";
  // Managed and with a release, so prompt_allowed alone can keep the window away. The unmanaged
  // status above differs in the install kind too and would not prove this.
  UpdateStatus not_allowed = managed(release("2.1.0"));
  not_allowed.prompt_allowed = false;
  send(message::Prompt{not_allowed});
  EXPECT_EQ(update_window_host(), nullptr) << "a prompt that is not allowed";

  send(message::Prompt{managed(release("2.1.0"))});
  UpdateWindow* window = update_window_host();
  ASSERT_NE(window, nullptr);
  click(*window, "update-download");
  send(message::Progress{DownloadProgress{.total = 10, .fraction = 0.5, .done = 5}});
  // The fraction 0.5 becomes "50%" within the call; no events need to run in between.
  EXPECT_EQ(label_text(*window, "update-progress-text"), "Download progress: 50%");
  ASSERT_TRUE(downloads_.answer(fail("closed")));
}

// Without an updater the preferences' check opens nothing and says why.
TEST_F(UpdateWindowTest, TheManualCheckWithoutAnUpdaterOnlyWarns) {
  sv::testing::CapturedLog log;
  // The status offers a release, so the missing updater is the one reason for getting no window.
  EXPECT_EQ(show_update_window_global(managed(release("2.1.0"))), nullptr);
  update_window_check_now();
  EXPECT_EQ(update_window_host(), nullptr);
  // Compares the whole list: the check gives exactly this warning, and the call before it, made
  // under the same capture, gives none.
  EXPECT_EQ(log.warnings(), std::vector<std::string>{
                                "the updater is unavailable; the manual update check was skipped"});
}

// The self-test's sample release: 611 bytes of notes in two languages.
TEST(UpdaterSelftest, TheSampleReleaseCarriesNotesInBothLanguages) {
  // The input has no details, so the release and its notes come from the self-test itself.
  const UpdateStatus sample = selftest_sample_status(unmanaged(std::nullopt));
  ASSERT_TRUE(sample.details.has_value());
  EXPECT_EQ(sample.details->version, "9.9.9-selftest");
  ASSERT_TRUE(sample.details->notes.has_value());
  // Counts bytes, not characters; a Chinese character takes several of them in UTF-8.
  EXPECT_EQ(sample.details->notes->size(), 611U);
  const auto english = release_notes_text(sample.details->notes, true);
  const auto chinese = release_notes_text(sample.details->notes, false);
  // Both halves must give text before the lines below look into them.
  ASSERT_TRUE(english && chinese);
  EXPECT_NE(english->find("Faster search"), std::string::npos);
  EXPECT_NE(chinese->find("搜索更快"), std::string::npos);
  // Also requires that the sample is not marked as downloaded, since a downloaded package counts
  // as having no notes to show.
  EXPECT_TRUE(update_window_has_notes(sample, true));
}

}  // namespace
}  // namespace sv::app::update
