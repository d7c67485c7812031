// Downloads from the scripted server of testing/https_server.py, signed by
// Debian's minisign tool.

#include "updater/download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>

#include "core/runtime/runtime.h"
#include "testing/block_on.h"
#include "testing/https_server.h"
#include "testing/temp_dir.h"
#include "updater/minisign_test_support.h"

namespace sv::updater {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using sv::testing::HttpsServer;
using test_support::MinisignKeys;

// Describes a piece by letter and count for the server's script: text_of(300, "b") stands for 300
// times "b".
json text_of(std::size_t count, const char* letter = "a") {
  return {{"repeat", letter}, {"count", count}};
}

// Gives each test a runtime of its own and a way to build clients that trust the test server's
// certificate.
class Download : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use runtime_ without
  // checking it.
  void SetUp() override {
    auto started = core::runtime::start_core_runtime();
    ASSERT_TRUE(started) << started.error().full();
    runtime_ = std::move(*started);
  }

  // The update client, trusting the server's certificate; its read time-out
  // shortened where a test waits for one.
  HttpClient client(const HttpsServer& server,
                    std::optional<milliseconds> read_timeout = std::nullopt) const {
    UpdaterConfig config;
    config.ca_file = server.certificate().string();
    auto built = build_update_client(runtime_->handle(), "2.0.9", config);
    EXPECT_TRUE(built) << built.error().full();
    // Starts from the options of the real update client and changes the read time-out alone, so
    // the tests run with the settings the updater itself uses.
    HttpClientOptions options = built->options();
    if (read_timeout) options.read_timeout = read_timeout;
    return HttpClient(runtime_->handle(), options);
  }

  std::unique_ptr<core::runtime::Runtime> runtime_;
};

// Every progress report of one download.
struct Reports {
  // Guards seen against callbacks that run on another thread than the test's.
  std::mutex mutex;
  std::vector<UpdateProgress> seen;
  UpdateProgressCallback callback() {
    // Captures this, so the Reports object has to outlive the download it is passed to.
    return [this](const UpdateProgress& progress) {
      std::lock_guard lock(mutex);
      seen.push_back(progress);
    };
  }
};

// Covers bodies that end exactly at the limit, with and without an announced length, and a body of
// no bytes at all.
TEST_F(Download, StreamsTheBodyWithinTheLimit) {
  // The declared pieces add up to 300 + 300 + 400 = 1000 and the undeclared ones to 600 + 100 =
  // 700, in both cases the very limit passed below. A total equal to the limit must therefore be
  // accepted.
  HttpsServer server(json{
      {"/declared", {{"pieces", {text_of(300), text_of(300, "b"), text_of(400, "c")}}}},
      {"/undeclared", {{"length", nullptr}, {"pieces", {text_of(600), text_of(100)}}}},
      {"/empty", {{"pieces", json::array()}}},
  });
  sv::testing::TempDir dir;
  const HttpClient http = client(server);

  Reports declared;
  const auto written = sv::testing::block_on(
      runtime_->handle(),
      download_to_file(http, server.url("/declared"), dir / "declared", 1000, declared.callback()));
  ASSERT_TRUE(written) << written.error().full();
  EXPECT_EQ(*written, 1000U);
  EXPECT_EQ(sv::testing::read_file(dir / "declared"),
            std::string(300, 'a') + std::string(300, 'b') + std::string(400, 'c'));
  ASSERT_FALSE(declared.seen.empty());
  std::uint64_t before = 0;
  for (const UpdateProgress& progress : declared.seen) {
    EXPECT_EQ(progress.total, 1000U);
    ASSERT_TRUE(progress.fraction);
    EXPECT_LE(*progress.fraction, 1.0);
    EXPECT_DOUBLE_EQ(*progress.fraction, static_cast<double>(progress.done) / 1000);
    // The transport may cut the body differently from the script, so the test asks that every
    // report grows, not how many there are.
    EXPECT_GT(progress.done, before);
    before = progress.done;
  }
  // The last report has to reach the full length, with a fraction of exactly 1.0.
  EXPECT_EQ(declared.seen.back(), (UpdateProgress{1000, 1.0, 1000}));

  Reports undeclared;
  ASSERT_TRUE(sv::testing::block_on(
      runtime_->handle(), download_to_file(http, server.url("/undeclared"), dir / "undeclared", 700,
                                           undeclared.callback())));
  ASSERT_FALSE(undeclared.seen.empty());
  for (const UpdateProgress& progress : undeclared.seen) {
    EXPECT_EQ(progress.total, std::nullopt);
    EXPECT_EQ(progress.fraction, std::nullopt);
  }
  EXPECT_EQ(undeclared.seen.back().done, 700U);

  // An announced length of zero gives no fraction either, and no report.
  Reports empty;
  const auto nothing = sv::testing::block_on(
      runtime_->handle(),
      download_to_file(http, server.url("/empty"), dir / "empty", 1000, empty.callback()));
  ASSERT_TRUE(nothing) << nothing.error().full();
  EXPECT_EQ(*nothing, 0U);
  EXPECT_TRUE(empty.seen.empty());
  // The file is opened before the first piece is asked for, so an empty body still leaves an empty
  // file.
  EXPECT_TRUE(std::filesystem::exists(dir / "empty"));
}

