// The extensions page over states the test hands it: what each card shows
// for each phase, the commands its controls send with their confirmations,
// and the cards built from the core's registry when there is no updater.

#include "app/preferences/view/extensions/extensions.h"

#include <QLabel>
#include <QTest>
#include <QPushButton>

#include "app/bridge/ui_integration.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/view_test_support.h"
#include "app/preferences/view/view_text.h"
#include "core/extensions/operations.h"
#include "testing/temp_dir.h"
#include "ui/button.h"
#include "ui/tag.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view::extensions {
namespace {

using sv::updater::extensions::CatalogEntry;
using sv::updater::extensions::ExtensionPhase;
using test_support::element;

// A command as the page handed it over; `answer` is what the confirmation
// said (none: still open or closed unanswered), `asked` whether there was
// one.
struct SentCommand {
  std::string id;
  ExtensionCommand command;
  bool asked = false;
  // Held through a shared pointer because the answer comes later than the command: the callback
  // writes into the same optional that the stored copy reads, even after the command has moved
  // within the list.
  std::shared_ptr<std::optional<bool>> answer = std::make_shared<std::optional<bool>>();
};

// The updater as the page sees it, with states the test sets.
struct FakeUpdater {
  // The host reads this at call time, so a test may set it before or after the page is opened.
  bool available = true;
  std::vector<ExtensionEntry> states;
  std::vector<SentCommand> sent;

  // The callbacks capture `this`, so the fake must stay where it is and outlive every holder of
  // the host. States are handed out by value: a change to `states` reaches the page at its next
  // read, not by itself.
  std::shared_ptr<const ExtensionHost> host() {
    return std::make_shared<const ExtensionHost>(ExtensionHost{
        .available = [this] { return available; },
        .states = [this] { return states; },
        .send =
            [this](std::string id, ExtensionCommand command,
                   std::optional<ui::OneShot<bool>::Receiver> confirmation, QObject* issuer,
                   const update::ExtensionCommandFailure&) {
              // Whether a receiver came along is noted here, which lets a test tell "never asked"
              // from "asked but not answered yet"; `answer` is empty in both cases.
              SentCommand sent_command{std::move(id), command, confirmation.has_value()};
              if (confirmation) {
                // The callback copies the shared pointer, so this has to run before the move
                // below, which leaves the local pointer null.
                confirmation->then(issuer, [answer = sent_command.answer](std::optional<bool> ok) {
                  *answer = ok;
                });
              }
              sent.push_back(std::move(sent_command));
            },
    });
  }
};

// The barest state: neither offered by the catalogue nor installed, with the phase left at its
// default.
ExtensionEntry entry(std::string id) {
  ExtensionEntry e;
  e.id = std::move(id);
  return e;
}
ExtensionEntry offered(std::string id, std::uint64_t size) {
  ExtensionEntry e = entry(std::move(id));
  // The id is read back from `e` because the parameter was moved from one line earlier.
  e.catalog = CatalogEntry{.id = e.id, .version = "1.0.0", .protocol = 2, .size = size};
  return e;
}
// The size of 1024 bytes is what the "1.0 KB" badges in the table below come from.
ExtensionEntry downloading(std::optional<double> fraction) {
  ExtensionEntry e = offered("ocr", 1024);
  e.phase = ExtensionPhase::downloading({.fraction = fraction});
  return e;
}
// Leaves the catalogue entry empty, so a test that needs an update on offer adds one itself.
ExtensionEntry installed(std::string id, std::string version, bool enabled) {
  ExtensionEntry e = entry(std::move(id));
  e.installed = core::extensions::InstalledExtension{std::move(version), 2, enabled};
  return e;
}

// Each open() builds a new window over the same fake updater, so one test can go through many
// states. The helpers find widgets by the ids the page gives them.
class ExtensionsPage : public ::testing::Test {
 protected:
  // The tests compare exact texts, so the language is fixed before any widget is built.
  void SetUp() override { bridge::component_strings_refresh(core::InterfaceLanguage::EnUS); }

