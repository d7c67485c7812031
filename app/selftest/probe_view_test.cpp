/*
 * Drives the probe view with synthetic Qt events and panel events, then reads the effects where
 * they leave the view: the probe log file, the panel command channel, a recording paste host and a
 * drag callback. The log is shared by the whole program, so a test marks its current end before
 * acting and looks only at later lines. One fixture holds the view without a core and plays the
 * panel's part by emitting its events; the other runs a real core, whose pastes arrive only while
 * the event loop is pumped. The free functions for keystrokes, elements and drag payloads are
 * tested apart.
 */
#include "app/selftest/probe_view.h"

#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <fstream>
#include <nlohmann/json.hpp>
#include <variant>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/probe/probe_log.h"
#include "core/root/root_test_support.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "ui/key_event_chord.h"
#include "ui/text_input.h"
#include "ui/theme.h"

namespace sv::app::selftest {
namespace {

using core::settings::Key;
using core::settings::KeyChord;
namespace mod = core::settings::modifier;
using ::testing::ElementsAre;

// The probe log of this test program: opened once, read from where a test
// began.
class ProbeLines {
 public:
  // The log is opened on the first call, by whichever test comes first, and that one object then
  // serves every later test.
  static ProbeLines& instance() {
    static ProbeLines lines;
    return lines;
  }
  // Counts the lines now in the file; later reads skip that many, so whatever earlier tests wrote
  // stays out of sight.
  void mark() { start_ = all().size(); }
  // The lines written since the mark, each parsed with its keys in order.
  [[nodiscard]] std::vector<nlohmann::ordered_json> since_mark(std::string_view event = {}) const {
    std::vector<nlohmann::ordered_json> out;
    const auto lines = all();
    // An index, not a file position: with 5 lines at the mark, reading starts at lines[5]. The
    // marked lines are not even parsed.
    for (std::size_t i = start_; i < lines.size(); ++i) {
      auto json = nlohmann::ordered_json::parse(lines[i]);
      // An empty event name takes every line. Otherwise the lookup may add a null "event" to the
      // parsed copy, which matches no name, so such a line is dropped.
      if (event.empty() || json["event"] == event) out.push_back(std::move(json));
    }
    return out;
  }
  // "event:field" of each line since the mark, for the events named.
  [[nodiscard]] std::vector<std::string> fields(std::string_view event,
                                                std::string_view field) const {
    std::vector<std::string> out;
    for (const auto& line : since_mark(event)) {
      // The line is const here, and a const lookup of a missing key is undefined in
      // nlohmann::json. Ask only for a field that each line of this event carries.
      const auto& value = line[std::string(field)];
      // Strings come back without quotes, anything else as JSON text: null gives "null" and an
      // array gives "[1,2]". A string "null" and a real null therefore look alike to the caller.
      out.push_back(value.is_string() ? value.get<std::string>() : value.dump());
    }
    return out;
  }

