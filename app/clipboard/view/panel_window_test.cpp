// The panel command loop's dispatch, the command channel, the placement
// rules and the native panel's show, hide and editing over a fake window
// layer.

#include "app/clipboard/view/panel_window.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <QWidget>
#include <map>

#include "testing/captured_log.h"

namespace sv::app::panel {
namespace {

using core::settings::WindowPosition;

// The window layer as a record of what was asked of it.
class FakeOps final : public PanelNativeOps {
 public:
  // Differs from 42, the window in front by default, so a check on `front` or on a foreground
  // request can tell the panel from the window it opened over.
  std::uint64_t handle() override { return kPanel; }
  // The minimum size is dropped here; `last_minimum` records what set_minimum gets, so it shows
  // later layout changes and not the setup.
  Result<void> install(const os::PanelMinimum&) override {
    if (install_fails) return fail("no window");
    return {};
  }
  void set_minimum(const os::PanelMinimum& minimum) override { last_minimum = minimum; }
  bool visible() override { return shown; }
  void show_no_activate() override { shown = true; }
  void hide_release_capture() override { shown = false; }
  // Both rectangles are the same `rect`, so the fake window has a frame of zero width and client
  // coordinates can be compared with outer ones directly.
  Result<os::Rect> window_rect() override { return rect; }
  Result<os::Rect> client_rect() override { return rect; }
  std::uint32_t window_dpi() override { return dpi; }
  Result<std::pair<std::int32_t, std::int32_t>> cursor() override { return cursor_at; }
  std::vector<os::MonitorInfo> monitors() override { return screens; }
  // Moves the fake window at once and keeps a history: `placed.size()` tells how often the panel
  // was positioned, while a test can change `rect` behind the panel's back without adding an
  // entry.
  Result<os::Rect> place(const os::Rect& client, std::uint32_t) override {
    rect = client;
    placed.push_back(client);
    return client;
  }
  Result<void> raise() override {
    ++raises;
    return {};
  }
  void set_no_activate(bool value) override { no_activate_ = value; }
  bool no_activate() override { return no_activate_; }
  std::uint64_t foreground() override { return front; }
  // A refused request leaves both `front` and the list as they were, so `foreground_requests`
  // holds the granted ones in order.
  bool set_foreground_confirmed(std::uint64_t window) override {
    if (refuse_foreground) return false;
    front = window;
    foreground_requests.push_back(window);
    return true;
  }
  // The presence of the key decides, not the bool stored under it: an entry set to false would
  // count as closed too.
  bool is_window(std::uint64_t window) override { return !closed.contains(window); }
  // The tap is confirmed only by a key hook that still runs.
  bool marked_alt_tap() override { return alt_confirmed && (!hook_running || hook_running()); }
  // Nothing is painted here. The callback is kept so that a test can call it and thereby choose
  // the moment of the first frame, even after the panel was hidden.
  Result<void> prepare_first_frame(std::function<void(std::int64_t)> frame) override {
    first_frame = std::move(frame);
    return {};
  }
  void pointer_left() override {}
  void set_transparent(bool value) override { transparent = value; }
  // Stays empty until the panel registers a callback, which lets a test see whether setup got that
  // far.
  void set_drag_start(std::function<void()> callback) override { drag_start = std::move(callback); }

