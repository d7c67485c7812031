// The preview panel over a few contents: the header's titles and meta
// lines, the toggles and the badge, the empty states, the file rows, the
// words view with its selection and footer, the snippet chips and the
// events. With SV_UI_SNAPSHOT_DIR set every body is written there, in both
// themes and both languages, for a look.

#include "app/viewers/preview_panel.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextDocument>

#include "app/bridge/ui_integration.h"
#include "app/viewers/preview_geometry.h"
#include "app/clipboard/model/row_parts.h"
#include "app/clipboard/list/snippet_menu.h"
#include "app/i18n/i18n.h"
#include "app/viewers/preview_views.h"
#include "testing/widget_test.h"
#include "ui/button.h"
#include "ui/theme.h"

namespace sv::app::viewers {
namespace {

using sv::testing::process_events_until;
namespace pe = preview_event;

// A decoder that paints a test picture and remembers each key asked for.
struct Decodes {
  // Every key is kept in the order it was asked for, repeats included, so back() is the latest
  // request. The record is held by shared_ptr because the fixture reads what the cache's decoder
  // writes.
  std::vector<clipboard::ImageKey> keys;
};

// The decoder captures the record by value, as a shared_ptr, so the record lives as long as the
// cache can still call the decoder, whichever of the fixture and the cache goes first.
std::shared_ptr<SvImageCache> test_cache(std::size_t capacity, std::shared_ptr<Decodes> decodes) {
  return std::make_shared<SvImageCache>(
      capacity, [decodes](const clipboard::ImageKey& key) -> Result<QImage> {
        decodes->keys.push_back(key);
        // The key is recorded before this failure, so a failed request still shows up among the
        // keys. Any path containing "broken" drives the panel into its failed state without a file
        // on disk.
        if (key.path.find("broken") != std::string::npos) return sv::fail("cannot decode");
        // The picture has exactly the size in the key, so what is drawn on screen shows whether
        // the panel asked for the right pixels.
        QImage image(static_cast<int>(key.width), static_cast<int>(key.height),
                     QImage::Format_ARGB32);
        image.fill(QColor(0x2f, 0x80, 0xc0));
        // The left third gets a second colour, which makes a mirrored or cropped picture visible
        // in a snapshot. At 240 px wide columns 0 to 79 are painted; at 1 px wide 1 / 3 is 0 and
        // the whole picture stays blue.
        for (int y = 0; y < image.height(); ++y) {
          for (int x = 0; x < image.width() / 3; ++x)
            image.setPixelColor(x, y, QColor(0xf0, 0xa0, 0x20));
        }
        return image;
      });
}

// The size, sub kind, words, snippets and document are not filled in, so a test that depends on
// one of them has to set it on the returned content.
clipboard::PreviewContent text_content(std::string id, std::string text) {
  clipboard::PreviewContent content;
  content.id = std::move(id);
  content.kind = clipboard::ClipboardKind::Text;
  content.text = std::move(text);
  return content;
}

// Word ranges at every run of non-blank characters (UTF-16 offsets).
std::vector<clipboard::WordRange> words_of(const std::string& text) {
  // The ranges are counted on the QString, not on the UTF-8 bytes. In "😀 ok" the emoji takes two
  // units, so the words come out as {0, 2} and {3, 5}.
  const QString q = QString::fromStdString(text);
  std::vector<clipboard::WordRange> words;
  qsizetype start = -1;
  // The loop goes one step past the last character and treats the end as a blank, which closes a
  // word that runs up to it: "ab c" gives {0, 2} and {3, 4}. The bound is tested before q[i], so
  // that extra step reads nothing.
  for (qsizetype i = 0; i <= q.size(); ++i) {
    const bool blank = i == q.size() || q[i].isSpace();
    if (!blank && start < 0) start = i;
    if (blank && start >= 0) {
      words.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(i)});
      // A negative start means that no word is open. Without this reset the next blank would push
      // a second range for the same word.
      start = -1;
    }
  }
  return words;
}

// `loaded` entries are built while `total` is only reported, so the two can differ as they do for
// a list cut short. Even rows have a size (row 0 has 1536, row 2 has 4608) and odd rows have none.
// Rows 0, 3, 6 and so on have no icon, and the others share one icon path.
clipboard::PreviewContent files_content(std::size_t loaded, std::uint64_t total) {
  clipboard::PreviewContent content;
  content.id = "files";
  content.kind = clipboard::ClipboardKind::Files;
  content.total_files = total;
  for (std::size_t i = 0; i < loaded; ++i) {
    content.files.push_back(
        {.size = i % 2 == 0 ? std::optional<std::uint64_t>(1536 * (i + 1)) : std::nullopt,
         .path = "/home/ada/reports/file-" + std::to_string(i) + ".pdf",
         .name = "file-" + std::to_string(i) + ".pdf",
         .icon_path = i % 3 == 0 ? std::nullopt : std::optional<std::string>("icon.png"),
         .is_dir = false,
         .exists = true});
  }
  return content;
}

// An absent height is how a test gets an image of unknown size. The path is never opened, since
// the test decoder paints its own picture, but it must be set because settle() dereferences it.
clipboard::PreviewContent image_content(std::optional<std::uint64_t> height) {
  clipboard::PreviewContent content;
  content.id = "image";
  content.kind = clipboard::ClipboardKind::Image;
  content.width = 1920;
  content.height = height;
  content.size = 2097152;
  content.image_path = "/data/images/picture.png";
  content.image_exists = true;
  return content;
}

// Each test gets a new panel, new caches and an empty event list. Tests act on the panel through
// real mouse events or button clicks, then compare the collected events and the panel's own
// getters.
class PreviewPanelTest : public ::testing::Test {
 protected:
  // Theme mode and language are set for every test because they outlive a single one: the snapshot
  // test ends in dark mode and in Chinese, while the other tests compare English strings.
  void SetUp() override {
    bridge::install_ui_integration();
    ui::install_theme(false);
    ui::theme_set_mode(ui::ThemeMode::Light);
    i18n::set_current_language(core::InterfaceLanguage::EnUS);
    // The fixture keeps its own references to both caches, so a test can read their statistics and
    // poll the state of an image that the panel is waiting for.
    images_ = test_cache(64, image_decodes_);
    icons_ = test_cache(128, icon_decodes_);
    panel_ = std::make_unique<PreviewPanel>(images_, icons_, empty_line_index());
    panel_->resize(420, 480);
    // The panel must be shown before any mouse event is sent, because childAt() finds only visible
    // children.
    panel_->show();
    QObject::connect(panel_.get(), &PreviewPanel::preview_event, panel_.get(),
                     [this](const PreviewEvent& event) {
                       // Hover events are dropped here, since they depend on where the pointer
                       // goes and would upset the exact event counts that the tests assert.
                       if (!std::holds_alternative<pe::Hover>(event)) events_.push_back(event);
                     });
  }
  // The panel is destroyed before the theme is uninstalled, so no view is left that could still
  // ask for a theme that is gone.
  void TearDown() override {
    panel_.reset();
    ui::uninstall_theme_for_tests();
  }