 private:
  ProbeLines() {
    // A fatal assertion cannot be used in a constructor, so a failed open is recorded against the
    // running test and the object is still built.
    if (!probe::open_probe_log(dir_ / "probe.log")) ADD_FAILURE() << "the probe log did not open";
  }
  // Reads the file afresh on each call, so a line counts as soon as the log has handed it to the
  // file system; nothing is cached between calls.
  [[nodiscard]] std::vector<std::string> all() const {
    std::vector<std::string> lines;
    std::ifstream file(dir_ / "probe.log");
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  sv::testing::TempDir dir_;
  // Index of the first line that belongs to the running test; 0 takes in the whole file.
  std::size_t start_ = 0;
};

// Gives the keys in the order they were written. That works only because the lines are parsed as
// ordered_json; the plain json type would sort them by name.
std::vector<std::string> keys_of(const nlohmann::ordered_json& line) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : line.items()) keys.push_back(key);
  return keys;
}

// The panel commands the view sends, as their debug forms.
class SentCommands {
 public:
  // Keeps the receiving end and installs the sending end for the whole program, so only one
  // instance should live at a time.
  SentCommands() {
    auto [sender, receiver] = panel::PanelCommandChannel::create();
    receiver_ = std::move(receiver);
    panel::install_panel_sender(sender);
  }
  // Takes the sender out again, so that no later code sends into a channel whose receiver has gone
  // with this object.
  ~SentCommands() { panel::clear_panel_sender(); }
  // Empties the channel: a second call returns only what was sent since the first. Tests rely on
  // this to check one step at a time.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    while (auto command = receiver_.try_receive()) {
      std::string text = panel::debug_form(*command);
      // The trigger's instant differs from run to run.
      if (const auto brace = text.find(", ticks"); brace != std::string::npos) {
        // Cuts from the comma up to, but not including, the closing " }", so a trigger with source
        // ui ends up as "Hide(PanelTrigger { source: ui })" whatever its instant was.
        text.erase(brace, text.find(" }", brace) - brace);
      }
      out.push_back(text);
    }
    return out;
  }

 private:
  panel::PanelCommandChannel::Receiver receiver_;
};

struct PasteCall {
  std::string id;
  bool plain;
};

// Only paste_item leaves a record; the other calls report success and are otherwise ignored, so a
// test cannot tell from this host that they were made.
class RecordingHost final : public clipboard::ClipboardHost {
 public:
  // Mutable because the host interface declares its calls const, while the record has to grow
  // inside one of them.
  mutable std::vector<PasteCall> pastes;
  clipboard::HostTask paste_item(const clipboard::SharedText& id, bool plain,
                                 std::optional<clipboard::SelectionContext>) const override {
    pastes.push_back({id.str(), plain});
    return clipboard::HostTask::succeeded();
  }
  clipboard::HostTask paste_image_file(const clipboard::SharedText&) const override {
    return clipboard::HostTask::succeeded();
  }
  clipboard::HostTask paste_action_text(const clipboard::SharedText&,
                                        core::ops::ActionTextSource) const override {
    return clipboard::HostTask::succeeded();
  }
  clipboard::HostTask copy_item(const clipboard::SharedText&, bool,
                                std::optional<clipboard::SelectionContext>) const override {
    return clipboard::HostTask::succeeded();
  }
  clipboard::HostTask copy_action_text(const clipboard::SharedText&,
                                       core::ops::ActionTextSource) const override {
    return clipboard::HostTask::succeeded();
  }
  clipboard::HostTask drag_out(const clipboard::SharedText&,
                               std::optional<clipboard::SelectionContext>,
                               QObject*) const override {
    return clipboard::HostTask::succeeded();
  }
};

// The view in a watched window, as the panel window holds it.
class ProbeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Marked before the view exists, so anything it logs while being built and shown counts for
    // the test too.
    ProbeLines::instance().mark();
    register_probe_bindings(ui::Keymap::instance());
    window_.resize(360, 320);
    // The layout has to be in place before make_view(), which adds the view to window_.layout().
    auto* layout = new QVBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
    make_view({});
    ui::Keymap::instance().watch(&window_);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    view_->setFocus();
  }

  // Replaces the view, so a test can pass its own services. The first call deletes a null pointer,
  // which does nothing. Pointers taken from the old view, such as its input, are dead afterwards,
  // and the new view has no focus until someone gives it.
  void make_view(ProbeViewServices services) {
    delete view_;
    // Overrides whatever the caller passed, so events_ reaches every view this fixture makes.
    services.events = &events_;
    view_ = new ProbeView(std::move(services), &window_);
    window_.layout()->addWidget(view_);
  }

  void key(QWidget* to, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(to, key, modifiers);
  }

  // Members are destroyed in reverse order: window_ goes first and takes its child view_ with it,
  // while the events and the command channel the view uses still exist. Keep window_ below them.
  SentCommands commands_;
  panel::PanelEvents events_;
  QWidget window_;
  ProbeView* view_ = nullptr;
};

