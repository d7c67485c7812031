// The list's side of the hover preview on a real list of five text rows,
// with a data source whose previews the test answers, a host that records
// its copies and pastes, and window layers that record what is done to the
// panel's and the preview's windows. The delays run on the widget library's
// clock, which the test moves.

#include "app/viewers/previewing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

#include "app/clipboard/view/item_operations.h"
#include "app/clipboard/list/list_operations.h"
#include "app/clipboard/list/list_test_support.h"
#include "app/clipboard/model/qt_text.h"
#include "testing/captured_log.h"
#include "testing/widget_test.h"
#include "ui/delay.h"
#include "ui/test_integration.h"
#include "ui/theme.h"

namespace sv::app::viewers {
namespace {

using namespace std::chrono_literals;
using clipboard::ClipboardList;
using clipboard::ListItem;
using clipboard::ListItemPtr;
using clipboard::SharedText;
using ::testing::ElementsAre;
namespace pe = preview_event;
namespace pr = core::presenter;

// A source whose previews and text-view saves are parked under a name
// ("preview i1", "text i3") for the test to answer.
class PreviewsSource final : public clipboard::list_testing::LateSource {
 public:
  using Slot = clipboard::AnswerSlot<std::optional<clipboard::LoadedPreview>>;
  // A load the code under test has started and the test has not answered yet. The slot is the
  // writing end of the future handed out, so the test decides when the load ends and whether it
  // fails.
  struct Load {
    std::string name;
    std::shared_ptr<Slot> slot;
  };
  // In the order the loads started. The fixture's answer() takes an entry out, so an empty list
  // means that nothing is waiting. Mutable, as are the two lists below, because the source's
  // methods are const.
  mutable std::vector<Load> loads;
  mutable std::vector<std::shared_ptr<clipboard::AnswerSlot<void>>> saves;
  mutable std::vector<std::string> edits;

  clipboard::SourceFuture<std::optional<clipboard::LoadedPreview>> item_preview(
      const SharedText& id) const override {
    return park("preview " + id.str());
  }
  clipboard::SourceFuture<std::optional<clipboard::LoadedPreview>> image_text_preview(
      const SharedText& id) const override {
    return park("text " + id.str());
  }
  // The mode asked for is dropped, so a test can count the saves but not see which view was sent.
  // The save stays open until its slot is answered.
  clipboard::SourceFuture<void> set_text_view_mode(clipboard::TextViewMode) const override {
    auto slot = std::make_shared<clipboard::AnswerSlot<void>>();
    saves.push_back(slot);
    return clipboard::SourceFuture<void>::from_slot(slot);
  }
  // Only the request matters here: the recorded id shows that the editor was asked to open that
  // item.
  clipboard::SourceFuture<std::string> load_edit_text(const SharedText& id) const override {
    edits.push_back(id.str());
    return none<std::string>();
  }
  [[nodiscard]] std::vector<std::string> load_names() const {
    std::vector<std::string> names;
    for (const Load& load : loads) names.push_back(load.name);
    return names;
  }