  void show(clipboard::PreviewContent content, PreviewOptions options = {}) {
    // The index is built while `content` still owns its text, because the content is moved into
    // the panel below. The width is 420 - 2 - 32 = 386 px for the panel's usual 420 px.
    LineIndex lines =
        content.text ? preview_line_index(*content.text, 420 - 2 - 32) : empty_line_index();
    // No wrap width is passed, so the panel sees 0, the width that is not known, and the plain
    // view wraps the text for itself.
    panel_->set_content(std::move(content), options, std::move(lines));
    QCoreApplication::processEvents();
  }

  // The lookup checks only that the widget is a PaintedBody; the cast to View is not checked. The
  // caller has to name the class that really carries this object name.
  template <class View>
  View& view(const char* id) {
    auto* found = panel_->findChild<preview_detail::PaintedBody*>(QString::fromLatin1(id));
    EXPECT_NE(found, nullptr) << id;
    return static_cast<View&>(*found);
  }
  QWidget* child(const QString& id) { return panel_->findChild<QWidget*>(id); }
  // Visibility is judged relative to the panel, so a widget counts as hidden when it or a parent
  // below the panel is hidden. A widget that does not exist counts as hidden too.
  bool shown(const QString& id) {
    QWidget* widget = child(id);
    return widget && widget->isVisibleTo(panel_.get());
  }

  // A mouse event at a point of the panel, sent to the widget there.
  QWidget* send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
                QWidget* target = nullptr) {
    // Without a given target the event goes to the deepest visible child at the point, or to the
    // panel itself where no child lies. Callers pass a target to keep a release or a drag on the
    // widget that took the press, as Qt does while a button is held.
    if (!target) target = panel_->childAt(at.toPoint());
    if (!target) target = panel_.get();
    const QPointF local = target->mapFrom(panel_.get(), at.toPoint());
    QMouseEvent event(type, local, target->mapToGlobal(local), button, buttons, Qt::NoModifier);
    // sendEvent() delivers at once and returns after the handler has run, so the event may live on
    // the stack and a test can check the outcome on its next line.
    QCoreApplication::sendEvent(target, &event);
    return target;
  }
  // The press lists its button among the held ones and the release lists none, because Qt reports
  // the buttons as they are after the event.
  void click(QPointF at, Qt::MouseButton button = Qt::LeftButton) {
    QWidget* target = send(QEvent::MouseButtonPress, at, button, button);
    send(QEvent::MouseButtonRelease, at, button, Qt::NoButton, target);
  }
  // This is the sequence Qt delivers for a double click: the second press arrives as
  // MouseButtonDblClick and not as another MouseButtonPress. The view therefore sees a complete
  // single click first, and a body that reacts to one click would already have acted on it.
  void double_click(QPointF at) {
    QWidget* target = send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, target);
    send(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, target);
    send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, target);
  }
  // A missing piece fails the test but does not stop it; the point (0, 0) then stands in so that
  // the caller can run on.
  QPointF centre(std::string_view id) {
    const std::optional<QRectF> rect = panel_->element_rect(id);
    EXPECT_TRUE(rect.has_value()) << id;
    return rect ? rect->center() : QPointF();
  }
  // The assertion returns from this helper only, so the calling test goes on after a missing
  // button. click() runs the button's own handler without any mouse position, and does nothing on
  // a disabled button.
  void click_widget(const QString& id) {
    auto* button = panel_->findChild<QAbstractButton*>(id);
    ASSERT_NE(button, nullptr) << id.toStdString();
    button->click();
  }
  // Paints, waits until the shown image and file icons are decoded, and
  // paints again.
  QImage settle() {
    // The first paint comes before the wait so that the views have laid out and drawn themselves
    // at their current size when the caches are polled.
    panel_->grab();
    auto* body = static_cast<preview_detail::ImageBody*>(child("preview-image-body"));
    process_events_until([&] {
      const std::optional<clipboard::PreviewContent>& content = panel_->content();
      if (!content) return true;
      if (content->kind == clipboard::ClipboardKind::Image && body->target_pixels()) {
        const QSize px = *body->target_pixels();
        // The key has to match the one the image body asks with: the exact target pixels and no
        // fitting. A different size would be another cache entry, and the wait would follow the
        // wrong picture. Ready and failed both end the wait, as only Loading keeps it going.
        return images_
                   ->get({*content->image_path, std::nullopt,
                          static_cast<std::uint32_t>(px.width()),
                          static_cast<std::uint32_t>(px.height()), false})
                   .state != clipboard::ImageState::Loading;
      }
      for (const clipboard::PreviewFileEntry& entry : content->files) {
        // File icons are asked for at 24 x 24 px with the aspect kept, so the same key is polled
        // here. Entries without an icon are skipped, and the first icon still loading sends the
        // wait round again.
        if (entry.icon_path && icons_->get({*entry.icon_path, std::nullopt, 24, 24, true}).state ==
                                   clipboard::ImageState::Loading) {
          return false;
        }
      }
      return true;
    });
    // Events posted when a decode finished are handled before the last paint, so the returned
    // picture can show the decoded images.
    QCoreApplication::processEvents();
    return panel_->grab().toImage();
  }

  // The records are made by member initialisers, so they already exist when SetUp() hands them to
  // the caches.
  std::shared_ptr<Decodes> image_decodes_ = std::make_shared<Decodes>();
  std::shared_ptr<Decodes> icon_decodes_ = std::make_shared<Decodes>();
  std::shared_ptr<SvImageCache> images_;
  std::shared_ptr<SvImageCache> icons_;
  std::unique_ptr<PreviewPanel> panel_;
  std::vector<PreviewEvent> events_;
};

// ---- header

