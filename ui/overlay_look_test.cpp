// The overlays as a person sees them: grabs of a toast stack, a tooltip and
// a confirmation in both themes and in English and Chinese. Each grab is
// checked for its surface colours; with SV_UI_SNAPSHOT_DIR set, the grabs
// are also written there as PNG files for a look.

#include <gtest/gtest.h>

#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QPushButton>

#include "ui/confirm.h"
#include "ui/modal_layer.h"
#include "ui/overlay_test_support.h"
#include "ui/toast.h"
#include "ui/tooltip.h"

namespace sv::ui {
namespace {

using std::chrono::milliseconds;

// The texts of one language, as UTF-8. The tooltip text also serves as the warning toast's
// message.
struct Language {
  // Part of the file names and of the failure trace, so keep it plain ASCII.
  const char* name;
  const char* success;
  const char* error;
  const char* action;
  const char* tooltip;
  const char* title;
  const char* message;
  const char* ok;
  const char* cancel;
};

constexpr Language kLanguages[] = {
    {"en", "Copied to the clipboard", "Paste was blocked by the target application", "Restart",
     "Paste the item as plain text, without its formatting", "Delete this item?",
     "The item is removed from the history. This cannot be undone.", "Delete", "Cancel"},
    {"zh", "已复制到剪贴板", "粘贴被目标应用程序阻止了", "重新启动",
     "以纯文本粘贴此条目，不保留格式", "删除这个条目？",
     "该条目将从历史记录中删除，删除后无法恢复，请确认这些内容已经不再需要。", "删除", "取消"},
};

// Does nothing while the variable is unset or empty. Otherwise it makes the directory with its
// parents and writes, say, toasts-en-dark.png; a full run gives 3 grabs for each of 4 theme and
// language pairs, 12 files.
void save(const QImage& image, const QString& name) {
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  image.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png")));
}

// Each pass builds its own window and host, so no toast or tooltip carries over. A failed ASSERT
// ends the whole test and skips the remaining pairs; a failed EXPECT lets them run.
TEST(OverlayLook, ToastsTooltipsAndConfirmationsInBothThemesAndLanguages) {
  for (const bool dark : {false, true}) {
    for (const Language& language : kLanguages) {
      SCOPED_TRACE(std::string(language.name) + (dark ? " dark" : " light"));
      const QString suffix = QString::fromLatin1(language.name) +
                             (dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
      OverlayFixture f(QSize(480, 360));
      // Must follow the fixture, which installs the theme, and precede the palette reference that
      // supplies the expected colours.
      theme_set_mode(dark ? ThemeMode::Dark : ThemeMode::Light);
      f.window->setAutoFillBackground(true);
      const Palette& p = theme_palette();

      f.host->show_toast(Toast(ToastKind::Success, QString::fromUtf8(language.success)));
      Toast blocked(ToastKind::Error, QString::fromUtf8(language.error));
      blocked.action = ToastAction{QString::fromUtf8(language.action), [](QWidget*) {}};
      f.host->show_toast(std::move(blocked));
      f.host->show_toast(Toast(ToastKind::Info, QStringLiteral("3 items")));
      f.host->show_toast(Toast(ToastKind::Warning, QString::fromUtf8(language.tooltip)));
      // Lets the slide-in finish; a toast begins at zero opacity, so an earlier grab would show
      // blended colours.
      f.advance(kToastAnimation);
      const QImage toasts = f.window->grab().toImage();
      save(toasts, QStringLiteral("toasts-") + suffix);
      // Mapped to window coordinates, which are also pixel positions in the grab at a device pixel
      // ratio of 1.
      const QRect capsule(f.host->toast_views()[0]->capsule()->mapTo(f.window.get(), QPoint()),
                          f.host->toast_views()[0]->capsule()->size());
      EXPECT_EQ(toasts.pixelColor(capsule.left() + 4, capsule.center().y()).rgb(),
                p.bg_elevated.rgb());

      auto* anchor = new QPushButton(QStringLiteral("Copy"), f.window.get());
      anchor->setGeometry(200, 240, 80, 32);
      anchor->show();
      with_tooltip(anchor, QString::fromUtf8(language.tooltip));
      QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), anchor->mapToGlobal(QPointF(2, 2)));
      QCoreApplication::sendEvent(anchor, &enter);
      // One advance runs the due delays and then ticks the animations once, so what the 500 ms
      // delay starts needs the second advance to progress.
      f.advance(milliseconds(500));
      f.advance(milliseconds(100));
      QWidget* layer = f.host->tooltip_overlay().layer();
      const QImage tooltip = layer->grab().toImage();
      save(f.window->grab().toImage(), QStringLiteral("tooltip-") + suffix);
      const QWidget* bubble = f.host->tooltip_overlay().bubble();
      // The light spotlight colour is slightly translucent: allow the blend.
      const QColor inside = tooltip.pixelColor(bubble->x() + 3, bubble->geometry().center().y());
      EXPECT_NEAR(inside.red(), p.bg_spotlight.red(), 20);
      EXPECT_NEAR(inside.blue(), p.bg_spotlight.blue(), 20);
      // dismiss only marks the entries and schedules remove, hence two advances. Toasts stay above
      // dialogs, so any left over would appear in the confirmation's grab.
      f.advance(std::chrono::seconds(3));  // the toasts leave
      f.advance(kToastAnimation);
      ASSERT_TRUE(f.host->toasts().empty());

      ConfirmRequest request;
      request.title = QString::fromUtf8(language.title);
      request.message = QString::fromUtf8(language.message);
      request.ok_text = QString::fromUtf8(language.ok);
      request.cancel_text = QString::fromUtf8(language.cancel);
      request.danger = true;
      // The tooltip still shows: the confirmation takes it away.
      ASSERT_TRUE(f.host->tooltip_overlay().visible());
      AnswerProbe probe(open_confirm(f.window.get(), request));
      QCoreApplication::processEvents();
      EXPECT_FALSE(f.host->tooltip_overlay().visible());
      // The last layer is the confirmation just opened; its box position is used below as a window
      // position, which needs the layer to start at the window's origin.
      const QWidget* box = open_modal_layers(f.window.get()).back()->box();
      const QImage confirm = f.window->grab().toImage();
      save(confirm, QStringLiteral("confirm-") + suffix);
      EXPECT_EQ(confirm.pixelColor(box->x() + 6, box->y() + 3).rgb(), p.bg_elevated.rgb());
    }
  }
}

}  // namespace
}  // namespace sv::ui