 private:
  clipboard::SourceFuture<std::optional<clipboard::LoadedPreview>> park(std::string name) const {
    // The slot is shared between the future and the parked entry, so answering the entry completes
    // the future that the caller already holds.
    auto slot = std::make_shared<Slot>();
    loads.push_back({std::move(name), slot});
    return clipboard::SourceFuture<std::optional<clipboard::LoadedPreview>>::from_slot(slot);
  }
};

// The picked pieces as text: "words 0,2", "image-words 1", or the literal.
std::string piece_text(const core::ops::ActionTextSource& source) {
  const auto indices = [](const std::vector<std::size_t>& list) {
    std::string out;
    // The comma goes in only once there is output before it: {0, 2} gives "0", then "0,2".
    for (const std::size_t i : list) out += (out.empty() ? "" : ",") + std::to_string(i);
    return out;
  };
  if (const auto* words = std::get_if<core::ops::action_source::Fragments>(&source)) {
    return "words " + indices(words->indices);
  }
  if (const auto* words = std::get_if<core::ops::action_source::ImageFragments>(&source)) {
    return "image-words " + indices(words->indices);
  }
  if (const auto* literal = std::get_if<core::ops::action_source::Selection>(&source)) {
    return literal->text;
  }
  // A source of another kind still gives text, so it shows up as a mismatch in the recorded calls
  // and does not pass unnoticed.
  return "?";
}

// Each call becomes one line of text, such as "paste i0 words 0,2", and succeeds at once, so what
// follows a successful paste or copy runs too. The flags and selection contexts are not recorded,
// so tests cannot check them.
class RecordingHost final : public clipboard::ClipboardHost {
 public:
  mutable std::vector<std::string> calls;
  clipboard::HostTask record(std::string call) const {
    calls.push_back(std::move(call));
    return clipboard::HostTask::succeeded();
  }
  clipboard::HostTask paste_item(const SharedText& id, bool,
                                 std::optional<clipboard::SelectionContext>) const override {
    return record("paste " + id.str());
  }
  clipboard::HostTask paste_image_file(const SharedText& id) const override {
    return record("paste-file " + id.str());
  }
  clipboard::HostTask paste_action_text(const SharedText& id,
                                        core::ops::ActionTextSource source) const override {
    return record("paste " + id.str() + " " + piece_text(source));
  }
  clipboard::HostTask copy_item(const SharedText& id, bool,
                                std::optional<clipboard::SelectionContext>) const override {
    return record("copy " + id.str());
  }
  clipboard::HostTask copy_action_text(const SharedText& id,
                                       core::ops::ActionTextSource source) const override {
    return record("copy " + id.str() + " " + piece_text(source));
  }
  clipboard::HostTask drag_out(const SharedText& id, std::optional<clipboard::SelectionContext>,
                               QObject*) const override {
    return record("drag " + id.str());
  }
};

// What is done to a window through its window layer.
struct WindowLayer {
  std::uint64_t handle = 0;
  // Where the window is now. FakeOps::place overwrites it, so the rectangles reported afterwards
  // are those of the last placement.
  os::Rect client;
  std::vector<os::MonitorInfo> monitors;
  // Empty until the window is installed, which lets a test tell "never installed" from "installed
  // with some minimum".
  std::optional<os::PanelMinimum> installed;
  // Every placement in order: the size tells how often the window was placed, back() where it was
  // placed last.
  std::vector<os::Rect> placed;
  bool visible = false;
};

// The window layer of a window that records what it is asked; with a
// widget, it shows, hides and places that widget too.
class FakeOps final : public panel::PanelNativeOps {
 public:
  // The layer is shared with the fixture, so the test can go on reading it whatever becomes of
  // this object. The widget is borrowed; without one only the record changes, as for the panel's
  // window.
  explicit FakeOps(std::shared_ptr<WindowLayer> layer, QWidget* widget = nullptr)
      : layer_(std::move(layer)), widget_(widget) {}
  std::uint64_t handle() override { return layer_->handle; }
  Result<void> install(const os::PanelMinimum& minimum) override {
    layer_->installed = minimum;
    return {};
  }
  void set_minimum(const os::PanelMinimum&) override {}
  bool visible() override { return layer_->visible; }
  void show_no_activate() override {
    layer_->visible = true;
    if (widget_) widget_->show();
  }
  void hide_release_capture() override {
    layer_->visible = false;
    if (widget_) widget_->hide();
  }
  // The same as the client rectangle: this window has no frame, so no border enters the
  // placements.
  Result<os::Rect> window_rect() override { return layer_->client; }
  Result<os::Rect> client_rect() override { return layer_->client; }
  // Equal to the dpi of the monitor the fixture sets up, so widget coordinates and screen pixels
  // can be added without scaling, as right_of_card() does.
  std::uint32_t window_dpi() override { return 96; }
  Result<std::pair<std::int32_t, std::int32_t>> cursor() override { return std::pair{0, 0}; }
  std::vector<os::MonitorInfo> monitors() override { return layer_->monitors; }
  // Takes over the rectangle exactly as asked and hands it back, so a test can compare it with the
  // widget's own size. The dpi argument is ignored.
  Result<os::Rect> place(const os::Rect& client, std::uint32_t) override {
    layer_->placed.push_back(client);
    layer_->client = client;
    if (widget_) widget_->setGeometry(client.left, client.top, client.width(), client.height());
    return client;
  }
  Result<void> raise() override { return {}; }
  void set_no_activate(bool) override {}
  bool no_activate() override { return true; }
  std::uint64_t foreground() override { return 0; }
  bool set_foreground_confirmed(std::uint64_t) override { return false; }
  bool is_window(std::uint64_t) override { return true; }
  bool marked_alt_tap() override { return true; }
  Result<void> prepare_first_frame(std::function<void(std::int64_t)>) override { return {}; }
  void pointer_left() override {}
  void set_transparent(bool) override {}

 private:
  std::shared_ptr<WindowLayer> layer_;
  QWidget* widget_;
};

// The smallest preview that can be shown: text without words or snippets. The layout stays the
// same whatever text is passed; tests that need words or snippets add them to the result.
clipboard::LoadedPreview text_preview(const std::string& id, std::string text = "one line") {
  clipboard::LoadedPreview preview;
  preview.content.id = id;
  preview.content.text = std::move(text);
  preview.layout = pr::LinesView{1};
  return preview;
}

class PreviewingTest : public ::testing::Test {
 protected:
  // The order matters. The theme and the settings are in place before the list is made, the
  // operations need the list, the item operations need both, and services() copies the two
  // pointers for the preview. The rows come last, when the preview is already attached to the
  // list.
  PreviewingTest() {
    ui::install_theme(false);
    core::settings::Settings settings;
    // What the tests count on: a rest of 500 ms opens a hover preview, both switches are on, and
    // the gap of 28 is also the default of right_of_card().
    settings.clipboard.preview = {.hover_enabled = true,
                                  .hover_delay_ms = core::settings::HoverDelay::Ms500,
                                  .space_enabled = true,
                                  .text_view = core::settings::PreviewTextView::Plain,
                                  .gap = 28};
    source->settings_value = settings;
    panel_layer->handle = 11;
    // Left, top, right and bottom: 400 by 700, the size of the list, so a position in the list
    // plus the client's left edge is a position on the screen. 1420 px are free to the right and
    // 100 to the left, so previews go right.
    panel_layer->client = {100, 100, 500, 800};
    panel_layer->monitors = {
        {.monitor = {0, 0, 1920, 1080}, .work = {0, 0, 1920, 1040}, .dpi = 96}};
    preview_layer->handle = 22;
    window.resize(400, 700);
    list = new ClipboardList(source, &window);
    list->setGeometry(0, 0, 400, 700);
    clipboard::ListOperationsHooks hooks;
    hooks.toast = [this](ui::Toast toast) { toasts.push_back(toast.message.toStdString()); };
    // As the panel wires its lists.
    hooks.close_preview = [this](std::optional<std::string_view> id) {
      list->list_close_preview(id);
    };
    operations = new clipboard::ListOperations(list, host, hooks);
    items = new clipboard::ItemOperations(list, operations, host, hooks);
    // Not deleted here: it is a child of the list and ends with it.
    previewing = new Previewing(*list, services());
    list->set_hover_preview(previewing);
    std::vector<ListItemPtr> rows;
    for (int i = 0; i < 5; ++i) {
      rows.push_back(clipboard::list_testing::text_item("i" + std::to_string(i)));
    }
    load(std::move(rows));
  }
  ~PreviewingTest() override {
    // Deleted by hand, while the theme is still installed and every member its callbacks use still
    // exists. Left to its parent window, it would outlive the members declared after that window,
    // such as the toasts.
    delete list;
    ui::uninstall_theme_for_tests();
  }

