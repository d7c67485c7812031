/*
 * Exercises the peers file at two levels: the text reader and writer on strings, and the table
 * against real files in a temporary folder with the log captured. The table tests mostly plant a
 * file or contents, trigger the first use, change the contents through a LockedPeers, save, and
 * then read the disk. Because the lock is not recursive, a test that still holds a LockedPeers
 * looks at the file and not at the table's own functions. The last test covers the list of nearby
 * devices, which uses the table to leave out paired ones.
 */
#include "core/sync/peers.h"

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fs/path_text.h"
#include "core/sync/nearby.h"
#include "testing/captured_log.h"
#include "testing/hostile_files.h"
#include "testing/temp_dir.h"

namespace sv::core::sync {
namespace {

using sv::testing::CapturedLog;
using sv::testing::read_file;
using sv::testing::TempDir;
using sv::testing::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Both keys begin with lower-case letters, so an upper-case copy is a different text.
constexpr std::string_view kKeyA =
    "aa00000000000000000000000000000000000000000000000000000000000001";
constexpr std::string_view kKeyB =
    "bb00000000000000000000000000000000000000000000000000000000000002";

// Gives one peer object with the required keys; `extra` lands just before the closing brace and so
// must begin with a comma.
std::string peer_json(std::string_view id, std::string_view key, std::string_view platform,
                      std::string_view extra = "") {
  // In fmt a doubled brace prints a single one, so the tail "{}}}" is the extra text followed by
  // the object's own brace.
  return fmt::format(
      R"({{"deviceId": "{}", "publicKey": "{}", "name": "desk {}", "platform": "{}", )"
      R"("pairedAt": "2026-03-01T08:00:00+01:00"{}}})",
      id, key, id, platform, extra);
}

TrustedPeer peer(std::string_view id, std::string_view key, std::string_view name) {
  TrustedPeer p;
  p.device_id = id;
  p.public_key = key;
  p.name = name;
  p.platform = db::Platform::Windows;
  p.paired_at = *time::parse_rfc3339("2026-03-01T07:00:00Z");
  return p;
}

// The files of a folder, by name.
std::vector<std::string> files_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified. Sorted, "peers.json" comes before its longer
  // "peers.json.corrupt-" sibling, so the tests can rely on names[0] and names[1].
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReadPeersFile, ToleratesWhatIsMissingAndWhatItDoesNotKnow) {
  const auto file = read_peers_file(
      fmt::format(R"({{"peers": [{}], "extra": {{"x": 1}}}})",
                  peer_json("p1", kKeyA, "macos", R"(, "colour": "blue", "watermark": 12)")));
  ASSERT_TRUE(file) << file.error().full();
  EXPECT_EQ(file->version, 0);
  EXPECT_THAT(file->former, IsEmpty());
  ASSERT_THAT(file->peers, SizeIs(1));
  const auto& p = file->peers[0];
  EXPECT_EQ(p.device_id, "p1");
  EXPECT_EQ(p.platform, db::Platform::Macos);
  // 08:00 at +01:00 is 07:00 UTC: the offset is applied, not dropped.
  EXPECT_EQ(p.paired_at, *time::parse_rfc3339("2026-03-01T07:00:00Z"));
  EXPECT_EQ(p.watermark, 12u);
  EXPECT_EQ(p.address, std::nullopt);
  EXPECT_EQ(p.last_seen_at, std::nullopt);
  EXPECT_EQ(p.epoch, std::nullopt);

  const auto empty = read_peers_file("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, PeersFile{});
}

TEST(ReadPeersFile, OneBadValueMakesTheWholeFileUnreadable) {
  // Stands before a bad peer in the first case, to show that a valid one is not salvaged from a
  // file that fails.
  const std::string good = peer_json("p1", kKeyA, "windows");
  const struct {
    std::string name;
    std::string text;
    std::string reason;
  } cases[] = {
      {"an unknown platform",
       fmt::format(R"({{"peers": [{}, {}]}})", good, peer_json("p2", kKeyB, "plan9")),
       "unknown variant `plan9`"},
      {"a missing name",
       R"({"peers": [{"deviceId": "p", "publicKey": "k", "platform": "windows",
                      "pairedAt": "2026-03-01T08:00:00Z"}]})",
       "missing field `name`"},
      {"a negative watermark",
       fmt::format(R"({{"peers": [{}]}})",
                   peer_json("p1", kKeyA, "windows", R"(, "watermark": -1)")),
       "invalid value"},
      {"a fractional watermark",
       fmt::format(R"({{"peers": [{}]}})",
                   peer_json("p1", kKeyA, "windows", R"(, "watermark": 1.5)")),
       "invalid type"},
      {"a key given twice",
       fmt::format(R"({{"peers": [{}]}})", peer_json("p1", kKeyA, "windows", R"(, "name": "x")")),
       "duplicate field `name`"},
      {"a top-level key given twice", R"({"peers": [], "peers": []})", "duplicate field `peers`"},
      {"a former peer without a name", R"({"former": [{"deviceId": "f"}]})",
       "missing field `name`"},
      {"a bad time",
       fmt::format(R"({{"peers": [{}]}})",
                   peer_json("p1", kKeyA, "windows", R"(, "lastSeenAt": "later")")),
       "invalid"},
      {"text after the object", "{} {}", "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = read_peers_file(c.text);
    // Ends the test at a text that is wrongly accepted, since error() is read next.
    ASSERT_FALSE(file);
    EXPECT_THAT(file.error().full(), HasSubstr(c.reason));
  }
}