TEST_F(PreviewPanelTest, HeaderTitlesAndMetaLines) {
  // Until the first set_content() the panel reads as loading, which differs from a content that
  // was asked for and turned out to be missing.
  EXPECT_EQ(panel_->title(), "Loading");
  EXPECT_EQ(panel_->meta(), "Content preview");
  EXPECT_FALSE(shown("preview-badge"));
  EXPECT_FALSE(shown("preview-text-view"));
  EXPECT_FALSE(shown("preview-image-view"));

  struct Case {
    const char* name;
    clipboard::PreviewContent content;
    clipboard::ImageView image_view;
    const char* title;
    const char* meta;
  };
  // The text has 5 characters but the stored size says 1234, and the meta line is expected to
  // prefer the stored size.
  clipboard::PreviewContent sized = text_content("t1", "short");
  sized.size = 1234;
  clipboard::PreviewContent image_text = text_content("img", "ab😀");
  image_text.size = 999;  // the stored size of the image's file: not a character count
  clipboard::PreviewContent one_file = files_content(1, 1);
  std::vector<Case> cases;
  cases.push_back({"stored size", sized, clipboard::ImageView::None, "Text", "1234 characters"});
  // "a😀b" is 6 bytes in UTF-8 and 4 units in UTF-16, so the expected 3 shows that the panel counts
  // code points and neither of the other two.
  cases.push_back({"counted, an emoji is one", text_content("t2", "a😀b"),
                   clipboard::ImageView::None, "Text", "3 characters"});
  cases.push_back({"one character", text_content("t3", "x"), clipboard::ImageView::None, "Text",
                   "1 character"});
  cases.push_back(
      {"recognised text", image_text, clipboard::ImageView::Text, "Text in image", "3 characters"});
  // 2097152 bytes are 2 x 1024 x 1024, hence "2.0 MB".
  cases.push_back(
      {"image", image_content(1080), clipboard::ImageView::None, "Image", "1920 x 1080 · 2.0 MB"});
  cases.push_back({"no height", image_content(std::nullopt), clipboard::ImageView::None, "Image",
                   "Unknown size · 2.0 MB"});
  // The title takes the total of 120, while the meta line takes the 100 entries that were loaded.
  cases.push_back({"files", files_content(100, 120), clipboard::ImageView::None, "120 files",
                   "100 entries shown"});
  // A count of one has its own wording, without the plural, in both the title and the meta line.
  cases.push_back({"one file", one_file, clipboard::ImageView::None, "1 file", "1 entry shown"});
  for (const Case& c : cases) {
    show(c.content, {.image_display_size = QSizeF(100, 60), .image_view = c.image_view});
    EXPECT_EQ(panel_->title().toStdString(), c.title) << c.name;
    EXPECT_EQ(panel_->meta().toStdString(), c.meta) << c.name;
  }

  panel_->set_loading();
  EXPECT_EQ(panel_->title(), "Loading");
  EXPECT_FALSE(shown("preview-badge"));
}

TEST_F(PreviewPanelTest, BadgeOrImageToggleAndTextToggleOnlyWithWords) {
  clipboard::PreviewContent url = text_content("u", "https://example.org");
  url.sub_kind = clipboard::ClipboardSubKind::Url;
  show(url);
  EXPECT_TRUE(shown("preview-badge"));
  EXPECT_EQ(child("preview-badge")->accessibleName(), "Link");
  EXPECT_FALSE(shown("preview-text-view"));  // no word ranges

  // Word ranges alone make the text toggle appear; the same link without them had only its badge.
  url.words = words_of(*url.text);
  show(url);
  EXPECT_TRUE(shown("preview-text-view"));

  // The image toggle and the badge exclude each other. An image view other than None shows the
  // toggle, and the default None, used further down, brings the badge back.
  show(image_content(1080),
       {.image_display_size = QSizeF(100, 60), .image_view = clipboard::ImageView::Image});
  EXPECT_TRUE(shown("preview-image-view"));
  EXPECT_FALSE(shown("preview-badge"));
  // The button's object name is "preview-view-" followed by the translation key of its label, so
  // the lookup does not depend on the language, while the accessible name is the translated word.
  auto* option = panel_->findChild<QAbstractButton*>("preview-view-preview:view.text");
  ASSERT_NE(option, nullptr);
  EXPECT_EQ(option->accessibleName(), "Text");

  show(image_content(1080), {.image_display_size = QSizeF(100, 60)});
  EXPECT_FALSE(shown("preview-image-view"));
  EXPECT_TRUE(shown("preview-badge"));
  EXPECT_EQ(child("preview-badge")->accessibleName(), "Image");
}

TEST_F(PreviewPanelTest, TogglesEmitOnlyForTheOtherOption) {
  clipboard::PreviewContent text = text_content("t", "one two three");
  text.words = words_of(*text.text);
  show(text);
  click_widget("preview-view-preview:view.plain");  // current: nothing
  EXPECT_TRUE(events_.empty());

  show(text, {.text_view = clipboard::TextView::Words});
  // One word is picked first so that the click on the current option can be seen to change
  // nothing: the selection must survive it.
  click(centre("preview-word-1"));
  click_widget("preview-view-preview:view.words");  // current: selection kept
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(panel_->word_selection().selected().size(), 1U);
  click_widget("preview-view-preview:view.plain");
  ASSERT_EQ(events_.size(), 1U);
  EXPECT_EQ(events_[0], PreviewEvent(pe::TextViewChanged{clipboard::TextView::Plain}));
  // The panel switches its text view by itself and drops the word selection along with it, besides
  // telling the host. The image toggle at the end of this test works differently and only sends
  // the event.
  EXPECT_EQ(panel_->text_view(), clipboard::TextView::Plain);
  EXPECT_TRUE(panel_->word_selection().selected().empty());

  events_.clear();
  show(image_content(1080),
       {.image_display_size = QSizeF(100, 60), .image_view = clipboard::ImageView::Image});
  click_widget("preview-view-preview:view.image");
  EXPECT_TRUE(events_.empty());
  click_widget("preview-view-preview:view.text");
  ASSERT_EQ(events_.size(), 1U);
  EXPECT_EQ(events_[0], PreviewEvent(pe::ImageViewChanged{clipboard::ImageView::Text}));
  EXPECT_EQ(panel_->image_view(), clipboard::ImageView::Image);  // the host reloads and sets it
}

// ---- empty states and bodies

TEST_F(PreviewPanelTest, EmptyStates) {
  // An empty string stands for two cases, the empty body not being shown and its having no
  // message, so one comparison covers both.
  auto message = [&] {
    auto* empty = static_cast<preview_detail::EmptyBody*>(child("preview-empty"));
    return empty && empty->isVisibleTo(panel_.get()) && empty->message()
               ? empty->message()->toStdString()
               : std::string();
  };
  EXPECT_EQ(message(), "");  // nothing arrived yet
  // A null content means that loading has finished without a record. That sets content_missing(),
  // which the loading state does not.
  panel_->set_content(std::nullopt, {}, empty_line_index());
  EXPECT_TRUE(panel_->content_missing());
  EXPECT_EQ(message(), "This record could not be loaded");
  show(text_content("t", ""));
  EXPECT_EQ(message(), "This record has no text");
  // The record claims 3 files but none was loaded; the message goes by the loaded entries and not
  // by the total.
  show(files_content(0, 3));
  EXPECT_EQ(message(), "No files in this record");

  clipboard::PreviewContent no_file = image_content(1080);
  no_file.image_exists = false;
  show(no_file, {.image_display_size = QSizeF(100, 60)});
  EXPECT_EQ(view<preview_detail::PaintedBody>("preview-files").isVisibleTo(panel_.get()), false);
  auto* image = static_cast<preview_detail::ImageBody*>(child("preview-image-body"));
  // With the file gone, or below with no display size, there are no target pixels, so there is
  // nothing to ask the cache for.
  EXPECT_FALSE(image->target_pixels().has_value());
  show(image_content(1080), {});  // no display size
  EXPECT_FALSE(image->target_pixels().has_value());
}