  // Copies the operations pointers as they are now, so it has to be called after both have been
  // made.
  PreviewingServices services() {
    PreviewingServices made;
    made.desktop.panel_window = &panel_ops;
    made.desktop.preview_window =
        [this](QWidget& preview) -> Result<std::unique_ptr<panel::PanelNativeOps>> {
      // Counted before the failure is decided, so an attempt that fails counts as well.
      ++windows_made;
      if (window_layer_fails) return fail("not an X11 window");
      // Each window gets a layer object of its own over the one shared record, with the widget to
      // show, hide and place.
      return std::make_unique<FakeOps>(preview_layer, &preview);
    };
    made.desktop.host = host;
    made.desktop.open_file = [this](std::string_view path) -> Result<void> {
      opened_files.emplace_back(path);
      return {};
    };
    made.operations = operations;
    made.items = items;
    return made;
  }

  // Puts the rows into the list and leaves it as a user would find it: shown, laid out and
  // reacting to the pointer. A page request has to be waiting already, so a test that loads a
  // second time resets the list first.
  void load(std::vector<ListItemPtr> rows) {
    clipboard::ItemPage page{std::move(rows), 0};
    // Counted from the page, because the rows have been moved out of the argument. A total equal
    // to the rows delivered says that there are no further ones.
    page.total = page.items.size();
    while (!source->pages.empty()) source->take(0).slot->answer(page);
    // The answered page has to arrive before the frame below, and the frame has to run before
    // row_point() or right_of_card() can find a row.
    QCoreApplication::processEvents();
    list->list_panel_visibility(clipboard::PanelNotification::Shown);
    list->run_frame();
    // The pointer moves below the rows: the list is in pointer mode.
    move_to({20, 690});
    // The first move after a show only marks where the pointer was. This one is 4 px further,
    // beyond the 2 px that count as a real move.
    move_to({24, 690});
  }
  // Runs the delays that have come due, but not the event loop. What is queued there, such as an
  // answer on its way, still needs settle().
  void advance(std::chrono::milliseconds by) {
    clock.advance(by);
    ui::DelayScheduler::instance().run_due();
  }
  void settle() {
    // More than one round, because handling the events of one round can queue others.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  void move_to(QPointF at) {
    // Sent straight to the viewport, so the list has handled the move when this returns, wherever
    // the real pointer is.
    QMouseEvent event(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &event);
  }
  // The middle of the row, so that small offsets added by a test stay on it. Only rows laid out by
  // the last frame are found; another one fails the test and gives the origin.
  QPointF row_point(std::size_t row) {
    for (const auto& laid_out : list->list_state().laid_out()) {
      if (laid_out.row == row) return {20, laid_out.top + laid_out.height / 2};
    }
    ADD_FAILURE() << "row " << row << " is not laid out";
    return {};
  }
  void hover_row(std::size_t row) { move_to(row_point(row)); }
  // Where a preview right of the card of the item starts.
  int right_of_card(std::string_view id, int gap = 28) {
    // The card's right edge is in list coordinates and the panel's left edge moves it onto the
    // screen: with the panel at 100, a card ending at 380 and a gap of 28, the preview starts at
    // 508.
    const std::optional<QRectF> card = clipboard::card_bounds_lookup(list->card_bounds(), id);
    EXPECT_TRUE(card) << id;
    return panel_layer->client.left + static_cast<int>(std::lround(card ? card->right() : 0)) + gap;
  }
  // Still inside the list but below its five rows, so a row is left without another one being
  // entered.
  void leave_rows() { move_to({20, 690}); }
  // Goes to the list directly, so no window has to be active or focused.
  void key(QEvent::Type type, Qt::Key which = Qt::Key_Space) {
    QKeyEvent event(type, which, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &event);
  }
  // Answers the parked load of that name and lets the answer arrive.
  void answer(const std::string& name, Result<std::optional<clipboard::LoadedPreview>> preview) {
    // Takes the oldest load of that name, should there be several. A name that is not waiting
    // fails the test, but ends only this helper.
    const auto found = std::find_if(source->loads.begin(), source->loads.end(),
                                    [&](const auto& load) { return load.name == name; });
    ASSERT_NE(found, source->loads.end()) << name;
    const auto slot = found->slot;
    // Taken out before it is answered, because the answer can start new loads, which would move
    // the list's storage and make the iterator invalid. The slot was copied for the same reason.
    source->loads.erase(found);
    slot->answer(std::move(preview));
    settle();
  }
  void answer_text(const std::string& id) { answer("preview " + id, text_preview(id)); }
  void set_preview_settings(const std::function<void(core::settings::Preview&)>& change) {
    // Starts from the settings the list has now, so successive changes add up, and goes through
    // the list, which tells the preview what the settings were before.
    core::settings::Settings settings = list->display();
    change(settings.clipboard.preview);
    list->list_apply_settings(settings);
  }
  // The id on view, or an empty string when there is no window, when it is hidden or when its
  // panel has no content.
  [[nodiscard]] std::string shown_content() const {
    const HoverPreviewWindow* window = previewing->window();
    if (!window || !preview_layer->visible || !window->panel().content()) return "";
    return window->panel().content()->id;
  }