// Compares the whole text, which fixes the indentation, the key order and the nulls for absent
// values; the version comes out as 1 though the struct holds 0.
TEST(WritePeersFile, WritesEveryKeyInOrderWithVersionOne) {
  PeersFile file;
  file.peers.push_back(peer("p1", kKeyA, "desk"));
  file.former.push_back({"f1", "old laptop"});
  EXPECT_EQ(write_peers_file(file), fmt::format(R"({{
  "version": 1,
  "peers": [
    {{
      "deviceId": "p1",
      "publicKey": "{}",
      "name": "desk",
      "platform": "windows",
      "address": null,
      "pairedAt": "2026-03-01T07:00:00Z",
      "lastSeenAt": null,
      "watermark": 0,
      "epoch": null
    }}
  ],
  "former": [
    {{
      "deviceId": "f1",
      "name": "old laptop"
    }}
  ]
}})",
                                                kKeyA));
  const auto again = read_peers_file(write_peers_file(file));
  ASSERT_TRUE(again);
  // Writing left the struct's own version at 0, so it is raised to match before the comparison.
  file.version = 1;
  EXPECT_EQ(*again, file);
}

class PeerTableTest : public ::testing::Test {
 protected:
  std::filesystem::path sync_dir() const { return dir_ / "sync"; }
  std::filesystem::path file() const { return sync_dir() / "peers.json"; }

  // The fixture is built anew for each test, which gives each one its own folder and log capture.
  TempDir dir_;
  CapturedLog log_;
};

TEST_F(PeerTableTest, AMissingFileGivesAnEmptyTableSilently) {
  const auto table = load_peer_table(sync_dir());
  // The first lock happens inside this call, so the silence checked next covers the attempted
  // read.
  EXPECT_THAT(clone_trusted_peers(*table), IsEmpty());
  EXPECT_THAT(log_.messages(), IsEmpty());
}

