// The platform host copies a piece of an item through a running core with
// text recognition installed: a literal text, picked words of the text or
// of the recognised text, a range or the whole of the recognised text, or
// the QR codes of an image; what cannot be taken fails with the core's
// message and leaves the clipboard alone.

#include <gtest/gtest.h>

#include <QObject>

#include "app/clipboard/desktop/paste.h"
#include "core/root/root_test_support.h"
#include "testing/widget_test.h"

namespace sv::app::clipboard {
namespace {

namespace source = core::ops::action_source;

class HostActionText : public core::root::test_support::RunningCore {
 protected:
  void SetUp() override {
    install_ocr_extension();
    start();
    patch_settings(R"({"appearance": {"language": "en-US"}})");
  }

  core::db::ClipboardItem image_with_text(std::string_view text) {
    const auto image = insert_image(2, 2);
    record_image_text(image.id, text);
    return image;
  }

  // Runs the copy; its error, empty on success.
  std::string copy(const std::string& id, core::ops::ActionTextSource choice) {
    PlatformHost host(root(), nullptr, {});
    QObject context;
    std::optional<Result<void>> answer;
    auto task = host.copy_action_text(clipboard::SharedText(id), std::move(choice))
                    .start(&context, [&](Result<void> result) { answer = std::move(result); });
    EXPECT_TRUE(sv::testing::process_events_until([&] { return answer.has_value(); }, 20000));
    if (!answer) return "no answer";
    return *answer ? std::string() : answer->error().full();
  }
  std::optional<std::string> clipboard_text() const { return clipboard_->get().text; }
};

TEST_F(HostActionText, EachSourceWritesItsText) {
  const auto text = insert_text("alpha beta gamma");
  const auto image = image_with_text("识别 text here");
  struct Case {
    std::string id;
    core::ops::ActionTextSource choice;
    const char* written;
  };
  const Case cases[] = {
      {text.id, source::Selection{"beta"}, "beta"},
      {text.id, source::Fragments{{0, 2}}, "alpha gamma"},
      {image.id, source::ImageFragments{{1, 2}}, "text here"},
      {image.id, source::ImageRange{0, 2}, "识别"},
      {image.id, source::ImageText{}, "识别 text here"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(copy(c.id, c.choice), "") << c.written;
    EXPECT_EQ(clipboard_text(), c.written);
  }
}

TEST_F(HostActionText, WhatCannotBeTakenFailsWithTheCoresMessage) {
  const auto text = insert_text("alpha beta gamma");
  const auto image = insert_image(8, 8);
  const auto read = image_with_text("abc");
  struct Case {
    std::string id;
    core::ops::ActionTextSource choice;
    const char* error;
  };
  const Case cases[] = {
      {text.id, source::Selection{"delta"}, "The selected text is no longer in this record"},
      {text.id, source::Fragments{{7}}, "The selected text is no longer in this record"},
      {image.id, source::QrCode{}, "No QR code was found in this image"},
      {image.id, source::ImageRange{0, 3}, "The selected text is no longer in this record"},
      {read.id, source::ImageRange{1, 4}, "The selected text is no longer in this record"},
      {image.id, source::ImageText{}, "no recognized image text"},
      {text.id, source::ImageText{}, "not an image item"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(copy(c.id, c.choice), c.error) << c.error;
    EXPECT_EQ(clipboard_text(), std::nullopt);
  }
}

}  // namespace
}  // namespace sv::app::clipboard