  // Declared first and so destroyed last: the delays of everything below still find their clock
  // when they are cancelled.
  ui::TestIntegration clock;
  std::shared_ptr<PreviewsSource> source = std::make_shared<PreviewsSource>();
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  std::shared_ptr<WindowLayer> panel_layer = std::make_shared<WindowLayer>();
  std::shared_ptr<WindowLayer> preview_layer = std::make_shared<WindowLayer>();
  // Has to come after panel_layer, which it copies while the fixture is being built.
  FakeOps panel_ops{panel_layer};
  QWidget window;
  ClipboardList* list = nullptr;
  clipboard::ListOperations* operations = nullptr;
  clipboard::ItemOperations* items = nullptr;
  Previewing* previewing = nullptr;
  int windows_made = 0;
  bool window_layer_fails = false;
  std::vector<std::string> opened_files;
  std::vector<std::string> toasts;
};

TEST_F(PreviewingTest, RowsPassedFasterThanTheDelayOpenNothingARestOpens) {
  hover_row(0);
  advance(300ms);
  hover_row(1);
  advance(300ms);
  hover_row(2);
  // 1099 ms over rows by now, but no more than 499 on one of them: each new row starts the delay
  // again.
  advance(499ms);
  EXPECT_TRUE(source->loads.empty());
  advance(1ms);
  EXPECT_THAT(source->load_names(), ElementsAre("preview i2"));
  // The target is set when the load starts, before there is anything to show.
  EXPECT_EQ(previewing->target(), (PreviewTarget{"i2", PreviewSource::Hover}));
  answer_text("i2");
  EXPECT_EQ(shown_content(), "i2");
  // The window: styled without a minimum size, placed beside the card.
  EXPECT_EQ(windows_made, 1);
  ASSERT_TRUE(preview_layer->installed);
  // A minimum of 1 by 1 leaves small previews at the size they were placed with.
  EXPECT_EQ(preview_layer->installed->width, 1.0);
  EXPECT_EQ(preview_layer->installed->height, 1.0);
  ASSERT_EQ(preview_layer->placed.size(), 1u);
  EXPECT_EQ(preview_layer->placed[0].left, right_of_card("i2"));
  EXPECT_TRUE(previewing->previewing_window_visible());
  EXPECT_EQ(previewing->last_placement()->side, viewers::PreviewSide::Right);
  // At the size placed, whatever the smallest size of its content, and all
  // of it the panel's.
  const HoverPreviewWindow& shown = *previewing->window();
  EXPECT_EQ(shown.height(), preview_layer->placed[0].height());
  EXPECT_EQ(shown.panel().geometry(), shown.rect());
  // With a preview open, the pointer moves it to another row at once.
  hover_row(4);
  // The clock has not moved since the pointer reached the row: the delay applies only to opening,
  // not to moving an open preview.
  EXPECT_THAT(source->load_names(), ElementsAre("preview i4"));
  answer_text("i4");
  EXPECT_EQ(shown_content(), "i4");
  EXPECT_EQ(windows_made, 1);  // the same window, moved
}

TEST_F(PreviewingTest, TheContentFitsTheWindowItWasSizedFor) {
  key(QEvent::KeyPress);
  clipboard::LoadedPreview link = text_preview("i0", "see https://example.com/docs today");
  // The range is half open and counted from the start of the text: "see " takes 0 to 3, the link's
  // 24 characters start at 4, so the end is 28.
  link.content.snippets.push_back({.text = "https://example.com/docs",
                                   .start = 4,
                                   .end = 28,
                                   .kind = clipboard::SnippetKind::Link});
  answer("preview i0", link);
  const HoverPreviewWindow& shown = *previewing->window();
  ASSERT_EQ(shown.height(), preview_layer->placed.at(0).height());
  const auto* chips = shown.findChild<QWidget*>(QStringLiteral("preview-snippets"));
  ASSERT_TRUE(chips && chips->isVisible());
  // The lower edge of the snippet row in window coordinates. A window sized without that row would
  // cut it off here.
  EXPECT_LE(chips->mapTo(&shown, QPoint(0, chips->height())).y(), shown.height());
}

TEST_F(PreviewingTest, APointerThatHasNotMovedSinceTheShowStartsNothing) {
  // Hiding and showing again undoes the pointer move that load() made, so the list is back to not
  // having seen the pointer move.
  list->list_panel_visibility(clipboard::PanelNotification::Hidden);
  list->list_panel_visibility(clipboard::PanelNotification::Shown);
  const QPointF at = row_point(1);
  move_to(at);  // the pointer where the panel opened
  advance(1s);
  move_to(at + QPointF(2, 0));
  advance(1s);
  EXPECT_TRUE(source->loads.empty());
  // Only 1 px from the last position but 3 from the first: the distance is measured from where the
  // pointer was at the show, not from move to move.
  move_to(at + QPointF(3, 0));  // more than 2 px
  advance(500ms);
  EXPECT_THAT(source->load_names(), ElementsAre("preview i1"));
}

TEST_F(PreviewingTest, WithHoverPreviewsOffSpaceOpensAndThePointerMovesIt) {
  set_preview_settings([](core::settings::Preview& p) { p.hover_enabled = false; });
  hover_row(1);
  advance(1s);
  EXPECT_TRUE(source->loads.empty());
  key(QEvent::KeyPress);  // the focused row: the one under the pointer
  EXPECT_THAT(source->load_names(), ElementsAre("preview i1"));
  EXPECT_EQ(previewing->target(), (PreviewTarget{"i1", PreviewSource::Key}));
  key(QEvent::KeyPress);  // held: nothing more
  EXPECT_EQ(source->loads.size(), 1u);
  answer_text("i1");
  hover_row(3);
  // The row changes but the source stays Key, so the release of Space below still closes the
  // preview.
  EXPECT_EQ(previewing->target(), (PreviewTarget{"i3", PreviewSource::Key}));
  // Released with the pointer outside: it closes.
  key(QEvent::KeyRelease);
  settle();
  EXPECT_FALSE(previewing->target());
  EXPECT_FALSE(preview_layer->visible);
  // Without the Space switch, Space does nothing.
  set_preview_settings([](core::settings::Preview& p) { p.space_enabled = false; });
  key(QEvent::KeyPress);
  EXPECT_FALSE(previewing->target());
}

TEST_F(PreviewingTest, ReleasedOverThePreviewItStaysUntilThePointerLeavesIt) {
  key(QEvent::KeyPress);
  answer_text("i0");
  PreviewPanel& panel = previewing->window()->panel();
  panel.emit(pe::Hover{true});
  key(QEvent::KeyRelease);
  // The pointer had entered before the release, so the release only changes the source. From here
  // the pointer decides when the preview closes, and the keyboard focus no longer moves it.
  EXPECT_EQ(previewing->target(), (PreviewTarget{"i0", PreviewSource::KeyThenPointer}));
  // Out of the preview and back onto its row: it stays.
  panel.emit(pe::Hover{false});
  hover_row(0);
  // Well beyond the 240 ms: coming back to the preview's own row has cancelled the close that
  // leaving the preview started.
  advance(1s);
  EXPECT_TRUE(previewing->target());
  // Out of the preview and elsewhere: it closes 240 ms later.
  panel.emit(pe::Hover{true});
  panel.emit(pe::Hover{false});
  leave_rows();
  advance(239ms);
  EXPECT_TRUE(previewing->target());
  advance(1ms);
  EXPECT_FALSE(previewing->target());
  settle();
  EXPECT_FALSE(preview_layer->visible);
  // The window object is kept for the next preview, but its content is dropped on closing.
  EXPECT_FALSE(previewing->window()->panel().content());  // loading: nothing old shows again
}

TEST_F(PreviewingTest, AHoverPreviewClosesAfterThePointerLeftItsRowUnlessItEntersThePreview) {
  hover_row(2);
  advance(500ms);
  answer_text("i2");
  leave_rows();
  advance(200ms);
  // 200 ms after the row was left, so the close is still pending, and entering the preview cancels
  // it. The whole second that follows shows that it was not just put off.
  previewing->window()->panel().emit(pe::Hover{true});
  advance(1s);
  EXPECT_TRUE(previewing->target());
  previewing->window()->panel().emit(pe::Hover{false});
  advance(240ms);
  EXPECT_FALSE(previewing->target());
}

TEST_F(PreviewingTest, KeyRepeatMovesTheKeyPreviewOnce32msAfterTheLastMove) {
  key(QEvent::KeyPress);
  answer_text("i0");
  // Moves at 0, 20 and 40 ms, each restarting the 32 ms delay. The loop ends at 60 ms, 20 ms after
  // the last move, so another 12 ms are needed, and only the row reached last is loaded.
  for (int i = 0; i < 3; ++i) {
    list->list_move_focus(1);
    advance(20ms);
  }
  EXPECT_TRUE(source->loads.empty());
  advance(12ms);
  EXPECT_THAT(source->load_names(), ElementsAre("preview i3"));
  // A hover preview does not follow the keyboard.
  previewing->previewing_close_preview();
  // Emptied so that the check at the end sees only what the hover preview does.
  source->loads.clear();
  hover_row(1);
  advance(500ms);
  answer_text("i1");
  list->list_move_focus(1);
  advance(100ms);
  EXPECT_TRUE(source->loads.empty());
}

TEST_F(PreviewingTest, OfTwoLoadsOnlyTheLaterApplies) {
  hover_row(0);
  advance(500ms);
  hover_row(1);  // retargets at once; the first load is still out
  EXPECT_THAT(source->load_names(), ElementsAre("preview i0", "preview i1"));
  // Answered in reverse order: the load of i1 is the current one, and that of i0 belongs to a
  // generation that has passed.
  answer_text("i1");
  answer_text("i0");
  EXPECT_EQ(shown_content(), "i1");
  // The late answer neither changes the content nor places the window a second time.
  EXPECT_EQ(preview_layer->placed.size(), 1u);
  // A load that comes after the close shows nothing.
  hover_row(2);
  // The pointer had moved the open preview to i2, so a load is out when the preview closes.
  // Closing advances the generation, which makes that load's answer stale.
  previewing->previewing_close_preview();
  answer_text("i2");
  settle();
  EXPECT_FALSE(preview_layer->visible);
}

TEST_F(PreviewingTest, AWindowThatCannotBeMadeIsTriedOnce) {
  testing::CapturedLog log(core::log::Level::Warn);
  window_layer_fails = true;
  // This press makes the only attempt. The second press and the hover that follow find the preview
  // marked unavailable and do not ask for a window again.
  key(QEvent::KeyPress);
  key(QEvent::KeyRelease);
  key(QEvent::KeyPress);
  hover_row(2);
  advance(1s);
  EXPECT_EQ(windows_made, 1);
  EXPECT_TRUE(previewing->unavailable());
  // The window is made before a load starts, so without one the data source is not asked at all.
  EXPECT_TRUE(source->loads.empty());
  EXPECT_THAT(log.messages(core::log::Level::Warn),
              ElementsAre("the preview window is unavailable: not an X11 window"));
}

TEST_F(PreviewingTest, AFailedLoadShowsTheEmptyStateAndACardOffScreenCloses) {
  testing::CapturedLog log(core::log::Level::Warn);
  key(QEvent::KeyPress);
  answer("preview i0", fail("disk I/O error"));
  ASSERT_TRUE(preview_layer->visible);
  // A failed load is not a reason to close: the window opens with the panel's empty state, and the
  // error goes to the log.
  EXPECT_TRUE(previewing->window()->panel().content_missing());
  EXPECT_THAT(log.messages(core::log::Level::Warn),
              ElementsAre("preview of i0 is unavailable: disk I/O error"));
  // The card went away before its load came: the preview waits for the
  // next frame of the list and then closes.
  list->list_move_focus(1);
  advance(32ms);
  ASSERT_EQ(previewing->target(), (PreviewTarget{"i1", PreviewSource::Key}));
  // The frame after the removal takes the item's card out of the list's card bounds, so the answer
  // below finds nothing to be placed beside.
  list->list_remove_item_by_id("i1");
  list->run_frame();
  // The list needs a further frame for the preview to stop waiting, and a hidden window is not
  // painted.
  window.show();
  answer_text("i1");
  // Depends on a real frame and not on the test's clock, so it waits for the result instead of
  // advancing.
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !previewing->target(); }));
}

