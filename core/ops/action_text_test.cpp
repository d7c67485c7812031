/*
 * Runs the action-text operations against a live core and an in-memory clipboard. One group of
 * tests asks ops_action_text for pieces of texts, recognised texts and QR codes and compares the
 * answer or the message; another runs the paste and copy tasks and looks at the clipboard, the
 * writeback guard and the recorded use. ActionTexts installs the recognition extension and fixes
 * the language, while WithoutRecognition does neither, which changes both the errors and their
 * wording.
 */
#include "core/ops/action_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "core/clipboard/content_hash.h"
#include "core/clipboard/image_codec.h"
#include "core/root/root_test_support.h"
#ifdef SV_QR_DRAWING
#include "testing/qr_drawing.h"
#endif

namespace sv::core::ops {
namespace {

using clipboard::MemoryClipboardRecord;
using db::ClipboardKind;
namespace source = action_source;

class ActionTexts : public root::test_support::RunningCore {
 protected:
  void SetUp() override {
    install_ocr_extension();
    start();
    // The refusals are compared by their full message, so the language must be set;
    // WithoutRecognition leaves it alone and gets the Chinese wording.
    patch_settings(R"({"appearance": {"language": "en-US"}})");
  }

  // The text is recorded by the test itself, so the results do not depend on a recognition engine.
  db::ClipboardItem image_with_text(std::string_view text) {
    const auto image = insert_image(2, 2);
    record_image_text(image.id, text);
    return image;
  }

  Result<ActionText> action(const db::ClipboardItem& item, ActionTextSource choice) {
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine frame, whereas captures would stay in the lambda object.
    auto body = [](std::shared_ptr<root::CoreRoot> on, std::string id,
                   ActionTextSource chosen) -> asio::awaitable<Result<ActionText>> {
      db::Pool pool = co_await root::db_pool(*on);
      co_return co_await ops_action_text(on, pool, std::move(id), std::move(chosen));
    };
    return run(body(root(), item.id, std::move(choice)));
  }