TEST_F(PreviewPanelTest, ImageIsAskedAtExactDevicePixels) {
  auto* image = static_cast<preview_detail::ImageBody*>(child("preview-image-body"));
  // 0.2 px would round to 0, and an image of no pixels cannot be drawn, so each side is raised to
  // at least 1.
  show(image_content(1080), {.image_display_size = QSizeF(0.2, 0.2)});
  ASSERT_TRUE(image->target_pixels().has_value());
  EXPECT_EQ(*image->target_pixels(), QSize(1, 1));
  settle();
  ASSERT_FALSE(image_decodes_->keys.empty());
  // The key is copied out of the vector, because later decodes append to it and could move its
  // elements.
  const clipboard::ImageKey key = image_decodes_->keys.back();
  EXPECT_EQ(key.width, 1U);
  EXPECT_EQ(key.height, 1U);
  EXPECT_FALSE(key.fit);
  EXPECT_EQ(key.path, "/data/images/picture.png");

  // Each side is rounded to the nearest pixel on its own: 240.4 gives 240 and 135.6 gives 136.
  show(image_content(1080), {.image_display_size = QSizeF(240.4, 135.6)});
  settle();
  EXPECT_EQ(*image->target_pixels(), QSize(240, 136));
  EXPECT_EQ(image_decodes_->keys.back().width, 240U);

  // A failed decode shows the empty state and takes no click.
  clipboard::PreviewContent broken = image_content(1080);
  broken.image_path = "/data/images/broken.png";
  show(broken, {.image_display_size = QSizeF(50, 50)});
  settle();
  EXPECT_FALSE(panel_->element_rect("preview-image").has_value());
}

TEST_F(PreviewPanelTest, ImageClickOpensTheViewer) {
  show(image_content(1080), {.image_display_size = QSizeF(192, 108)});
  // The image has a rectangle only while it is shown, so the decode has to be over before the
  // click point is asked for.
  settle();
  const std::optional<QRectF> rect = panel_->element_rect("preview-image");
  ASSERT_TRUE(rect.has_value());
  EXPECT_NEAR(rect->width(), 192, 0.01);
  click(rect->center());
  ASSERT_EQ(events_.size(), 1U);
  EXPECT_EQ(events_[0], PreviewEvent(pe::OpenImage{}));
}

TEST_F(PreviewPanelTest, FileRowsFooterAndMissingEntries) {
  show(files_content(100, 120));
  EXPECT_TRUE(panel_->element_rect("preview-file-0").has_value());
  auto& files = view<preview_detail::FilesView>("preview-files");
  EXPECT_EQ(files.footer_text(), "Showing 100 of 120");
  // Scrolling to the end brings the last loaded row, number 99, into view. Row 100 has no
  // rectangle even there: the total says 120, but only loaded entries become rows.
  files.set_offset(files.verticalScrollBar()->maximum());
  EXPECT_TRUE(panel_->element_rect("preview-file-99").has_value());
  EXPECT_FALSE(panel_->element_rect("preview-file-100").has_value());
  // Both contents carry the id "files", and an item shown again may keep its scroll, so the list
  // goes back to the top by hand before rows 1 and 2 are clicked.
  files.set_offset(0);

  clipboard::PreviewContent content = files_content(3, 3);
  content.files[1].exists = false;
  show(content);
  EXPECT_EQ(files.footer_text(), std::nullopt);  // every entry is loaded
  click(centre("preview-file-1"));
  EXPECT_TRUE(events_.empty());  // a missing file is inert
  click(centre("preview-file-2"));
  ASSERT_EQ(events_.size(), 1U);
  EXPECT_EQ(events_[0], PreviewEvent(pe::OpenFile{"/home/ada/reports/file-2.pdf"}));
  // Icons are decoded as the rows are painted, so the list has to be settled before the recorded
  // icon keys are read.
  settle();
  // Icons are asked at 1.5 rem with the aspect kept.
  ASSERT_FALSE(icon_decodes_->keys.empty());
  EXPECT_EQ(icon_decodes_->keys.back().width, 24U);
  EXPECT_TRUE(icon_decodes_->keys.back().fit);
}

TEST_F(PreviewPanelTest, ReleaseDropsItemImagesAndKeepsIcons) {
  show(files_content(3, 3));
  settle();
  show(image_content(1080), {.image_display_size = QSizeF(50, 50)});
  settle();
  // Both caches must hold something before the release; otherwise the comparisons after it would
  // pass without proving anything.
  ASSERT_GT(icons_->stats().entries, 0U);
  ASSERT_GT(images_->stats().entries, 0U);
  const std::size_t icons = icons_->stats().entries;
  panel_->release();
  EXPECT_EQ(images_->stats().entries, 0U);
  EXPECT_EQ(icons_->stats().entries, icons);
}

// ---- plain text

TEST_F(PreviewPanelTest, PlainViewPaintsOnlyItsVisibleRows) {
  std::string text;
  // The text ends with a line break, and the empty line after it counts as a row, which is why
  // 5000 lines give an index of 5001.
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  show(text_content("long", text));
  auto& plain = view<preview_detail::PlainTextView>("preview-text");
  ASSERT_EQ(panel_->text_lines()->size(), 5001U);
  // Only the viewport is painted, so rows_painted() tells of this one paint at the current scroll
  // offset.
  plain.viewport()->grab();
  // The two extra rows allow for one cut off at the top and one at the bottom. With a viewport of
  // 400 px and rows of 20 px that makes 22 at most, far below 5001.
  const std::size_t visible =
      static_cast<std::size_t>(plain.viewport()->height() / plain.row_height()) + 2;
  EXPECT_GT(plain.rows_painted(), 0U);
  EXPECT_LE(plain.rows_painted(), visible);
  // The height covers every row, painted or not, plus 32 px of padding, because the scroll range
  // depends on it.
  EXPECT_NEAR(plain.content_height(), 5001 * plain.row_height() + 32, 0.5);
}

// The text is the same on every run. As 7 and 13 have no common divisor, the index visits all 13
// words before it repeats (0, 7, 1, 8, 2 and so on), which mixes short words, a long link and
// letters of several bytes. It holds no line break, so every row comes from wrapping.
std::string two_thousand_words() {
  const char* words[] = {"The",   "quick", "brown",   "fox", "jumps",
                         "over",  "the",   "lazy",    "dog", "https://example.org/docs/page?id=42",
                         "naïve", "Wolf",  "“quoted”"};
  std::string text;
  for (int i = 0; i < 2000; ++i) text += std::string(words[(i * 7) % 13]) + " ";
  return text;
}