TEST(ProbeKeystroke, ModifiersInTheirOrderThenTheKey) {
  // The fourth case lists the modifiers in another order than the text shows them, so the output
  // order is fixed by the function. The logo sign is followed by no dash, and a comma has no upper
  // case to change to.
  const struct {
    KeyChord chord;
    const char* text;
  } cases[] = {
      {{Key::F, mod::kControl}, "ctrl-F"},
      {{Key::Down, 0}, "down"},
      {{Key::Enter, mod::kControl}, "ctrl-enter"},
      {{Key::K, mod::kControl | mod::kShift | mod::kAlt | mod::kSuper}, "ctrl-alt-⊞shift-K"},
      {{Key::Digit1, mod::kShift}, "shift-1"},
      {{Key::Comma, 0}, ","},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(probe_keystroke_text({.chord = c.chord}), c.text) << c.text;
  }
  // Keys outside the chords by their text; a bare modifier names no key.
  const QKeyEvent accented(QEvent::KeyPress, 0, Qt::AltModifier, QStringLiteral("é"));
  // The key code is 0, so the text "é" is all there is to go by; it is put in upper case like any
  // single character.
  EXPECT_EQ(probe_keystroke_text({.event = &accented}), "alt-É");
  const QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_EQ(probe_keystroke_text({.event = &shift}), std::nullopt);
}

TEST(ProbeElement, TheScreenRectangleOfTheShownWidgetOfAnId) {
  QWidget window;
  window.setGeometry(100, 50, 300, 200);
  // Created before the visible widget of the same id, so a search that took the first match
  // without checking visibility would report this one.
  auto* hidden = new QWidget(&window);
  hidden->setObjectName(QStringLiteral("chip"));
  hidden->setGeometry(0, 0, 10, 10);
  hidden->hide();
  auto* shown = new QWidget(&window);
  shown->setObjectName(QStringLiteral("chip"));
  shown->setGeometry(20, 30, 40, 16);
  shown->setAccessibleName(QStringLiteral("Saved, \"image\" text"));
  auto* label = new QLabel(QStringLiteral("1 with text · Language: English"), &window);
  label->setObjectName(QStringLiteral("caption"));
  window.show();
  auto& lines = ProbeLines::instance();
  lines.mark();
  probe_log_element("chip");
  probe_log_element("no-such-element");
  probe_log_element("caption");
  // With the window hidden, the widget that was found a moment ago must now give null for both
  // values.
  window.hide();
  probe_log_element("chip");
  // The expected place is asked of Qt rather than taken from setGeometry(), since a window system
  // may put the window elsewhere. Right and bottom are origin plus size: 40 and 16 further, one
  // more than QRect::right() and bottom() would give.
  const QPoint origin = shown->mapToGlobal(QPoint(0, 0));
  EXPECT_THAT(lines.fields("element", "id"),
              ElementsAre("chip", "no-such-element", "caption", "chip"));
  const QPoint label_origin = label->mapToGlobal(QPoint(0, 0));
  EXPECT_THAT(
      lines.fields("element", "rect"),
      ElementsAre(
          nlohmann::json::array({origin.x(), origin.y(), origin.x() + 40, origin.y() + 16}).dump(),
          "null",
          nlohmann::json::array({label_origin.x(), label_origin.y(),
                                 label_origin.x() + label->width(),
                                 label_origin.y() + label->height()})
              .dump(),
          "null"));
  // The accessible name wins; a label without one says its own text.
  EXPECT_THAT(
      lines.fields("element", "text"),
      ElementsAre("Saved, \"image\" text", "null", "1 with text · Language: English", "null"));
}

