// The extension catalogue and the extension actions on a running test core,
// against the scripted HTTPS server of testing/https_server.py, with builds
// signed by Debian's minisign tool at test time.

#include "updater/extensions/actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "core/extensions/operations.h"
#include "testing/captured_log.h"
#include "testing/eventually.h"
#include "updater/extensions/service.h"
#include "updater/minisign_test_support.h"
#include "updater/updater_test_support.h"

namespace sv::updater::extensions {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Kind = ExtensionPhase::Kind;
using sv::testing::HttpsServer;

// The service receives this target and an endpoint without a query, while the scripted server
// answers on the route with the query. The two constants have to change together, or the refresh
// finds no catalogue.
constexpr const char* kExtensionTarget = "linux-x86_64";
constexpr const char* kExtensionCatalogRoute = "/api/v1/extensions?target=linux-x86_64";

// The text-recognition extension that this project builds.
const std::filesystem::path kOcrBuild = SV_EXT_OCR;

// Produces the four words that check_trusted_comment requires, for example
// "product:skelvoran-ext-ocr version:1.1.0 protocol:2 target:linux-x86_64". A test changes one
// argument to get a valid signature for the wrong build.
std::string signed_comment_for(const std::string& id, const std::string& version, int protocol = 2,
                               const std::string& target = kExtensionTarget) {
  return "product:skelvoran-ext-" + id + " version:" + version +
         " protocol:" + std::to_string(protocol) + " target:" + target;
}

// Every snapshot list the listener heard, in order.
class Heard {
 public:
  // The returned function keeps `this`, so the Heard object must outlive the services that call
  // it. The mutex is needed because phases are published from runtime tasks while the test thread
  // reads.
  ExtensionStateListener listener() {
    return [this](const std::vector<ExtensionSnapshot>& snapshots) {
      std::lock_guard lock(mutex_);
      lists_.push_back(snapshots);
    };
  }

  // The phases of `id` in the order heard, repeats of a kind folded.
  std::vector<Kind> kinds_of(const std::string& id) const {
    std::vector<Kind> kinds;
    // The mutex is not taken here, as phases_of locks it and a std::mutex must not be locked twice
    // by one thread.
    for (const ExtensionPhase& phase : phases_of(id)) {
      // Only neighbours are folded: Downloading, Downloading, Installing, Idle becomes three
      // kinds, while an Idle that returns later is kept as a separate step.
      if (kinds.empty() || kinds.back() != phase.kind) kinds.push_back(phase.kind);
    }
    return kinds;
  }

  // Adds one phase for each heard list that contains `id`. As long as the lists contain two ids
  // alike, the same index in both results points at the same list, which
  // ActionsWaitForTheRunningOne depends on.
  std::vector<ExtensionPhase> phases_of(const std::string& id) const {
    std::lock_guard lock(mutex_);
    std::vector<ExtensionPhase> phases;
    for (const auto& list : lists_) {
      for (const ExtensionSnapshot& snapshot : list) {
        if (snapshot.id == id) phases.push_back(snapshot.phase);
      }
    }
    return phases;
  }

  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return lists_.size();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lists_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<ExtensionSnapshot>> lists_;
};

std::size_t build_requests_for(const HttpsServer& server, const std::string& path) {
  std::size_t count = 0;
  for (const json& entry : server.log()) {
    // The test for "method" comes first because log entries may lack it, and indexing a const json
    // object with a missing key is not allowed.
    count += entry.contains("method") && entry["path"] == path ? 1 : 0;
  }
  return count;
}

class ExtensionActions : public test_support::UpdaterCore {
 protected:
  void SetUp() override {
    // The base goes first, since make_service already uses the runtime, the core root and the
    // temporary folder.
    UpdaterCore::SetUp();
    service_ = make_service(server_.url("/api/v1/extensions"));
  }