  // The page on `states`, without the catalogue refresh that entering it
  // sent.
  void open(std::vector<ExtensionEntry> states, PreferencesContext context = {}) {
    // The states go in before the host is made and the page selected, so the first build of the
    // cards already sees them.
    updater_.states = std::move(states);
    context.extension_host = updater_.host();
    open_ = test_support::open_view(std::move(context));
    open_.view->preferences_select_page(PreferenceTab::Extensions);
    QApplication::processEvents();
    // Entering the page must send exactly one refresh when there is an updater. It is checked here
    // and then cleared, so each test counts its own commands from zero.
    if (updater_.available) {
      EXPECT_EQ(commands(), std::vector{ExtensionCommand::Refresh});
    }
    updater_.sent.clear();
  }
  [[nodiscard]] Preferences& view() const { return *open_.view; }
  template <class T = QWidget>
  [[nodiscard]] T* find(const QString& id) const {
    return element<T>(*open_.window, id);
  }
  // A widget that does not exist counts as not shown, so a false result covers both absent and
  // hidden. isVisibleTo asks about the widget relative to its window and does not need the window
  // itself to be on screen.
  [[nodiscard]] bool shown(const QString& id) const {
    QWidget* widget = find(id);
    return widget != nullptr && widget->isVisibleTo(open_.window.get());
  }
  // Builds the widget id from its parts: "ocr" and "badge" give "extension-ocr-badge".
  [[nodiscard]] QString card(std::string_view id, std::string_view part) const {
    return QStringLiteral("extension-") + qs(id) + QStringLiteral("-") + qs(part);
  }
  // Returns an empty string when the status row is hidden, so expecting "" in a test means
  // expecting no row at all.
  [[nodiscard]] std::string status(std::string_view id) const {
    if (!shown(card(id, "status"))) return {};
    return find(card(id, "status"))->findChild<SettingLabelBlock*>()->title()->text().toStdString();
  }
  // The assertion leaves this helper but not the calling test. QAbstractButton::click does nothing
  // on a disabled button, so a test that sees a command has also shown that the button was
  // enabled.
  void click(const QString& id) {
    auto* button = find<QAbstractButton>(id);
    ASSERT_NE(button, nullptr) << id.toStdString();
    button->click();
    QApplication::processEvents();
  }
  [[nodiscard]] std::vector<std::string> toast_texts() const {
    std::vector<std::string> texts;
    for (const auto& toast : ui::window_overlays(open_.window.get())->toasts()) {
      texts.push_back(toast.message.toStdString());
    }
    return texts;
  }
  // The confirmation on screen (one that is closing may still exist).
  [[nodiscard]] QWidget* open_confirmation() const {
    for (QWidget* confirm : open_.window->findChildren<QWidget*>(QStringLiteral("sv-confirm"))) {
      if (confirm->isVisibleTo(open_.window.get())) return confirm;
    }
    return nullptr;
  }
  // Waits for the dialog before pressing and for its closing afterwards, so that the next question
  // in a test cannot be mistaken for this one.
  void answer_confirmation(bool ok) {
    ASSERT_TRUE(sv::testing::process_events_until([&] { return open_confirmation() != nullptr; }));
    auto* button = open_confirmation()->findChild<QAbstractButton*>(
        ok ? QStringLiteral("sv-confirm-ok") : QStringLiteral("sv-confirm-cancel"));
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(sv::testing::process_events_until([&] { return open_confirmation() == nullptr; }));
  }
  // What the confirmation said, once it reached the command.
  static std::optional<bool> answered(const SentCommand& sent) {
    (void)sv::testing::process_events_until([&] { return sent.answer->has_value(); });
    // Still empty if the wait ran out, and then the caller's comparison with true or false fails.
    return *sent.answer;
  }
  [[nodiscard]] std::vector<ExtensionCommand> commands() const {
    std::vector<ExtensionCommand> list;
    for (const auto& sent : updater_.sent) list.push_back(sent.command);
    return list;
  }

