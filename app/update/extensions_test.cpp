// The extension commands of the pages on a running test core: the
// confirmation first, then the action, and failures back to the window that
// sent the command.

#include "app/update/extensions.h"

#include <gtest/gtest.h>

#include <QObject>
#include <atomic>
#include <memory>
#include <mutex>

#include "core/extensions/operations.h"
#include "core/root/root_test_support.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "updater/http.h"

namespace sv::app::update {
namespace {

namespace extensions = sv::updater::extensions;
using sv::testing::process_events_until;

class ExtensionCommands : public core::root::test_support::RunningCore {
 protected:
  void SetUp() override {
    start();
    auto client = sv::updater::build_update_client(runtime(), "2.0.9", {});
    ASSERT_TRUE(client) << client.error().full();
    service_ = std::make_shared<extensions::ExtensionService>(extensions::ExtensionServiceParts{
        .core = root(),
        .client = std::move(*client),
        // Nothing listens there: every refresh fails.
        .catalog_endpoint = "https://127.0.0.1:1/api/v1/extensions",
        .listener = [this](const std::vector<extensions::ExtensionSnapshot>&) { ++heard_; },
        .target = "linux-x86_64",
    });
    // "ocr" installed and switched on.
    const std::filesystem::path staged = temp_ / "staged";
    sv::testing::write_program_stub(staged);
    ASSERT_TRUE(run(core::extensions::install_extension(root(), "ocr", "1.0.0", staged, 2)));
  }

  std::optional<core::extensions::InstalledExtension> ocr() const {
    const core::extensions::InstalledMap map = root()->extensions.installed_map();
    const auto found = map.find("ocr");
    if (found == map.end()) return std::nullopt;
    return found->second;
  }

  // Sends `command` for "ocr" and collects its failure.
  void send(ExtensionCommand command,
            std::optional<ui::OneShot<bool>::Receiver> confirmation = std::nullopt,
            QObject* issuer = nullptr) {
    extension_command_task(service_, "ocr", command, std::move(confirmation),
                           issuer != nullptr ? issuer : &window_, [this](const Error& error) {
                             std::lock_guard lock(mutex_);
                             failures_.push_back(error.message());
                           });
  }

  std::vector<std::string> failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }

  std::shared_ptr<extensions::ExtensionService> service_;
  std::atomic<int> heard_{0};
  QObject window_;
  std::mutex mutex_;
  std::vector<std::string> failures_;
};

TEST_F(ExtensionCommands, AConfirmationMustBeGivenBeforeAnythingIsSent) {
  {
    auto [reply, answer] = ui::OneShot<bool>::make();
    send(ExtensionCommand::Remove, std::move(answer));
    reply.send(false);
  }
  {
    // A dialog closed without an answer declines as well.
    auto [reply, answer] = ui::OneShot<bool>::make();
    send(ExtensionCommand::Remove, std::move(answer));
  }
  // A command sent after the answers ends after them.
  send(ExtensionCommand::SwitchOff);
  // Only the switch moves a phase: to Idle, told once.
  ASSERT_TRUE(process_events_until([&] { return heard_ > 0; }));
  EXPECT_TRUE(ocr());
  EXPECT_FALSE(ocr()->enabled);
  EXPECT_EQ(heard_.load(), 1);

  auto [reply, answer] = ui::OneShot<bool>::make();
  send(ExtensionCommand::Remove, std::move(answer));
  reply.send(true);
  ASSERT_TRUE(process_events_until([&] { return !ocr(); }));
  // Installing and Idle of the one removal; a declined one would have run
  // before it.
  ASSERT_TRUE(process_events_until([&] { return heard_ >= 3; }));
  EXPECT_EQ(heard_.load(), 3);
  EXPECT_TRUE(failures().empty());
}

TEST_F(ExtensionCommands, FailuresGoBackToTheWindowThatSentTheCommand) {
  send(ExtensionCommand::Refresh);
  ASSERT_TRUE(process_events_until([&] { return failures().size() == 1; }, 15000));
  // The failed refresh left no catalogue entry to install from.
  send(ExtensionCommand::Install);
  ASSERT_TRUE(process_events_until([&] { return failures().size() == 2; }));
  EXPECT_EQ(failures()[1], "extension is not available; refresh the catalog");
  EXPECT_EQ(extensions::extension_states_snapshot(*service_).front().phase,
            extensions::ExtensionPhase::failed(failures()[1]));

  // A window closed meanwhile hears nothing; the action still ran.
  auto closing = std::make_unique<QObject>();
  send(ExtensionCommand::SwitchOff, std::nullopt, closing.get());
  closing.reset();
  ASSERT_TRUE(process_events_until([&] { return ocr() && !ocr()->enabled; }));
  send(ExtensionCommand::Install);
  ASSERT_TRUE(process_events_until([&] { return failures().size() == 3; }));
  EXPECT_EQ(failures().size(), 3U);
}

TEST(ExtensionStates, AreEmptyWithoutAnUpdater) { EXPECT_TRUE(updater_extension_states().empty()); }

}  // namespace
}  // namespace sv::app::update