TEST(ProbeDragPayload, TextsFilesAndTheirErrors) {
  auto text = drag_payload_from_json(R"({"plain":"hello","html":"<b>hello</b>"})");
  ASSERT_TRUE(text) << text.error().full();
  // std::get throws if the payload is the other alternative, so this line also checks that texts
  // alone yield a text payload.
  const auto& words = std::get<os::DragOutText>(*text);
  EXPECT_EQ(words.text, "hello");
  EXPECT_EQ(words.html, "<b>hello</b>");
  EXPECT_EQ(words.rtf, std::nullopt);

  // Both kinds are given; the files are taken and "also" is dropped.
  auto files = drag_payload_from_json(R"({"plain":"also","files":["/tmp/a.txt","/tmp/b"]})");
  ASSERT_TRUE(files) << files.error().full();
  EXPECT_THAT(std::get<os::DragOutFiles>(*files).paths,
              ElementsAre(std::filesystem::path("/tmp/a.txt"), std::filesystem::path("/tmp/b")));

  // In the third case "files" is null, which counts as absent, and "html" alone is not enough. A
  // value of the wrong type is refused by the name of its field.
  const struct {
    const char* json;
    const char* error;
  } refused[] = {
      {R"({"plain":)", "drag payload is not JSON"},
      {R"(["plain"])", "drag payload is not JSON: it must be an object"},
      {R"({"html":"<b>x</b>","files":null})", "drag payload needs `plain` or `files`"},
      {R"({"files":"/tmp/a"})", "drag payload is not JSON: `files` is no list of paths"},
      {R"({"plain":7})", "drag payload is not JSON: `plain` is no text"},
  };
  for (const auto& c : refused) {
    const auto payload = drag_payload_from_json(c.json);
    // Fatal, because the next line reads error(), which only a refused payload has.
    ASSERT_FALSE(payload) << c.json;
    EXPECT_EQ(payload.error().full(), c.error);
  }
}

TEST_F(ProbeViewTest, NextAndPreviousMoveTheIndexBelowZero) {
  EXPECT_EQ(view_->status_text(), QStringLiteral("list · selected 0 · text scale 1"));
  // The index goes 0, 1, 0, -1: it is not clamped, and each step is logged with its action.
  key(view_, Qt::Key_Down);
  key(view_, Qt::Key_Up);
  key(view_, Qt::Key_Up);
  EXPECT_EQ(view_->selected(), -1);
  EXPECT_EQ(view_->status_text(), QStringLiteral("list · selected -1 · text scale 1"));
  EXPECT_THAT(
      ProbeLines::instance().fields("keystroke", "action"),
      ElementsAre("platform_probe::Next", "platform_probe::Previous", "platform_probe::Previous"));
}

// Escape only sends a request. The view's own state changes when the panel's event arrives, which
// the test emits in the panel's place.
TEST_F(ProbeViewTest, EscapeHidesOrOnlyEndsEditing) {
  key(view_, Qt::Key_Escape);
  EXPECT_THAT(commands_.take(), ElementsAre("Hide(PanelTrigger { source: ui })"));

  events_.emit_event(panel::PanelEvent::EditingStarted);
  EXPECT_TRUE(view_->editing());
  // Asks the window for its focus child, which holds even when the window is not the active one on
  // the desktop.
  EXPECT_EQ(window_.focusWidget(), view_->input());
  EXPECT_EQ(view_->status_text(), QStringLiteral("editing · selected 0 · text scale 1"));
  // Sent to the field, which has the focus while editing; the same key now asks to end editing
  // instead of hiding.
  key(view_->input(), Qt::Key_Escape);
  EXPECT_THAT(commands_.take(), ElementsAre("EndEditing"));

  events_.emit_event(panel::PanelEvent::EditingEnded);
  EXPECT_FALSE(view_->editing());
  EXPECT_EQ(window_.focusWidget(), view_);
  // A refused start of editing ends it as well.
  events_.emit_event(panel::PanelEvent::EditingStarted);
  events_.emit_event(panel::PanelEvent::EditingRefused);
  EXPECT_FALSE(view_->editing());
}

