// The WeType section: which codes are paired with, what each companion
// status shows, and that nothing opens without a core.

#include "app/preferences/view/extensions/wetype.h"

#include <QLabel>

#include "app/bridge/ui_integration.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/view_test_support.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view::wetype {
namespace {

using core::wetype::WeTypeDevice;
using core::wetype::WeTypeStatus;
using test_support::element;

// The text is trimmed before its length is judged, so " 123456 " passes although eight characters
// were typed. The code stays a string, so "004200" keeps its leading zeros. A blank inside the
// code is not removed, and the full-width digits are refused although they are six characters too.
TEST(WeTypePairingCode, OnlySixAsciiDigitsAfterTrimmingAreACode) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {" 123456 ", "123456"},   {"\t004200\n", "004200"},
      {"12345", std::nullopt},  {"1234567", std::nullopt},
      {"123 56", std::nullopt}, {"１２３４５６", std::nullopt},  // full-width digits
      {"12a456", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [typed, code] : cases) {
    const Result<std::string> read = wetype_pairing_code(typed);
    if (code) {
      // The assertion ends the test before a result without a value is dereferenced.
      ASSERT_TRUE(read) << typed;
      EXPECT_EQ(*read, *code);
    } else {
      ASSERT_FALSE(read) << typed;
      EXPECT_EQ(read.error().message(), "pairing code must contain six digits");
    }
  }
}

// Shows one section directly, outside the page that normally holds it, and finds its rows by
// object name from the window. The section is created with the window as its parent, so the
// fixture does not delete it itself.
class WeTypeSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The descriptions compared below are English, so the language is fixed before the view and
    // the section build their texts.
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    open_ = test_support::open_view();
    section_ = new WeTypeSection(*open_.view, open_.window.get());
    section_->resize(600, 400);
    section_->show();
  }
  // A row that was never built and one that is hidden both count as not shown. isVisibleTo() asks
  // about visibility relative to the window, so the answer does not depend on the window being on
  // screen.
  [[nodiscard]] bool shown(const char* id) const {
    auto* widget = element(*open_.window, QString::fromLatin1(id));
    return widget != nullptr && widget->isVisibleTo(open_.window.get());
  }
  // Looks up without null checks, so it may be called only for a row that exists and holds a label
  // block.
  [[nodiscard]] QString description(const char* id) const {
    return element(*open_.window, QString::fromLatin1(id))
        ->findChild<SettingLabelBlock*>()
        ->description()
        ->text();
  }

  test_support::OpenView open_;
  WeTypeSection* section_ = nullptr;
};