TEST_F(PeerTableTest, AFileIsReadInOrderAndRewrittenWhole) {
  write_file(file(),
             fmt::format(R"({{"peers": [{}, {}], "former": [{{"deviceId": "f", "name": "n"}}]}})",
                         peer_json("p1", kKeyA, "windows"), peer_json("p2", kKeyB, "linux")));
  const auto table = load_peer_table(sync_dir());
  const auto peers = clone_trusted_peers(*table);
  ASSERT_THAT(peers, SizeIs(2));
  EXPECT_EQ(peers[0].device_id, "p1");
  EXPECT_EQ(peers[1].platform, db::Platform::Linux);

  // Taken after the copy above, which locks and releases on its own, and held to the end of the
  // test; hence the direct reads from disk below.
  auto locked = lock_trusted_peers(*table);
  locked.contents().peers[0].watermark = 7;
  save_peers_file(locked);
  const auto saved = read_peers_file(read_file(file()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->version, 1);
  EXPECT_EQ(saved->peers[0].watermark, 7u);
  EXPECT_EQ(saved->former, (std::vector<FormerPeer>{{"f", "n"}}));
  EXPECT_THAT(files_in(sync_dir()), ElementsAre("peers.json"));
}

TEST_F(PeerTableTest, AnUnreadableFileIsKeptAsideAndNeverOverwritten) {
  // The first peer is valid; the unknown platform of the second costs both.
  const std::string unreadable =
      fmt::format(R"({{"peers": [{}, {}]}})", peer_json("p1", kKeyA, "windows"),
                  peer_json("p2", kKeyB, "beos"));
  write_file(file(), unreadable);
  const auto table = load_peer_table(sync_dir());
  EXPECT_THAT(clone_trusted_peers(*table), IsEmpty());
  ASSERT_THAT(log_.warnings(), SizeIs(1));
  EXPECT_THAT(log_.warnings()[0], StartsWith("sync peers file unreadable, starting empty: "));
  // Left as it is until something changes.
  EXPECT_EQ(read_file(file()), unreadable);

  auto locked = lock_trusted_peers(*table);
  locked.contents().peers.push_back(peer("p3", kKeyA, "new"));
  save_peers_file(locked);
  save_peers_file(locked);  // the second save has nothing to keep aside

  const auto names = files_in(sync_dir());
  ASSERT_THAT(names, SizeIs(2));
  EXPECT_EQ(names[0], "peers.json");
  EXPECT_THAT(names[1], StartsWith("peers.json.corrupt-"));
  EXPECT_EQ(read_file(sync_dir() / names[1]), unreadable);
  const auto saved = read_peers_file(read_file(file()));
  ASSERT_TRUE(saved);
  ASSERT_THAT(saved->peers, SizeIs(1));
  EXPECT_EQ(saved->peers[0].device_id, "p3");
  // Index 0 is the warning from the load; moving the file logs the second.
  EXPECT_THAT(log_.warnings()[1], HasSubstr("unreadable sync peers file kept as "));
}

TEST_F(PeerTableTest, AFileThatCannotBeReadIsNotOverwrittenEither) {
  // A folder in the file's place: reading fails, with no log line.
  std::filesystem::create_directories(file() / "inside");
  const auto table = load_peer_table(sync_dir());
  EXPECT_THAT(log_.messages(), IsEmpty());

  auto locked = lock_trusted_peers(*table);
  locked.contents().peers.push_back(peer("p1", kKeyA, "desk"));
  save_peers_file(locked);
  const auto names = files_in(sync_dir());
  ASSERT_THAT(names, SizeIs(2));
  EXPECT_THAT(names[1], StartsWith("peers.json.corrupt-"));
  // The rename took the folder along with its content, and a regular file now has its old name.
  EXPECT_TRUE(std::filesystem::exists(sync_dir() / names[1] / "inside"));
  EXPECT_TRUE(read_peers_file(read_file(file())));
}

// A FIFO, a device or a huge file in the file's place is refused at once,
// silently, and moved aside by the first save like any unreadable file.
TEST_F(PeerTableTest, WhatIsNoReadableFileIsRefusedAtOnceAndKeptAside) {
  for (const auto kind : sv::testing::kHostileFiles) {
    // Clears what the round before left, so that the count of two files below belongs to this kind
    // alone.
    std::filesystem::remove_all(sync_dir());
    // The size is one byte over the limit: 1048576 + 1.
    sv::testing::plant_hostile_file(file(), kind, kMaxPeersFileBytes + 1);
    const auto table = load_peer_table(sync_dir());
    {
      // Opened for this step alone, as the save further down does warn when it moves the file.
      CapturedLog quiet;
      EXPECT_THAT(clone_trusted_peers(*table), IsEmpty()) << sv::testing::hostile_file_name(kind);
      EXPECT_THAT(quiet.messages(), IsEmpty());
    }

    // Declared after the table and so destroyed before it at the end of each round, which unlocks
    // the mutex while it still exists.
    auto locked = lock_trusted_peers(*table);
    locked.contents().peers.push_back(peer("p1", kKeyA, "desk"));
    save_peers_file(locked);
    const auto names = files_in(sync_dir());
    ASSERT_THAT(names, SizeIs(2)) << sv::testing::hostile_file_name(kind);
    EXPECT_THAT(names[1], StartsWith("peers.json.corrupt-"));
    EXPECT_TRUE(read_peers_file(read_file(file())));
  }
}

// The file is read when the table is first used, not when it is made: a core
// whose LAN sync stays off reads nothing of it.
TEST_F(PeerTableTest, TheFileIsReadWhenTheTableIsFirstUsed) {
  // No file exists yet. Had the table been read here, the file written next would go unseen and
  // the count below would be 0.
  const auto table = load_peer_table(sync_dir());
  write_file(file(), fmt::format(R"({{"peers": [{}]}})", peer_json("p1", kKeyA, "windows")));
  ASSERT_THAT(clone_trusted_peers(*table), SizeIs(1));
  // The table is loaded once, so emptying the file does not change what is in memory.
  write_file(file(), "{}");
  EXPECT_THAT(clone_trusted_peers(*table), SizeIs(1));
}

TEST_F(PeerTableTest, AFailedSaveIsLoggedAndTheChangeStaysInMemory) {
  // A regular file at the folder's path makes create_directories fail, so the save stops before it
  // writes anything.
  write_file(sync_dir(), "a file where the folder should be");
  PeerTable table(file(), PeersFile{});
  {
    // The block releases the lock before clone_trusted_peers takes it again; otherwise the thread
    // would wait for itself.
    auto locked = lock_trusted_peers(table);
    locked.contents().peers.push_back(peer("p1", kKeyA, "desk"));
    save_peers_file(locked);
  }
  ASSERT_THAT(log_.warnings(), SizeIs(1));
  EXPECT_THAT(log_.warnings()[0],
              StartsWith("save sync peers failed: failed to create " + fs::path_utf8(sync_dir())));
  EXPECT_THAT(clone_trusted_peers(table), SizeIs(1));
}

TEST_F(PeerTableTest, LookupsCompareIdAndKeyTextExactly) {
  // Two records share an id: the find answers the first, while the lookup accepts the key of
  // either.
  PeerTable table(file(),
                  PeersFile{.peers = {peer("p1", kKeyA, "desk"), peer("p1", kKeyB, "two")}});
  EXPECT_EQ(find_trusted_peer(table, "p1")->name, "desk");
  EXPECT_EQ(find_trusted_peer(table, "P1"), std::nullopt);
  EXPECT_TRUE(lookup_trusted_peer(table, "p1", kKeyA));
  EXPECT_TRUE(lookup_trusted_peer(table, "p1", kKeyB));
  // Upper-casing leaves digits alone, so the two leading letters are what makes this copy differ
  // from the stored key.
  std::string upper(kKeyA);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(lookup_trusted_peer(table, "p1", upper));
  EXPECT_FALSE(lookup_trusted_peer(table, "p2", kKeyA));
}

TEST_F(PeerTableTest, RemovingAPeerKeepsOneFormerEntryAtTheEnd) {
  // p2 already has a former entry under an older name. The removal drops that entry and puts {p2,
  // lap} behind f, while p1 and p3 keep their order.
  PeerTable table(file(), PeersFile{.peers = {peer("p1", kKeyA, "desk"), peer("p2", kKeyB, "lap"),
                                              peer("p3", kKeyA, "tab")},
                                    .former = {{"p2", "older name"}, {"f", "gone"}}});
  const auto removed = remove_trusted_peer(table, "p2");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->name, "lap");
  const auto saved = read_peers_file(read_file(file()));
  ASSERT_TRUE(saved);
  ASSERT_THAT(saved->peers, SizeIs(2));
  EXPECT_EQ(saved->peers[0].device_id, "p1");
  EXPECT_EQ(saved->peers[1].device_id, "p3");
  EXPECT_EQ(saved->former, (std::vector<FormerPeer>{{"f", "gone"}, {"p2", "lap"}}));
  EXPECT_FALSE(std::filesystem::exists(sync_dir() / "peers.json.tmp"));

  // An unknown id changes nothing and writes nothing.
  std::filesystem::remove(file());
  // The file was deleted just before, so a save would show by bringing it back.
  EXPECT_EQ(remove_trusted_peer(table, "p9"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST(NearbyUnpairedDevices, ListsUnpairedDevicesWithAnAddress) {
  TempDir dir;
  // The nearby list below has this id too, so that entry must be left out as paired.
  PeerTable peers(dir / "peers.json", PeersFile{.peers = {peer("paired", kKeyA, "desk")}});
  const auto v4 = asio::ip::tcp::endpoint(asio::ip::make_address_v4("192.168.1.8"), 41573);
  auto link_local = asio::ip::make_address_v6("fe80::1");
  // The scope id shows as "%12" in the expected address; the brackets set the IPv6 address off
  // from the port.
  link_local.scope_id(12);
  // Decides the last member of each expected entry: {3, 4} shares version 3 with it and gives
  // true, while {1, 1} ends below 2 and gives false.
  const VersionRange local{2, 3};
  NearbyDeviceTable nearby{
      {"paired", {"desk", db::Platform::Windows, {2, 2}, {v4}}},
      {"silent", {"no address", db::Platform::Windows, {2, 2}, {}}},
      {"old", {"old one", db::Platform::Macos, {1, 1}, {asio::ip::tcp::endpoint(link_local, 9)}}},
      {"new", {"new one", db::Platform::Linux, {3, 4}, {v4}}},
  };
  // ElementsAre checks the order too: "new" precedes "old" although the table above lists it
  // after. "silent" is left out because it has no address.
  EXPECT_THAT(
      nearby_unpaired_devices(nearby, peers, local),
      ElementsAre(
          NearbyUnpairedDevice{"new", "new one", "192.168.1.8:41573", db::Platform::Linux, true},
          NearbyUnpairedDevice{"old", "old one", "[fe80::1%12]:9", db::Platform::Macos, false}));
}

}  // namespace
}  // namespace sv::core::sync
