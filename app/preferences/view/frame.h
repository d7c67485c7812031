#pragma once

// The frame of the preferences window: the collapsible sidebar with the
// logo, the version and the page list, beside the page body. The sidebar
// animates between 14 rem with labels and 4.25 rem with icons only; the
// chosen form is the setting "appearance.preferencesSidebarCollapsed".

#include <QAbstractButton>
#include <QWidget>
#include <array>
#include <chrono>
#include <optional>

#include "app/preferences/schema.h"
#include "ui/animation.h"

namespace sv::ui {
class Button;
}

namespace sv::app::preferences::view {

class Preferences;
class PreferencesBody;

inline constexpr float kSidebarExpandedRems = 14.0F;
inline constexpr float kSidebarCollapsedRems = 4.25F;
inline constexpr std::chrono::milliseconds kSidebarAnimation{200};

// The sidebar's width and labels at one moment.
struct SidebarShape {
  float width_rems;
  bool labels;  // labels are drawn
  float label_opacity;
};
// At `progress` 0..1 of an animation towards `collapsed`, or with none
// running: collapsing eases 14 - 9.75 e rem with e = 1 - (1 - t)^3 and fades
// the labels out in the first half; expanding grows 4.25 + 9.75 e and fades
// them in during the second half. At 1 the animation is over.
[[nodiscard]] SidebarShape sidebar_shape(bool collapsed, std::optional<float> progress);

// The sidebar: the navigation container "preferences-sidebar-nav" (logo,
// name and version, the pages in schema order with a divider between
// groups) and, below it, "preferences-sidebar-toggle".
class PreferencesSidebar final : public QWidget {
  Q_OBJECT

 public:
  PreferencesSidebar(Preferences& view, QWidget* parent = nullptr);

  // The page rows follow the current page.
  void show_page(PreferenceTab page);
  // Takes the collapsed state at once, or animated from the other end (a
  // second toggle during an animation starts again towards its target).
  void set_collapsed(bool collapsed, bool animated);
  [[nodiscard]] const SidebarShape& shape() const { return shape_; }
  [[nodiscard]] bool animating() const;
  void retranslate();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void apply(const SidebarShape& shape);

  Preferences& view_;
  QWidget* nav_;
  QWidget* header_;
  std::array<QAbstractButton*, kTabCount> tabs_{};
  ui::Button* toggle_;
  SidebarShape shape_;
  ui::AnimationId animation_ = 0;
};

// Flips the view's sidebar, writes the new state as
// "appearance.preferencesSidebarCollapsed" and animates the width, unless
// motion is reduced, when it changes at once.
void sidebar_toggle(Preferences& view);

// Lays the sidebar and the body into the view.
void preferences_frame_render(Preferences& view, PreferencesSidebar*& sidebar,
                              PreferencesBody*& body);

}  // namespace sv::app::preferences::view
