// The content editor over the list's item operations and a source whose
// answers the test gives: saving with its checks, its keys, one window per
// item, and its look. With SV_UI_SNAPSHOT_DIR set the windows are written
// there, plain and rich, in both themes and both languages, for a look.

#include "app/viewers/content_editor.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QClipboard>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QScreen>
#include <QTest>

#include "app/bridge/ui_integration.h"
#include "app/clipboard/view/editing.h"
#include "app/clipboard/view/item_ops_test_support.h"
#include "testing/captured_log.h"
#include "testing/widget_test.h"
#include "ui/button.h"
#include "ui/overlay.h"
#include "ui/text_area.h"
#include "ui/theme.h"
#include "ui/toast.h"
#include "ui/title_bar.h"

namespace sv::app::viewers {
namespace {

using clipboard::ListItem;
using clipboard::ListItemPtr;
using clipboard::ops_testing::OpsBench;
using clipboard::ops_testing::OpsSource;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

ListItemPtr text_item(std::string id, std::string text,
                      std::optional<clipboard::ClipboardSubKind> sub_kind = std::nullopt) {
  auto item = std::make_shared<ListItem>(*clipboard::ops_testing::item(std::move(id)));
  item->summary = clipboard::SharedText(std::move(text));
  item->sub_kind = sub_kind;
  return item;
}

std::string tr(std::string_view key) { return i18n::i18n_text(key); }

class ContentEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge::install_ui_integration();
    ui::install_theme(false);
    ui::theme_set_mode(ui::ThemeMode::Light);
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    editing::install_request_log(&requests_);
    clipboard::ops_testing::BenchOptions options;
    options.open_content_editor = content_editor_opener(
        {.take_foreground = [this](std::uint64_t window) { raised_.push_back(window); },
         .track_material = [this](QWidget& window) { tracked_.push_back(&window); }});
    bench_ = std::make_unique<OpsBench>(core::settings::Settings{}, std::move(options));
    bench_->load({text_item("a", "alpha"), text_item("b", "bravo"),
                  text_item("h", "<b>bold</b>", clipboard::ClipboardSubKind::Html)});
  }

  void TearDown() override {
    std::vector<QPointer<QWidget>> open;
    for (const EditorWindows::Entry& entry : EditorWindows::global().entries()) {
      open.push_back(entry.window);
    }
    for (const QPointer<QWidget>& window : open) delete window.data();
    settle();
    EditorWindows::global().forget(nullptr);
    bench_.reset();
    editing::editing_reset_for_tests();
    ui::uninstall_theme_for_tests();
  }

  // Closed windows are deleted.
  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Edits the item, whose text loads as `text`; the item's window.
  QWidget* edit(const std::string& id, std::string text) {
    bench_->items->edit_content(id);
    OpsSource::answer(bench_->source->texts, std::move(text));
    return EditorWindows::global().find(id);
  }

  static ContentEditor& editor_of(QWidget& window) { return *window.findChild<ContentEditor*>(); }

  static void type(ContentEditor& editor, const QString& text) {
    editor.input()->setPlainText(text);
  }

  static std::vector<std::string> toasts_in(const QWidget& window) {
    std::vector<std::string> messages;
    if (const ui::Overlays* overlays = ui::window_overlays(&window)) {
      for (const ui::ToastEntry& toast : overlays->toasts()) {
        messages.push_back(toast.message.toStdString());
      }
    }
    return messages;
  }

  // The Hide requests the opener sent the panel, by their trigger source.
  [[nodiscard]] std::vector<panel::TriggerSource> hides() const {
    std::vector<panel::TriggerSource> sources;
    for (const panel::PanelCommand& request : requests_.requests()) {
      if (const auto* hide = std::get_if<panel::command::Hide>(&request)) {
        sources.push_back(hide->trigger.source);
      }
    }
    return sources;
  }