TEST_F(ProbeViewTest, ControlFAsksForEditingByKeyboard) {
  key(view_, Qt::Key_F, Qt::ControlModifier);
  EXPECT_THAT(commands_.take(), ElementsAre("BeginEditing(Keyboard)"));
}

// Every key that reaches the view is one "keystroke" line, with the action
// the bindings chose or null; the field's text is an "input" line.
TEST_F(ProbeViewTest, KeystrokesAndInputAreLogged) {
  events_.emit_event(panel::PanelEvent::EditingStarted);
  key(view_->input(), Qt::Key_A);
  key(view_->input(), Qt::Key_B, Qt::ShiftModifier);
  key(view_->input(), Qt::Key_Down);
  key(view_->input(), Qt::Key_F5);
  auto& lines = ProbeLines::instance();
  // Each key gives exactly one line although it was sent to the field, a child of the view. Down
  // still maps to Next while editing; Down and F5 change no text, so there are two input lines for
  // four keys.
  EXPECT_THAT(lines.fields("keystroke", "keystroke"), ElementsAre("A", "shift-B", "down", "f5"));
  EXPECT_THAT(lines.fields("keystroke", "action"),
              ElementsAre("null", "null", "platform_probe::Next", "null"));
  // QTest types a letter's own text whatever the modifiers.
  EXPECT_THAT(lines.fields("input", "value"), ElementsAre("a", "ab"));
  for (const auto& line : lines.since_mark("keystroke")) {
    EXPECT_THAT(keys_of(line),
                ElementsAre("event", "pid", "ticks", "ticks_per_second", "keystroke", "action"));
  }
  // A key sent to a widget outside the view is not the view's.
  auto* outside = new QWidget(&window_);
  outside->setFocusPolicy(Qt::StrongFocus);
  outside->setFocus();
  key(outside, Qt::Key_Down);
  // Still the four from above: the Down pressed outside added nothing.
  EXPECT_EQ(lines.fields("keystroke", "keystroke").size(), 4u);
}

TEST_F(ProbeViewTest, PanelEventsMoveTheFocus) {
  auto* outside = new QWidget(&window_);
  outside->setFocusPolicy(Qt::StrongFocus);
  outside->setFocus();
  events_.emit_event(panel::PanelEvent::Shown);
  EXPECT_EQ(window_.focusWidget(), view_);
  events_.emit_event(panel::PanelEvent::Hidden);
  EXPECT_EQ(window_.focusWidget(), view_);
  EXPECT_FALSE(view_->editing());
}

