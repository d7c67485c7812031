// The announcement dialog on the UI thread and the update host loop's two
// announcement rows.

#include "app/update/announcement_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "app/update/update_host.h"
#include "core/runtime/oneshot.h"
#include "testing/captured_log.h"
#include "testing/platform_skips.h"
#include "ui/theme.h"

namespace sv::app::update {
namespace {

namespace announcement = sv::updater::announcement;
using announcement::ButtonKind;
using announcement::PromptOutcome;

// Runs `act` on the announcement's message box once it shows.
void when_announcement_shown(std::function<void(QMessageBox&)> act) {
  // The dialog call blocks until it is answered, so the action is queued beforehand; the zero
  // timer fires once the dialog's own event loop runs.
  QTimer::singleShot(0, [act = std::move(act)] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A failed assertion leaves only this lambda: the test is marked as failed and `act` is not
    // called.
    ASSERT_NE(box, nullptr);
    act(*box);
  });
}

void click_announcement_button(QMessageBox& box, const QString& label) {
  for (QAbstractButton* button : box.buttons()) {
    if (button->text() == label) {
      button->click();
      return;
    }
  }
  // The box is closed after the failure is noted; left open, it would keep the dialog call from
  // returning and the test would hang.
  ADD_FAILURE() << "no button " << label.toStdString();
  box.close();
}

// The kinds cover the three outcomes: Action gives Clicked, DontRemind gives Dismissed and Later
// gives Closed. The two-line body shows whether the line break reaches the box.
announcement::AnnouncementPrompt daily_prompt_with_link() {
  return {.id = "tips",
          .level = false,
          .title = "Tips",
          .body = "One\nTwo",
          .buttons = {{"Details", ButtonKind::Action},
                      {"Don't remind me", ButtonKind::DontRemind},
                      {"Later", ButtonKind::Later}}};
}

TEST(AnnouncementDialog, EachButtonKindGivesItsCode) {
  SV_SKIP_WITH_NATIVE_TASK_DIALOG();
  struct ButtonCase {
    QString label;  // empty: closed without a button
    PromptOutcome outcome;
  };
  const std::vector<ButtonCase> cases = {{"Details", PromptOutcome::Clicked},
                                         {"Don't remind me", PromptOutcome::Dismissed},
                                         {"Later", PromptOutcome::Closed},
                                         {"", PromptOutcome::Closed}};
  for (const ButtonCase& c : cases) {
    // Capturing the case by reference works because the handler runs inside the dialog call of the
    // same turn, while `c` is still alive.
    when_announcement_shown([&](QMessageBox& box) {
      EXPECT_EQ(box.informativeText(), "One\nTwo");
      EXPECT_EQ(box.textFormat(), Qt::PlainText);
      if (c.label.isEmpty()) {
        box.close();
      } else {
        click_announcement_button(box, c.label);
      }
    });
    EXPECT_EQ(announcement_task_dialog(daily_prompt_with_link()), c.outcome)
        << c.label.toStdString();
  }
  announcement::AnnouncementPrompt once = daily_prompt_with_link();
  // GotIt shares its outcome with Later, so it is tried as the only button of a prompt.
  once.buttons = {{"Got it", ButtonKind::GotIt}};
  when_announcement_shown([](QMessageBox& box) { click_announcement_button(box, "Got it"); });
  EXPECT_EQ(announcement_task_dialog(once), PromptOutcome::Closed);

  // Without buttons nothing is shown.
  once.buttons.clear();
  // No handler is queued for this call: a box that did show would have nothing to close it.
  EXPECT_EQ(announcement_task_dialog(once), PromptOutcome::Closed);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(AnnouncementDialog, TheHostLoopAnswersAndOpensLinks) {
  SV_SKIP_WITH_NATIVE_TASK_DIALOG();
  // The reply end moves into the message and the answer end stays here, to be read once the
  // handler has returned.
  auto [reply, answer] = core::runtime::make_oneshot<PromptOutcome>();
  when_announcement_shown([](QMessageBox& box) { click_announcement_button(box, "Details"); });
  const IdleRule no_idle = [] { return sv::updater::IdleTime{}; };
  std::vector<std::string> opened;
  // Notes the address before it fails, so one opener serves to check both the link passed on and
  // the warning logged.
  const LinkOpener refusing = [&](std::string_view url) -> Result<void> {
    opened.emplace_back(url);
    return fail("no opener here");
  };
  handle_update_ui_message(
      sv::updater::update_ui_message::ShowAnnouncement{daily_prompt_with_link(), std::move(reply)},
      no_idle, refusing);
  // The dialog was answered inside the handler, so this blocking read on the UI thread finds the
  // outcome waiting.
  EXPECT_EQ(answer.blocking_receive(), PromptOutcome::Clicked);

  sv::testing::CapturedLog log;
  handle_update_ui_message(
      sv::updater::update_ui_message::OpenAnnouncementLink{"https://skelvoran.example/a"}, no_idle,
      refusing);
  // Exactly one entry: the click on "Details" was only reported as Clicked, and the link was
  // opened by the second message alone.
  EXPECT_EQ(opened, std::vector<std::string>{"https://skelvoran.example/a"});
  EXPECT_TRUE(log.has_line(
      "WARN Skelvoran::platform::updater announcement link could not be opened: no opener here"))
      << ::testing::PrintToString(log.lines());
}

// The dialog as a person sees it; with SV_UI_SNAPSHOT_DIR set the grabs are
// written there.
TEST(AnnouncementDialog, ShowsBothLanguagesInBothThemes) {
  SV_SKIP_WITH_NATIVE_TASK_DIALOG();
  const announcement::AnnouncementPrompt english = daily_prompt_with_link();
  const announcement::AnnouncementPrompt chinese = {
      .id = "tips",
      .level = true,
      .title = "新功能：按来源应用筛选",
      .body = "现在可以只查看来自某个应用的剪贴板记录。\n在搜索框中输入应用名称即可。",
      .buttons = {{"查看详情", ButtonKind::Action},
                  {"不再提醒", ButtonKind::DontRemind},
                  {"稍后", ButtonKind::Later}}};
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  ui::install_theme(false);
  // Two themes times two languages give four dialogs, each closed by its own handler before the
  // next one is shown.
  for (const bool dark : {false, true}) {
    ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
    for (const auto& [name, prompt] : {std::pair{"en", english}, std::pair{"zh", chinese}}) {
      when_announcement_shown([&, name = QString::fromLatin1(name)](QMessageBox& box) {
        for (const auto& button : prompt.buttons) {
          bool found = false;
          for (QAbstractButton* shown : box.buttons()) {
            // Buttons are matched by label, so the check does not depend on the order in which the
            // box lists them.
            if (shown->text().toStdString() != button.label) continue;
            found = true;
            // A button narrower than its size hint could cut off its label, which differs in
            // length between the languages.
            EXPECT_GE(shown->width(), shown->sizeHint().width());
          }
          EXPECT_TRUE(found) << button.label;
        }
        if (!dir.isEmpty()) {
          QDir().mkpath(QString::fromLocal8Bit(dir));
          // Grabbed before the box closes, while it is still laid out. The Chinese prompt in the
          // dark theme becomes "announcement-zh-dark.png".
          box.grab().save(QDir(QString::fromLocal8Bit(dir))
                              .filePath(QStringLiteral("announcement-%1-%2.png")
                                            .arg(name, dark ? QStringLiteral("dark")
                                                            : QStringLiteral("light"))));
        }
        box.close();
      });
      EXPECT_EQ(announcement_task_dialog(prompt), PromptOutcome::Closed);
    }
  }
  // The theme outlives the dialogs, so it is taken down here to keep it from reaching later tests.
  ui::uninstall_theme_for_tests();
}

}  // namespace
}  // namespace sv::app::update