  std::unique_ptr<OpsBench> bench_;
  editing::RequestLog requests_;
  std::vector<std::uint64_t> raised_;
  std::vector<QWidget*> tracked_;
};

std::string failed(std::string_view message) {
  return tr("clipboard:menu.editContent") + " failed: " + std::string(message);
}

// Each row saves the editor of "a" (opened with "alpha") after the text
// was typed, pressing Save first and Ctrl+S after; the store answers the
// one edit it got, when it got one.
TEST_F(ContentEditorTest, SavingTable) {
  struct Case {
    const char* name;
    std::optional<QString> typed;  // none: the text as it opened
    int presses;
    std::vector<std::string> edits;
    std::optional<std::string> refusal;  // the store's answer; none: stored
    // What the editor's window shows; none: it closed.
    std::optional<std::string> failure;
  };
  const std::string empty = tr("clipboard:content.empty");
  const std::string gone = "Text record no longer exists";
  const Case cases[] = {
      {"unchanged", std::nullopt, 1, {}, std::nullopt, std::nullopt},
      {"blank", QStringLiteral(" \n\t "), 1, {}, std::nullopt, empty},
      {"spaces kept", QStringLiteral(" a "), 1, {"edit a  a "}, std::nullopt, std::nullopt},
      {"two quick saves", QStringLiteral("new"), 2, {"edit a new"}, std::nullopt, std::nullopt},
      {"refused", QStringLiteral("new"), 1, {"edit a new"}, gone, gone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CapturedLog log;
    QPointer<QWidget> window = edit("a", "alpha");
    ASSERT_TRUE(window);
    ContentEditor& editor = editor_of(*window);
    if (c.typed) type(editor, *c.typed);
    auto* save = window->findChild<ui::Button*>(QStringLiteral("editor-save"));
    for (int press = 0; press < c.presses; ++press) {
      if (press == 0) {
        QTest::mouseClick(save, Qt::LeftButton);
      } else {
        QTest::keyClick(editor.input(), Qt::Key_S, Qt::ControlModifier);
      }
    }
    std::vector<std::string> edits;
    for (const auto& call : bench_->source->items) edits.push_back(call.name);
    EXPECT_EQ(edits, c.edits);
    if (!c.edits.empty()) {
      EXPECT_TRUE(editor.saving());
      EXPECT_TRUE(editor.input()->isReadOnly());
      if (c.refusal) {
        OpsSource::answer(bench_->source->items, sv::fail(*c.refusal));
      } else {
        OpsSource::answer(bench_->source->items,
                          ListItemPtr(text_item("a", c.typed->toStdString())));
        EXPECT_EQ(bench_->list->list_item_by_id("a")->summary->str(), c.typed->toStdString());
      }
    }
    settle();
    EXPECT_EQ(!window.isNull(), c.failure.has_value());
    EXPECT_EQ(EditorWindows::global().find("a") != nullptr, c.failure.has_value());
    if (window) {
      EXPECT_THAT(toasts_in(*window), ElementsAre(failed(*c.failure)));
      EXPECT_FALSE(editor.saving());
      EXPECT_FALSE(editor.input()->isReadOnly());
      EXPECT_EQ(editor.input()->toPlainText(), c.typed.value_or(QStringLiteral("alpha")));
      // The failure is the list's line in the log.
      EXPECT_THAT(log.warnings(), ElementsAre("Edit content failed: " + *c.failure));
      window->close();
      settle();
    }
    // Nothing lands on the panel, hidden by now.
    EXPECT_THAT(bench_->toasts, IsEmpty());
  }
}

// A save that succeeds replaces the row and tells the panel; the row
// follows even when the editor closed before the store answered.
TEST_F(ContentEditorTest, ASavedTextReplacesTheRowEvenAfterTheEditorClosed) {
  for (const bool close_first : {false, true}) {
    SCOPED_TRACE(close_first ? "closed first" : "open");
    QPointer<QWidget> window = edit("b", "bravo");
    type(editor_of(*window), QStringLiteral("bravo two"));
    editor_of(*window).content_editor_save();
    if (close_first) {
      window->close();
      settle();
    }
    bench_->intents.clear();
    OpsSource::answer(bench_->source->items, ListItemPtr(text_item("b", "bravo two")));
    settle();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(bench_->list->list_item_by_id("b")->summary->str(), "bravo two");
    EXPECT_THAT(bench_->intents,
                ElementsAre(static_cast<int>(clipboard::PanelIntent::Kind::Changed)));
  }
}

// Ctrl+S saves; Escape closes only an unchanged editor. A text whose line
// breaks are "\r\n" is unchanged until the user changes it.
TEST_F(ContentEditorTest, Keys) {
  struct Case {
    const char* name;
    std::string loaded;
    std::optional<QString> typed;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool stays_open;
    std::size_t edits;
  };
  const Case cases[] = {
      {"escape unchanged", "alpha", std::nullopt, Qt::Key_Escape, Qt::NoModifier, false, 0},
      {"escape after typing", "alpha", QStringLiteral("alpha!"), Qt::Key_Escape, Qt::NoModifier,
       true, 0},
      {"escape with windows line breaks", "one\r\ntwo", std::nullopt, Qt::Key_Escape,
       Qt::NoModifier, false, 0},
      {"ctrl+s unchanged with windows line breaks", "one\r\ntwo", std::nullopt, Qt::Key_S,
       Qt::ControlModifier, false, 0},
      {"ctrl+s after typing", "alpha", QStringLiteral("alpha!"), Qt::Key_S, Qt::ControlModifier,
       true, 1},
      {"s alone types", "alpha", std::nullopt, Qt::Key_S, Qt::NoModifier, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QPointer<QWidget> window = edit("a", c.loaded);
    ContentEditor& editor = editor_of(*window);
    if (c.typed) type(editor, *c.typed);
    QTest::keyClick(editor.input(), c.key, c.modifiers);
    settle();
    EXPECT_EQ(!window.isNull(), c.stays_open);
    EXPECT_EQ(bench_->source->items.size(), c.edits);
    if (!bench_->source->items.empty()) {
      OpsSource::answer(bench_->source->items, sv::fail("refused"));
    }
    delete window.data();
    settle();
  }
}

// The title bar's close keeps typed text until the user lets it go, as
// Escape keeps it; unchanged text closes at once.
TEST_F(ContentEditorTest, TheTitleBarCloseAsksBeforeTypedTextGoes) {
  const auto title_bar_close = [](QWidget& window) {
    QTest::mouseClick(window.findChild<ui::TitleBar*>()->button(ui::TitleBarButtonKind::Close),
                      Qt::LeftButton);
    settle();
  };
  const auto confirmation = [](QWidget& window) {
    return window.findChild<QWidget*>(QStringLiteral("sv-confirm"));
  };
  QPointer<QWidget> unchanged = edit("b", "bravo");
  title_bar_close(*unchanged);
  EXPECT_TRUE(unchanged.isNull());

  QPointer<QWidget> window = edit("a", "alpha");
  type(editor_of(*window), QStringLiteral("alpha, changed"));
  for (const bool discard : {false, true}) {
    SCOPED_TRACE(discard ? "discard" : "keep editing");
    title_bar_close(*window);
    ASSERT_TRUE(window);
    QWidget* asked = confirmation(*window);
    ASSERT_NE(asked, nullptr);
    // A second close while it asks asks nothing more.
    title_bar_close(*window);
    EXPECT_EQ(window->findChildren<QWidget*>(QStringLiteral("sv-confirm")).size(), 1u);
    QTest::keyClick(asked, discard ? Qt::Key_Return : Qt::Key_Escape);
    settle();
    settle();
    EXPECT_EQ(window.isNull(), discard);
  }
  EXPECT_TRUE(bench_->source->items.empty());
}

// A second editor opens down and to the right of the first.
TEST_F(ContentEditorTest, ASecondEditorOpensOffset) {
  QWidget* first = edit("a", "alpha");
  QWidget* second = edit("b", "bravo");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const QPoint offset = second->pos() - first->pos();
  EXPECT_GT(offset.x(), 0);
  EXPECT_LE(offset.x(), kEditorCascadeStep);
  EXPECT_EQ(offset.y(), offset.x());
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(area.contains(second->geometry()));
}

TEST_F(ContentEditorTest, TheSameItemTwiceRaisesItsOneWindow) {
  QWidget* first = edit("a", "alpha");
  ASSERT_NE(first, nullptr);
  QWidget* again = edit("a", "alpha");
  EXPECT_EQ(again, first);
  EXPECT_EQ(EditorWindows::global().entries().size(), 1u);
  const auto id = static_cast<std::uint64_t>(first->winId());
  EXPECT_THAT(raised_, ElementsAre(id, id));
  EXPECT_THAT(tracked_, ElementsAre(first));
  // Each edit hides the panel first, as a click outside it would.
  EXPECT_THAT(hides(),
              ElementsAre(panel::TriggerSource::OutsideClick, panel::TriggerSource::OutsideClick));
}

TEST_F(ContentEditorTest, TwoItemsOpenTwoWindowsAndAClosedOneOpensAnew) {
  QPointer<QWidget> first = edit("a", "alpha");
  QWidget* second = edit("b", "bravo");
  ASSERT_TRUE(first);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first.data());
  EXPECT_EQ(EditorWindows::global().entries().size(), 2u);
  first->close();
  settle();
  EXPECT_TRUE(first.isNull());
  ASSERT_EQ(EditorWindows::global().entries().size(), 1u);
  EXPECT_EQ(EditorWindows::global().entries()[0].id, "b");
  QWidget* reopened = edit("a", "alpha");
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(editor_of(*reopened).input()->toPlainText(), QStringLiteral("alpha"));
  EXPECT_EQ(EditorWindows::global().entries().size(), 2u);
}

// A window that went without its close hook leaves a stale entry: the item
// gets a new window all the same.
TEST_F(ContentEditorTest, AStaleEntryGivesWayToANewWindow) {
  QWidget* lost = edit("a", "alpha");
  delete lost;
  ASSERT_EQ(EditorWindows::global().entries().size(), 1u);
  QWidget* fresh = edit("a", "alpha");
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->isVisible());
  ASSERT_EQ(EditorWindows::global().entries().size(), 1u);
  EXPECT_EQ(EditorWindows::global().entries()[0].window.data(), fresh);
}

