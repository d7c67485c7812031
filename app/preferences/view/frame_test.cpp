// The frame: the sidebar's width over an animation on an injected clock,
// reduced motion, the written setting, the page rows with their dividers.

#include "app/preferences/view/frame.h"

#include <QAbstractButton>
#include <QLayout>
#include <QTest>
#include <chrono>
#include <cmath>

#include "app/i18n/i18n.h"
#include "app/preferences/view/body.h"
#include "app/preferences/view/view_test_support.h"
#include "ui/animation.h"
#include "ui/reduce_motion.h"
#include "ui/test_integration.h"
#include "ui/text_input.h"
#include "ui/theme.h"

namespace sv::app::preferences::view {
namespace {

using namespace std::chrono_literals;
using test_support::element;
using test_support::open_view;

// Rounds as PreferencesSidebar::apply() does, so widths can be compared as whole pixels.
int rem_px(float rems) { return static_cast<int>(std::lround(ui::rems(rems))); }

// Worked through for a collapse at 0.25: 1 - 0.75^3 = 0.578125, and 14 - 9.75 * 0.578125 gives
// 8.363281 rem, with the labels at 1 - 2 * 0.25 = 0.5. The rows with progress 1 must equal those
// without an animation.
TEST(SidebarShape, FollowsTheEasedProgressAndFadesTheLabels) {
  struct Case {
    bool collapsed;
    std::optional<float> progress;
    float width;
    bool labels;
    float opacity;
  };
  const Case cases[] = {
      {false, std::nullopt, 14.0F, true, 1.0F}, {true, std::nullopt, 4.25F, false, 1.0F},
      {true, 0.0F, 14.0F, true, 1.0F},          {true, 0.25F, 8.363281F, true, 0.5F},
      {true, 0.5F, 5.46875F, true, 0.0F},       {false, 0.5F, 12.78125F, true, 0.0F},
      {false, 0.75F, 13.847656F, true, 0.5F},   {true, 1.0F, 4.25F, false, 1.0F},
      {false, 1.0F, 14.0F, true, 1.0F},
  };
  for (const Case& c : cases) {
    const SidebarShape shape = sidebar_shape(c.collapsed, c.progress);
    // A progress of -1 in the trace means that no animation was given.
    SCOPED_TRACE(::testing::Message() << c.collapsed << " at " << c.progress.value_or(-1));
    EXPECT_NEAR(shape.width_rems, c.width, 1e-4);
    EXPECT_EQ(shape.labels, c.labels);
    EXPECT_NEAR(shape.label_opacity, c.opacity, 1e-4);
  }
}

class SidebarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reduced motion is set globally, not per window, so it is reset before and after each test to
    // keep one test from deciding the next.
    ui::set_reduce_motion(false);
    open_ = open_view();
    sidebar_ = element(*open_.view, QStringLiteral("preferences-sidebar"));
    toggle_ = element<QAbstractButton>(*open_.view, QStringLiteral("preferences-sidebar-toggle"));
    ASSERT_TRUE(sidebar_ != nullptr && toggle_ != nullptr);
  }
  void TearDown() override { ui::set_reduce_motion(false); }
  // Both steps are needed: the clock only moves the time, and the tick makes the driver look at it
  // and apply the new shape.
  void advance(std::chrono::milliseconds by) {
    clock_.advance(by);
    ui::AnimationDriver::instance().tick();
  }
  [[nodiscard]] const SidebarShape& shape() const { return open_.view->sidebar()->shape(); }

  // Declared before open_, so the test clock is in place before the view opens and outlives the
  // window.
  ui::TestIntegration clock_;
  test_support::OpenView open_;
  QWidget* sidebar_ = nullptr;
  QAbstractButton* toggle_ = nullptr;
};