  static constexpr std::uint64_t kPanel = 7;
  bool install_fails = false;
  bool shown = false;
  os::Rect rect{0, 0, 360, 600};
  std::uint32_t dpi = 96;
  std::pair<std::int32_t, std::int32_t> cursor_at{100, 100};
  // One monitor at 96 dpi. Its second rectangle ends 40 pixels higher than the first, and 960, 520
  // is the middle of that second one.
  std::vector<os::MonitorInfo> screens{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 960, 520, 96}};
  std::vector<os::Rect> placed;
  int raises = 0;
  bool no_activate_ = true;
  std::uint64_t front = 42;
  bool refuse_foreground = false;
  std::vector<std::uint64_t> foreground_requests;
  std::map<std::uint64_t, bool> closed;
  bool alt_confirmed = true;
  // Empty unless a test links it to the fake keyboard; the marked tap then depends on
  // `alt_confirmed` alone.
  std::function<bool()> hook_running;
  bool transparent = false;
  std::function<void(std::int64_t)> first_frame;
  std::function<void()> drag_start;
  os::PanelMinimum last_minimum;
};

// A key hook that starts whenever asked and counts what the panel does with it. Stopping the hook
// and releasing its keys are kept apart, because editing needs the second without the first.
class FakeKeyboard final : public os::KeyboardLayer {
 public:
  // The target is the window the panel captures keys for; the list keeps one entry per start.
  Result<void> hook_start(std::uint64_t, std::uint64_t target) override {
    targets.push_back(target);
    running = true;
    return {};
  }
  void hook_stop() override {
    ++stops;
    running = false;
  }
  // Leaves `running` set: the hook goes on while the panel has the keys, so a tap that needs it
  // can still be confirmed.
  void hook_release_keys() override { ++releases; }
  Result<void> send_key_sequence(std::span<const os::KeyStep>) override { return {}; }
  bool any_key_down(std::span<const os::KeyStep>) override { return false; }
  std::vector<std::uint64_t> targets;
  int stops = 0;
  int releases = 0;
  bool running = false;  // started and not stopped since
};

// Wires a panel to the fakes through pointers to the fixture's own members. A test may therefore
// replace the contents of `ops_` or `keyboard_` by assignment while a panel exists, since their
// addresses stay the same.
class NativePanelTest : public ::testing::Test {
 protected:
  NativePanelTest() {
    // A lambda connected without a context object runs inside the emit, so `seen_` is complete as
    // soon as the panel has emitted, with no event loop turn needed.
    QObject::connect(&events_, &PanelEvents::panelEvent,
                     [this](PanelEvent event) { seen_.push_back(event); });
  }
  NativePanel make(double text_scale = 1, bool wide = false) {
    PanelServices services{.ops = &ops_, .events = &events_, .keyboard = &keyboard_};
    // Reads the members when the panel asks, not when it is made, so what a test sets in `saved_`
    // and `position_` before a show is what the load answers.
    services.geometry.load = [this] { return std::pair{saved_, position_}; };
    services.geometry.save = [this](const WindowGeometry& g) { saves_.push_back(g); };
    return NativePanel(std::move(services), text_scale, wide);
  }

