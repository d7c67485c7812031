#include "app/viewers/content_editor.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/clipboard/view/editing.h"
#include "app/clipboard/list/list_operations.h"
#include "app/clipboard/model/qt_text.h"
#include "core/text/utf8.h"
#include "ui/button.h"
#include "ui/component_strings.h"
#include "ui/confirm.h"
#include "ui/icon.h"
#include "ui/overlay.h"
#include "ui/text_area.h"
#include "ui/theme.h"
#include "ui/top_level_frame.h"

#ifdef _WIN32
#include "os/win/window_reveal.h"
#endif

namespace sv::app::viewers {
namespace {

using clipboard::ContentEditorRequest;
using clipboard::kLabelEditContent;
using clipboard::tr_key;

int px(float value) { return static_cast<int>(std::lround(value)); }

// The window has no system frame: a band along its sides and its bottom
// resizes it (the title bar along the top moves it).
constexpr int kResizeBand = 6;

Qt::Edges resize_edges(const QPoint& at, const QSize& size) {
  Qt::Edges edges;
  if (at.x() < kResizeBand) edges |= Qt::LeftEdge;
  if (at.x() >= size.width() - kResizeBand) edges |= Qt::RightEdge;
  if (at.y() >= size.height() - kResizeBand) edges |= Qt::BottomEdge;
  return edges;
}

// Whether the application is quitting. Its quit closes every window, and a
// window that refuses would stop the quit: an editor asks nothing then.
class QuitWatch final : public QObject {
 public:
  static QuitWatch& instance() {
    static QuitWatch* watch = new QuitWatch();
    return *watch;
  }
  [[nodiscard]] bool quitting() const { return quitting_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Quit) quitting_ = true;
    return QObject::eventFilter(watched, event);
  }

 private:
  QuitWatch() : QObject(QCoreApplication::instance()) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  bool quitting_ = false;
};

Qt::CursorShape resize_cursor(Qt::Edges edges) {
  const bool bottom = edges.testFlag(Qt::BottomEdge);
  if (bottom && edges.testFlag(Qt::LeftEdge)) return Qt::SizeBDiagCursor;
  if (bottom && edges.testFlag(Qt::RightEdge)) return Qt::SizeFDiagCursor;
  if (bottom) return Qt::SizeVerCursor;
  return Qt::SizeHorCursor;
}

// The top-level editor window: the title bar over the editor, its own
// toasts, and its entry in `EditorWindows` until it closes.
class EditorFrame final : public ui::TopLevelFrame {
 public:
  explicit EditorFrame(ContentEditorRequest request)
      : ui::TopLevelFrame({.object_name = QStringLiteral("content-editor-window"),
                           .title = [] { return tr_key(kLabelEditContent); },
                           .title_bar = true,
                           .may_close = [this] { return close_or_ask(); }}),
        editor_(new ContentEditor(std::move(request), this)) {
    setMinimumSize(kEditorMinimumSize);
    set_view(editor_);
    // The band lies over the editor's padding: its events come here.
    editor_->setMouseTracking(true);
    editor_->installEventFilter(this);
    QuitWatch::instance();
  }