// A long text scrolls, and the scroll bar takes room from the rows: every
// row still fits the width it is drawn in, so no word is cut with "…", and
// the rows hold the whole text.
TEST_F(PreviewPanelTest, EveryRowOfALongTextFitsWhereItIsDrawn) {
  const std::string text = two_thousand_words();
  clipboard::PreviewContent content = text_content("long", text);
  // As the placement wraps it: the window's width less the paddings.
  panel_->resize(480, 480);
  const float width = 480 - 32 - 2;
  // Unlike show(), this passes the wrap width of 446 px along. The panel can then see that the
  // scroll bar leaves less room than the index was made for, and wrap again.
  panel_->set_content(content, {}, preview_line_index(text, width), width);
  QCoreApplication::processEvents();
  auto& plain = view<preview_detail::PlainTextView>("preview-text");
  // The test means something only with the scroll bar in place, since it is what makes the rows
  // narrower than the given width.
  ASSERT_TRUE(plain.verticalScrollBar()->isVisible());
  const float rows_width = static_cast<float>(plain.viewport()->width()) - 32;
  const QFontMetricsF metrics(ui::text_size_font(ui::TextSize::Small));
  // `covered` is the byte offset reached so far. The text has no line breaks, so each row must
  // start where the last one ended; a gap would lose text and an overlap would show it twice.
  std::size_t covered = 0;
  for (const LineRange& row : *plain.lines()) {
    EXPECT_EQ(row.start, covered);
    const QString shown =
        QString::fromUtf8(text.data() + row.start, static_cast<qsizetype>(row.end - row.start));
    // The width is measured without the blanks at the ends, since a space left at the end of a
    // wrapped row may hang over the edge without cutting a word.
    EXPECT_LE(metrics.horizontalAdvance(shown.trimmed()), rows_width) << shown.toStdString();
    covered = row.end;
  }
  EXPECT_EQ(covered, text.size());
  plain.viewport()->grab();
  EXPECT_GT(plain.rows_painted(), 0U);
}

TEST_F(PreviewPanelTest, LineIndexSplitsAndWraps) {
  const LineIndex lines = preview_line_index("ab\n\ncd", 300);
  // Ranges are byte offsets that leave the line break out. The breaks are at 2 and 3, so the empty
  // line becomes {3, 3} and "cd" starts at 4.
  EXPECT_EQ(*lines, (std::vector<LineRange>{{0, 2}, {3, 3}, {4, 6}}));
  const std::string long_line(400, 'x');
  const LineIndex wrapped = preview_line_index(long_line + "\n😀", 100);
  ASSERT_GT(wrapped->size(), 3U);
  EXPECT_EQ(wrapped->front().start, 0U);
  // The bound leaves out the last row, the emoji's, because a line break lies before it and it
  // does not join on to its neighbour.
  for (std::size_t i = 1; i + 1 < wrapped->size(); ++i) {
    EXPECT_EQ((*wrapped)[i].start, (*wrapped)[i - 1].end);  // nothing lost between pieces
  }
  EXPECT_EQ(wrapped->at(wrapped->size() - 2).end, 400U);
  // The x's fill bytes 0 to 399 and the line break is byte 400, so the emoji starts at 401 and its
  // four bytes end at 405.
  EXPECT_EQ(wrapped->back(), (LineRange{401, 405}));
}

// A text shows in the body page "preview-text-body": the plain view over
// the snippets bar.
TEST_F(PreviewPanelTest, TextShowsInTheTextBody) {
  show(text_content("t", "some text"));
  const QWidget* body = child("preview-text-body");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(panel_->findChild<QStackedWidget*>(QStringLiteral("preview-body"))->currentWidget(),
            body);
  EXPECT_TRUE(body->isAncestorOf(child("preview-text")));
}

