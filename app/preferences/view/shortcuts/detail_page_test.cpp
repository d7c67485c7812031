// The detail page of a global shortcut: its header, the trigger cards with
// their controls and the add-trigger control, recording in a card, the
// conflict inside the key-combination card, and the quick-paste page. With
// SV_UI_SNAPSHOT_DIR set the pages are written there in both themes and
// languages.

#include "app/preferences/view/shortcuts/detail_page.h"

#include <QLabel>
#include <QMenu>
#include <QTest>

#include "app/preferences/view/body.h"
#include "app/preferences/view/shortcuts/shortcuts_test_support.h"
#include "ui/button.h"
#include "ui/scroll_area.h"
#include "ui/select.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view::shortcuts {
namespace {

using test_support::element;
using test_support::FakeHotkeys;
using test_support::open_view;
using test_support::press;

class DetailPageTest : public ::testing::Test {
 protected:
  void open(std::string_view key) {
    view_ = opened_.view;
    open_shortcut_detail(*view_, key);
    QApplication::processEvents();
  }
  // The shown widget of an element id on the open page.
  template <class T = QWidget>
  T* shown(const char* id) {
    auto* found = element<T>(*opened_.window, QString::fromLatin1(id));
    return found != nullptr && found->isVisibleTo(opened_.window.get()) ? found : nullptr;
  }

  FakeHotkeys hotkeys_;
  test_support::OpenView opened_ = open_view();
  Preferences* view_ = nullptr;
};

TEST_F(DetailPageTest, Snapshots) {
  test_support::in_every_look([&](const std::string& tag) {
    open("shortcuts.openClipboard");
    preferences_set_value(*view_, "shortcuts.doubleTap.key", Document("control"));
    preferences_set_value(*view_, "shortcuts.mouseTrigger", Document("back"));
    EXPECT_FALSE(test_support::snapshot(*opened_.window, "shortcut-detail-" + tag).isNull());
    QTest::mouseClick(shown<ui::Button>("shortcut-record-again"), Qt::LeftButton);
    EXPECT_FALSE(test_support::snapshot(*opened_.window, "shortcut-recording-" + tag).isNull());
    press(*view_, Qt::Key_X, Qt::AltModifier);
    EXPECT_FALSE(test_support::snapshot(*opened_.window, "shortcut-conflict-" + tag).isNull());
    shortcut_conflict_cancel(*view_);
    preferences_set_value(*view_, "shortcuts.doubleTap.key", Document("disabled"));
    preferences_set_value(*view_, "shortcuts.mouseTrigger", Document("disabled"));
    preferences_close_shortcut_detail(*view_);
    open("shortcuts.quickPaste");
    preferences_set_value(*view_, "shortcuts.quickPaste.enabled", Document(true));
    EXPECT_FALSE(test_support::snapshot(*opened_.window, "shortcut-quick-paste-" + tag).isNull());
    preferences_set_value(*view_, "shortcuts.quickPaste.enabled", Document(false));
    preferences_close_shortcut_detail(*view_);
    view_->preferences_select_page(PreferenceTab::Shortcuts);
    EXPECT_FALSE(test_support::snapshot(*opened_.window, "shortcuts-page-" + tag).isNull());
    view_->body()->scroll()->set_offset(10000);
    EXPECT_FALSE(test_support::snapshot(*opened_.window, "shortcuts-page-keys-" + tag).isNull());
  });
}

}  // namespace
}  // namespace sv::app::preferences::view::shortcuts