  static constexpr std::string_view kNotInItem = "The selected text is no longer in this record";
};

TEST_F(ActionTexts, PiecesOfATextItem) {
  const auto item = insert_text("alpha beta gamma");
  EXPECT_EQ(action(item, source::Selection{"beta g"}), (ActionText{"beta g", ClipboardKind::Text}));
  // Indices 2 and 0 give "alpha gamma": the pieces come in the order of the text, not of the
  // request.
  EXPECT_EQ(action(item, source::Fragments{{2, 0}}),
            (ActionText{"alpha gamma", ClipboardKind::Text}));
  // Covers an empty selection, a vanished one, an index past the three words, and two image
  // choices on a text item. The last two are refused because a text item has no recognised text to
  // offer.
  for (const ActionTextSource& refused :
       {ActionTextSource(source::Selection{""}), ActionTextSource(source::Selection{"delta"}),
        ActionTextSource(source::Fragments{{7}}), ActionTextSource(source::ImageRange{0, 2}),
        ActionTextSource(source::ImageFragments{{0}})}) {
    auto chosen = action(item, refused);
    ASSERT_FALSE(chosen.has_value());
    EXPECT_EQ(chosen.error().full(), kNotInItem);
  }
}

TEST_F(ActionTexts, PiecesOfARecognisedText) {
  const auto image = image_with_text("识别 text here");
  EXPECT_EQ(action(image, source::ImageRange{0, 2}), (ActionText{"识别", ClipboardKind::Image}));
  // The text has 12 characters: two Chinese ones, a space, then "text here" at 3 to 11. End 12
  // therefore just fits, 13 is one too many, and the range 2 to 2 is empty.
  EXPECT_EQ(action(image, source::ImageRange{3, 12}),
            (ActionText{"text here", ClipboardKind::Image}));
  EXPECT_EQ(action(image, source::ImageRange{3, 13}).error().full(), kNotInItem);
  EXPECT_EQ(action(image, source::ImageRange{2, 2}).error().full(), kNotInItem);
  // The two Chinese characters together are fragment 0, so "text" is 1 and "here" is 2.
  EXPECT_EQ(action(image, source::ImageFragments{{1, 2}}),
            (ActionText{"text here", ClipboardKind::Image}));
  // "text" does occur in the recognised text, but a Selection is looked up in text items alone.
  EXPECT_EQ(action(image, source::Selection{"text"}).error().full(), kNotInItem);

  const auto unread = insert_image(3, 3);
  EXPECT_EQ(action(unread, source::ImageRange{0, 1}).error().full(), kNotInItem);
}

#ifdef SV_QR_DRAWING
TEST_F(ActionTexts, TheContentsOfQrCodes) {
  QImage both(440, 220, QImage::Format_RGB32);
  both.fill(Qt::white);
  {
    // The inner scope ends the painter before the image is encoded, so that the drawing is
    // complete.
    QPainter painter(&both);
    painter.drawImage(0, 0, sv::testing::draw_qr_code("first", 200));
    painter.drawImage(220, 0, sv::testing::draw_qr_code("second", 200));
  }
  const auto codes = insert_png(*clipboard::encode_png(both), both.width(), both.height());
  auto decoded = action(codes, source::QrCode{});
  ASSERT_TRUE(decoded.has_value()) << decoded.error().full();
  // The order in which the decoder reports two codes is not fixed, so both are accepted.
  EXPECT_THAT(decoded->text, ::testing::AnyOf("first\nsecond", "second\nfirst"));

  // An all-white image decodes without an error but holds no code, which has its own message.
  const auto plain = insert_image(50, 50, 0xffffffff);
  EXPECT_EQ(action(plain, source::QrCode{}).error().full(), "No QR code was found in this image");
}
#endif

TEST_F(ActionTexts, PiecesOfImagesAreCapturedAgainPiecesOfTextsAreNot) {
  const auto image = image_with_text("recognised words");
  ASSERT_TRUE(run(ops_paste_action_text_task(root(), image.id, source::ImageRange{0, 10})));
  EXPECT_EQ(clipboard_->get(), (MemoryClipboardRecord{.text = "recognised"}));
  // No guard was left for this text, so the clipboard change will be taken as a new item. The hash
  // is made for kind Text, the kind of what was written.
  EXPECT_FALSE(clipboard::writeback_guard_consume(
      core().writeback_guard, clipboard::content_hash(ClipboardKind::Text, "recognised")));

  const auto text = insert_text("some words here");
  ASSERT_TRUE(run(ops_paste_action_text_task(root(), text.id, source::Selection{"words"})));
  EXPECT_TRUE(clipboard::writeback_guard_consume(
      core().writeback_guard, clipboard::content_hash(ClipboardKind::Text, "words")));
  // The paste moves last_used_at past updated_at, which shows that the use was recorded without
  // marking the item as edited.
  EXPECT_EQ(query_text("SELECT last_used_at > updated_at FROM clipboard_items WHERE id = '" +
                       text.id + "'"),
            "1");

  // A fragment paste is guarded whatever the item.
  ASSERT_TRUE(run(ops_paste_fragment_task(root(), image.id, source::ImageRange{11, 16})));
  // In "recognised words" the second word covers characters 11 to 15, hence the range 11 to 16.
  EXPECT_TRUE(clipboard::writeback_guard_consume(
      core().writeback_guard, clipboard::content_hash(ClipboardKind::Text, "words")));
}

TEST_F(ActionTexts, CopyingTheWholeRecognisedText) {
  const auto image = image_with_text("whole text");
  EXPECT_EQ(action(image, source::ImageText{}), (ActionText{"whole text", ClipboardKind::Image}));
  // The false is the copy_then_hide_window setting and not a failure; the clipboard check below
  // shows that the copy took place.
  EXPECT_EQ(run(ops_copy_image_text_task(root(), image.id)), false);
  EXPECT_EQ(clipboard_->get(), (MemoryClipboardRecord{.text = "whole text"}));
  EXPECT_EQ(run(ops_copy_image_text_task(root(), insert_image(3, 3).id)).error().full(),
            "no recognized image text");
  EXPECT_EQ(run(ops_copy_image_text_task(root(), insert_text("t").id)).error().full(),
            "not an image item");
}

class WithoutRecognition : public root::test_support::RunningCore {
 protected:
  void SetUp() override { start(); }
};

TEST_F(WithoutRecognition, RecognisedTextIsUnavailable) {
  const auto image = insert_image(2, 2);
  // A text is on record, so the missing extension is the one reason left for the refusals below.
  record_image_text(image.id, "text");
  EXPECT_EQ(run(ops_copy_image_text_task(root(), image.id)).error().full(),
            "image text recognition is disabled");
  EXPECT_EQ(
      run(ops_paste_action_text_task(root(), image.id, action_source::ImageText{})).error().full(),
      "image text recognition is disabled");
  // A range reports the general selection error here, while the whole text names the disabled
  // recognition.
  EXPECT_EQ(run(ops_paste_fragment_task(root(), image.id, action_source::ImageRange{0, 4}))
                .error()
                .full(),
            "所选内容已不在这条记录中");
}

}  // namespace
}  // namespace sv::core::ops