TEST_F(PreviewingTest, AnImageOffersItsTextOnlyWithRecognisedText) {
  auto picture = std::make_shared<ListItem>(*clipboard::list_testing::text_item("p0"));
  picture->kind = clipboard::ClipboardKind::Image;
  // A copy of the first picture that differs in its id and in having recognised text, so only that
  // text can account for the different image views below.
  auto scan = std::make_shared<ListItem>(*picture);
  scan->id = SharedText("p1");
  scan->has_image_text = true;
  // Makes the list ask for its rows again; load() can only answer a request that is waiting.
  list->list_reset_and_reload();
  load({picture, scan});
  clipboard::LoadedPreview image;
  image.content.kind = clipboard::ClipboardKind::Image;
  image.layout = pr::ImageView{800, 600};
  key(QEvent::KeyPress);
  image.content.id = "p0";
  answer("preview p0", image);
  EXPECT_EQ(previewing->window()->panel().image_view(), clipboard::ImageView::None);
  hover_row(1);
  image.content.id = "p1";
  answer("preview p1", image);
  EXPECT_EQ(previewing->window()->panel().image_view(), clipboard::ImageView::Image);
  // The text view of the image: its recognised text first.
  previewing->window()->panel().emit(pe::ImageViewChanged{clipboard::ImageView::Text});
  // Remembered as soon as the text view is chosen, before the text has been loaded.
  EXPECT_EQ(previewing->image_text_item(), "p1");
  answer("text p1", text_preview("p1", "scanned words"));
  EXPECT_EQ(previewing->window()->panel().image_view(), clipboard::ImageView::Text);
  // A text that has gone shows the picture, under the image view.
  previewing->window()->panel().emit(pe::ImageViewChanged{clipboard::ImageView::Text});
  // An empty answer is not a failure: the source has no text for the image now. The preview then
  // starts an ordinary load of the same item, which the next line answers.
  answer("text p1", std::optional<clipboard::LoadedPreview>());
  answer("preview p1", image);
  EXPECT_EQ(previewing->window()->panel().image_view(), clipboard::ImageView::Image);
  EXPECT_FALSE(previewing->image_text_item());
}