// Texts costly to lay out stay cheap: the index of a very long text covers
// its beginning, with a row "…" under it, and a base under a pile of marks
// is cut into rows that the text layout takes at once.
TEST_F(PreviewPanelTest, CostlyTextsAreIndexedInCheapRows) {
  std::string text;
  while (text.size() < 2 * viewers::kPreviewTextLimit) text += "a line of a long log\n";
  show(text_content("long", text));
  auto& plain = view<preview_detail::PlainTextView>("preview-text");
  EXPECT_TRUE(plain.cut());
  EXPECT_LE(plain.lines()->back().end, viewers::kPreviewTextLimit);
  // The added 1 is the row "…" under the cut text: it takes up height but is not in the line
  // index.
  EXPECT_NEAR(plain.content_height(),
              static_cast<float>(plain.lines()->size() + 1) * plain.row_height() + 32, 0.5);

  std::string marks = "a";
  // Each pass adds one combining accent of two bytes, which gives 120001 bytes that all belong to
  // a single visible character. There is no blank or character boundary in it to wrap at.
  for (int i = 0; i < 60'000; ++i) marks += "\xCC\x81";
  show(text_content("marks", marks));
  EXPECT_FALSE(plain.cut());
  ASSERT_GT(plain.lines()->size(), 1U);
  // 2048 bytes hold 1024 of these two-byte marks, so the text needs at least 59 rows.
  for (const LineRange& row : *plain.lines()) EXPECT_LE(row.end - row.start, 2 * 1024U);
  EXPECT_EQ(plain.lines()->back().end, marks.size());
}

TEST_F(PreviewPanelTest, UrlOpensOnOneClickPlainTextActivatesOnTwo) {
  clipboard::PreviewContent url = text_content("u", "https://example.org");
  url.sub_kind = clipboard::ClipboardSubKind::Url;
  show(url);
  // geometry() is in the parent's coordinates, so the point is mapped to the panel from the parent
  // and not from the view itself. It is used again for the later texts, which show in the same
  // place.
  const QPointF inside = child("preview-text")->geometry().center();
  const QPointF at = child("preview-text")->parentWidget()->mapTo(panel_.get(), inside.toPoint());
  click(at);
  ASSERT_EQ(events_.size(), 1U);
  EXPECT_EQ(events_[0], PreviewEvent(pe::OpenContent{OpenContentKind::Link}));

  events_.clear();
  show(text_content("p", "plain text"));
  click(at);
  EXPECT_TRUE(events_.empty());
  // The single click inside this sequence emits nothing, as the line above showed, so exactly one
  // event is left: the activation.
  double_click(at);
  ASSERT_EQ(events_.size(), 1U);
  EXPECT_EQ(events_[0], PreviewEvent(pe::Activate{}));

  // Recognised text of an image takes no clicks.
  events_.clear();
  show(text_content("img", "recognised"), {.image_view = clipboard::ImageView::Text});
  double_click(at);
  EXPECT_TRUE(events_.empty());
}

// ---- words

TEST_F(PreviewPanelTest, WordDragSelectsARangeAndBack) {
  clipboard::PreviewContent content = text_content("w", "alpha beta gamma delta epsilon zeta");
  content.words = words_of(*content.text);
  show(content, {.text_view = clipboard::TextView::Words});
  auto* words = view<preview_detail::WordsView>("preview-words").viewport();
  // The press and all the moves go to the viewport of the words view, which keeps the drag on one
  // widget. The moves carry no button of their own, only the held left one, as Qt reports them.
  QWidget* target = send(QEvent::MouseButtonPress, centre("preview-word-0"), Qt::LeftButton,
                         Qt::LeftButton, words);
  // The pointer jumps from word 0 to word 4 without touching those between, yet all five are
  // selected: a drag selects the range from its first word to the current one.
  send(QEvent::MouseMove, centre("preview-word-4"), Qt::NoButton, Qt::LeftButton, target);
  EXPECT_EQ(panel_->word_selection().selected(), (std::set<std::size_t>{0, 1, 2, 3, 4}));
  // Going back shrinks the range to the word where the drag began, so words passed on the way do
  // not stay selected.
  send(QEvent::MouseMove, centre("preview-word-0"), Qt::NoButton, Qt::LeftButton, target);
  EXPECT_EQ(panel_->word_selection().selected(), (std::set<std::size_t>{0}));
  send(QEvent::MouseButtonRelease, centre("preview-word-0"), Qt::LeftButton, Qt::NoButton, target);
  EXPECT_FALSE(panel_->word_selection().dragging());
  // A move after the release changes nothing.
  send(QEvent::MouseMove, centre("preview-word-3"), Qt::NoButton, Qt::LeftButton, target);
  EXPECT_EQ(panel_->word_selection().selected(), (std::set<std::size_t>{0}));
}

TEST_F(PreviewPanelTest, WordsKeepLineBreaksAndWholeEmoji) {
  clipboard::PreviewContent content = text_content("w", "a\n\n\nb");
  content.words = words_of(*content.text);
  show(content, {.text_view = clipboard::TextView::Words});
  auto& words = view<preview_detail::WordsView>("preview-words");
  // Three line breaks between the words make a single change of row, so blank lines add no rows of
  // their own.
  EXPECT_EQ(words.rows(), 2U);
  EXPECT_GT(centre("preview-word-1").y(), centre("preview-word-0").y());

  content = text_content("e", "😀 ok");
  // Ranges count UTF-16 units: the emoji is 0 to 2, the blank is 2 and "ok" is 3 to 5. Counting
  // characters instead would split the emoji or shift the second word.
  content.words = {{0, 2}, {3, 5}};
  show(content, {.text_view = clipboard::TextView::Words});
  EXPECT_EQ(words.texts().at(0), QString::fromUtf8("😀"));
  EXPECT_EQ(words.texts().at(1), "ok");
  // A range past the text ends with it.
  content.words = {{3, 40}};
  show(content, {.text_view = clipboard::TextView::Words});
  EXPECT_EQ(words.texts().at(0), "ok");
}

TEST_F(PreviewPanelTest, WordsFooterHintSelectionAndButtons) {
  clipboard::PreviewContent content = text_content("w", "one two three");
  content.words = words_of(*content.text);
  show(content, {.text_view = clipboard::TextView::Words});
  auto* footer = static_cast<preview_detail::WordsFooter*>(child("preview-words-footer"));
  EXPECT_EQ(footer->label(), "Click or drag across words to pick them");
  for (const char* id : {"preview-words-clear", "preview-words-copy", "preview-words-paste"}) {
    EXPECT_FALSE(shown(id)) << id;
  }
  // The first picked word replaces the hint with a count and brings up all three buttons; clearing
  // the selection hides them again.
  click(centre("preview-word-2"));
  EXPECT_EQ(footer->label(), "1 word selected");
  for (const char* id : {"preview-words-clear", "preview-words-copy", "preview-words-paste"}) {
    EXPECT_TRUE(shown(id)) << id;
    EXPECT_FALSE(child(id)->accessibleName().isEmpty()) << id;
  }
  click_widget("preview-words-copy");
  click_widget("preview-words-paste");
  ASSERT_EQ(events_.size(), 2U);
  // The event holds only the action and not the picked words, which remain available through
  // word_selection().
  EXPECT_EQ(events_[0], PreviewEvent(pe::WordsAction{WordsActionKind::Copy}));
  EXPECT_EQ(events_[1], PreviewEvent(pe::WordsAction{WordsActionKind::Paste}));
  click_widget("preview-words-clear");
  EXPECT_TRUE(panel_->word_selection().selected().empty());
  EXPECT_FALSE(shown("preview-words-clear"));
}

TEST_F(PreviewPanelTest, SameItemKeepsSelectionAndScrollAnotherResetsThem) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "word" + std::to_string(i) + " ";
  clipboard::PreviewContent content = text_content("same", text);
  content.words = words_of(text);
  show(content, {.text_view = clipboard::TextView::Words});
  click(centre("preview-word-0"));
  panel_->set_body_scroll(120);
  // This makes sure that 400 words are enough to scroll by 120 px. Were the offset cut down to a
  // shorter range, the later comparisons would say nothing.
  ASSERT_EQ(panel_->body_scroll(), 120);
  show(content, {.text_view = clipboard::TextView::Words});
  EXPECT_EQ(panel_->word_selection().selected().size(), 1U);
  EXPECT_EQ(panel_->body_scroll(), 120);
  // Only the id changes and the text stays the same, so the reset of selection and scroll must
  // follow from the id.
  content.id = "other";
  show(content, {.text_view = clipboard::TextView::Words});
  EXPECT_TRUE(panel_->word_selection().selected().empty());
  EXPECT_EQ(panel_->body_scroll(), 0);
}

// ---- snippets