  [[nodiscard]] ContentEditor* editor() const { return editor_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool move = event->type() == QEvent::MouseMove;
    if (watched != editor_ || (!move && event->type() != QEvent::MouseButtonPress)) {
      return QWidget::eventFilter(watched, event);
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // A maximized window has no edges to pull.
    const Qt::Edges edges =
        isMaximized() ? Qt::Edges()
                      : resize_edges(editor_->mapTo(this, mouse->position().toPoint()), size());
    if (move) {
      if (edges) {
        editor_->setCursor(resize_cursor(edges));
      } else {
        editor_->unsetCursor();
      }
    } else if (mouse->button() == Qt::LeftButton && edges && windowHandle() != nullptr &&
               windowHandle()->startSystemResize(edges)) {
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }

 private:
  // A close from the title bar or the window manager keeps unsaved text
  // until the user confirms that it goes, as Escape keeps it.
  bool close_or_ask() {
    if (!editor_->may_close() && !QuitWatch::instance().quitting()) {
      ask_to_discard();
      return false;
    }
    editor_windows_forget(this);
    return true;
  }

  void ask_to_discard() {
    if (asking_) return;
    asking_ = true;
    ui::ConfirmRequest request;
    request.title = tr_key("clipboard:content.discardTitle");
    request.message = tr_key("clipboard:content.discardMessage");
    request.ok_text = tr_key("clipboard:content.discard");
    request.cancel_text = tr_key("clipboard:content.keepEditing");
    request.danger = true;
    ui::open_confirm(this, std::move(request)).then(this, [this](std::optional<bool> discard) {
      asking_ = false;
      if (!discard.value_or(false)) return;
      editor_->allow_close();
      close();
    });
  }

  ContentEditor* editor_;
  bool asking_ = false;
};

// 760 x 560, centred on the main display and cut to it; with `open`
// editors already open it moves `open` steps (kEditorCascadeStep, less on a
// display without room for it) down and to the right, so that a new window
// does not hide the one before it, and starts again at the centre when the
// display has no room for one more step.
void place(QWidget& window, std::size_t open) {
  QSize size = kEditorWindowSize;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    size = size.boundedTo(area.size());
    window.resize(size);
    const QPoint centred(area.x() + (area.width() - size.width()) / 2,
                         area.y() + (area.height() - size.height()) / 2);
    const int room = std::min(area.right() - size.width() - centred.x(),
                              area.bottom() - size.height() - centred.y()) +
                     1;
    const int step = std::clamp(room, 0, kEditorCascadeStep);
    const int steps =
        step == 0 ? 0 : static_cast<int>(open % static_cast<std::size_t>(room / step + 1));
    window.move(centred + QPoint(steps * step, steps * step));
    return;
  }
  window.resize(size);
}

// The editor takes the keyboard: its window comes to the front, the text
// gets the focus.
void activate(QWidget& window, const ContentEditorHost& host) {
  if (window.isMinimized()) window.showNormal();
  window.raise();
  window.activateWindow();
  if (host.take_foreground) host.take_foreground(static_cast<std::uint64_t>(window.winId()));
  if (auto* editor = window.findChild<ContentEditor*>()) {
    editor->input()->setFocus(Qt::ActiveWindowFocusReason);
  }
}

#ifdef _WIN32
// Reveals a cloaked window after its first frame.
class FirstFrame final : public QObject {
 public:
  FirstFrame(QWidget& window, std::function<void()> reveal)
      : QObject(&window), reveal_(std::move(reveal)) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && reveal_) {
      watched->removeEventFilter(this);
      // The frame is on screen once the paint has been flushed.
      QTimer::singleShot(0, this, [this] {
        std::exchange(reveal_, nullptr)();
        deleteLater();
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> reveal_;
};
#endif

// Shows a new window; `revealed` runs once it is on screen. On Windows the
// window opens cloaked and is revealed by its first frame or, at the latest,
// by the fallback. Elsewhere Qt lays a window out before it maps it, so the
// window shows whole at once.
void show_new_window(QWidget& window, std::function<void()> revealed) {
#ifdef _WIN32
  std::function<void()> reveal =
      os::win::open_cloaked_window(reinterpret_cast<HWND>(window.winId()), std::move(revealed));
  new FirstFrame(window, std::move(reveal));
  window.show();
#else
  window.show();
  revealed();
#endif
}

}  // namespace

ContentEditor::ContentEditor(ContentEditorRequest request, QWidget* parent)
    : QWidget(parent),
      request_(std::move(request)),
      input_(new ui::TextArea(QStringLiteral("editor-input"), this)),
      cancel_(new ui::Button(QStringLiteral("editor-cancel"), {}, this)),
      save_(new ui::Button(QStringLiteral("editor-save"), {}, this)) {
  setObjectName(QStringLiteral("content-editor"));
  input_->set_fill_height(true);
  // More than the size limit is never shown: the bytes past what can hold
  // that many characters stay unread.
  const QString text = clipboard::qs(
      core::text::utf8_head(request_.text, 4 * static_cast<std::size_t>(kEditorSizeLimit + 1)));
  const EditorLayout layout = editor_layout_of(text);
  read_only_ = !layout.editable;
  if (read_only_) {
    input_->show_read_only_in_pieces(QStringView(text).first(layout.shown), kEditorPiece,
                                     kEditorMarkLimit);
    save_->set_disabled(true);
  } else {
    input_->setPlainText(text);
    // What the editor shows of the text is what "unchanged" compares with:
    // the text field keeps line breaks as "\n" whatever the item holds.
    request_.text = input_->toPlainText().toStdString();
  }
  input_->installEventFilter(this);
  cancel_->set_on_click([this] { close_window(); });
  save_->set_variant(ui::ButtonVariant::Primary);
  save_->set_on_click([this] { content_editor_save(); });

  const int padding = px(ui::rems(1.0F));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(padding, px(ui::rems(0.25F)), padding, padding);
  column->setSpacing(px(ui::rems(0.75F)));
  column->addWidget(input_, 1);
  auto* footer = new QHBoxLayout();
  footer->setSpacing(px(ui::rems(0.5F)));
  if (layout.shown < text.size())
    notice_key_ = "clipboard:content.tooLargeToEdit";
  else if (read_only_)
    notice_key_ = "clipboard:content.tooLongToEdit";
  else if (request_.rich)
    notice_key_ = "clipboard:content.richWarning";
  if (!notice_key_.empty()) {
    notice_icon_ = new ui::Icon(ui::IconSource::named(ui::IconName::TriangleAlert), this);
    notice_icon_->set_size_rems(0.875F);
    footer->addWidget(notice_icon_, 0, Qt::AlignVCenter);
    notice_ = new QLabel(this);
    notice_->setObjectName(read_only_ ? QStringLiteral("editor-read-only-notice")
                                      : QStringLiteral("editor-rich-warning"));
    notice_->setWordWrap(true);
    footer->addWidget(notice_, 1);
    footer->addSpacing(px(ui::rems(0.5F)));
  } else {
    footer->addStretch(1);
  }
  footer->addWidget(cancel_, 0, Qt::AlignBottom);
  footer->addWidget(save_, 0, Qt::AlignBottom);
  column->addLayout(footer);

  refresh();
  connect(&ui::ComponentStringsNotifier::instance(), &ui::ComponentStringsNotifier::changed, this,
          &ContentEditor::refresh);
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this,
          &ContentEditor::refresh);
}

void ContentEditor::refresh() {
  input_->setAccessibleName(tr_key(kLabelEditContent));
  cancel_->set_label(tr_key("common:actions.cancel"));
  save_->set_label(tr_key("common:actions.save"));
  if (notice_ == nullptr) return;
  notice_->setText(tr_key(notice_key_));
  notice_->setAccessibleName(notice_->text());
  notice_->setFont(ui::text_size_font(ui::TextSize::XSmall));
  const QColor warning = ui::theme_palette().warning;
  QPalette palette = notice_->palette();
  palette.setColor(QPalette::WindowText, warning);
  notice_->setPalette(palette);
  notice_icon_->set_color(warning);
}

EditorLayout editor_layout_of(QStringView text) {
  EditorLayout layout{.editable = true, .shown = text.size()};
  // Display lines: the text's lines and, past the limits, the pieces that
  // the read-only view cuts them into.
  qsizetype lines = 1;
  qsizetype line_start = 0;
  qsizetype marks = 0;
  for (qsizetype at = 0; at < text.size();) {
    const auto [code, length] = ui::code_point_at(text, at);
    const bool newline = code == U'\n';
    const qsizetype run = !newline && ui::is_combining_mark(code) ? marks + 1 : 0;
    const bool cut = newline || (at > line_start && (at - line_start) % kEditorPiece == 0) ||
                     (run > kEditorMarkLimit && run % kEditorMarkLimit == 1);
    if (at + length > kEditorSizeLimit || (cut && ++lines > kEditorLinesLimit)) {
      layout.shown = at;
      break;
    }
    marks = run;
    if (newline) {
      line_start = at + 1;
    } else if (run > kEditorMarkLimit || at + length - line_start > kEditorLineLimit) {
      layout.editable = false;
    }
    at += length;
  }
  if (layout.shown < text.size()) layout.editable = false;
  return layout;
}

bool ContentEditor::unchanged() const {
  return read_only_ || input_->toPlainText().toStdString() == request_.text;
}

bool ContentEditor::may_close() const { return close_allowed_ || unchanged(); }

void ContentEditor::allow_close() { close_allowed_ = true; }

void ContentEditor::content_editor_save() {
  if (save_task_ || read_only_) return;
  std::string text = input_->toPlainText().toStdString();
  if (core::text::trim_unicode_whitespace(text).empty()) {
    const Error empty(i18n::i18n_text("clipboard:content.empty"));
    clipboard::list_ops_log_failure(kLabelEditContent, empty);
    show_failure(empty);
    return;
  }
  if (text == request_.text) {
    close_window();
    return;
  }
  // What is typed while the store works would be lost when the window
  // closes: the text waits for the answer.
  input_->setReadOnly(true);
  save_->set_loading(true);
  save_task_ = request_.save(this, std::move(text), [this](Result<void> saved) {
    content_editor_save_done(std::move(saved));
  });
}

void ContentEditor::content_editor_save_done(Result<void> saved) {
  save_task_.reset();
  input_->setReadOnly(false);
  save_->set_loading(false);
  if (!saved) {
    show_failure(saved.error());
    return;
  }
  close_window();
}

void ContentEditor::show_failure(const Error& error) {
  ui::overlays(clipboard::list_ops_failure_toast(kLabelEditContent, error), this);
}

void ContentEditor::close_window() {
  allow_close();
  window()->close();
}

bool ContentEditor::handle_key(const QKeyEvent& event) {
  if (event.key() == Qt::Key_S && event.modifiers().testFlag(Qt::ControlModifier)) {
    content_editor_save();
    return true;
  }
  if (event.key() == Qt::Key_Escape && unchanged()) {
    close_window();
    return true;
  }
  return false;
}

bool ContentEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == input_ && event->type() == QEvent::KeyPress &&
      handle_key(*static_cast<QKeyEvent*>(event))) {
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ContentEditor::keyPressEvent(QKeyEvent* event) {
  if (handle_key(*event)) return;
  QWidget::keyPressEvent(event);
}

EditorWindows& EditorWindows::global() {
  static EditorWindows windows;
  return windows;
}

std::size_t EditorWindows::open_count() const {
  return static_cast<std::size_t>(std::count_if(
      entries_.begin(), entries_.end(), [](const Entry& entry) { return !entry.window.isNull(); }));
}

QWidget* EditorWindows::find(std::string_view id) {
  std::erase_if(entries_, [&](const Entry& entry) { return entry.id == id && !entry.window; });
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& entry) { return entry.id == id; });
  return found == entries_.end() ? nullptr : found->window.data();
}

void EditorWindows::add(std::string id, QWidget* window) {
  entries_.push_back({std::move(id), window});
}

void EditorWindows::forget(const QWidget* window) {
  std::erase_if(entries_, [&](const Entry& entry) { return entry.window.data() == window; });
}

void editor_windows_forget(const QWidget* window) { EditorWindows::global().forget(window); }

Result<void> open_content_editor(ContentEditorRequest request, const ContentEditorHost& host) {
  editing::editing_request_hide(panel::TriggerSource::OutsideClick);
  if (QWidget* open = EditorWindows::global().find(request.id)) {
    activate(*open, host);
    return {};
  }
  std::string id = request.id;
  auto* frame = new EditorFrame(std::move(request));
  place(*frame, EditorWindows::global().open_count());
  show_new_window(*frame, [window = QPointer<QWidget>(frame), host] {
    if (window) activate(*window, host);
  });
  if (host.track_material) host.track_material(*frame);
  EditorWindows::global().add(std::move(id), frame);
  return {};
}

std::function<Result<void>(ContentEditorRequest)> content_editor_opener(ContentEditorHost host) {
  return [host = std::move(host)](ContentEditorRequest request) {
    return open_content_editor(std::move(request), host);
  };
}

}  // namespace sv::app::viewers