  // Declared before `open_` so that it is destroyed after it: the window's host calls back into
  // this object.
  FakeUpdater updater_;
  test_support::OpenView open_;
};

// Runs one table over a fresh page per row and checks every control in each row, so a control that
// shows in the wrong phase fails as well as one that is missing.
TEST_F(ExtensionsPage, EachCardShowsTheControlsAndStatusOfItsPhase) {
  struct Case {
    std::string name;
    ExtensionEntry state;
    bool install;
    // Kept apart from `install` because the button stays visible but disabled while a download
    // runs.
    bool install_clickable;
    bool switched;  // the switch and Uninstall show
    bool retry;
    std::string status;
    // Empty means that no badge shows; otherwise it is the download size or, once installed, the
    // version.
    std::string badge;
  };
  ExtensionEntry failed = entry("ocr");
  failed.phase = ExtensionPhase::failed("extension size mismatch: expected 10, got 9");
  // Has an installed version and a catalogue entry at once, as during an update. The badge is
  // expected to keep the installed "1.2.0" and not turn into the size of the offer.
  ExtensionEntry updating = installed("ocr", "1.2.0", true);
  updating.catalog = offered("ocr", 2048).catalog;
  updating.phase = ExtensionPhase::installing();
  const std::string unavailable = "Temporarily unavailable. Please try again later.";
  // The first size is 5.5 times 1024 * 1024 bytes, hence "5.5 MB". For the percentages, a missing
  // fraction reads as 0, 0.996 is 99.6 and rounds to 100, and 1.7 is held at 100.
  const Case cases[] = {
      {"not offered", entry("ocr"), false, false, false, false, unavailable, ""},
      {"offered", offered("ocr", 5 * 1024 * 1024 + 512 * 1024), true, true, false, false, "",
       "5.5 MB"},
      {"no fraction yet", downloading(std::nullopt), true, false, false, false, "Downloading 0%",
       "1.0 KB"},
      {"half", downloading(0.5), true, false, false, false, "Downloading 50%", "1.0 KB"},
      {"nearly", downloading(0.996), true, false, false, false, "Downloading 100%", "1.0 KB"},
      {"beyond", downloading(1.7), true, false, false, false, "Downloading 100%", "1.0 KB"},
      {"failed, never installed", failed, false, false, false, true,
       "extension size mismatch: expected 10, got 9", ""},
      {"installed", installed("ocr", "1.2.0", true), false, false, true, false, "", "1.2.0"},
      {"updating", updating, false, false, true, false, "Installing…", "1.2.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open({c.state});
    EXPECT_EQ(shown(card("ocr", "install")), c.install);
    // The button is looked into only where the row expects one, since the lookup may give null in
    // the other rows.
    if (c.install) {
      EXPECT_EQ(find<ui::Button>(card("ocr", "install"))->isEnabled(), c.install_clickable);
    }
    EXPECT_EQ(shown(card("ocr", "enabled")), c.switched);
    EXPECT_EQ(shown(card("ocr", "uninstall")), c.switched);
    EXPECT_EQ(shown(card("ocr", "retry")), c.retry);
    EXPECT_EQ(status("ocr"), c.status);
    EXPECT_EQ(shown(card("ocr", "badge")), !c.badge.empty());
    if (!c.badge.empty()) {
      EXPECT_EQ(find<ui::Tag>(card("ocr", "badge"))->text(), qs(c.badge));
    }
  }
}

TEST_F(ExtensionsPage, EnginesHaveNoCardAndTheSwitchFollowsTheEnabledFlag) {
  // An installed extension in the downloading phase, which is an update in progress, and switched
  // off at the same time. Its switch must show both facts: unchecked and disabled.
  ExtensionEntry busy = installed("wetype", "0.3.0", false);
  busy.phase = ExtensionPhase::downloading({});
  open({installed("ocr", "1.0.0", true), installed("ocr-tiny", "1.0.0", true),
        offered("ocr-small", 1), entry("ocr-medium"), busy});
  // The three engines are handed over as installed, offered and unknown, so none of these states
  // may give them a card.
  for (const char* engine : {"ocr-tiny", "ocr-small", "ocr-medium"}) {
    // Looks for the widget itself and not for its visibility, so a card that was built but hidden
    // fails too.
    EXPECT_EQ(find(card(engine, "card")), nullptr) << engine;
  }
  EXPECT_TRUE(find<ui::Switch>(card("ocr", "enabled"))->isChecked());
  EXPECT_EQ(find<ui::Switch>(card("ocr", "enabled"))->accessibleName(),
            QStringLiteral("Enable Image text recognition"));
  auto* wetype = find<ui::Switch>(card("wetype", "enabled"));
  EXPECT_FALSE(wetype->isChecked());
  EXPECT_FALSE(wetype->isEnabled()) << "not usable while the update downloads";
  // The cards stand in the states' order.
  EXPECT_LT(find(card("ocr", "card"))->y(), find(card("wetype", "card"))->y());
}

TEST_F(ExtensionsPage, InstallAsksOnlyForWeTypeAndOpensTheCard) {
  open({offered("ocr", 1000), offered("wetype", 1000)});
  // The card has to start closed, otherwise the later check that Install opens it would prove
  // nothing.
  ASSERT_FALSE(view().expanded_extensions().contains("ocr"));
  EXPECT_FALSE(shown(card("ocr", "details")));

  click(card("ocr", "install"));
  ASSERT_EQ(updater_.sent.size(), 1U);
  EXPECT_EQ(updater_.sent[0].id, "ocr");
  EXPECT_EQ(updater_.sent[0].command, ExtensionCommand::Install);
  EXPECT_FALSE(updater_.sent[0].asked);
  // No receiver came with the command, and no dialog may be on screen either.
  EXPECT_EQ(open_confirmation(), nullptr);
  EXPECT_TRUE(shown(card("ocr", "details"))) << "Install opens a closed card";

  click(card("wetype", "install"));
  // The command reaches the updater at once, while the dialog is still open; the answer follows
  // through the receiver that was sent along. That is why the count is checked before anything is
  // confirmed.
  ASSERT_EQ(updater_.sent.size(), 2U);
  EXPECT_TRUE(updater_.sent[1].asked);
  ASSERT_TRUE(sv::testing::process_events_until([&] { return open_confirmation() != nullptr; }));
  EXPECT_EQ(open_confirmation()->findChild<QLabel*>("sv-confirm-title")->text(),
            QStringLiteral("Install WeType sync"));
  answer_confirmation(true);
  EXPECT_EQ(answered(updater_.sent[1]), std::optional(true));
}

// Covers an enabled and a disabled extension, since the question must not depend on the switch. A
// cancel takes nothing back: the command has already been sent and the updater receives false.
TEST_F(ExtensionsPage, UninstallAlwaysAsksAndACancelSendsNo) {
  open({installed("ocr", "1.0.0", true), installed("wetype", "1.0.0", false)});
  for (const char* id : {"ocr", "wetype"}) {
    SCOPED_TRACE(id);
    // Commands add up over the loop, so each round compares with the count it started from.
    const std::size_t before = updater_.sent.size();
    click(card(id, "uninstall"));
    ASSERT_EQ(updater_.sent.size(), before + 1);
    // The reference is good for this round only: the click of the next one appends to the vector
    // and may move its elements.
    const SentCommand& sent = updater_.sent.back();
    EXPECT_EQ(sent.command, ExtensionCommand::Remove);
    EXPECT_TRUE(sent.asked);
    ASSERT_TRUE(sv::testing::process_events_until([&] { return open_confirmation() != nullptr; }));
    EXPECT_EQ(open_confirmation()->findChild<QLabel*>("sv-confirm-title")->text(),
              QStringLiteral("Uninstall extension"));
    answer_confirmation(false);
    EXPECT_EQ(answered(sent), std::optional(false));
  }
}

TEST_F(ExtensionsPage, TheSwitchRetryAndHeaderSendWhatTheySay) {
  ExtensionEntry failed = offered("wetype", 10);
  failed.phase = ExtensionPhase::failed("offline");
  open({installed("ocr", "1.0.0", true), failed});

  find<ui::Switch>(card("ocr", "enabled"))->click();
  click(card("wetype", "retry"));
  // The switch was on, so clicking it sends SwitchOff. Retry asks for the catalogue again and does
  // not send an install, although the extension is on offer.
  EXPECT_EQ(commands(), (std::vector{ExtensionCommand::SwitchOff, ExtensionCommand::Refresh}));
  // Switching off can be undone with another click and goes out without a question.
  EXPECT_FALSE(updater_.sent[0].asked);

  // The header opens and closes the card without sending anything.
  click(card("ocr", "toggle"));
  // The anchor belongs to the section inside the card, so its visibility tells an open card from a
  // closed one.
  EXPECT_TRUE(shown(QStringLiteral("preferences-ocr-anchor")));
  click(card("ocr", "toggle"));
  EXPECT_FALSE(shown(QStringLiteral("preferences-ocr-anchor")));
  EXPECT_EQ(updater_.sent.size(), 2U);

  // A page shown again refreshes only when it is entered from another.
  view().preferences_select_page(PreferenceTab::Extensions);
  // Selecting the page that is already showing must not count as entering it.
  EXPECT_EQ(updater_.sent.size(), 2U);
  view().preferences_select_page(PreferenceTab::General);
  view().preferences_select_page(PreferenceTab::Extensions);
  EXPECT_EQ(commands().back(), ExtensionCommand::Refresh);
}

TEST_F(ExtensionsPage, TheCardsFollowAnExtensionChangeOfTheCore) {
  bridge::CoreEventBridge events;
  PreferencesContext context;
  context.core_events = &events;
  open({offered("ocr", 1000)}, std::move(context));
  ASSERT_TRUE(shown(card("ocr", "install")));
  // Changing the fake tells the page nothing; the new states must be in place before the event
  // makes the cards read them.
  updater_.states = {installed("ocr", "1.0.0", true)};
  events.post(core::root::core_event::ExtensionsChanged{});
  // The event reaches the page through the event loop, so the change is waited for and not checked
  // right after the post.
  EXPECT_TRUE(sv::testing::process_events_until([&] { return shown(card("ocr", "enabled")); }));
  EXPECT_FALSE(shown(card("ocr", "install")));
}

// Walks one window through three situations: switched off without saved text, switched off with
// saved text, and switched on. Each step builds on the one before, so their order matters.
TEST_F(ExtensionsPage, TheOcrCardShowsTheSectionAndPickerWhileActiveElseItsDetails) {
  open({installed("ocr", "1.0.0", false)});
  click(card("ocr", "toggle"));
  EXPECT_TRUE(shown(card("ocr", "details")));
  EXPECT_EQ(find<QLabel>(card("ocr", "privacy"))->text(),
            QStringLiteral("Recognition runs entirely on this computer. Images and the recognized "
                           "text never leave it."));
  EXPECT_FALSE(shown(QStringLiteral("preferences-ocr-anchor")));
  // Saved text joins the section under the details.
  view().ocr_status() = {.with_text = 2, .ready = false, .running = 0};
  // Writing into the status does not redraw anything; this call announces it. With `ready` false
  // and two texts saved, ocr_view_state gives Saved, whose button is the delete button checked
  // below.
  view().ocr_status_updated();
  QApplication::processEvents();
  EXPECT_TRUE(shown(card("ocr", "details")));
  EXPECT_TRUE(shown(QStringLiteral("image-text-delete")));
  EXPECT_FALSE(shown(QStringLiteral("ocr-engine-picker")));

  // The catalogue entry is needed for the later click on this engine's tile to send an install.
  ExtensionEntry tiny = offered("ocr-tiny", 1024);
  // The cards read the states again on a change of the section's counts.
  updater_.states = {installed("ocr", "1.0.0", true), tiny};
  view().ocr_status_updated();
  QApplication::processEvents();
  EXPECT_FALSE(shown(card("ocr", "details")));
  EXPECT_TRUE(shown(QStringLiteral("preferences-ocr-anchor")));
  EXPECT_TRUE(shown(QStringLiteral("ocr-engine-picker")));
  // The picker follows the states: a click sends the install, and the
  // download that follows makes every tile unclickable.
  click(QStringLiteral("ocr-engine-tiny"));
  // The whole list is compared, so this also shows that opening the card and updating the status
  // sent nothing.
  EXPECT_EQ(commands(), std::vector{ExtensionCommand::Install});
  EXPECT_FALSE(updater_.sent.back().asked);
  tiny.phase = ExtensionPhase::downloading({.fraction = 0.25});
  updater_.states = {installed("ocr", "1.0.0", true), tiny};
  view().ocr_status_updated();
  QApplication::processEvents();
  const std::size_t sent = updater_.sent.size();
  // Goes through the widget's mouse handling, as a user's click would, and must leave the number
  // of sent commands as it was.
  QTest::mouseClick(find<QAbstractButton>(QStringLiteral("ocr-engine-tiny")), Qt::LeftButton);
  EXPECT_EQ(updater_.sent.size(), sent);
  EXPECT_EQ(find<QLabel>(QStringLiteral("ocr-engine-tiny-status"))->text(),
            QStringLiteral("Downloading 25%"));
}

// A failure message may hold any characters. The format is checked along with the text because
// QLabel::text returns the string as it was set, even when the label draws it as rich text.
TEST_F(ExtensionsPage, AFailureMessageIsShownAsPlainText) {
  ExtensionEntry failed = entry("ocr");
  failed.phase = ExtensionPhase::failed("<b>bold</b> & <i>broken</i>");
  open({failed});
  QLabel* title = find(card("ocr", "status"))->findChild<SettingLabelBlock*>()->title();
  EXPECT_EQ(title->textFormat(), Qt::PlainText);
  EXPECT_EQ(title->text(), QStringLiteral("<b>bold</b> & <i>broken</i>"));
}

TEST_F(ExtensionsPage, WithoutACoreOrUpdaterOnlyTheOcrCardShowsAndActionsAreUnavailable) {
  // The fake still holds an installed "9.9.9", so a badge on the card would reveal that the states
  // were read from an updater that is not available.
  updater_.available = false;
  open({installed("ocr", "9.9.9", true)});
  EXPECT_NE(find(card("ocr", "card")), nullptr);
  EXPECT_EQ(find(card("wetype", "card")), nullptr);
  EXPECT_FALSE(shown(card("ocr", "badge"))) << "the updater's states are not read";
  EXPECT_EQ(status("ocr"), "Temporarily unavailable. Please try again later.");
  EXPECT_TRUE(toast_texts().empty()) << "entering the page asks nothing of a missing updater";
}

// Runs the page over a real core with "ocr" installed in its registry and an updater that reports
// itself unavailable, so what the cards know has to come from the registry.
class ExtensionsPageOnCore : public test_support::PreferencesOnCore {
 protected:
  void SetUp() override {
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    start();
    const std::filesystem::path staged = temp_ / "staged";
    sv::testing::write_program_stub(staged);
    // Installed before the page is opened, so the registry is filled when the cards are first
    // built. A failure here ends the setup, and the test body does not run.
    ASSERT_TRUE(run(core::extensions::install_extension(root(), "ocr", "1.4.2", staged, 2)));
    updater_.available = false;
    PreferencesContext context;
    context.extension_host = updater_.host();
    // The view has to be opened again because the host is part of the context it is given.
    reopen(std::move(context));
    view_->preferences_select_page(PreferenceTab::Extensions);
    QApplication::processEvents();
  }
  template <class T = QWidget>
  [[nodiscard]] T* find(const QString& id) const {
    return element<T>(*window_, id);
  }

  FakeUpdater updater_;
};

TEST_F(ExtensionsPageOnCore, WithoutTheUpdaterTheRegistryTellsWhatIsInstalled) {
  // The installed and running "ocr" is not called missing.
  auto* badge = find<ui::Tag>(QStringLiteral("extension-ocr-badge"));
  ASSERT_NE(badge, nullptr);
  EXPECT_TRUE(badge->isVisibleTo(window_.get()));
  // The same version that the setup passed to install_extension, so the badge was read from the
  // registry.
  EXPECT_EQ(badge->text(), QStringLiteral("1.4.2"));
  EXPECT_TRUE(find<ui::Switch>(QStringLiteral("extension-ocr-enabled"))->isChecked());
  EXPECT_FALSE(find(QStringLiteral("extension-ocr-status"))->isVisibleTo(window_.get()));
  // "wetype" is listed as not installed.
  EXPECT_TRUE(find(QStringLiteral("extension-wetype-status"))->isVisibleTo(window_.get()));

  // Tries a command that needs no question and one that normally asks. With no updater both must
  // end in the toast, with nothing sent.
  find<ui::Switch>(QStringLiteral("extension-ocr-enabled"))->click();
  find<ui::Button>(QStringLiteral("extension-ocr-uninstall"))->click();
  QApplication::processEvents();
  const auto& toasts = ui::window_overlays(window_.get())->toasts();
  ASSERT_FALSE(toasts.empty());
  EXPECT_EQ(toasts.back().message,
            QStringLiteral("Temporarily unavailable. Please try again later."));
  // Searches for a dialog in any state, since even a hidden or closing one would mean that the
  // question had been asked.
  EXPECT_EQ(window_->findChild<QWidget*>(QStringLiteral("sv-confirm")), nullptr)
      << "nothing is asked that could not be done";
  EXPECT_TRUE(updater_.sent.empty());
}

}  // namespace
}  // namespace sv::app::preferences::view::extensions
