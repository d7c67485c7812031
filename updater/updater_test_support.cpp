/*
 * Gives updater tests a recording receiver, a hand-moved clock, release data for the scripted
 * server and a fixture that joins them into an updater. A coroutine on the test runtime takes the
 * posted messages and files them in a record it shares with the test object, which copies from it
 * under its mutex. A sleep leaves its deadline in the clock, and advancing to that deadline
 * notifies the sleeper. A test therefore waits for the sleep to appear before it advances, or the
 * deadline would be reckoned from a time already moved.
 */
#include "updater/updater_test_support.h"

#include <utility>

#include "core/root/core_root.h"
#include "testing/eventually.h"

namespace sv::updater::test_support {

// Owned jointly by TestUi and the receiving coroutine, so messages that arrive after the TestUi is
// gone still have somewhere to go.
struct TestUi::Seen {
  mutable std::mutex mutex;
  std::vector<UpdateStatus> statuses;
  std::vector<UpdateStatus> prompts;
  std::vector<DownloadProgress> progress;
  std::vector<std::string> extension_changes;
  IdleTime idle;
  int idle_queries = 0;
  std::vector<announcement::AnnouncementPrompt> announcements;
  announcement::PromptOutcome announcement_answer = announcement::PromptOutcome::Closed;
  std::vector<std::string> opened_links;
};

namespace {

// Joins the lambdas into one visitor; a message type without a handler of its own then fails to
// compile.
template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

// Runs until receive() yields no message. Both parameters are taken by value, so the coroutine's
// frame owns them across suspensions.
asio::awaitable<Result<void>> receive_all(UpdateUiReceiver receiver,
                                          std::shared_ptr<TestUi::Seen> seen) {
  while (auto message = co_await receiver.receive()) {
    // Held for one message only and released before the next co_await, since a std::mutex must be
    // unlocked by the thread that locked it.
    std::lock_guard lock(seen->mutex);
    std::visit(Overloaded{
                   [&](update_ui_message::Progress& m) { seen->progress.push_back(m.progress); },
                   [&](update_ui_message::QueryIdle& m) {
                     // Counted before the reply goes out, so a test that sees the effect of the
                     // answer also sees the query.
                     ++seen->idle_queries;
                     m.reply.send(seen->idle);
                   },
                   [&](update_ui_message::ExtensionChanged& m) {
                     seen->extension_changes.push_back(m.text);
                   },
                   [&](update_ui_message::Status& m) { seen->statuses.push_back(m.status); },
                   [&](update_ui_message::Prompt& m) { seen->prompts.push_back(m.status); },
                   [&](update_ui_message::ShowAnnouncement& m) {
                     seen->announcements.push_back(m.prompt);
                     // Answers with the value set at this moment; a later
                     // set_announcement_answer() affects later prompts only.
                     m.reply.send(seen->announcement_answer);
                   },
                   [&](update_ui_message::OpenAnnouncementLink& m) {
                     seen->opened_links.push_back(m.url);
                   },
               },
               *message);
  }
  co_return Result<void>{};
}

}  // namespace

TestUi::TestUi(const core::runtime::RuntimeHandle& runtime) : seen_(std::make_shared<Seen>()) {
  auto [handle, receiver] = make_updater_ui();
  handle_.emplace(std::move(handle));
  (void)runtime.spawn(receive_all(std::move(receiver), seen_));
}

UpdaterUi TestUi::take_handle() {
  // The optional must still hold the handle, so one TestUi serves one updater. The reset leaves no
  // sending end behind here.
  UpdaterUi handle = std::move(*handle_);
  handle_.reset();
  return handle;
}

// Like the other getters, returns a copy made under the lock, which later messages do not change.
std::vector<UpdateStatus> TestUi::statuses() const {
  std::lock_guard lock(seen_->mutex);
  return seen_->statuses;
}
std::vector<UpdateStatus> TestUi::prompts() const {
  std::lock_guard lock(seen_->mutex);
  return seen_->prompts;
}
std::vector<DownloadProgress> TestUi::progress() const {
  std::lock_guard lock(seen_->mutex);
  return seen_->progress;
}
std::vector<std::string> TestUi::extension_changes() const {
  std::lock_guard lock(seen_->mutex);
  return seen_->extension_changes;
}
int TestUi::idle_queries() const {
  std::lock_guard lock(seen_->mutex);
  return seen_->idle_queries;
}
void TestUi::set_idle(IdleTime idle) {
  std::lock_guard lock(seen_->mutex);
  seen_->idle = idle;
}

std::vector<announcement::AnnouncementPrompt> TestUi::announcements() const {
  std::lock_guard lock(seen_->mutex);
  return seen_->announcements;
}
void TestUi::set_announcement_answer(announcement::PromptOutcome outcome) {
  std::lock_guard lock(seen_->mutex);
  seen_->announcement_answer = outcome;
}
std::vector<std::string> TestUi::opened_links() const {
  std::lock_guard lock(seen_->mutex);
  return seen_->opened_links;
}

ManualClock::ManualClock(core::time::UtcTime utc_start) : utc_start_(utc_start) {}

core::time::UtcTime ManualClock::utc_now() {
  std::lock_guard lock(mutex_);
  // Both clocks add the same elapsed time: after advance(90 s), a start of 10:00:00 reads
  // 10:01:30.
  return utc_start_ + std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed_);
}

std::chrono::steady_clock::time_point ManualClock::now() {
  std::lock_guard lock(mutex_);
  return start_ + elapsed_;
}