TEST_F(ProbeViewTest, ClicksAndReleases) {
  // Near the top edge, above both the field and the drag source, so a left press here asks for no
  // editing.
  const QPoint at(30, 12);
  QTest::mouseClick(view_, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseClick(view_, Qt::RightButton, Qt::NoModifier, at);
  QTest::mouseClick(view_, Qt::MiddleButton, Qt::NoModifier, at);
  // A release away from the view (as the drag-out sends one) is not the view's.
  QTest::mousePress(view_, Qt::LeftButton, Qt::NoModifier, at);
  // Adds neither a "mouse_up" nor a "click", which is why the lists below hold only the earlier
  // clicks. The middle button is missing from both, and the right one counts as a release but not
  // as a click.
  QTest::mouseRelease(view_, Qt::LeftButton, Qt::NoModifier, QPoint(-10000, -10000));
  auto& lines = ProbeLines::instance();
  EXPECT_THAT(lines.fields("mouse_up", "detail"), ElementsAre("left", "right"));
  EXPECT_THAT(lines.fields("click", "detail"), ElementsAre("(30, 12)"));
  EXPECT_TRUE(commands_.take().empty());
}

TEST_F(ProbeViewTest, AMoveFromTheDragSourceDragsThePayload) {
  std::vector<os::DragOutPayload> dragged;
  // The callback stands in for the real drag-out and only keeps the payload, so no desktop drag
  // starts.
  make_view({.drag = [&](const clipboard::PreparedDrag& drag, QWidget*) {
    dragged.push_back(drag.payload);
  }});
  // The window was already on screen when this view was added, so it is shown by hand instead of
  // waiting for the event loop.
  view_->show();
  const QPoint start = view_->drag_source()->geometry().center();
  const auto drag_from_source = [&] {
    QTest::mousePress(view_, Qt::LeftButton, Qt::NoModifier, start);
    // Built by hand to state that the left button is still held during the move: NoButton is the
    // button that changed, LeftButton the one that is down.
    QMouseEvent move(QEvent::MouseMove, start + QPoint(40, 0), view_->mapToGlobal(start),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view_, &move);
    QTest::mouseRelease(view_, Qt::LeftButton, Qt::NoModifier, start + QPoint(40, 0));
  };
  // Without a payload nothing is dragged.
  drag_from_source();
  EXPECT_TRUE(dragged.empty());

  view_->set_drag_payload(os::DragOutText{"dragged text", std::nullopt, std::nullopt});
  drag_from_source();
  ASSERT_EQ(dragged.size(), 1u);
  EXPECT_EQ(std::get<os::DragOutText>(dragged[0]).text, "dragged text");
}

// A left press on the drag source asks for editing by mouse, unless the
// view edits already; other buttons and presses elsewhere do not.
TEST_F(ProbeViewTest, ALeftPressOnTheDragSourceBeginsEditingByMouse) {
  view_->show();
  const QPoint source = view_->drag_source()->geometry().center();
  QTest::mousePress(view_, Qt::RightButton, Qt::NoModifier, source);
  QTest::mouseRelease(view_, Qt::RightButton, Qt::NoModifier, source);
  QTest::mousePress(view_, Qt::LeftButton, Qt::NoModifier, QPoint(30, 12));
  QTest::mouseRelease(view_, Qt::LeftButton, Qt::NoModifier, QPoint(30, 12));
  EXPECT_TRUE(commands_.take().empty());
  // The two presses before failed on one condition each, the wrong button and the wrong place;
  // this one meets both.
  QTest::mousePress(view_, Qt::LeftButton, Qt::NoModifier, source);
  QTest::mouseRelease(view_, Qt::LeftButton, Qt::NoModifier, source);
  EXPECT_THAT(commands_.take(), ElementsAre("BeginEditing(Mouse)"));
  events_.emit_event(panel::PanelEvent::EditingStarted);
  QTest::mousePress(view_, Qt::LeftButton, Qt::NoModifier, source);
  QTest::mouseRelease(view_, Qt::LeftButton, Qt::NoModifier, source);
  EXPECT_TRUE(commands_.take().empty());
}

TEST_F(ProbeViewTest, DroppedFilesAreDescribed) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")),
                QUrl::fromLocalFile(QStringLiteral("/tmp/b c.pdf"))});
  const QPointF at(20, 20);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // In a real drag Qt delivers the drop only to a widget that accepted the enter. Sent directly,
  // the drop would arrive anyway, so acceptance is checked by itself.
  QApplication::sendEvent(view_, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view_, &drop);
  // The count comes first, then the local paths joined by commas, with the space in the second
  // name left as it is. The files need not exist.
  EXPECT_THAT(ProbeLines::instance().fields("file_drop", "detail"),
              ElementsAre("2 files: /tmp/a.txt, /tmp/b c.pdf"));
}

TEST_F(ProbeViewTest, AnAsyncFrameIsReportedOnceByTheNextFrame) {
  view_->request_async_frame(panel::ticks_now());
  // repaint() paints before it returns, so both frames are done when the log is read. The first
  // uses up the request and the second finds none.
  view_->repaint();
  view_->repaint();
  const auto lines = ProbeLines::instance().since_mark("async_frame");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(keys_of(lines[0]),
              ElementsAre("event", "pid", "ticks", "ticks_per_second", "latency_ms"));
  EXPECT_GE(lines[0]["latency_ms"].get<double>(), 0.0);
}