TEST_F(PreviewingTest, ThePanelsActionsReachTheItemOfThePreview) {
  key(QEvent::KeyPress);
  answer_text("i0");
  PreviewPanel& panel = previewing->window()->panel();
  panel.emit(pe::CopyText{"a snippet"});
  // The panel is still emitting while its event is handled, so steps put off until it has finished
  // run only in the event loop.
  settle();
  EXPECT_THAT(host->calls, ElementsAre("copy i0 a snippet"));
  EXPECT_THAT(toasts, ElementsAre(clipboard::tr_key("commands:messages.copied").toStdString()));
  EXPECT_TRUE(previewing->target());  // a copy leaves the preview open
  panel.emit(pe::PasteText{"555 0100"});
  settle();
  EXPECT_EQ(host->calls.back(), "paste i0 555 0100");
  EXPECT_FALSE(previewing->target());  // a paste closes it
  const auto reopen = [&] {
    // No release was sent in between. A press does nothing while a preview is open, but here the
    // action before has closed it, so the press opens a new one.
    key(QEvent::KeyPress);
    answer_text("i0");
  };
  reopen();
  panel.emit(pe::Activate{});
  settle();
  EXPECT_THAT(source->edits, ElementsAre("i0"));  // the editor loads the item's text
  EXPECT_FALSE(previewing->target());
  // A file of the preview goes to the desktop's opener, as it is.
  reopen();
  // Spaces, a semicolon and a tilde, which a shell would split or expand: the path has to arrive
  // as one unchanged string.
  panel.emit(pe::OpenFile{"/home/ada/a file;rm -rf ~.pdf"});
  EXPECT_THAT(opened_files, ElementsAre("/home/ada/a file;rm -rf ~.pdf"));
  EXPECT_FALSE(previewing->target());
}