TEST_F(SidebarTest, CollapsingAnimatesOnTheClockAndWritesTheSetting) {
  EXPECT_EQ(sidebar_->width(), rem_px(14.0F));
  QTest::mouseClick(toggle_, Qt::LeftButton);
  EXPECT_TRUE(open_.view->settings().appearance.preferences_sidebar_collapsed);
  // The setting is written by the click, but the shape is still that of progress 0.
  EXPECT_EQ(sidebar_->width(), rem_px(14.0F));
  // Half of the 200 ms: the width has covered 87.5 percent of its way, while the labels are still
  // drawn at opacity zero.
  advance(100ms);
  EXPECT_EQ(sidebar_->width(), rem_px(5.46875F));
  EXPECT_TRUE(shape().labels);
  EXPECT_FLOAT_EQ(shape().label_opacity, 0.0F);
  advance(100ms);
  EXPECT_EQ(sidebar_->width(), rem_px(4.25F));
  EXPECT_FALSE(shape().labels);
  EXPECT_FALSE(open_.view->sidebar()->animating());
  // Collapsed, a page row names itself in a tooltip.
  EXPECT_FALSE(element(*sidebar_, QStringLiteral("general"))->toolTip().isEmpty());
  EXPECT_EQ(toggle_->accessibleName(),
            QString::fromStdString(i18n::i18n_text("preferences:sidebar.expand")));

  // Toggling again writes the state it had before.
  QTest::mouseClick(toggle_, Qt::LeftButton);
  EXPECT_FALSE(open_.view->settings().appearance.preferences_sidebar_collapsed);
  // One tick across the whole duration must land exactly on the end shape.
  advance(200ms);
  EXPECT_EQ(sidebar_->width(), rem_px(14.0F));
  EXPECT_TRUE(shape().labels);
}

TEST_F(SidebarTest, WithReducedMotionTheWidthJumps) {
  ui::set_reduce_motion(true);
  QTest::mouseClick(toggle_, Qt::LeftButton);
  // The clock has not been advanced, so the click alone has to finish the change.
  EXPECT_EQ(sidebar_->width(), rem_px(4.25F));
  EXPECT_FALSE(shape().labels);
  EXPECT_FALSE(open_.view->sidebar()->animating());
  EXPECT_TRUE(open_.view->settings().appearance.preferences_sidebar_collapsed);
}

// The patch does not pass through sidebar_toggle(), so the view has to pick up the new value from
// the settings.
TEST_F(SidebarTest, AChangeOfTheSettingFromElsewhereMovesTheSidebarAtOnce) {
  preferences_apply_patch(*open_.view,
                          Document{{"appearance", {{"preferencesSidebarCollapsed", true}}}});
  EXPECT_TRUE(open_.view->sidebar_collapsed());
  EXPECT_EQ(sidebar_->width(), rem_px(4.25F));
  EXPECT_FALSE(open_.view->sidebar()->animating());
}

TEST_F(SidebarTest, PageRowsFollowTheSchemaWithADividerBetweenGroups) {
  QStringList sequence;
  const QLayout* nav = element(*sidebar_, QStringLiteral("preferences-sidebar-nav"))->layout();
  for (int i = 0; i < nav->count(); ++i) {
    const QWidget* widget = nav->itemAt(i)->widget();
    // Spacings are layout items without a widget and are skipped together with the header. What is
    // left without an object name is a divider and becomes a bar in the sequence.
    if (widget == nullptr || widget->objectName() == QStringLiteral("preferences-sidebar-header")) {
      continue;
    }
    sequence << (widget->objectName().isEmpty() ? QStringLiteral("|") : widget->objectName());
  }
  EXPECT_EQ(sequence.join(QLatin1Char(' ')),
            QStringLiteral("general shortcuts appearance | window paste capture | sync extensions "
                           "data about"));

  // The highlighted row is the page, whatever is searched.
  QTest::mouseClick(element<QAbstractButton>(*sidebar_, QStringLiteral("paste")), Qt::LeftButton);
  EXPECT_EQ(open_.view->page(), PreferenceTab::Paste);
  // The search matches the name of another page; the highlight must stay on "paste" and not move
  // to "window".
  open_.view->search_input()->setText(QStringLiteral("window"));
  for (const char* id : {"general", "paste", "window"}) {
    EXPECT_EQ(element<QAbstractButton>(*sidebar_, QString::fromLatin1(id))->isChecked(),
              QByteArrayView(id) == "paste")
        << id;
  }
}

}  // namespace
}  // namespace sv::app::preferences::view