TEST_F(PreviewPanelTest, SnippetChipsCopyOrOpen) {
  clipboard::PreviewContent content = text_content("s", "WWW.x.org ftp.x a@b.c 555-0101");
  // Each snippet gives its start and the offset just past its end: "ftp.x" fills 10 to 15 and the
  // blank after it is left out.
  content.snippets = {{"WWW.x.org", std::nullopt, 0, 9, clipboard::SnippetKind::Link},
                      {"ftp.x", std::nullopt, 10, 15, clipboard::SnippetKind::Link},
                      {"a@b.c", std::nullopt, 16, 21, clipboard::SnippetKind::Email},
                      {"555-0101", std::nullopt, 22, 30, clipboard::SnippetKind::Phone}};
  EXPECT_EQ(clipboard::snippet_open_target(clipboard::SnippetKind::Link, "WWW.x.org"),
            "https://WWW.x.org");
  // The kind alone does not decide whether a chip opens. "ftp.x" is a Link but has no open target,
  // so its chip copies even with open links switched on.
  EXPECT_EQ(clipboard::snippet_open_target(clipboard::SnippetKind::Link, "ftp.x"), std::nullopt);
  EXPECT_EQ(clipboard::snippet_open_target(clipboard::SnippetKind::Email, "a@b.c"), "mailto:a@b.c");

  show(content, {.open_snippet_links = true});
  // A chip's id is made of the content's id "s" and the snippet's index, starting at 0.
  const std::string chip = "preview-snippet-s-";
  for (int i = 0; i < 4; ++i) click(centre(chip + std::to_string(i)));
  ASSERT_EQ(events_.size(), 4U);
  EXPECT_EQ(events_[0], PreviewEvent(pe::OpenSnippet{"WWW.x.org", clipboard::SnippetKind::Link}));
  EXPECT_EQ(events_[1], PreviewEvent(pe::CopyText{"ftp.x"}));
  EXPECT_EQ(events_[2], PreviewEvent(pe::OpenSnippet{"a@b.c", clipboard::SnippetKind::Email}));
  EXPECT_EQ(events_[3], PreviewEvent(pe::CopyText{"555-0101"}));

  // Without open links a click copies; a middle press still opens a target.
  events_.clear();
  // The switch takes effect on the shown content, without another set_content().
  panel_->set_open_snippet_links(false);
  click(centre(chip + "0"));
  click(centre(chip + "0"), Qt::MiddleButton);
  click(centre(chip + "3"), Qt::MiddleButton);
  // Three presses give two events: the phone number has no target, and a middle press on it does
  // not fall back to copying.
  ASSERT_EQ(events_.size(), 2U);
  EXPECT_EQ(events_[0], PreviewEvent(pe::CopyText{"WWW.x.org"}));
  EXPECT_EQ(events_[1], PreviewEvent(pe::OpenSnippet{"WWW.x.org", clipboard::SnippetKind::Link}));
}

TEST_F(PreviewPanelTest, SnippetMenuEntriesEmitForTheChipPressed) {
  clipboard::PreviewContent content = text_content("s", "see www.x.org or 555-0101");
  content.snippets = {{"www.x.org", std::nullopt, 4, 13, clipboard::SnippetKind::Link},
                      {"555-0101", std::nullopt, 17, 25, clipboard::SnippetKind::Phone}};
  show(content);
  QWidget* bar = view<preview_detail::PaintedBody>("preview-snippets").viewport();
  // A secondary press, then the menu it asks for.
  auto menu_at = [&](QPointF at) {
    // The press comes first because it tells the bar which chip the menu is for; the context menu
    // request then opens the menu for that chip.
    send(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton, bar);
    // Menus left from an earlier call are children of the bar too. They are deleted first so that
    // the lookup below can find only a new one, which also means that a menu pointer from an
    // earlier call must not be used again.
    for (QMenu* old : bar->findChildren<QMenu*>()) delete old;
    const QPoint local = bar->mapFrom(panel_.get(), at.toPoint());
    QContextMenuEvent request(QContextMenuEvent::Mouse, local, bar->mapToGlobal(local));
    QCoreApplication::sendEvent(bar, &request);
    return bar->findChild<QMenu*>();
  };
  QMenu* menu = menu_at(centre("preview-snippet-s-0"));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 3);
  // The actions are triggered directly, in menu order, so the events arrive as paste, copy and
  // open.
  for (QAction* action : menu->actions()) action->trigger();
  ASSERT_EQ(events_.size(), 3U);
  EXPECT_EQ(events_[0], PreviewEvent(pe::PasteText{"www.x.org"}));
  EXPECT_EQ(events_[1], PreviewEvent(pe::CopyText{"www.x.org"}));
  EXPECT_EQ(events_[2], PreviewEvent(pe::OpenSnippet{"www.x.org", clipboard::SnippetKind::Link}));

  menu = menu_at(centre("preview-snippet-s-1"));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->actions().size(), 2);  // a phone number has nothing to open
  // A press beside the chips leaves no chip behind for the next menu: it
  // has nothing to offer, and no empty menu opens.
  EXPECT_EQ(menu_at(QPointF(panel_->width() - 4, centre("preview-snippet-s-0").y())), nullptr);
}

TEST_F(PreviewPanelTest, SnippetMenuOrder) {
  auto labels = [](const std::vector<ui::MenuEntry>& entries) {
    std::vector<std::string> out;
    for (const ui::MenuEntry& entry : entries) {
      // std::get throws on an entry that is not a plain item, so a separator in one of these menus
      // would fail the test.
      out.push_back(std::get<ui::MenuItem>(entry.value).label.toStdString());
    }
    return out;
  };
  EXPECT_EQ(labels(clipboard::snippet_context_menu(clipboard::SnippetKind::Link, "www.x.org", {})),
            (std::vector<std::string>{"Paste", "Copy", "Open link"}));
  EXPECT_EQ(labels(clipboard::snippet_context_menu(clipboard::SnippetKind::Link, "ftp.x", {})),
            (std::vector<std::string>{"Paste", "Copy"}));
  EXPECT_EQ(labels(clipboard::snippet_context_menu(clipboard::SnippetKind::Email, "a@b.c", {})),
            (std::vector<std::string>{"Paste", "Copy", "Send email"}));
  EXPECT_EQ(labels(clipboard::snippet_context_menu(clipboard::SnippetKind::Phone, "555", {})),
            (std::vector<std::string>{"Paste", "Copy"}));
}

// ---- document

TEST_F(PreviewPanelTest, DocumentHeadingsListsTablesQuotesAndCode) {
  using namespace core::presenter;
  auto runs = [](std::string text) { return std::vector<HtmlRun>{{std::move(text), {}}}; };
  clipboard::PreviewContent content = text_content("doc", "Title\nSub");
  content.sub_kind = clipboard::ClipboardSubKind::Html;
  // The blocks hold far more than the content's plain text, so finding "quoted" or the code line
  // proves that the document view was built from the blocks.
  content.document = std::vector<clipboard::PreviewBlock>{
      {HtmlHeading{1, runs("Title")}},
      {HtmlHeading{2, runs("Sub")}},
      {HtmlHeading{4, runs("Small")}},
      {HtmlList{{{{HtmlParagraph{runs("first")}}}, {{HtmlParagraph{runs("second")}}}}, true}},
      {HtmlTable{{{runs("a"), runs("b")}, {runs("c"), runs("d")}}}},
      {HtmlQuote{{{HtmlParagraph{runs("quoted")}}}}},
      {HtmlCodeBlock{"int x = 1;"}}};
  show(content);
  auto& document = view<preview_detail::DocumentView>("preview-document");
  EXPECT_TRUE(document.isVisibleTo(panel_.get()));
  const QTextDocument& doc = document.document();
  const QString plain = doc.toPlainText();
  for (const char* part : {"Title", "first", "second", "a", "d", "quoted", "int x = 1;"}) {
    EXPECT_TRUE(plain.contains(QString::fromUtf8(part))) << part;
  }
  auto size_of = [&](const QString& text) {
    // find() returns a cursor that selects the first match, and its format is that of the match's
    // last character.
    return doc.find(text).charFormat().font().pixelSize();
  };
  EXPECT_GT(size_of("Title"), size_of("Sub"));
  // Heading sizes stop shrinking at level 2: level 4 is drawn as large as level 2.
  EXPECT_EQ(size_of("Sub"), size_of("Small"));
  double_click(document.parentWidget()->mapTo(panel_.get(), document.geometry().center()));
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back(), PreviewEvent(pe::Activate{}));
}