// The cases run in order on the same section, so each status must also clear away what the one
// before it showed: "wetype-starting" is up in the second case and has to be gone in the third.
TEST_F(WeTypeSectionTest, EachStatusShowsItsRowsAndTheSwitchesAlways) {
  struct Case {
    std::string name;
    WeTypeStatus status;
    // Rows that must be shown and rows that must not; a row in neither list is left unchecked for
    // that case.
    std::vector<const char*> rows;
    std::vector<const char*> absent;
  };
  const std::vector<WeTypeDevice> phones{{"Pixel", 1}, {"iPhone", 2}};
  // An error alone does not bring up the error row: "exit 3" with running false shows only the
  // starting row, while "phone refused" with running true appears beside the pairing state.
  const Case cases[] = {
      {"no core yet", {}, {"wetype-starting"}, {"wetype-pair", "wetype-unpair", "wetype-error"}},
      {"starting with an error",
       {.error = "exit 3", .running = false},
       {"wetype-starting"},
       {"wetype-error"}},
      {"not paired",
       {.running = true},
       {"wetype-not-paired", "wetype-pair"},
       {"wetype-starting", "wetype-unpair", "wetype-devices"}},
      {"paired alone",
       {.self_name = "Skelvoran · desk", .running = true, .paired = true},
       {"wetype-paired", "wetype-unpair"},
       {"wetype-devices", "wetype-pair"}},
      {"paired in a group",
       {.self_name = "Skelvoran · desk", .devices = phones, .running = true, .paired = true},
       {"wetype-paired", "wetype-devices"},
       {"wetype-error"}},
      {"running with an error",
       {.error = "phone refused", .running = true},
       {"wetype-not-paired", "wetype-error"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    section_->show_status(c.status, false);
    for (const char* row : c.rows) EXPECT_TRUE(shown(row)) << row;
    for (const char* row : c.absent) EXPECT_FALSE(shown(row)) << row;
    // The switches belong to settings and not to the companion's status, so they are expected
    // after every case.
    for (const char* key : {"extensions.wetype.sendText", "extensions.wetype.sendImage",
                            "extensions.wetype.writeClipboard"}) {
      EXPECT_TRUE(shown(key)) << key;
    }
  }
  // The loop ended on an unpaired status, so the paired group is shown again before its texts are
  // read.
  section_->show_status(
      {.self_name = "Skelvoran · desk", .devices = phones, .running = true, .paired = true}, false);
  EXPECT_EQ(description("wetype-paired"),
            QStringLiteral("This computer appears as “Skelvoran · desk” on your phone."));
  EXPECT_EQ(description("wetype-devices"), QStringLiteral("Pixel, iPhone"));
  // The coexistence note only with the desktop program, only while paired.
  EXPECT_FALSE(shown("wetype-coexist"));
  // With the desktop program but unpaired, the note must stay away too; only both conditions
  // together bring it up.
  section_->show_status({.running = true}, true);
  EXPECT_FALSE(shown("wetype-coexist"));
  section_->show_status({.running = true, .paired = true}, true);
  EXPECT_TRUE(shown("wetype-coexist"));
}

TEST_F(WeTypeSectionTest, TheCompanionsErrorIsPlainTextAndTheSwitchesShowTheSettings) {
  section_->show_status({.error = "<b>refused</b>", .running = true}, false);
  auto* error = element(*open_.window, QStringLiteral("wetype-error"))->findChild<QLabel*>();
  // A QLabel left to detect the format itself would take these tags for markup and show a bold
  // word.
  EXPECT_EQ(error->textFormat(), Qt::PlainText);
  EXPECT_EQ(error->text(), QStringLiteral("<b>refused</b>"));

  auto settings = open_.view->settings();
  // Only sendImage is changed, so the two checks below also prove that each switch reads its own
  // key.
  settings.extensions.wetype.send_image = false;
  open_.view->settings_copy().replace_from_core(settings);
  QApplication::processEvents();
  EXPECT_TRUE(element<ui::Switch>(*open_.window, QStringLiteral("extensions.wetype.sendText"))
                  ->isChecked());
  EXPECT_FALSE(element<ui::Switch>(*open_.window, QStringLiteral("extensions.wetype.sendImage"))
                   ->isChecked());
}

TEST_F(WeTypeSectionTest, WithoutACorePairAndUnpairOpenNothing) {
  wetype_pair_dialog(*open_.view);
  wetype_unpair_confirm(*open_.view);
  // Gives a dialog that was merely queued the chance to appear before its absence is checked.
  QApplication::processEvents();
  EXPECT_EQ(element(*open_.window, QStringLiteral("wetype-code")), nullptr);
  EXPECT_EQ(element(*open_.window, QStringLiteral("sv-dialog-content")), nullptr);
}

// Runs the pairing task without its dialog: a one-shot stands in for the OK button and a shared
// optional for the typed code.
class WeTypePairing : public test_support::PreferencesOnCore {
 protected:
  // The toast the pairing task ends with for `typed`, after OK.
  std::string pair_with(std::string typed) {
    auto [reply, answer] = ui::OneShot<bool>::make();
    wetype_pair_task(*view_, std::move(answer),
                     std::make_shared<std::optional<std::string>>(std::move(typed)));
    reply.send(true);
    const auto& toasts = ui::window_overlays(window_.get())->toasts();
    // Earlier calls in the same test may have left toasts, so the wait is for the list to grow,
    // not for it to be non-empty. The reference follows the live list while events run.
    const std::size_t before = toasts.size();
    // Running out of time returns a marker text, which lets the caller tell silence from an error
    // message.
    if (!sv::testing::process_events_until([&] { return toasts.size() > before; }, 30'000)) {
      return "(no toast)";
    }
    return toasts.back().message.toStdString();
  }
};

TEST_F(WeTypePairing, AnInvalidCodeIsRefusedBeforeTheCompanionIsAsked) {
  for (const char* typed : {"12345", "1234567", "123 56", "１２３４５６"}) {
    EXPECT_EQ(pair_with(typed), "pairing code must contain six digits") << typed;
  }
  // A valid code reaches the companion, which does not run here: its own
  // error comes back.
  const std::string answer = pair_with(" 123456 ");
  // The companion's wording is not fixed here, so the test only rules out the format refusal and
  // the timeout.
  EXPECT_NE(answer, "pairing code must contain six digits");
  EXPECT_NE(answer, "(no toast)");
}

TEST_F(WeTypePairing, ACancelledDialogPairsWithNothing) {
  auto [reply, answer] = ui::OneShot<bool>::make();
  wetype_pair_task(*view_, std::move(answer),
                   std::make_shared<std::optional<std::string>>("123456"));
  // The code is valid, so nothing but the negative answer can keep the task from pairing.
  reply.send(false);
  QApplication::processEvents();
  // A second round lets work queued during the first one run before the toasts are counted.
  QApplication::processEvents();
  EXPECT_TRUE(ui::window_overlays(window_.get())->toasts().empty());
}

}  // namespace
}  // namespace sv::app::preferences::view::wetype
