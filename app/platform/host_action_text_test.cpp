// The platform host copies a piece of an item through the core: a literal
// text, picked words, or the QR codes of an image; what cannot be taken
// fails with the core's message and leaves the clipboard alone.

#include <gtest/gtest.h>

#include <QObject>

#include "app/platform/paste.h"
#include "core/root/root_test_support.h"
#include "testing/widget_test.h"

namespace sv::app::platform {
namespace {

namespace source = core::ops::action_source;

class HostActionText : public core::root::test_support::RunningCore {
 protected:
  void SetUp() override {
    start();
    patch_settings(R"({"appearance": {"language": "en-US"}})");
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
  EXPECT_EQ(copy(text.id, source::Selection{"beta"}), "");
  EXPECT_EQ(clipboard_text(), "beta");
  EXPECT_EQ(copy(text.id, source::Fragments{{0, 2}}), "");
  EXPECT_EQ(clipboard_text(), "alpha gamma");
}

TEST_F(HostActionText, WhatCannotBeTakenFailsWithTheCoresMessage) {
  const auto text = insert_text("alpha beta gamma");
  const auto image = insert_image(8, 8);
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(copy(c.id, c.choice), c.error) << c.error;
    EXPECT_EQ(clipboard_text(), std::nullopt);
  }
}

}  // namespace
}  // namespace sv::app::platform