  // An empty endpoint makes a service without a catalogue. The stall window is left unset except
  // where a test has to see a slow download given up quickly.
  std::shared_ptr<ExtensionService> make_service(
      std::string endpoint, std::optional<std::uint32_t> stall_window_seconds = std::nullopt) {
    UpdaterConfig config;
    config.ca_file = server_.certificate().string();
    config.stall_window_seconds = stall_window_seconds;
    auto client = build_update_client(runtime(), "2.0.9", config);
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(client) << client.error().full();
    // Each service made here reports to the same heard_ and trusts the same test key, so a test
    // can replace service_ midway and go on using both.
    return std::make_shared<ExtensionService>(ExtensionServiceParts{
        .core = root(),
        .client = std::move(*client),
        .catalog_endpoint = std::move(endpoint),
        .public_key = keys_.public_key(),
        .listener = heard_.listener(),
        .temporary_dir = temp_dir(),
        .target = kExtensionTarget,
    });
  }

  // A catalogue entry for the build at "/builds/{id}" of `size` bytes.
  json entry(const std::string& id, const std::string& version, std::uint64_t size,
             const std::string& signature, int protocol = 2) const {
    // Size and signature are taken as given and not checked against the served bytes, which lets a
    // test make any of them disagree. The address belongs to the test server, so the build itself
    // needs a matching route.
    return {{"id", id},
            {"version", version},
            {"protocol", protocol},
            {"size", size},
            {"signature", signature},
            {"url", server_.url("/builds/" + id)},
            {"notesZh", "识别更准"},
            {"notesEn", "Better recognition"}};
  }

  // Serves the catalogue of `entries` and the build of "ocr" from `build`.
  void serve(const std::vector<json>& entries, const json& build = json::object()) {
    json routes = {{kExtensionCatalogRoute, {{"pieces", {json{{"extensions", entries}}.dump()}}}}};
    // With the default empty object no build route exists, and a download of "ocr" is answered
    // with 404.
    if (!build.empty()) routes["/builds/ocr"] = build;
    server_.set_routes(routes);
  }

  // The OCR build at `version`, signed for itself, in the catalogue.
  void serve_ocr_build(const std::string& version) {
    // Signature and size are both taken from the real file, so this entry passes each check of an
    // install; only the version number is invented.
    const std::string signature = keys_.sign_file(kOcrBuild, signed_comment_for("ocr", version));
    serve({entry("ocr", version, std::filesystem::file_size(kOcrBuild), signature)},
          {{"file", kOcrBuild.string()}});
  }

  Result<std::vector<ExtensionSnapshot>> refresh() {
    return run(refresh_extension_catalog(service_));
  }
  // Goes through the spawned variant, so the tests cover the runtime task and the action lock as
  // well as the action.
  Result<void> act(const std::string& id, ExtensionAction action) {
    return run(spawn_extension_download(service_, id, action));
  }

  ExtensionSnapshot snapshot_of(const std::string& id) const {
    for (ExtensionSnapshot& snapshot : extension_states_snapshot(*service_)) {
      if (snapshot.id == id) return snapshot;
    }
    // Records the failure but does not stop the test; the caller goes on with an empty snapshot.
    ADD_FAILURE() << "no entry " << id;
    return {};
  }

  // Installs the OCR build at `version` directly through the core.
  void install_ocr(const std::string& version, bool enabled = true) {
    // The core is given a copy, so the project's build stays available to later steps whatever the
    // installation does with its input file. Overwriting lets one test call this more than once.
    const std::filesystem::path staged = temp_ / "staged-ocr";
    std::filesystem::copy_file(kOcrBuild, staged,
                               std::filesystem::copy_options::overwrite_existing);
    // A failed ASSERT leaves only this helper; the calling test continues after it.
    ASSERT_TRUE(run(core::extensions::install_extension(root(), "ocr", version, staged, 2)));
    if (!enabled) {
      ASSERT_TRUE(run(core::extensions::set_extension_enabled(root(), "ocr", false)));
    }
  }