// ---- helpers

TEST(PreviewPlacementTest, NativeHandleNeedsTheDesktopsWindows) {
  QWidget window;
  // The window is never shown; the platform it belongs to decides between a handle and an error.
  const Result<std::uintptr_t> handle = native_window_handle(window);
#ifdef _WIN32
  // The Windows build's tests run on the desktop's own platform.
  ASSERT_TRUE(handle.has_value()) << handle.error().message();
  EXPECT_EQ(*handle, static_cast<std::uintptr_t>(window.winId()));
#else
  ASSERT_FALSE(handle.has_value());  // the offscreen platform has none
  EXPECT_EQ(handle.error().message(), "not an X11 window");
#endif
}

// ---- the looks

TEST_F(PreviewPanelTest, Snapshots) {
  using namespace core::presenter;
  // Without the variable the name is empty and nothing is written, but every body is still shown,
  // painted and checked.
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  auto runs = [](std::string text, HtmlStyle style = {}) {
    return std::vector<HtmlRun>{{std::move(text), std::move(style)}};
  };
  clipboard::PreviewContent text = text_content(
      "text",
      "Meeting notes — call Ada at 555-0101 before 14:30.\nAgenda: https://example.org/plan\n\n"
      "Send the draft to ada@example.org.\n预算合计 1,250 元，请在周五前确认。");
  // The offsets come from std::string::find, so they are bytes. The dash in the first line takes
  // three, which puts "555-0101" at 30 to 38 and not at 28. The lambda reads `text` by reference,
  // and the part must occur in it.
  auto snippet = [&text](std::string part, clipboard::SnippetKind kind) {
    const std::size_t at = text.text->find(part);
    return clipboard::PreviewSnippet{part, std::nullopt, at, at + part.size(), kind};
  };
  text.snippets = {snippet("555-0101", clipboard::SnippetKind::Phone),
                   snippet("14:30", clipboard::SnippetKind::Time),
                   snippet("https://example.org/plan", clipboard::SnippetKind::Link),
                   snippet("ada@example.org", clipboard::SnippetKind::Email),
                   snippet("1,250", clipboard::SnippetKind::Number)};
  text.words = core::clipboard::fragment_char_spans(*text.text).first;  // as the store splits
  clipboard::PreviewContent image_text =
      text_content("image", "Invoice 2024-117\nTotal due: 1,250.00 EUR");
  image_text.words = core::clipboard::fragment_char_spans(*image_text.text).first;
  clipboard::PreviewContent document = text_content("doc", "Quarterly plan");
  document.sub_kind = clipboard::ClipboardSubKind::Html;
  document.document = std::vector<clipboard::PreviewBlock>{
      {HtmlHeading{1, runs("Quarterly plan")}},
      {HtmlParagraph{{{"Ship the ", {}},
                      {"preview", {.bold = true}},
                      {" and the ", {}},
                      {"viewer", {.italic = true}},
                      {" — see ", {}},
                      {"the board", {.link = "https://example.org"}},
                      {".", {}}}}},
      {HtmlHeading{2, runs("Steps")}},
      {HtmlList{{{{HtmlParagraph{runs("Draft the layout")}}},
                 {{HtmlParagraph{runs("Review with design")}}}},
                true}},
      {HtmlTable{{{runs("Owner"), runs("Due")}, {runs("Ada"), runs("Friday")}}}},
      {HtmlQuote{{{HtmlParagraph{runs("Keep it small and fast.")}}}}},
      {HtmlCodeBlock{"cmake --build build -j3"}}};
  // Five of eight entries are loaded, so the picture includes the footer. The changes below add a
  // folder and a missing file, so the different looks of a row appear side by side.
  clipboard::PreviewContent files = files_content(5, 8);
  files.files[0].is_dir = true;
  files.files[0].icon_path.reset();
  files.files[3].exists = false;

  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      // Theme and language change on the same live panel, so the pictures also show whether a
      // panel that already exists follows both changes.
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      i18n::set_current_language(language);
      // The tag goes into the file name, for example "preview-words-dark-zh.png", and keeps the
      // four combinations from overwriting each other.
      const std::string tag = std::string(dark ? "dark" : "light") + "-" +
                              (language == core::InterfaceLanguage::EnUS ? "en" : "zh");
      struct Shot {
        std::string name;
        clipboard::PreviewContent content;
        PreviewOptions options;
      };
      clipboard::PreviewContent url =
          text_content("url", "https://example.org/a/very/long/path?with=query");
      url.sub_kind = clipboard::ClipboardSubKind::Url;
      const std::vector<Shot> shots = {
          {"text", text, {.open_snippet_links = true}},
          {"words", text, {.text_view = clipboard::TextView::Words}},
          {"document", document, {}},
          {"image",
           image_content(1080),
           {.image_display_size = QSizeF(384, 216), .image_view = clipboard::ImageView::Image}},
          {"image-text", image_text, {.image_view = clipboard::ImageView::Text}},
          {"files", files, {}},
          {"url", url, {}},
          {"empty", text_content("e", ""), {}},
          {"long-text", text_content("long", two_thousand_words()), {}},
      };
      for (const Shot& shot : shots) {
        show(shot.content, shot.options);
        // Two words are clicked so that the picture shows highlighted words and the footer with
        // its buttons instead of the hint.
        if (shot.name == "words") {
          click(centre("preview-word-1"));
          click(centre("preview-word-4"));
        }
        const QImage image = settle();
        EXPECT_FALSE(image.isNull());
        // By now the decode is over, so a missing rectangle means that the image was not drawn.
        if (shot.name == "image") {
          EXPECT_TRUE(panel_->element_rect("preview-image").has_value()) << tag;
        }
        if (!dir.isEmpty()) {
          QDir().mkpath(QString::fromUtf8(dir));
          image.save(QString::fromUtf8(dir) + "/preview-" + QString::fromStdString(shot.name) +
                     "-" + QString::fromStdString(tag) + ".png");
        }
        // Each shot starts without the previous one's word selection and decoded images, so the
        // image is decoded anew for every theme and language.
        panel_->release();
      }
    }
  }
}

}  // namespace
}  // namespace sv::app::viewers