// There is room for one sleeper: a second concurrent call would overwrite the first one's deadline
// and wake. A deadline already reached returns without suspending.
asio::awaitable<void> ManualClock::sleep_until(std::chrono::steady_clock::time_point deadline,
                                               core::runtime::Notify& wake) {
  {
    std::lock_guard lock(mutex_);
    if (start_ + elapsed_ >= deadline) co_return;
    // Registered before the wait, in a scope that frees the mutex, so advance() and
    // sleeping_until() can work while the task sleeps.
    deadline_ = deadline;
    wake_ = wake;
  }
  co_await wake.notified();
  std::lock_guard lock(mutex_);
  // Cleared whether time or an outside notification ended the sleep, so sleeping_until() reports
  // none again.
  deadline_.reset();
  wake_.reset();
}

// Reaching the deadline exactly is enough: with a deadline at 60 s, advancing 59 s wakes nobody
// and one more second does.
void ManualClock::advance(std::chrono::steady_clock::duration by) {
  std::optional<core::runtime::Notify> wake;
  {
    std::lock_guard lock(mutex_);
    elapsed_ += by;
    if (deadline_ && start_ + elapsed_ >= *deadline_) wake = wake_;
  }
  // Notified after the mutex is released, as the woken task locks it at once.
  if (wake) wake->notify_one();
}

std::optional<std::chrono::seconds> ManualClock::sleeping_until() const {
  std::lock_guard lock(mutex_);
  if (!deadline_) return std::nullopt;
  // Measured from the start, not from the present: a 60 s sleep begun at 30 s gives 90 s.
  // Fractions of a second are cut off.
  return std::chrono::duration_cast<std::chrono::seconds>(*deadline_ - start_);
}

bool ManualClock::wait_for_sleep(std::chrono::seconds deadline) const {
  // The match is exact, and a clock without a sleeper never matches. The 30 seconds are real time,
  // independent of the virtual clock.
  return sv::testing::eventually([&] { return sleeping_until() == deadline; },
                                 std::chrono::seconds(30));
}

std::chrono::seconds ManualClock::elapsed() const {
  std::lock_guard lock(mutex_);
  return std::chrono::duration_cast<std::chrono::seconds>(elapsed_);
}

nlohmann::json manifest_of(const std::string& version,
                           const std::vector<std::pair<std::string, std::string>>& packages,
                           const std::string& signature) {
  // Made an object explicitly, so that a manifest without packages carries an empty object instead
  // of null.
  nlohmann::json platforms = nlohmann::json::object();
  for (const auto& [key, url] : packages) {
    platforms[key] = {{"url", url}, {"signature", signature}};
  }
  // The publication time has an offset on purpose useful to parsers: 10:00 at +08:00 is 02:00 UTC
  // on the same day.
  return {{"version", version},
          {"notes", "Faster search."},
          {"pub_date", "2026-01-05T10:00:00+08:00"},
          {"platforms", platforms}};
}

// The manifest's package address points back at the same server, so one set of routes serves both
// the check and the download.
nlohmann::json release_routes(const sv::testing::HttpsServer& server, const std::string& version,
                              const std::string& signature, nlohmann::json installer) {
  return {
      {"/latest.json",
       {{"pieces",
         {manifest_of(version, {{kInstallerKey, server.url("/setup.exe")}}, signature).dump()}}}},
      {"/setup.exe", std::move(installer)},
  };
}

core::time::UtcTime test_clock_start() {
  return *core::time::parse_rfc3339("2026-03-01T10:00:00Z");
}

UpdaterCore::UpdaterCore() : clock_(std::make_shared<ManualClock>(test_clock_start())) {}

// The core must run before make_updater(), which takes its runtime and root from it.
void UpdaterCore::SetUp() { start(); }

std::shared_ptr<Updater> UpdaterCore::make_updater(const sv::testing::HttpsServer& server,
                                                   UpdaterSetup setup, TestUi& ui) {
  UpdaterConfig config;
  config.ca_file = server.certificate().string();
  config.update_endpoints = setup.endpoints;
  config.api_base = setup.api_base;
  config.download_base = setup.download_base;
  config.link_hosts = setup.link_hosts;
  // The configuration names the server's certificate as its CA file, which lets the client accept
  // the test server.
  auto client = build_update_client(runtime(), "2.0.9", config);
  EXPECT_TRUE(client) << client.error().full();
  std::filesystem::create_directories(program_dir());
  // An absent notify key is passed on as absent and so replaces the default of UpdaterParts. The
  // catalogue address is not set and stays none.
  return std::make_shared<Updater>(UpdaterParts{
      .kind = setup.kind,
      .executable = setup.executable.value_or(program_dir() / "Skelvoran.exe"),
      .public_key = setup.public_key,
      .client = std::move(*client),
      .endpoints = update_endpoints_provider(config),
      .core = root(),
      .running_version = *core::text::parse_semver("2.0.9"),
      .release_page_base = "https://code.test/skelvoran/releases/tag/v",
      .ui = ui.take_handle(),
      .handoff = setup.handoff ? std::move(*setup.handoff) : make_handoff_host().first,
      .failed_install_version = setup.failed_install_version,
      .clock = setup.clock ? setup.clock : clock_,
      .manifest_timeout = setup.manifest_timeout,
      .notify_key = setup.notify_key,
      .temporary_dir = update_temp_.path(),
      .config = config,
      .launcher = setup.launcher ? setup.launcher : system_process_launcher(),
      .core_shutdown = std::move(setup.core_shutdown),
      .process_arguments = std::move(setup.process_arguments),
  });
}

core::settings::Update UpdaterCore::update_settings() {
  // Takes a new snapshot on each call, so settings persisted since the last call show up.
  return core::root::settings_snapshot(core()).update;
}

}  // namespace sv::updater::test_support