// Each way a download can fail has its own message, and whether a file exists afterwards tells how
// far it got.
TEST_F(Download, RefusesWhatPassesTheLimitOrBreaksOff) {
  HttpsServer server(json{
      {"/announced", {{"length", 1001}, {"pieces", {text_of(1001)}}}},
      // Stalls after the crossing piece: waiting for the end would time out.
      {"/crossing",
       {{"length", nullptr}, {"pieces", {text_of(600), text_of(600)}}, {"stall", true}}},
      {"/early", {{"length", 1000}, {"pieces", {text_of(900)}}, {"close", true}}},
      {"/stall", {{"length", 1000}, {"pieces", {text_of(100)}}, {"stall", true}}},
      {"/failing", {{"status", 500}, {"pieces", {"oops"}}}},
  });
  sv::testing::TempDir dir;
  const HttpClient http = client(server, milliseconds(1000));
  // With 20 seconds to wait, the crossing case cannot be ended by the short time-out of the other
  // client; the limit has to end it.
  const HttpClient patient = client(server, milliseconds(20'000));

  struct Case {
    const char* path;
    const HttpClient* client;
    std::string expected;  // the error's full text, or its start
    bool file_made;
  };
  // No file is made where the status or the announced length already decides: 1001 is above 1000,
  // and 404 and 500 lie outside 200 to 299. The other three fail while the body is read, after the
  // file was opened. "/early" reports 900 of 1000 because a close before the announced length goes
  // through the final length check, while "/stall" keeps the transport's own error.
  const Case cases[] = {
      {"/announced", &http, "update package is larger than 1000 bytes", false},
      {"/crossing", &patient, "update package is larger than 1000 bytes", true},
      {"/early", &http, "download ended early: 900 of 1000 bytes", true},
      {"/stall", &http, "failed to download update: no data arrived for 1000 ms", true},
      {"/missing", &http, "download answered 404 Not Found", false},
      {"/failing", &http, "download answered 500 Internal Server Error", false},
  };
  for (const Case& c : cases) {
    const auto file = dir / ("download" + std::string(c.path).substr(1));
    const auto written = sv::testing::block_on(
        runtime_->handle(), download_to_file(*c.client, server.url(c.path), file, 1000, {}));
    ASSERT_FALSE(written) << c.path;
    // A match at position 0 makes this a prefix test, so an expected text may leave out what
    // follows it.
    EXPECT_EQ(written.error().full().rfind(c.expected, 0), 0U)
        << c.path << ": " << written.error().full();
    EXPECT_EQ(std::filesystem::exists(file), c.file_made) << c.path;
    // Nothing past the limit is ever written.
    if (c.file_made) {
      // For "/crossing" the whole body would be 1200 bytes; the piece that passes 1000 must not
      // reach the disk.
      EXPECT_LE(std::filesystem::file_size(file), 1000U) << c.path;
    }
  }

  // No server of this test listens on port 1, so the request itself fails and there is no status
  // to judge.
  const auto unreachable = sv::testing::block_on(
      runtime_->handle(),
      download_to_file(http, "https://127.0.0.1:1/package", dir / "unreachable", 1000, {}));
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().message(), "failed to download update");
  // Two links: the download's own message and the cause beneath it.
  EXPECT_EQ(unreachable.error().chain().size(), 2U) << unreachable.error().full();

  HttpsServer fine(json{{"/ok", {{"pieces", {"MZ"}}}}});
  // The server answers well here, so the error comes from opening the file: O_CREAT makes a file
  // but not the missing directory "gone" above it.
  const auto uncreatable = sv::testing::block_on(
      runtime_->handle(),
      download_to_file(client(fine), fine.url("/ok"), dir / "gone" / "file", 1000, {}));
  ASSERT_FALSE(uncreatable);
  EXPECT_EQ(uncreatable.error().full(),
            "failed to create " + (dir / "gone" / "file").string() + ": No such file or directory");
}

// Runs the whole road from release to verified package. The update directories are made inside
// temp_, so an empty temp_ shows that nothing was left behind.
class ReleaseDownloadTest : public Download {
 protected:
  // The release 2.1.0 for an installed copy, its package at `path`.
  SelectedRelease release(const HttpsServer& server, const std::string& path,
                          std::string signature) const {
    SelectedRelease selected;
    selected.target_key = "windows-x86_64-nsis";
    // Dereferenced without a check, as are the parsed version below and its text: both inputs are
    // made by the test and have to parse.
    selected.url = *Url::parse(server.url(path));
    selected.signature = std::move(signature);
    selected.version = *core::text::parse_semver("2.1.0");
    return selected;
  }

  // Passes temp_ as the parent directory and waits for the result, so the tests differ only in
  // release, kind, key and limit.
  Result<DownloadedUpdate> download(const HttpClient& http, const SelectedRelease& selected,
                                    const InstallKind& kind, std::string key,
                                    std::uint64_t limit = kUpdatePackageLimit) const {
    ReleaseDownload options;
    options.temporary_dir = temp_.path();
    options.limit = limit;
    return sv::testing::block_on(
        runtime_->handle(),
        download_release_package(http, selected, kind, std::move(key), options));
  }

  sv::testing::TempDir temp_;
};

// The good case: looks at the directory's name and mode, its content, and each member of the
// record handed over.
TEST_F(ReleaseDownloadTest, LeavesOnlyTheVerifiedPackage) {
  const MinisignKeys keys;
  // 3002 bytes in all, beginning with the two letters that open a Windows executable.
  const std::string package = "MZ" + std::string(3000, 'x');
  HttpsServer server(json{{"/setup.exe", {{"pieces", {package}}}}});
  // The version and target signed here must equal those set in release(), since the signature is
  // bound to both.
  const std::string signature = keys.sign_release(package, "2.1.0", "windows-x86_64-nsis");

  const auto downloaded = download(client(server), release(server, "/setup.exe", signature),
                                   InstallKind::nsis(), keys.public_key());
  ASSERT_TRUE(downloaded) << downloaded.error().full();
  EXPECT_EQ(downloaded->directory.parent_path(), temp_.path());
  const std::string name = downloaded->directory.filename().string();
  EXPECT_EQ(name.rfind("Skelvoran-2.1.0-updater-", 0), 0U) << name;
  // The prefix must be followed by exactly six more characters, the random part of the name.
  EXPECT_EQ(name.size(), std::string_view("Skelvoran-2.1.0-updater-").size() + 6);
  struct stat info {};
  ASSERT_EQ(::stat(downloaded->directory.c_str(), &info), 0);
  // Only the owner may list, enter or change the directory.
  EXPECT_EQ(info.st_mode & 0777, 0700U);

  EXPECT_EQ(downloaded->package, downloaded->directory / "Skelvoran-2.1.0-installer.exe");
  std::vector<std::filesystem::path> held;
  for (const auto& entry : std::filesystem::directory_iterator(downloaded->directory)) {
    held.push_back(entry.path());
  }
  // Comparing the whole listing also shows that the ".download" file was removed after the package
  // was written.
  EXPECT_EQ(held, std::vector<std::filesystem::path>{downloaded->package});
  EXPECT_EQ(sv::testing::read_file(downloaded->package), package);
  EXPECT_EQ(downloaded->signature, signature);
  EXPECT_EQ(downloaded->public_key, keys.public_key());
  // A value-initialised array is the member's default, so this shows that the hash was filled in.
  EXPECT_NE(downloaded->sha256, (std::array<unsigned char, 32>{}));
}

// The signature vouches for the release too: a package signed by the trusted
// key for another version, install kind or product is refused, and nothing of
// it stays.
TEST_F(ReleaseDownloadTest, TakesAPackageOnlyForTheReleaseItWasSignedFor) {
  const MinisignKeys keys;
  const std::string package = "MZ" + std::string(3000, 'x');
  HttpsServer server(json{{"/setup.exe", {{"pieces", {package}}}}});
  const HttpClient http = client(server);

  struct Case {
    const char* what;
    std::string signature;
    std::string expected;  // the error's full text; empty: taken
  };
  // Every signature here is made with the trusted key over the right bytes, so only the signed
  // comment decides. The replay without a product also carries the wrong version, yet its error
  // names the product, so the product is looked at first. "2.1.0-rc.1" and "skelvoran-ext-ocr"
  // begin with the expected words and are still refused: words are compared whole. The last case
  // shows that their order, extra words, tabs and double spaces do not matter.
  const Case cases[] = {
      {"honest", keys.sign_release(package, "2.1.0", "windows-x86_64-nsis"), ""},
      {"replayed older release", keys.sign_release(package, "2.0.5", "windows-x86_64-nsis"),
       "signature does not match this release: version:2.1.0"},
      {"replayed, comment without product",
       keys.sign(package, "version:2.0.5 target:windows-x86_64-nsis"),
       "signature does not match this release: product:skelvoran"},
      {"a pre-release of the version",
       keys.sign_release(package, "2.1.0-rc.1", "windows-x86_64-nsis"),
       "signature does not match this release: version:2.1.0"},
      {"wrong target", keys.sign_release(package, "2.1.0", "windows-x86_64-portable"),
       "signature does not match this release: target:windows-x86_64-nsis"},
      {"wrong product",
       keys.sign(package, "product:skelvoran-ext-ocr version:2.1.0 target:windows-x86_64-nsis"),
       "signature does not match this release: product:skelvoran"},
      {"other words and tabs around the binding",
       keys.sign(package,
                 "timestamp:1\ttarget:windows-x86_64-nsis  version:2.1.0 product:skelvoran"),
       ""},
  };
  for (const Case& c : cases) {
    // Adds the case's name to any failure message in this round of the loop.
    SCOPED_TRACE(c.what);
    const auto downloaded = download(http, release(server, "/setup.exe", c.signature),
                                     InstallKind::nsis(), keys.public_key());
    if (c.expected.empty()) {
      ASSERT_TRUE(downloaded) << downloaded.error().full();
      EXPECT_EQ(sv::testing::read_file(downloaded->package), package);
      // A package that was taken belongs to the caller, so the test has to remove its directory;
      // otherwise the check for an empty temp_ below would fail.
      std::filesystem::remove_all(downloaded->directory);
    } else {
      ASSERT_FALSE(downloaded);
      EXPECT_EQ(downloaded.error().full(), c.expected);
    }
    EXPECT_TRUE(std::filesystem::is_empty(temp_.path()));
  }
}

// A download whose rate stays below 1 KiB/s for the stall window ends, and
// its partial file goes with the update directory; a slow line that still
// moves goes on. The window is shortened through the test configuration.
TEST_F(ReleaseDownloadTest, AStalledDownloadEndsAndLeavesNothing) {
  const MinisignKeys keys;
  // Twelve pieces of 1536 bytes make 18432; the two letters at the front are taken off the filler
  // so that the last piece is full as well.
  const std::string slow_package = "MZ" + std::string(12 * 1536 - 2, 'x');
  std::vector<std::string> slow_pieces;
  for (std::size_t at = 0; at < slow_package.size(); at += 1536) {
    slow_pieces.push_back(slow_package.substr(at, 1536));
  }
  // With intervals in seconds, "/drip.exe" moves 1 byte a second: data keeps coming, but far below
  // 1024 bytes a second. "/slow.exe" sends 1536 bytes every quarter second, about 6144 a second,
  // and takes close to 3 seconds. That is longer than the window of 2, so it is the rate and not
  // the total time that must decide.
  HttpsServer server(json{
      {"/nothing.exe", {{"length", 3000}, {"pieces", {"M"}}, {"stall", true}}},
      {"/drip.exe",
       {{"length", 3000}, {"pieces", std::vector<std::string>(30, "x")}, {"interval", 1}}},
      {"/slow.exe", {{"pieces", slow_pieces}, {"interval", 0.25}}},
  });
  UpdaterConfig config;
  config.ca_file = server.certificate().string();
  config.stall_window_seconds = 2;
  auto http = build_update_client(runtime_->handle(), "2.0.9", config);
  ASSERT_TRUE(http) << http.error().full();
  // Signs the slow package only. The two stalled downloads fail before any signature is looked at,
  // so they can share it.
  const std::string signature = keys.sign_release(slow_package, "2.1.0", "windows-x86_64-nsis");

  for (const char* path : {"/nothing.exe", "/drip.exe"}) {
    SCOPED_TRACE(path);
    const auto downloaded =
        download(*http, release(server, path, signature), InstallKind::nsis(), keys.public_key());
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().message(), "failed to download update");
    // This text tells the stall window apart from the read time-out, whose message is "no data
    // arrived for" with a number of milliseconds.
    EXPECT_NE(downloaded.error().full().find("Operation too slow. Less than 1024 bytes/sec"),
              std::string::npos)
        << downloaded.error().full();
    // The partial file lies in the update directory, which is removed when the failed download
    // returns.
    EXPECT_TRUE(std::filesystem::is_empty(temp_.path()));
  }

  const auto slow = download(*http, release(server, "/slow.exe", signature), InstallKind::nsis(),
                             keys.public_key());
  ASSERT_TRUE(slow) << slow.error().full();
  EXPECT_EQ(sv::testing::read_file(slow->package), slow_package);
}

