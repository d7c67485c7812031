// The program's notice window, as the give-up notice shows it on Linux: its
// texts, buttons and their accessible names, its answers, and its look in
// both themes and languages (with SV_UI_SNAPSHOT_DIR set the windows are
// written there).

#include "app/platform/notice_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <functional>

#include "app/bridge/ui_integration.h"
#include "app/i18n/i18n.h"
#include "app/platform/gave_up_dialog.h"
#include "ui/modal_layer.h"
#include "ui/theme.h"
#include "ui/title_bar.h"

namespace sv::app::platform {
namespace {

// The give-up notice's texts in the current language, as gave_up_dialog
// hands them over.
struct GaveUpTexts {
  std::string title = i18n::i18n_text("common:health.gaveUpTitle");
  std::string body = i18n::i18n_text("common:health.gaveUpBody");
  std::vector<std::string> labels = {i18n::i18n_text("common:health.openLogs"),
                                     i18n::i18n_text("common:health.ok")};
};

// Runs `act` on the notice once it shows.
void when_shown(std::function<void(NoticeWindow&)> act) {
  QTimer::singleShot(0, [act = std::move(act)] {
    NoticeWindow* shown = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* notice = qobject_cast<NoticeWindow*>(widget); notice && notice->isVisible()) {
        shown = notice;
      }
    }
    ASSERT_NE(shown, nullptr);
    act(*shown);
  });
}

void key(QWidget& target, int code) {
  QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
  QApplication::sendEvent(&target, &press);
}

class NoticeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ui::theme_installed()) ui::install_theme(false);
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  }
  void TearDown() override {
    ui::theme_set_mode(ui::ThemeMode::Light);
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  }
};

// The window bears the notice's title for the desktop and for assistive
// tools, shows the title and the message in the program's dialog texts,
// and its buttons carry their labels as accessible names, the default one
// rightmost in the Primary tone.
TEST_F(NoticeWindowTest, TheGaveUpNoticeHasItsTitleTextsAndNamedButtons) {
  const GaveUpTexts texts;
  when_shown([&](NoticeWindow& window) {
    EXPECT_EQ(window.windowTitle(), "Automatic restart paused");
    EXPECT_EQ(window.accessibleName(), "Automatic restart paused");
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window.title_bar()->caption()->title(), QStringLiteral("Skelvoran"));
    EXPECT_FALSE(window.title_bar()->button(ui::TitleBarButtonKind::Minimize)->isVisible());
    EXPECT_FALSE(window.title_bar()->button(ui::TitleBarButtonKind::Maximize)->isVisible());
    auto* close = window.title_bar()->button(ui::TitleBarButtonKind::Close);
    EXPECT_TRUE(close->isVisible());
    EXPECT_FALSE(close->accessibleName().isEmpty());
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("notice-title"))->text(),
              "Automatic restart paused");
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("notice-message"))->text(),
              QString::fromStdString(texts.body));
    EXPECT_NE(window.findChild<QWidget*>(QStringLiteral("sv-confirm-icon")), nullptr);
    QPushButton* open = window.answer_button(0);
    QPushButton* got_it = window.answer_button(1);
    EXPECT_EQ(open->text(), "Open log folder");
    EXPECT_EQ(open->accessibleName(), "Open log folder");
    EXPECT_EQ(got_it->text(), "Got it");
    EXPECT_EQ(got_it->accessibleName(), "Got it");
    EXPECT_EQ(open->property("tone").toInt(), static_cast<int>(ui::AnswerTone::Primary));
    EXPECT_EQ(got_it->property("tone").toInt(), static_cast<int>(ui::AnswerTone::Default));
    EXPECT_GT(open->x(), got_it->x());
    EXPECT_EQ(window.focusWidget(), open);
    // Nothing is cut: each label and the message have their room.
    for (QPushButton* button : {open, got_it}) {
      EXPECT_GE(button->width(), button->sizeHint().width());
    }
    auto* message = window.findChild<QLabel*>(QStringLiteral("notice-message"));
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    window.close();
  });
  EXPECT_EQ(gave_up_notice_show(texts.title, texts.body, texts.labels), std::nullopt);
}

// Enter answers the focused button, the default one at first; a click
// answers its button; Escape and the close box answer nothing; no labels
// show nothing.
TEST_F(NoticeWindowTest, TheAnswersFollowTheButtonsAndTheKeys) {
  const GaveUpTexts texts;
  struct Case {
    const char* name;
    std::function<void(NoticeWindow&)> act;
    std::optional<std::size_t> answer;
  };
  const Case cases[] = {
      {"Enter", [](NoticeWindow& window) { key(window, Qt::Key_Return); }, 0},
      {"Tab and Enter",
       [](NoticeWindow& window) {
         window.answer_button(1)->setFocus(Qt::TabFocusReason);
         key(*window.answer_button(1), Qt::Key_Return);
       },
       1},
      {"click", [](NoticeWindow& window) { window.answer_button(1)->click(); }, 1},
      {"Escape", [](NoticeWindow& window) { key(window, Qt::Key_Escape); }, std::nullopt},
      {"close box",
       [](NoticeWindow& window) {
         window.title_bar()->button(ui::TitleBarButtonKind::Close)->click();
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    when_shown(c.act);
    EXPECT_EQ(notice_window_show(texts.title, texts.body, texts.labels), c.answer);
  }
  EXPECT_EQ(notice_window_show(texts.title, texts.body, {}), std::nullopt);
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    EXPECT_EQ(qobject_cast<NoticeWindow*>(widget), nullptr);
  }
}

// The notice in both themes and languages: the texts and the buttons lie
// inside the window, which has the dialog box's background.
TEST_F(NoticeWindowTest, Snapshots) {
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  for (const bool dark : {false, true}) {
    ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      bridge::component_strings_refresh(language);
      const GaveUpTexts texts;
      const QString name = QStringLiteral("gave-up-notice-%1-%2")
                               .arg(language == core::InterfaceLanguage::EnUS ? "en" : "zh",
                                    dark ? "dark" : "light");
      when_shown([&](NoticeWindow& window) {
        const QRect inside = window.rect();
        for (QWidget* child : window.findChildren<QWidget*>()) {
          if (!child->isVisible()) continue;
          const QRect at(child->mapTo(&window, QPoint(0, 0)), child->size());
          EXPECT_TRUE(inside.contains(at)) << child->objectName().toStdString();
        }
        const QImage image = window.grab().toImage();
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 4),
                  ui::theme_palette().bg_elevated);
        if (!dir.isEmpty()) {
          QDir().mkpath(QString::fromLocal8Bit(dir));
          image.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + ".png"));
        }
        window.close();
      });
      EXPECT_EQ(notice_window_show(texts.title, texts.body, texts.labels), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace sv::app::platform