  FakeOps ops_;
  FakeKeyboard keyboard_;
  PanelEvents events_;
  std::vector<PanelEvent> seen_;
  std::optional<WindowGeometry> saved_;
  WindowPosition position_ = WindowPosition::FollowCursor;
  std::vector<WindowGeometry> saves_;
};

// The tick value is arbitrary; tests that look at the reported time match the text before the
// number.
PanelTrigger trigger(TriggerSource source) { return {source, 1}; }

bool logged(const testing::CapturedLog& log, std::string_view text) {
  for (const auto& message : log.messages()) {
    if (message.find(text) != std::string::npos) return true;
  }
  return false;
}

// Walks the numeric values 0 to 10, turning each source into its name and back. A source with a
// higher value is covered once the bound is raised, and a change in the number of global ones
// shows in the count.
TEST(TriggerSource, NamesRoundTripAndOnlyFourAreGlobal) {
  int global = 0;
  for (int i = 0; i <= 10; ++i) {
    const auto source = static_cast<TriggerSource>(i);
    EXPECT_EQ(trigger_source_of(trigger_source_name(source)), source);
    global += is_global_trigger(source) ? 1 : 0;
  }
  EXPECT_EQ(global, 4);
  EXPECT_EQ(trigger_source_name(TriggerSource::SecondInstance), "second-instance");
  EXPECT_FALSE(trigger_source_of("nowhere"));
}

// Toggle and Hide by the panel's state, the capture and the source.
TEST_F(NativePanelTest, ToggleAndHideFollowVisibilityCaptureAndSource) {
  struct Case {
    const char* name;
    bool visible;
    bool capture;  // the hook runs for the window in front
    TriggerSource source;
    bool shown_after;
    int raises;
  };
  const Case cases[] = {
      {"hidden: shows", false, false, TriggerSource::Hotkey, true, 0},
      {"visible with capture: hides", true, true, TriggerSource::Hotkey, false, 0},
      {"lost capture, global trigger: raises", true, false, TriggerSource::DoubleTap, true, 1},
      {"lost capture, tray: hides", true, false, TriggerSource::Tray, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh window layer per case: hidden, window 42 in front and no raises counted, so the
    // expected numbers don't depend on the order of the cases.
    ops_ = FakeOps{};
    NativePanel panel = make();
    if (c.visible) {
      panel.show(trigger(TriggerSource::Ui));
      // The show started the capture for window 42. With 99 in front the hook no longer serves the
      // foreground window, which is the lost capture that a global trigger answers by raising and
      // the tray by hiding.
      if (!c.capture) ops_.front = 99;  // the user moved on to another window
    }
    run_panel_command(panel, command::Toggle{trigger(c.source)});
    EXPECT_EQ(ops_.shown, c.shown_after);
    EXPECT_EQ(ops_.raises, c.raises);
  }
}

TEST_F(NativePanelTest, PinnedPanelOnlyDismissesPopupsOnOutsideClick) {
  NativePanel panel = make();
  panel.show(trigger(TriggerSource::Hotkey));
  run_panel_command(panel, command::SetHideOnOutsideClick{false});
  // Drops the events of the show, so the next comparison covers the outside click alone.
  seen_.clear();
  run_panel_command(panel, command::Hide{trigger(TriggerSource::OutsideClick)});
  EXPECT_TRUE(ops_.shown);
  EXPECT_EQ(seen_, std::vector{PanelEvent::PopupsDismissed});
  // The pinned panel stays, but the keys go back to the window the user clicked into.
  EXPECT_FALSE(panel.capture_target());
  // The next hotkey press brings the capture back instead of hiding.
  run_panel_command(panel, command::Toggle{trigger(TriggerSource::Hotkey)});
  EXPECT_TRUE(ops_.shown);
  EXPECT_EQ(panel.capture_target(), 42u);
  // The pin holds back outside clicks; a hide from the tray still takes effect.
  run_panel_command(panel, command::Hide{trigger(TriggerSource::Tray)});
  EXPECT_FALSE(ops_.shown);
}

TEST_F(NativePanelTest, ShowRaisesAVisiblePanel) {
  NativePanel panel = make();
  run_panel_command(panel, command::Show{trigger(TriggerSource::Tray)});
  run_panel_command(panel, command::Show{trigger(TriggerSource::Tray)});
  EXPECT_TRUE(ops_.shown);
  EXPECT_EQ(ops_.raises, 1);
  // The second show brings the panel to the top without positioning it again, so it doesn't jump
  // to the cursor while it is open.
  EXPECT_EQ(ops_.placed.size(), 1u);
}

// The window manager may move the window while it maps it: once the first
// frame is up a moved panel is placed again, an unmoved one is left alone,
// and a panel hidden before then is not placed.
TEST_F(NativePanelTest, AMovedWindowIsPlacedAgainOnlyAfterTheFirstFrameOfItsShow) {
  struct Case {
    const char* name;
    bool moved;
    bool hidden_first;
    // Includes the placement made by the show itself, so 1 means that nothing was placed
    // afterwards.
    std::size_t places;
  };
  const Case cases[] = {
      {"moved: placed again", true, false, 2},
      {"where the show put it", false, false, 1},
      {"hidden before its frame", true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ops_ = FakeOps{};
    NativePanel panel = make();
    panel.show(trigger(TriggerSource::Hotkey));
    ASSERT_EQ(ops_.placed.size(), 1u);
    ASSERT_TRUE(ops_.first_frame);
    const os::Rect target = ops_.placed.front();
    // Shifts the window by 40 pixels with its size kept, as a window manager could: a left edge of
    // 100 becomes 140. Writing `rect` directly keeps this move out of `placed`.
    if (c.moved) ops_.rect = {target.left + 40, target.top, target.right + 40, target.bottom};
    QCoreApplication::processEvents();
    EXPECT_EQ(ops_.placed.size(), 1u) << "placed again before the first frame";
    // The fake still holds the callback of the ended show. Calling it below checks that a late
    // frame doesn't position a hidden panel.
    if (c.hidden_first) panel.set_hidden(trigger(TriggerSource::Hotkey));
    ops_.first_frame(ticks_now());
    // Lets work queued by the frame callback run before the placements are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(ops_.placed.size(), c.places);
    EXPECT_EQ(ops_.placed.back(), target);
  }
}

TEST_F(NativePanelTest, YieldForPasteAnswersWhetherThePanelWasVisible) {
  NativePanel panel = make();
  std::optional<bool> answer;
  const auto yield = [&](bool keep) {
    // Cleared before each command, so a missing answer shows as an empty value and not as the
    // previous one.
    answer.reset();
    run_panel_command(panel, command::YieldForPaste{keep, [&](bool visible) { answer = visible; }});
  };
  yield(false);
  EXPECT_EQ(answer, false);
  EXPECT_FALSE(ops_.shown);
  panel.show(trigger(TriggerSource::Hotkey));
  // With `keep` true the panel stays on screen but gives up the capture, so the keys of the paste
  // aren't taken by its own hook.
  yield(true);
  EXPECT_EQ(answer, true);
  EXPECT_TRUE(ops_.shown);
  EXPECT_FALSE(panel.capture_target());
  yield(false);
  EXPECT_EQ(answer, true);
  EXPECT_FALSE(ops_.shown);
}

// A paste types into the window the panel opened over, which the hide of the
// yield must not forget; editing, which makes the panel the foreground, does
// not replace it, and the next show over another window does.
TEST_F(NativePanelTest, ThePasteTargetIsTheWindowThePanelOpenedOver) {
  NativePanel panel = make();
  EXPECT_FALSE(panel.opened_over());
  panel.show(trigger(TriggerSource::Hotkey));
  EXPECT_EQ(panel.opened_over(), 42u);
  panel.begin_editing(EditingMode::Keyboard);
  // Window 7, the panel itself, is in front now. Taking the foreground unchecked would make the
  // panel its own paste target.
  panel.show(trigger(TriggerSource::Hotkey));  // again while the panel is in front
  EXPECT_EQ(panel.opened_over(), 42u);
  run_panel_command(panel, command::YieldForPaste{false, [](bool) {}});
  EXPECT_FALSE(ops_.shown);
  EXPECT_EQ(panel.opened_over(), 42u);
  ops_.front = 77;
  panel.show(trigger(TriggerSource::Hotkey));
  EXPECT_EQ(panel.opened_over(), 77u);
}

TEST_F(NativePanelTest, HideDuringEditingEndsEditingBeforeHiddenAndRemembersTheGeometry) {
  NativePanel panel = make();
  panel.show(trigger(TriggerSource::Hotkey));
  panel.begin_editing(EditingMode::Mouse);
  ASSERT_TRUE(panel.editing());
  ops_.rect = {100, 50, 500, 700};
  seen_.clear();
  panel.set_hidden(trigger(TriggerSource::Hotkey));
  EXPECT_EQ(seen_, (std::vector{PanelEvent::EditingEnded, PanelEvent::Hidden}));
  EXPECT_FALSE(panel.editing());
  EXPECT_TRUE(ops_.no_activate());
  // Hiding gives no window the foreground back.
  EXPECT_EQ(ops_.foreground_requests, std::vector<std::uint64_t>{FakeOps::kPanel});
  // The saved form is position, size and scale: 500 - 100 gives 400 wide and 700 - 50 gives 650
  // high, and 96 dpi is scale 1, so the numbers equal the physical ones.
  const WindowGeometry expected{100, 50, 400, 650, 1};
  EXPECT_EQ(panel.remembered(), expected);
  ASSERT_EQ(saves_.size(), 1u);
  EXPECT_EQ(saves_[0], expected);
}

// Only the remembered place reads the window's rectangles (its frame); the
// cursor's place does without them.
TEST_F(NativePanelTest, ARememberedPlaceIsWhereTheShowPutsThePanel) {
  saved_ = WindowGeometry{300, 200, 400, 650, 1};
  position_ = WindowPosition::Remember;
  NativePanel panel = make();
  panel.show(trigger(TriggerSource::Hotkey));
  ASSERT_EQ(ops_.placed.size(), 1u);
  // Right and bottom are the saved position plus the saved size: 300 + 400 and 200 + 650.
  EXPECT_EQ(ops_.placed[0], (os::Rect{300, 200, 700, 850}));

  // `saved_` keeps its value, so the changed position setting alone decides that the second panel
  // goes to the cursor.
  ops_ = FakeOps{};
  position_ = WindowPosition::FollowCursor;
  NativePanel at_cursor = make();
  at_cursor.show(trigger(TriggerSource::Hotkey));
  ASSERT_EQ(ops_.placed.size(), 1u);
  EXPECT_EQ(ops_.placed[0].left, 100);  // the cursor, not the saved place
}

TEST_F(NativePanelTest, EditingTakesTheForegroundAndGivesItBack) {
  NativePanel panel = make();
  panel.begin_editing(EditingMode::Keyboard);
  EXPECT_EQ(seen_, std::vector{PanelEvent::EditingRefused});  // hidden

  panel.show(trigger(TriggerSource::Hotkey));
  seen_.clear();
  panel.begin_editing(EditingMode::Keyboard);
  EXPECT_EQ(seen_, std::vector{PanelEvent::EditingStarted});
  EXPECT_FALSE(ops_.no_activate());
  EXPECT_EQ(ops_.front, FakeOps::kPanel);
  // A repeated request reports the start again instead of being ignored, so whoever asked gets an
  // answer each time.
  panel.begin_editing(EditingMode::Keyboard);  // already editing: started again
  EXPECT_EQ(seen_.back(), PanelEvent::EditingStarted);

  run_panel_command(panel, command::EndEditing{});
  EXPECT_EQ(seen_.back(), PanelEvent::EditingEnded);
  // Window 42 was in front before the editing began and is still open, so it gets the foreground
  // back.
  EXPECT_EQ(ops_.front, 42u);
  EXPECT_TRUE(ops_.no_activate());
  EXPECT_EQ(panel.capture_target(), 42u);  // key capture resumes for it
}

// The marked Alt needs the key hook that swallows it: editing only takes the
// keys from it, and the hide that ends an editing stops it, whichever window
// the panel would give the foreground back to.
TEST_F(NativePanelTest, EditingKeepsTheKeyHookUntilTheHide) {
  // Makes the tap fail once the hook is stopped. A panel that stopped the hook on its way into
  // editing would be refused.
  ops_.hook_running = [this] { return keyboard_.running; };
  // The second round opens the panel while it is itself in front, so there is no other window to
  // return to; the hook must be stopped by the hide all the same.
  for (const std::uint64_t front : {std::uint64_t{42}, std::uint64_t{FakeOps::kPanel}}) {
    keyboard_ = FakeKeyboard{};
    ops_.front = front;
    NativePanel panel = make();
    panel.show(trigger(TriggerSource::Hotkey));
    panel.begin_editing(EditingMode::Keyboard);
    EXPECT_TRUE(panel.editing()) << front;
    EXPECT_EQ(keyboard_.releases, 1) << front;
    EXPECT_EQ(keyboard_.stops, 0) << front;
    panel.set_hidden(trigger(TriggerSource::Ui));
    EXPECT_FALSE(keyboard_.running) << front;
  }
}

TEST_F(NativePanelTest, EndingEditingLeavesAClosedWindowAlone) {
  NativePanel panel = make();
  panel.show(trigger(TriggerSource::Hotkey));
  panel.begin_editing(EditingMode::Mouse);
  // The window goes away during the editing. The panel then keeps the foreground, and the one
  // recorded request is the one that began the editing.
  ops_.closed[42] = true;
  panel.end_editing();
  EXPECT_EQ(ops_.front, FakeOps::kPanel);
  EXPECT_EQ(ops_.foreground_requests.size(), 1u);
}

TEST_F(NativePanelTest, RefusedEditingUndoesTheActivatableStyle) {
  testing::CapturedLog log;
  NativePanel panel = make();
  panel.show(trigger(TriggerSource::Hotkey));
  ops_.alt_confirmed = false;
  panel.begin_editing(EditingMode::Keyboard);
  EXPECT_EQ(seen_.back(), PanelEvent::EditingRefused);
  EXPECT_TRUE(ops_.no_activate());
  EXPECT_FALSE(panel.editing());
  EXPECT_TRUE(
      logged(log, "editing refused (keyboard): the keyboard hook did not confirm the marked Alt"));
  // The tap works again, so the second refusal can come from nothing but the foreground request.
  ops_.alt_confirmed = true;
  ops_.refuse_foreground = true;
  panel.begin_editing(EditingMode::Mouse);
  EXPECT_EQ(seen_.back(), PanelEvent::EditingRefused);
  EXPECT_TRUE(ops_.no_activate());
  // A refused editing leaves the keys captured for the window in front, as before the attempt.
  EXPECT_EQ(panel.capture_target(), 42u);
}

TEST_F(NativePanelTest, WideLayoutWhileShownWidensByTheDefaultDifference) {
  NativePanel panel = make(1.5, false);
  ops_.cursor_at = {200, 100};
  panel.show(trigger(TriggerSource::Hotkey));
  const os::Rect before = ops_.rect;
  panel.set_layout(true);
  EXPECT_EQ(ops_.rect.left, before.left);
  EXPECT_EQ(ops_.rect.top, before.top);
  // The default widths are 360 and 720, a difference of 360, which the text scale of 1.5 makes
  // 540. From the cursor at 200 the panel is then 1080 wide and ends at 1280, inside the monitor,
  // so its left edge can stay.
  EXPECT_EQ(ops_.rect.width(), before.width() + 540);
  // The wide minimum is 560 in logical units and isn't multiplied by the text scale.
  EXPECT_NEAR(ops_.last_minimum.width, 560, 1e-9);
  ASSERT_FALSE(saves_.empty());
  // The new size is saved at the layout change, without waiting for a hide.
  EXPECT_NEAR(saves_.back().width, before.width() + 540, 1e-9);
}

TEST_F(NativePanelTest, FirstFrameReportsTheShow) {
  testing::CapturedLog log;
  NativePanel panel = make();
  panel.show(trigger(TriggerSource::Tray));
  ASSERT_TRUE(ops_.first_frame);
  ops_.first_frame(ticks_now());
  EXPECT_TRUE(logged(log, "panel shown by tray in "));
}

// Placement over monitors, in physical pixels.
TEST_F(NativePanelTest, ADragOfTheInstalledPanelDismissesItsPopups) {
  auto [sender, receiver] = PanelCommandChannel::create();
  // The drag callback sends its command through the process-wide sender and not to the panel
  // object, so a channel has to be installed to catch it.
  install_panel_sender(sender);
  NativePanel panel = make();
  panel.setup();
  ASSERT_TRUE(ops_.drag_start);
  ops_.drag_start();
  auto received = receiver.try_receive();
  ASSERT_TRUE(received);
  EXPECT_EQ(debug_form(*received), "DismissPopup");

  // A panel whose native setup failed has no drag to start.
  FakeOps failing;
  failing.install_fails = true;
  NativePanel bare(PanelServices{.ops = &failing, .events = &events_}, 1, false);
  testing::CapturedLog log;
  bare.setup();
  // A failed install ends the setup before the drag callback is registered.
  EXPECT_FALSE(failing.drag_start);
  EXPECT_TRUE(logged(log, "panel native setup failed: no window"));
  // The sender outlives the test unless it is removed, and later tests would send into this
  // channel.
  clear_panel_sender();
}

TEST(PanelPlacement, FollowsCursorRemembersAndCentres) {
  const os::MonitorInfo left{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 960, 520, 96};
  // Begins where the left monitor ends and runs at 144 dpi, a scale of 1.5, so logical and
  // physical coordinates differ on it.
  const os::MonitorInfo right{{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, 2880, 540, 144};
  struct Case {
    const char* name;
    PlacementInput input;
    os::Rect client;
    // The dpi of the monitor the panel lands on, which may differ from the scale stored with the
    // geometry.
    std::uint32_t dpi;
  };
  // At the right edge, 1900 + 360 would pass 1920, so the left edge moves back to 1560. Centring
  // subtracts half the size from the monitor's middle: 960 - 180 = 780 and 520 - 300 = 220.
  const Case cases[] = {
      {"follow cursor near the right edge",
       {.cursor_monitor = left, .anchor_x = 1900, .anchor_y = 100, .monitors = {left}},
       {1560, 100, 1920, 700},
       96},
      {"text scale 1.5, no geometry",
       {.text_scale = 1.5,
        .cursor_monitor = left,
        .anchor_x = 10,
        .anchor_y = 10,
        .monitors = {left}},
       {10, 10, 550, 910},
       96},
      {"remember on a monitor that is gone: centred on the cursor's",
       {.position = WindowPosition::Remember,
        .geometry = WindowGeometry{5000, 10, 400, 500, 1},
        .cursor_monitor = left,
        .monitors = {left},
        .frame = os::FrameSizes{}},
       {760, 270, 1160, 770},
       96},
      {"remember at 150 % on a 100 % monitor keeps the logical size",
       {.position = WindowPosition::Remember,
        .geometry = WindowGeometry{100, 100, 400, 500, 1.5},
        .cursor_monitor = right,
        .monitors = {left, right},
        .frame = os::FrameSizes{}},
       {150, 150, 550, 650},
       96},
      {"remember on the 144 dpi monitor",
       {.position = WindowPosition::Remember,
        .geometry = WindowGeometry{1400, 0, 400, 500, 1.5},
        .cursor_monitor = left,
        .monitors = {left, right},
        .frame = os::FrameSizes{}},
       {2100, 0, 2700, 750},
       144},
      {"centre",
       {.position = WindowPosition::Center, .cursor_monitor = left, .monitors = {left}},
       {780, 220, 1140, 820},
       96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A remembered position is turned into pixels with its saved scale, which finds the monitor;
    // the size then uses that monitor's dpi. So 100 at 1.5 gives 150 on the left monitor, where
    // 400 stays 400, while 1400 at 1.5 gives 2100 on the right one, where 400 becomes 600.
    const PanelPlacement placement = panel_placement(c.input);
    EXPECT_EQ(placement.client, c.client);
    EXPECT_EQ(placement.dpi, c.dpi);
  }
}

TEST(PanelSize, DefaultsAndMinimumsByLayout) {
  EXPECT_EQ(panel_size(1, false, std::nullopt, 96), std::pair(360, 600));
  // The wide default of 720 by 600 doubles at 192 dpi.
  EXPECT_EQ(panel_size(1, true, std::nullopt, 192), std::pair(1440, 1200));
  EXPECT_EQ(panel_size(1.5, false, std::nullopt, 96), std::pair(540, 900));
  const WindowGeometry tiny{0, 0, 100, 100, 1};
  // A saved size below the minimum is raised to it in both directions; the wide layout doubles the
  // minimum width and leaves the height at 400.
  EXPECT_EQ(panel_size(1, false, tiny, 96), std::pair(280, 400));
  EXPECT_EQ(panel_size(1, true, tiny, 96), std::pair(560, 400));
}

TEST(PanelCommandChannel, SendAfterTheLoopEndedLogsTheDroppedCommand) {
  testing::CapturedLog log;
  auto [sender, receiver] = PanelCommandChannel::create();
  std::optional<bool> answer;
  ASSERT_TRUE(sender.send(command::YieldForPaste{false, [&](bool v) { answer = v; }}));
  // Closing discards the queued command, and discarding a yield answers it with false, so its
  // sender isn't left waiting.
  receiver.close();
  EXPECT_EQ(answer, false);  // a waiting paste still gets its answer
  EXPECT_FALSE(sender.send(command::Toggle{{TriggerSource::Hotkey, 12}}));
  EXPECT_TRUE(logged(log,
                     "panel command loop has stopped; dropped Toggle(PanelTrigger { source: "
                     "hotkey, ticks: 12 })"));
}

TEST(PanelCommandChannel, CommandsWithoutThePanelAreDroppedSilently) {
  testing::CapturedLog log;
  // Removes a sender that another test may have left, so the send below meets no channel whatever
  // ran before.
  clear_panel_sender();
  send_panel_command(command::EndEditing{});
  EXPECT_TRUE(log.lines().empty());
  auto [sender, receiver] = PanelCommandChannel::create();
  install_panel_sender(sender);
  send_panel_command(command::SetInputCapture{true});
  auto received = receiver.try_receive();
  ASSERT_TRUE(received);
  EXPECT_EQ(debug_form(*received), "SetInputCapture(true)");
  clear_panel_sender();
}

// A child that paints over its whole area, so that the window's own
// background is not repainted with it.
class OpaqueChild final : public QWidget {
 public:
  using QWidget::QWidget;
  // Tells the test when a requested repaint has really happened, since update() merely schedules
  // one.
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter(this).fillRect(rect(), Qt::darkCyan);
  }
};

TEST(PanelFrameCounter, CountsEveryPaintPassOfTheWindowAlone) {
  QWidget window;
  window.resize(200, 200);
  auto* child = new OpaqueChild(&window);
  // Tells Qt that the child covers its area itself, so repainting it doesn't involve the window's
  // own paintEvent. A counter that relied on that event would miss this frame.
  child->setAttribute(Qt::WA_OpaquePaintEvent);
  child->setGeometry(10, 10, 50, 50);
  QWidget other;
  other.resize(100, 100);
  count_panel_frames(window);
  window.show();
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  // Handles events still pending from showing the windows, so that their paints fall before the
  // starting count is read.
  QTest::qWait(0);

  // A repaint of the child alone is a frame of the window.
  const std::uint64_t before = panel_frame_counter.load();
  const int child_paints = child->paints;
  child->update();
  ASSERT_TRUE(QTest::qWaitFor([&] { return child->paints > child_paints; }));
  // Exactly one: the repaint of a child is one pass of its window, not one for the child and
  // another for the window.
  EXPECT_EQ(panel_frame_counter.load(), before + 1);
  // Another window's frames are not the panel's.
  other.repaint();
  QTest::qWait(0);
  EXPECT_EQ(panel_frame_counter.load(), before + 1);
}

}  // namespace
}  // namespace sv::app::panel