// Lets each stage fail in turn, from the request through the length and signature checks to the
// package check, and expects an empty parent directory every time.
TEST_F(ReleaseDownloadTest, AFailureLeavesNoUpdateDirectory) {
  const MinisignKeys keys;
  // A second key pair: its signatures are well formed but not made by the key the download trusts.
  const MinisignKeys stranger;
  const std::string package = "MZ" + std::string(3000, 'x');
  HttpsServer server(json{
      {"/setup.exe", {{"pieces", {package}}}},
      {"/early.exe", {{"length", 4000}, {"pieces", {package}}, {"close", true}}},
  });
  const HttpClient http = client(server);
  // Valid for these bytes and this release, so a case that uses it has to fail for the reason it
  // names.
  const std::string good = keys.sign_release(package, "2.1.0", "windows-x86_64-nsis");

  struct Case {
    const char* what;
    std::string path;
    std::string signature;
    InstallKind kind;
    std::string key;
    std::uint64_t limit;
    std::string expected;  // the start of the error's full text
  };
  // The package has 3002 bytes, one more than the limit of 3001 and 998 short of the 4000
  // announced by "/early.exe". In the last case the signature passes, because its target is
  // compared with the release's key and not with the install kind. The portable kind then makes
  // the package check refuse bytes that are no zip archive.
  const Case cases[] = {
      {"missing", "/gone.exe", good, InstallKind::nsis(), keys.public_key(), kUpdatePackageLimit,
       "download answered 404 Not Found"},
      {"too large", "/setup.exe", good, InstallKind::nsis(), keys.public_key(), 3001,
       "update package is larger than 3001 bytes"},
      {"ended early", "/early.exe", good, InstallKind::nsis(), keys.public_key(),
       kUpdatePackageLimit, "download ended early: 3002 of 4000 bytes"},
      {"another key", "/setup.exe", stranger.sign_release(package, "2.1.0", "windows-x86_64-nsis"),
       InstallKind::nsis(), keys.public_key(), kUpdatePackageLimit,
       "signature verification failed: "},
      {"no trusted key", "/setup.exe", good, InstallKind::nsis(), "", kUpdatePackageLimit,
       "invalid public key: this build carries no trusted key"},
      {"package of the wrong form", "/setup.exe", good, InstallKind::portable(), keys.public_key(),
       kUpdatePackageLimit, "portable update is not a zip archive"},
  };
  for (const Case& c : cases) {
    const auto downloaded =
        download(http, release(server, c.path, c.signature), c.kind, c.key, c.limit);
    ASSERT_FALSE(downloaded) << c.what;
    EXPECT_EQ(downloaded.error().full().rfind(c.expected, 0), 0U)
        << c.what << ": " << downloaded.error().full();
    EXPECT_TRUE(std::filesystem::is_empty(temp_.path())) << c.what;
  }

  // Without a temporary folder to make it in.
  ReleaseDownload nowhere;
  // The parent named here is made a plain file on the next line, and no directory can be created
  // beneath a file.
  nowhere.temporary_dir = temp_ / "file";
  sv::testing::write_file(temp_ / "file", "x");
  const auto uncreated = sv::testing::block_on(
      runtime_->handle(),
      download_release_package(http, release(server, "/setup.exe", good), InstallKind::nsis(),
                               keys.public_key(), nowhere));
  ASSERT_FALSE(uncreated);
  EXPECT_EQ(uncreated.error().message(), "failed to create the update directory");

  // The system's temporary folder by default; one that is gone is an error,
  // never a folder made somewhere else.
  ::setenv("TMPDIR", (temp_ / "gone").c_str(), 1);
  // No options are passed, so the parent comes from temp_directory_path, which reads TMPDIR and
  // reports an error when it names no directory.
  const auto no_temporary = sv::testing::block_on(
      runtime_->handle(), download_release_package(http, release(server, "/setup.exe", good),
                                                   InstallKind::nsis(), keys.public_key()));
  ::unsetenv("TMPDIR");
  // Asserted only after TMPDIR is unset, so a failure here does not leave the variable set for
  // later tests.
  ASSERT_FALSE(no_temporary);
  EXPECT_EQ(no_temporary.error().message(), "failed to create the update directory");
  // One request for each of the six cases. The two calls after them add none, because the
  // directory is made before anything is asked of the server.
  EXPECT_EQ(server.log().size(), 6U);  // the cases above, and no request since
}

}  // namespace
}  // namespace sv::updater