// A load that fails is the list's failure: its toast on the panel, which
// stays, and no window.
TEST_F(ContentEditorTest, AFailedLoadToastsOnThePanelWhichStays) {
  bench_->items->edit_content("a");
  OpsSource::answer(bench_->source->texts, sv::fail("Text record no longer exists"));
  EXPECT_THAT(bench_->toasts, ElementsAre(failed("Text record no longer exists")));
  EXPECT_THAT(hides(), IsEmpty());
  EXPECT_TRUE(EditorWindows::global().entries().empty());
}

TEST_F(ContentEditorTest, TheWindow) {
  QWidget* window = edit("a", "alpha");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->size(), kEditorWindowSize);
  EXPECT_EQ(window->minimumSize(), kEditorMinimumSize);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(window->x() - area.left(), area.right() - window->geometry().right());
  EXPECT_EQ(window->y() - area.top(), area.bottom() - window->geometry().bottom());
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Edit content"));
  auto* bar = window->findChild<ui::TitleBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->caption()->title(), QStringLiteral("Edit content"));
  ContentEditor& editor = editor_of(*window);
  EXPECT_EQ(editor.input()->objectName(), QStringLiteral("editor-input"));
  EXPECT_EQ(editor.input()->accessibleName(), QStringLiteral("Edit content"));
  EXPECT_EQ(QApplication::focusWidget(), editor.input());
  auto* cancel = window->findChild<ui::Button*>(QStringLiteral("editor-cancel"));
  auto* save = window->findChild<ui::Button*>(QStringLiteral("editor-save"));
  ASSERT_NE(cancel, nullptr);
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(cancel->accessibleName(), QStringLiteral("Cancel"));
  EXPECT_EQ(save->accessibleName(), QStringLiteral("Save"));
  // Only rich items warn that saving keeps the text alone.
  EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("editor-rich-warning")), nullptr);
  QWidget* rich = edit("h", "bold");
  auto* warning = rich->findChild<QLabel*>(QStringLiteral("editor-rich-warning"));
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(warning->text().toStdString(), tr("clipboard:content.richWarning"));

  // The texts follow the language.
  bridge::component_strings_refresh(core::InterfaceLanguage::ZhCN);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("编辑内容"));
  EXPECT_EQ(bar->caption()->title(), QStringLiteral("编辑内容"));
  EXPECT_EQ(save->accessibleName(), QStringLiteral("保存"));
  EXPECT_EQ(warning->text().toStdString(), tr("clipboard:content.richWarning"));

  // Cancel closes without a store call, whatever was typed.
  QPointer<QWidget> closing = window;
  type(editor, QStringLiteral("changed"));
  QTest::mouseClick(cancel, Qt::LeftButton);
  settle();
  EXPECT_TRUE(closing.isNull());
  EXPECT_TRUE(bench_->source->items.empty());
}