// A new text scale places the field and the drag source again, each below
// the one before and inside the padding, with the scale in the status line.
TEST_F(ProbeViewTest, ANewTextScaleLaysTheViewOutAgain) {
  ui::install_theme(false);
  // Ends on 1 so that the second round is a real change as well and the status line below reads
  // "text scale 1".
  for (const float scale : {2.0F, 1.0F}) {
    ui::theme_set_text_scale(scale);
    ui::theme_apply_to_component_theme();
    const QRect field = view_->input()->geometry();
    const QRect source = view_->drag_source()->geometry();
    // At scale 2 the padding is 32, the field starts no higher than 80 and the source is 144 high.
    // QRect::right() is the last pixel inside, hence the extra 1 in the check of the right edge.
    const int padding = static_cast<int>(16 * scale);
    EXPECT_EQ(field.left(), padding);
    EXPECT_EQ(field.right(), view_->width() - padding - 1);
    EXPECT_GE(field.top(), static_cast<int>(40 * scale));
    EXPECT_GT(source.top(), field.bottom());
    EXPECT_EQ(source.height(), static_cast<int>(72 * scale));
    EXPECT_LE(source.bottom(), view_->sizeHint().height());
  }
  EXPECT_EQ(view_->status_text(), QStringLiteral("list · selected 0 · text scale 1"));
  // The checks above do not end the test when they fail, so this is reached and later tests start
  // without the theme.
  ui::uninstall_theme_for_tests();
}

// Confirm and PastePlain on a running core.
class ProbePaste : public core::root::test_support::RunningCore {
 protected:
  void SetUp() override {
    // Comes first because the view is handed root() a few lines below.
    start();
    ProbeLines::instance().mark();
    register_probe_bindings(ui::Keymap::instance());
    view_ = new ProbeView({.core = root(), .host = host_, .events = &events_}, &window_);
    window_.resize(360, 320);
    // This window has no layout, so the view gets its size by hand.
    view_->resize(360, 320);
    ui::Keymap::instance().watch(&window_);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    view_->setFocus();
  }

  panel::PanelEvents events_;
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
  // Declared after the events and the host, so the view inside it is destroyed before them.
  QWidget window_;
  ProbeView* view_ = nullptr;
};

TEST_F(ProbePaste, AnEmptyHistoryHasNothingToPaste) {
  sv::testing::CapturedLog log;
  QTest::keyClick(view_, Qt::Key_Return);
  // The history is read asynchronously. Waiting for the message marks the end of the attempt;
  // without it the empty checks below would pass before anything had happened.
  ASSERT_TRUE(sv::testing::process_events_until(
      [&] { return !log.messages(core::log::Level::Info).empty(); }));
  EXPECT_THAT(log.lines(), ::testing::Contains("INFO Skelvoran::platform::probe_view nothing to "
                                               "paste: the history is empty"));
  EXPECT_TRUE(host_->pastes.empty());
  EXPECT_TRUE(ProbeLines::instance().since_mark("pasted").empty());
}

TEST_F(ProbePaste, ConfirmAndPastePlainTakeTheNewestRecord) {
  insert_text("older record");
  const auto newest = insert_text("newest record");
  QTest::keyClick(view_, Qt::Key_Return);
  // The first paste must arrive before the second key is sent. That fixes the order of the two
  // records, and stopping here on failure keeps the indexing below in range.
  ASSERT_TRUE(sv::testing::process_events_until([&] { return host_->pastes.size() == 1; }));
  QTest::keyClick(view_, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(sv::testing::process_events_until([&] { return host_->pastes.size() == 2; }));
  EXPECT_EQ(host_->pastes[0].id, newest.id);
  EXPECT_FALSE(host_->pastes[0].plain);
  EXPECT_EQ(host_->pastes[1].id, newest.id);
  EXPECT_TRUE(host_->pastes[1].plain);
}

}  // namespace
}  // namespace sv::app::selftest