  // Looks at the core's own record, not at the service's snapshots, so the tests can tell what was
  // really installed from what is displayed.
  std::optional<core::extensions::InstalledExtension> installed(const std::string& id) {
    const core::extensions::InstalledMap map = core().extensions.installed_map();
    const auto found = map.find(id);
    if (found == map.end()) return std::nullopt;
    return found->second;
  }

  // Lists whatever lies in the temporary folder, without filtering by the download prefix, so an
  // empty result also rules out stray files.
  std::vector<std::string> download_folders() const {
    std::vector<std::string> found;
    for (const auto& item : std::filesystem::directory_iterator(temp_dir())) {
      found.push_back(item.path().filename().string());
    }
    return found;
  }

  HttpsServer server_;
  test_support::MinisignKeys keys_;
  Heard heard_;
  // Declared last and therefore released first, while heard_, whose address the listener holds,
  // still exists.
  std::shared_ptr<ExtensionService> service_;
};

TEST_F(ExtensionActions, InstallsTheSignedBuildFromTheCatalogue) {
  serve_ocr_build("1.1.0");
  ASSERT_TRUE(refresh());
  EXPECT_EQ(snapshot_of("ocr").catalog->version, "1.1.0");
  // Drops what the refresh reported, so the sequence checked below belongs to the install alone.
  heard_.clear();
  events_->clear();

  const auto done = act("ocr", ExtensionAction::Install);
  ASSERT_TRUE(done) << done.error().full();

  EXPECT_EQ(heard_.kinds_of("ocr"),
            (std::vector<Kind>{Kind::Downloading, Kind::Installing, Kind::Idle}));
  const std::uint64_t size = std::filesystem::file_size(kOcrBuild);
  const std::vector<ExtensionPhase> phases = heard_.phases_of("ocr");
  // Guards front() and the reverse search below, which would otherwise work on an empty list.
  ASSERT_GE(phases.size(), 3U);
  // The opening phase, published before the private folder is created: the catalogue's size, with
  // nothing received.
  EXPECT_EQ(phases.front(), ExtensionPhase::downloading({size, 0.0, 0}));
  // Searches from the end, so this finds the final progress report, which must show the whole size
  // as received and a fraction of 1.0.
  const auto last_download = std::find_if(
      phases.rbegin(), phases.rend(), [](const auto& p) { return p.kind == Kind::Downloading; });
  EXPECT_EQ(last_download->progress, (DownloadProgress{size, 1.0, size}));
  // The body comes in 64 KiB pieces, each one reported.
  EXPECT_GT(std::count_if(phases.begin(), phases.end(),
                          [](const auto& p) { return p.kind == Kind::Downloading; }),
            2);

  // The last value is the switch: an extension installed for the first time is on.
  EXPECT_EQ(installed("ocr"), (core::extensions::InstalledExtension{"1.1.0", 2, true}));
  const std::string listed = sv::testing::read_file(core().extensions.dir() / "installed.json");
  EXPECT_NE(listed.find("\"ocr\""), std::string::npos) << listed;
  EXPECT_NE(listed.find("\"1.1.0\""), std::string::npos) << listed;
  const auto executable = core().extensions.dir() / "ocr" / "1.1.0" / "skelvoran-ext-ocr";
  EXPECT_EQ(sv::testing::read_file(executable), sv::testing::read_file(kOcrBuild));
  EXPECT_EQ(core::extensions::installed_extension_exe(core().extensions, "ocr"), executable);
  const auto names = events_->names();
  EXPECT_NE(std::find(names.begin(), names.end(), "ExtensionsChanged"), names.end());
  // No waiting is needed, because the action awaits the removal of its folder before it returns a
  // result.
  EXPECT_TRUE(download_folders().empty());
  EXPECT_FALSE(snapshot_of("ocr").update_available);
}

// Each case gets as far as a different check, so the expected messages also fix the order of the
// checks. The entry must end Failed with that message, nothing may be installed and no folder may
// remain.
TEST_F(ExtensionActions, FailedInstallsLeaveNothingBehind) {
  const std::string bytes(1000, 'x');
  // A correct signature over the 1000 bytes. The first case combines it with a catalogue size of
  // 999, so only the size comparison can fail.
  const std::string good = keys_.sign(bytes, signed_comment_for("ocr", "1.1.0"));
  struct Case {
    const char* name;
    std::vector<json> catalogue;
    json build;
    std::string id;
    std::string error;
    // False for the unknown id, which is turned away before any phase is written.
    bool fails_ocr = true;  // the phase of "ocr" ends Failed with the error
  };
  const Case cases[] = {
      {"a size other than the catalogue's after a good signature",
       {entry("ocr", "1.1.0", 999, good)},
       {{"pieces", {bytes}}},
       "ocr",
       "extension size mismatch: expected 999, got 1000"},
      {"a signature that does not verify",
       {entry("ocr", "1.1.0", 1000,
              keys_.sign(std::string(1000, 'y'), signed_comment_for("ocr", "1.1.0")))},
       {{"pieces", {bytes}}},
       "ocr",
       "signature verification failed"},
      {"a signature of another extension",
       {entry("ocr", "1.1.0", 1000, keys_.sign(bytes, signed_comment_for("wetype", "1.1.0")))},
       {{"pieces", {bytes}}},
       "ocr",
       "the signature is not for extension ocr 1.1.0 (protocol 2, target linux-x86_64)"},
      {"a signature of another version",
       {entry("ocr", "1.1.0", 1000, keys_.sign(bytes, signed_comment_for("ocr", "1.0.0")))},
       {{"pieces", {bytes}}},
       "ocr",
       "the signature is not for extension ocr 1.1.0"},
      {"a signature of another target",
       {entry("ocr", "1.1.0", 1000,
              keys_.sign(bytes, signed_comment_for("ocr", "1.1.0", 2, "windows-x86_64")))},
       {{"pieces", {bytes}}},
       "ocr",
       "the signature is not for extension ocr 1.1.0"},
      {"no catalogue entry",
       {},
       json::object(),
       "ocr",
       "extension is not available; refresh the catalog"},
      {"the build answers 404",
       {entry("ocr", "1.1.0", 1000, good)},
       json::object(),
       "ocr",
       "download answered 404 Not Found"},
      {"an unknown id", {}, json::object(), "spellcheck", "unknown extension", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.catalogue, c.build);
    // Besides loading the case's catalogue, the refresh takes "ocr" out of the Failed state of the
    // previous round; the last case depends on that when it expects Idle.
    ASSERT_TRUE(refresh());
    heard_.clear();
    const auto done = act(c.id, ExtensionAction::Install);
    ASSERT_FALSE(done);
    // Compares only the beginning, so a case may give a shortened message.
    EXPECT_TRUE(done.error().message().starts_with(c.error)) << done.error().full();
    EXPECT_EQ(snapshot_of("ocr").phase, c.fails_ocr ? ExtensionPhase::failed(done.error().message())
                                                    : ExtensionPhase::idle());
    if (!c.fails_ocr) {
      // Not a single list was heard, so the refused id did not even cause a repeated notification.
      EXPECT_EQ(heard_.count(), 0U);
    }
    EXPECT_EQ(installed("ocr"), std::nullopt);
    EXPECT_TRUE(download_folders().empty());
  }
}

TEST_F(ExtensionActions, RefreshFailuresFailEveryEntryAndStartNoUpdate) {
  // An installed build is needed because a refresh can start an update only for something
  // installed; the closing checks show that none was started.
  install_ocr("1.0.0");
  // It offers the installed version: no update follows the refresh.
  const std::string small_catalogue =
      json{{"extensions", {entry("ocr", "1.0.0", 1000, "c2ln")}}}.dump();
  // A catalogue padded with blanks to the limit, and one byte past it.
  const auto padded = [&](std::size_t size) {
    // Blanks after the JSON value are legal, so the padded text still parses. The subtraction
    // makes the total exactly `size` bytes, and `size` must not be below the unpadded length.
    return small_catalogue + std::string(size - small_catalogue.size(), ' ');
  };
  struct Case {
    const char* name;
    json answer;
    std::string error;  // empty: the refresh succeeds
  };
  // The order matters: the first case succeeds and leaves a catalogue entry behind, which the
  // failing cases must then clear. 1,048,576 bytes is the largest body accepted, and one more is
  // refused.
  const Case cases[] = {
      {"a body of 1 MiB", {{"pieces", {padded(1'048'576)}}}, ""},
      {"a body one byte over 1 MiB",
       {{"pieces", {padded(1'048'577)}}},
       "response is larger than 1048576 bytes"},
      {"a status of 503",
       {{"status", 503}, {"pieces", {small_catalogue}}},
       "extension catalog answered 503 Service Unavailable"},
      {"a body that is no catalogue", {{"pieces", {"[]"}}}, "invalid type: sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.set_routes({{kExtensionCatalogRoute, c.answer}});
    const auto refreshed = refresh();
    if (c.error.empty()) {
      ASSERT_TRUE(refreshed) << refreshed.error().full();
      EXPECT_EQ(snapshot_of("ocr").catalog->version, "1.0.0");
      continue;
    }
    ASSERT_FALSE(refreshed);
    EXPECT_TRUE(refreshed.error().message().starts_with(c.error)) << refreshed.error().full();
    for (const ExtensionSnapshot& snapshot : extension_states_snapshot(*service_)) {
      EXPECT_EQ(snapshot.phase, ExtensionPhase::failed(refreshed.error().message())) << snapshot.id;
      // The earlier offer has to go with the failure, or an install could still use a catalogue
      // entry that the last refresh did not confirm.
      EXPECT_EQ(snapshot.catalog, std::nullopt) << snapshot.id;
    }
  }

  // With the network down: the client's error, and nothing offered.
  service_ = make_service("https://127.0.0.1:1/api/v1/extensions");
  // Nothing is expected to listen on port 1 of the local host, so the connection itself fails and
  // no HTTP status is involved.
  const auto down = refresh();
  ASSERT_FALSE(down);
  EXPECT_EQ(snapshot_of("wetype").phase, ExtensionPhase::failed(down.error().message()));
  // Shows what a failed refresh means for the user: without an entry the install stops before any
  // download.
  const auto install = act("ocr", ExtensionAction::Install);
  ASSERT_FALSE(install);
  EXPECT_EQ(install.error().message(), "extension is not available; refresh the catalog");

  // No failed refresh started an update.
  EXPECT_EQ(build_requests_for(server_, "/builds/ocr"), 0U);
  EXPECT_EQ(installed("ocr")->version, "1.0.0");
}

TEST_F(ExtensionActions, ABuildWithoutACatalogueLeavesTheEntriesAsTheyAre) {
  install_ocr("1.0.0");
  // The empty endpoint stands for a build without a catalogue. Its refresh returns an error too,
  // but unlike a network failure it must not mark the entries Failed.
  service_ = make_service("");
  const auto refreshed = refresh();
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error().message(), "this build has no extension catalog");
  for (const ExtensionSnapshot& snapshot : extension_states_snapshot(*service_)) {
    EXPECT_EQ(snapshot.phase, ExtensionPhase::idle()) << snapshot.id;
  }
  EXPECT_EQ(snapshot_of("ocr").installed->version, "1.0.0");
}

TEST_F(ExtensionActions, UpdatesOnlyToANewerBuild) {
  // Installed switched off, so that the later update can show that it keeps the user's choice.
  install_ocr("1.0.0", false);

  // The same version: no update, and the Update action does nothing.
  serve_ocr_build("1.0.0");
  ASSERT_TRUE(refresh());
  EXPECT_FALSE(snapshot_of("ocr").update_available);
  heard_.clear();
  // Succeeds without doing anything: update_offered is false and run_locked returns before it
  // touches the phase, hence the zero lists and zero requests below.
  ASSERT_TRUE(act("ocr", ExtensionAction::Update));
  EXPECT_EQ(heard_.count(), 0U);
  EXPECT_EQ(build_requests_for(server_, "/builds/ocr"), 0U);

  // An older one is no update either, and Install refuses it.
  serve_ocr_build("0.9.0");
  ASSERT_TRUE(refresh());
  EXPECT_FALSE(snapshot_of("ocr").update_available);
  // Install does not ask whether an update is offered, so here it is refuse_downgrade that stops
  // 0.9.0 from replacing 1.0.0.
  const auto older = act("ocr", ExtensionAction::Install);
  ASSERT_FALSE(older);
  EXPECT_EQ(older.error().message(), "extension ocr 0.9.0 is older than the installed 1.0.0");
  EXPECT_EQ(snapshot_of("ocr").phase, ExtensionPhase::failed(older.error().message()));
  // The refusal came before the download; the build was not even requested.
  EXPECT_EQ(build_requests_for(server_, "/builds/ocr"), 0U);

  // A newer one is installed by the refresh itself, keeping the switch off.
  serve_ocr_build("1.1.0");
  const auto offered = refresh();
  ASSERT_TRUE(offered) << offered.error().full();
  const auto ocr = std::find_if(offered->begin(), offered->end(),
                                [](const auto& snapshot) { return snapshot.id == "ocr"; });
  // The refresh returns its snapshots without waiting for the update it starts, so 1.1.0 still
  // appears as offered in them.
  EXPECT_TRUE(ocr->update_available);
  // The update runs in the background, so the test polls for its outcome.
  ASSERT_TRUE(sv::testing::eventually(
      [&] { return installed("ocr") && installed("ocr")->version == "1.1.0"; }));
  // A separate wait, because the core records the new version before run_locked publishes Idle.
  ASSERT_TRUE(sv::testing::eventually([&] { return snapshot_of("ocr").phase.kind == Kind::Idle; }));
  EXPECT_FALSE(installed("ocr")->enabled);
  EXPECT_FALSE(snapshot_of("ocr").update_available);
  EXPECT_FALSE(std::filesystem::exists(core().extensions.dir() / "ocr" / "1.0.0"));

  // An update that fails says so in the log and in the phase, and keeps
  // the installed build.
  sv::testing::CapturedLog log(core::log::Level::Warn);
  // Both texts are ten bytes long and the comment names the right build, so the signature over the
  // content is the only thing that can fail.
  serve({entry("ocr", "1.2.0", 10, keys_.sign("0123456789", signed_comment_for("ocr", "1.2.0")))},
        {{"pieces", {"9876543210"}}});
  ASSERT_TRUE(refresh());
  ASSERT_TRUE(
      sv::testing::eventually([&] { return snapshot_of("ocr").phase.kind == Kind::Failed; }));
  EXPECT_TRUE(snapshot_of("ocr").phase.message.starts_with("signature verification failed"));
  // Polled as well: auto_update_extension writes its warning only after the action has returned,
  // which is later than the Failed phase seen above.
  ASSERT_TRUE(sv::testing::eventually([&] {
    return log.has_line(
        "WARN skelvoran_updater::extensions extension ocr update failed: "
        "signature verification failed");
  }));
  EXPECT_EQ(installed("ocr")->version, "1.1.0");
  // Needs no wait, since the folder is removed before the closing phase is published.
  EXPECT_TRUE(download_folders().empty());
}

TEST_F(ExtensionActions, ActionsWaitForTheRunningOne) {
  // The build's route names this file, and the test creates it only once the removal has been
  // started, which keeps the download open until then.
  const std::filesystem::path gate = temp_ / "gate";
  const std::string signature = keys_.sign_file(kOcrBuild, signed_comment_for("ocr", "1.1.0"));
  serve({entry("ocr", "1.1.0", std::filesystem::file_size(kOcrBuild), signature)},
        {{"file", kOcrBuild.string()}, {"gate", gate.string()}});
  ASSERT_TRUE(refresh());
  heard_.clear();

  // Spawned and not awaited, so the test can start a second action while this one is running.
  auto install =
      runtime().spawn(spawn_extension_download(service_, "ocr", ExtensionAction::Install));
  // Downloading proves that the install already holds the action lock. Without this wait the
  // removal might take the lock first.
  ASSERT_TRUE(
      sv::testing::eventually([&] { return snapshot_of("ocr").phase.kind == Kind::Downloading; }));
  auto removal =
      runtime().spawn(spawn_extension_download(service_, "wetype", ExtensionAction::Remove));
  // The body of well over 100 MB takes far longer than the removal takes
  // to queue.
  sv::testing::write_file(gate, "");

  ASSERT_TRUE(install.wait());
  ASSERT_TRUE(removal.wait());
  // The removal's Installing came only after the download had ended.
  const std::vector<Kind> wetype = heard_.kinds_of("wetype");
  // The leading Idle comes from lists sent for the progress of "ocr", which include "wetype" too.
  // Nothing about the removal shows until its turn comes.
  EXPECT_EQ(wetype, (std::vector<Kind>{Kind::Idle, Kind::Installing, Kind::Idle}));
  const std::vector<ExtensionPhase> ocr = heard_.phases_of("ocr");
  const std::vector<ExtensionPhase> wetype_phases = heard_.phases_of("wetype");
  // Equal lengths allow one index to be used for both ids: position n in either result comes from
  // the n-th list heard.
  ASSERT_EQ(ocr.size(), wetype_phases.size());
  const auto first_removing =
      std::find(wetype_phases.begin(), wetype_phases.end(), ExtensionPhase::installing());
  const auto at = static_cast<std::size_t>(first_removing - wetype_phases.begin());
  // In the very list where the removal first shows Installing, "ocr" is already Idle. Had the
  // actions overlapped, it would be Downloading or Installing here.
  EXPECT_EQ(ocr[at].kind, Kind::Idle);
  EXPECT_EQ(installed("ocr")->version, "1.1.0");
}

// A build whose download stalls (below 1 KiB/s for the stall window, here
// shortened through the test configuration) fails and leaves no folder, and
// the action lock goes with it: the removal queued behind it runs.
TEST_F(ExtensionActions, AStalledDownloadFailsAndFreesTheActions) {
  // A window of two seconds keeps the test short.
  service_ = make_service(server_.url("/api/v1/extensions"), 2);
  const std::string bytes(1000, 'x');
  const std::string signature = keys_.sign(bytes, signed_comment_for("ocr", "1.1.0"));
  // Both servers promise 1000 bytes. The first falls silent after one; the second keeps sending,
  // but one byte a second is far below 1 KiB/s, so a mere trickle must not keep the download
  // alive.
  const struct {
    const char* what;
    json build;
  } cases[] = {
      {"one byte and then nothing", {{"length", 1000}, {"pieces", {"x"}}, {"stall", true}}},
      {"one byte a second",
       {{"length", 1000}, {"pieces", std::vector<std::string>(30, "x")}, {"interval", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    serve({entry("ocr", "1.1.0", 1000, signature)}, c.build);
    ASSERT_TRUE(refresh());
    auto install =
        runtime().spawn(spawn_extension_download(service_, "ocr", ExtensionAction::Install));
    // Makes sure the install holds the lock, so the removal started next really has to queue.
    ASSERT_TRUE(sv::testing::eventually(
        [&] { return snapshot_of("ocr").phase.kind == Kind::Downloading; }));
    auto removal =
        runtime().spawn(spawn_extension_download(service_, "wetype", ExtensionAction::Remove));

    const Result<void> installed = install.wait();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message(), "failed to download update");
    // The short message is the same for any failed download; the cause, here the transfer
    // library's own wording, appears only in the full text.
    EXPECT_NE(installed.error().full().find("Operation too slow"), std::string::npos)
        << installed.error().full();
    EXPECT_EQ(snapshot_of("ocr").phase, ExtensionPhase::failed("failed to download update"));
    EXPECT_TRUE(download_folders().empty());
    // The removal can finish only if the failed install released the lock. That "wetype" is not
    // installed does not make it an error.
    EXPECT_TRUE(removal.wait());
  }
}

TEST_F(ExtensionActions, SwitchingOffAFailedExtensionEndsIdle) {
  install_ocr("1.0.0");
  // A refresh that fails leaves "ocr" Failed.
  service_ = make_service("https://127.0.0.1:1/api/v1/extensions");
  // Puts "ocr" into Failed through the refresh, not through an action of its own.
  ASSERT_FALSE(refresh());
  ASSERT_EQ(snapshot_of("ocr").phase.kind, Kind::Failed);

  ASSERT_TRUE(act("ocr", ExtensionAction::Disable));
  // run_locked closes a successful action with Idle whatever the phase was before, so switching
  // off also clears the failure left by the refresh.
  EXPECT_EQ(snapshot_of("ocr").phase, ExtensionPhase::idle());
  EXPECT_FALSE(installed("ocr")->enabled);

  // Switching on what is not installed fails on its own entry.
  const auto missing = act("wetype", ExtensionAction::Enable);
  ASSERT_FALSE(missing);
  EXPECT_EQ(snapshot_of("wetype").phase,
            ExtensionPhase::failed("extension is not installed: wetype"));

  ASSERT_TRUE(act("ocr", ExtensionAction::Remove));
  EXPECT_EQ(installed("ocr"), std::nullopt);
  // The extension's whole folder is gone, not just the folder of the installed version.
  EXPECT_FALSE(std::filesystem::exists(core().extensions.dir() / "ocr"));
}

// Needs no core or server, as the check works only on its arguments. The entry sets just the id,
// version and protocol, the fields that are read.
TEST(TrustedComment, NamesTheBuildWordForWord) {
  CatalogEntry entry;
  entry.id = "ocr";
  entry.version = "1.1.0";
  entry.protocol = 2;
  // The accepted cases show that order, tabs and additional words do not matter. The refused ones
  // cover a missing word, a longer id or version that merely begins with the right one, another
  // protocol number, words run together without blanks, and an empty comment.
  const struct {
    const char* comment;
    bool accepted;
  } cases[] = {
      {"product:skelvoran-ext-ocr version:1.1.0 protocol:2 target:linux-x86_64", true},
      {"timestamp:1767000000\ttarget:linux-x86_64 protocol:2 version:1.1.0 "
       "product:skelvoran-ext-ocr",
       true},
      {"product:skelvoran-ext-ocr version:1.1.0 protocol:2", false},
      {"product:skelvoran-ext-ocr-tiny version:1.1.0 protocol:2 target:linux-x86_64", false},
      {"product:skelvoran-ext-ocr version:1.1.0-beta protocol:2 target:linux-x86_64", false},
      {"product:skelvoran-ext-ocr version:1.1.0 protocol:3 target:linux-x86_64", false},
      {"product:skelvoran-ext-ocrversion:1.1.0protocol:2target:linux-x86_64", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_trusted_comment(c.comment, entry, "linux-x86_64").has_value(), c.accepted)
        << c.comment;
  }
}

}  // namespace
}  // namespace sv::updater::extensions