// One line of at least `size` bytes.
std::string lorem_line(std::size_t size) {
  std::string line;
  while (line.size() < size) line += "lorem ipsum dolor sit amet, consectetur adipiscing elit ";
  return line;
}

// A very long line would hold the UI thread in the text layout: such a
// text opens read-only, laid out in display lines of a bounded length, and
// a copy still gives the text as it is. A line at the limit stays editable.
TEST_F(ContentEditorTest, ATextWithAVeryLongLineOpensReadOnlyWithANotice) {
  const std::string line = lorem_line(200'000);
  QPointer<QWidget> window = edit("a", line);
  ASSERT_TRUE(window);
  ContentEditor& editor = editor_of(*window);
  EXPECT_TRUE(editor.read_only());
  EXPECT_TRUE(editor.input()->isReadOnly());
  auto* notice = window->findChild<QLabel*>(QStringLiteral("editor-read-only-notice"));
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text().toStdString(), tr("clipboard:content.tooLongToEdit"));
  EXPECT_FALSE(window->findChild<ui::Button*>(QStringLiteral("editor-save"))->isEnabled());
  const QTextDocument& document = *editor.input()->document();
  EXPECT_GT(document.blockCount(), 1);
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    ASSERT_LE(block.length() - 1, kEditorPiece);
  }
  // A selection across a cut copies the text without the cut: the cut is
  // one position of the document and no character of the text.
  QTextCursor cursor(editor.input()->document()->findBlockByNumber(1));
  cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 10);
  cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 30);
  editor.input()->setTextCursor(cursor);
  editor.input()->copy();
  const std::string copied = QGuiApplication::clipboard()->text().toStdString();
  EXPECT_EQ(copied, line.substr(static_cast<std::size_t>(cursor.selectionStart()), 29));
  // Nothing to save; Escape closes.
  QTest::keyClick(editor.input(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(bench_->source->items.empty());
  QTest::keyClick(editor.input(), Qt::Key_Escape);
  settle();
  EXPECT_TRUE(window.isNull());

  // Hard lines are kept; one at the limit is edited as usual.
  QPointer<QWidget> editable =
      edit("b", std::string(static_cast<std::size_t>(kEditorLineLimit), 'x') + "\nshort");
  ASSERT_TRUE(editable);
  EXPECT_FALSE(editor_of(*editable).read_only());
  EXPECT_EQ(editable->findChild<QLabel*>(QStringLiteral("editor-read-only-notice")), nullptr);
}

// What the layout of a text would cost decides how the editor shows it:
// long lines, piles of marks, many lines, a large size.
TEST(EditorLayoutOf, EditsOnlyWhatIsCheapToLayOut) {
  const QString mark(QChar(0x0301));
  const QString high_mark = QString::fromUcs4(U"\U0001D167");  // a mark beyond U+FFFF
  const auto lines = [](qsizetype n) { return QString(QStringLiteral("x\n")).repeated(n); };
  const QString line(kEditorLineLimit, u'x');
  const struct {
    const char* name;
    QString text;
    EditorLayout layout;
  } cases[] = {
      {"empty", QString(), {true, 0}},
      {"a line at the limit", line + "\n" + line, {true, 2 * kEditorLineLimit + 1}},
      {"a line past it", line + "x", {false, kEditorLineLimit + 1}},
      {"marks at the limit",
       "a" + mark.repeated(kEditorMarkLimit) + "b",
       {true, kEditorMarkLimit + 2}},
      {"marks past it", "a" + mark.repeated(kEditorMarkLimit + 1), {false, kEditorMarkLimit + 2}},
      {"marks past it beyond U+FFFF",
       "a" + high_mark.repeated(kEditorMarkLimit + 1),
       {false, 2 * (kEditorMarkLimit + 1) + 1}},
      {"marks counted per base",
       ("a" + mark.repeated(kEditorMarkLimit)).repeated(3),
       {true, 3 * (kEditorMarkLimit + 1)}},
      {"a line break ends a run",
       mark.repeated(kEditorMarkLimit) + "\n" + mark,
       {true, kEditorMarkLimit + 2}},
      {"lines at the limit", lines(kEditorLinesLimit - 1) + "x", {true, 2 * kEditorLinesLimit - 1}},
      {"lines past it", lines(kEditorLinesLimit + 5), {false, 2 * kEditorLinesLimit - 1}},
      {"larger than the size limit",
       QString(kEditorSizeLimit + 7, u' '),
       {false, kEditorSizeLimit}},
      {"cut before a surrogate pair's second half",
       QString(kEditorSizeLimit - 1, u' ') + QString::fromUcs4(U"\U0001F600"),
       {false, kEditorSizeLimit - 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(editor_layout_of(c.text), c.layout) << c.name;
}

// A base under a pile of marks opens read-only, cut into pieces that hold
// at most kEditorMarkLimit marks in a row; a text past the size limit shows
// only its beginning with its own notice.
TEST_F(ContentEditorTest, CostlyTextsOpenReadOnlyInCheapPieces) {
  std::string marks = "a";
  for (int i = 0; i < 60'000; ++i) marks += "\xCC\x81";
  QPointer<QWidget> window = edit("a", marks + "\n" + marks);
  ASSERT_TRUE(window);
  ContentEditor& editor = editor_of(*window);
  EXPECT_TRUE(editor.read_only());
  const QTextDocument& document = *editor.input()->document();
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    ASSERT_LE(block.length() - 1, kEditorMarkLimit + 1);
  }
  EXPECT_EQ(document.characterCount() - document.blockCount(), 2 * 60'001);
  EXPECT_EQ(
      window->findChild<QLabel*>(QStringLiteral("editor-read-only-notice"))->text().toStdString(),
      tr("clipboard:content.tooLongToEdit"));

  std::string many;
  for (int i = 0; i < 1'000'000; ++i) many += "line\n";
  QPointer<QWidget> large = edit("b", many);
  ASSERT_TRUE(large);
  EXPECT_TRUE(editor_of(*large).read_only());
  EXPECT_EQ(editor_of(*large).input()->document()->blockCount(), kEditorLinesLimit);
  EXPECT_EQ(
      large->findChild<QLabel*>(QStringLiteral("editor-read-only-notice"))->text().toStdString(),
      tr("clipboard:content.tooLargeToEdit"));
}

// A plain editor, a rich one, read-only ones (a long line, a pile of marks,
// too many lines; a base under 60,000 marks and a million short lines, which
// open in pieces with their notice), and a plain one whose save the store
// refused.
TEST_F(ContentEditorTest, Snapshots) {
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  const std::string plain =
      "Meeting notes — call Ada at 555-0101 before 14:30.\nAgenda: https://example.org/plan\n\n"
      "预算合计 1,250 元，请在周五前确认。";
  std::string marked = "Z";  // a base under 3,000 marks
  for (int i = 0; i < 1500; ++i) marked += "\xCD\x8A\xCC\x81";
  std::string many_lines;
  for (int i = 0; i < 20'000; ++i) many_lines += "line " + std::to_string(i) + "\n";
  std::string piled = "a";
  for (int i = 0; i < 60'000; ++i) piled += "\xCC\x81";
  std::string million;
  for (int i = 0; i < 1'000'000; ++i) million += "line\n";
  struct Shot {
    const char* name;
    std::string id;
    std::string text;
    bool refused;
    bool closed_unsaved = false;  // the title bar's close asks about the typed text
  };
  const Shot shots[] = {
      {"plain", "a", plain, false},
      {"rich", "h", "Quarterly report\nRevenue grew by 12 % over the quarter.", false},
      {"read-only", "b", lorem_line(200'000), false},
      {"marks", "b", marked, false},
      {"too-large", "b", many_lines, false},
      {"marks-60000", "b", piled, false},
      {"lines-1000000", "b", million, false},
      {"refused", "a", plain, true},
      {"asking", "a", plain, false, true}};
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      bridge::component_strings_refresh(language);
      const std::string tag = std::string(dark ? "dark" : "light") + "-" +
                              (language == core::InterfaceLanguage::EnUS ? "en" : "zh");
      for (const Shot& shot : shots) {
        SCOPED_TRACE(std::string(shot.name) + " " + tag);
        QPointer<QWidget> window = edit(shot.id, shot.text);
        ASSERT_TRUE(window);
        if (shot.refused) {
          type(editor_of(*window), QString::fromStdString(shot.text + " (checked)"));
          editor_of(*window).content_editor_save();
          OpsSource::answer(bench_->source->items, sv::fail("Text record no longer exists"));
          // The toast has come in.
          EXPECT_TRUE(sv::testing::process_events_until([&] {
            const ui::Overlays* overlays = ui::window_overlays(window);
            return overlays != nullptr && !overlays->toast_views().empty() &&
                   overlays->toast_views().front()->opacity() >= 1.0;
          }));
        }
        if (shot.closed_unsaved) {
          type(editor_of(*window), QString::fromStdString(shot.text + " (edited)"));
          QTest::mouseClick(
              window->findChild<ui::TitleBar*>()->button(ui::TitleBarButtonKind::Close),
              Qt::LeftButton);
          settle();
          EXPECT_NE(window->findChild<QWidget*>(QStringLiteral("sv-confirm")), nullptr);
        }
        settle();
        // A notice shows whole, inside the window.
        for (const char* id : {"editor-read-only-notice", "editor-rich-warning"}) {
          const auto* notice = window->findChild<QLabel*>(QString::fromLatin1(id));
          if (notice == nullptr) continue;
          EXPECT_GE(notice->height(), notice->heightForWidth(notice->width())) << id;
          EXPECT_TRUE(window->rect().contains(
              QRect(notice->mapTo(window.data(), QPoint(0, 0)), notice->size())))
              << id;
        }
        const QImage image = window->grab().toImage();
        EXPECT_FALSE(image.isNull());
        if (!dir.isEmpty()) {
          QDir().mkpath(QString::fromUtf8(dir));
          image.save(QString::fromUtf8(dir) + "/content-editor-" + shot.name + "-" +
                     QString::fromStdString(tag) + ".png");
        }
        delete window.data();
        settle();
      }
    }
  }
}

}  // namespace
}  // namespace sv::app::viewers