TEST_F(PreviewingTest, PickedWordsArePastedOrCopiedByTheirIndices) {
  set_preview_settings(
      [](core::settings::Preview& p) { p.text_view = core::settings::PreviewTextView::Words; });
  key(QEvent::KeyPress);
  clipboard::LoadedPreview words = text_preview("i0", "alpha bravo charlie");
  // Half-open ranges into the text: "alpha" is 0 to 5, the space at 5 belongs to no word, "bravo"
  // is 6 to 11 and "charlie" 12 to 19.
  words.content.words = {{0, 5}, {6, 11}, {12, 19}};
  answer("preview i0", words);
  PreviewPanel& panel = previewing->window()->panel();
  ASSERT_EQ(panel.text_view(), clipboard::TextView::Words);
  EXPECT_FALSE(previewing->previewing_picked_words());
  EXPECT_FALSE(previewing->words_action(true));  // nothing picked
  // Picking words 0 and 2 through the words view.
  auto* view = panel.findChild<QWidget*>(QStringLiteral("preview-words"));
  ASSERT_NE(view, nullptr);
  // Picked in the order 2, 0, so the {0, 2} expected below shows that the indices come out
  // ascending and not in the order of the clicks.
  for (const char* id : {"preview-word-2", "preview-word-0"}) {
    const std::optional<QRectF> rect = panel.element_rect(id);
    ASSERT_TRUE(rect) << id;
    // element_rect() answers in the panel's coordinates, while a scroll area takes its mouse
    // events in those of its viewport.
    const QPoint at = static_cast<QAbstractScrollArea*>(view)->viewport()->mapFrom(
        &panel, rect->center().toPoint());
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, at, Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QCoreApplication::sendEvent(static_cast<QAbstractScrollArea*>(view)->viewport(), &event);
    }
  }
  EXPECT_EQ(previewing->previewing_picked_words(), (PickedWords{"i0", {0, 2}}));
  panel.emit(pe::WordsAction{WordsActionKind::Copy});
  settle();
  EXPECT_THAT(host->calls, ElementsAre("copy i0 words 0,2"));
  EXPECT_TRUE(previewing->target());
  // The list's own way to the same action: true pastes, false copies. The copy before it kept both
  // the preview and the picked words, so there is still something to paste.
  EXPECT_TRUE(previewing->words_action(true));
  settle();
  EXPECT_EQ(host->calls.back(), "paste i0 words 0,2");
  EXPECT_FALSE(previewing->target());
}

TEST_F(PreviewingTest, SplitWordsOpensTheWordsAndTogglesThemOnTheSameItem) {
  previewing->split_words("i3");
  EXPECT_EQ(previewing->target(), (PreviewTarget{"i3", PreviewSource::SplitWords}));
  // The setting is still Plain: the action gives this preview a view of its own, which takes
  // precedence over the setting.
  EXPECT_EQ(previewing->effective_text_view(), clipboard::TextView::Words);
  answer_text("i3");
  previewing->split_words("i3");
  EXPECT_EQ(previewing->effective_text_view(), clipboard::TextView::Plain);
  previewing->split_words("i3");
  EXPECT_EQ(previewing->effective_text_view(), clipboard::TextView::Words);
  // One load for each of the two toggles. The first was overtaken by the second and is still
  // waiting, because nobody has answered it.
  EXPECT_THAT(source->load_names(), ElementsAre("preview i3", "preview i3"));
  // It follows the keyboard, and not the pointer.
  hover_row(1);
  EXPECT_EQ(previewing->target()->id, "i3");
  // The hover left the preview on i3 but moved the list's focus to row 1, so one step further is
  // row 2, and the preview goes to i2.
  list->list_move_focus(1);
  advance(32ms);
  EXPECT_EQ(previewing->target(), (PreviewTarget{"i2", PreviewSource::SplitWords}));
  // Closing forgets the preview's own view.
  previewing->previewing_close_preview();
  EXPECT_EQ(previewing->effective_text_view(), clipboard::TextView::Plain);
}

TEST_F(PreviewingTest, ANewTextViewIsKeptSavedAndShown) {
  testing::CapturedLog log(core::log::Level::Warn);
  key(QEvent::KeyPress);
  answer_text("i0");
  previewing->window()->panel().emit(pe::TextViewChanged{clipboard::TextView::Words});
  EXPECT_EQ(list->display().clipboard.preview.text_view, core::settings::PreviewTextView::Words);
  ASSERT_EQ(source->saves.size(), 1u);
  // The list has the new view already, but the reload waits until the save has been answered.
  EXPECT_TRUE(source->loads.empty());
  // A save that fails is logged, and the preview shows the chosen view.
  source->saves.front()->answer(fail("settings are read-only"));
  settle();
  EXPECT_THAT(log.messages(core::log::Level::Warn),
              ElementsAre("preview text view could not be saved: settings are read-only"));
  // The reload comes after a failed save too, so the failure costs only the stored setting and not
  // the view on the screen.
  EXPECT_THAT(source->load_names(), ElementsAre("preview i0"));
  EXPECT_EQ(previewing->effective_text_view(), clipboard::TextView::Words);
}

// A Space preview the pointer entered is toggled to its other view: it is
// shown again where it was, and stays open, although the pointer last moved
// over the left half of a panel with room on both sides.
TEST_F(PreviewingTest, AToggledPreviewStaysWhereItIsAndOpen) {
  // 700 px free on the left and 820 on the right, so either side could take the preview. The
  // pointer at x = 20 is in the left half of the 400 px panel.
  panel_layer->client = {700, 100, 1100, 800};
  hover_row(0);
  // Space comes before the hover delay has run out, so this is a key preview from the start.
  key(QEvent::KeyPress);
  answer_text("i0");
  ASSERT_EQ(previewing->last_placement()->side, viewers::PreviewSide::Right);
  // Kept to be compared after the reload: the same side alone would not show that the window
  // stayed in place.
  const int left = preview_layer->placed.back().left;
  PreviewPanel& panel = previewing->window()->panel();
  panel.emit(pe::Hover{true});
  key(QEvent::KeyRelease);
  panel.emit(pe::TextViewChanged{clipboard::TextView::Words});
  source->saves.front()->answer(Result<void>{});
  settle();
  answer_text("i0");
  EXPECT_EQ(previewing->last_placement()->side, viewers::PreviewSide::Right);
  EXPECT_EQ(preview_layer->placed.back().left, left);
  // Four times the close delay and more: showing the preview again must not start a close while
  // the pointer is inside it.
  advance(1s);
  EXPECT_EQ(previewing->target(), (PreviewTarget{"i0", PreviewSource::KeyThenPointer}));
}

TEST_F(PreviewingTest, APreviewFollowsItsSwitches) {
  hover_row(1);
  advance(500ms);
  answer_text("i1");
  set_preview_settings([](core::settings::Preview& p) { p.gap = 8; });
  // A changed gap loads the item again, and the window is placed with the new gap when the answer
  // comes.
  EXPECT_THAT(source->load_names(), ElementsAre("preview i1"));  // placed again
  answer_text("i1");
  // 20 px further left than with the gap of 28.
  EXPECT_EQ(preview_layer->placed.back().left, right_of_card("i1", 8));
  set_preview_settings([](core::settings::Preview& p) { p.space_enabled = false; });
  EXPECT_TRUE(previewing->target());  // a hover preview keeps to the hover switch
  source->loads.clear();
  set_preview_settings([](core::settings::Preview& p) { p.hover_enabled = false; });
  EXPECT_FALSE(previewing->target());
}

TEST_F(PreviewingTest, TheListClosesItsPreview) {
  const auto open = [&] {
    key(QEvent::KeyPress);
    answer_text("i0");
  };
  open();
  // An operation on another item leaves it, one on its item closes it.
  list->list_close_preview("i4");
  EXPECT_TRUE(previewing->target());
  list->list_close_preview("i0");
  EXPECT_FALSE(previewing->target());
  open();
  // One notch down. Scrolling moves the cards away from under the preview, which was placed beside
  // one of them.
  QWheelEvent wheel({10, 10}, {10, 10}, {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(list->viewport(), &wheel);
  EXPECT_FALSE(previewing->target());
  open();
  list->list_panel_visibility(clipboard::PanelNotification::Hidden);
  EXPECT_FALSE(previewing->target());
  // The target is gone at once; the window's own state is read only after the queued events have
  // run.
  settle();
  EXPECT_FALSE(previewing->previewing_window_visible());
}

}  // namespace
}  // namespace sv::app::viewers
