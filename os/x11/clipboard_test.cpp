// The clipboard backend against a private X server, with xclip as the
// outside program on the other end.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "core/clipboard/image_codec.h"
#include "core/clipboard/read_snapshot.h"
#include "core/fs/path_text.h"
#include "os/x11/clipboard_backend.h"
#include "os/x11/clipboard_formats.h"
#include "os/x11/clipboard_service.h"
#include "os/x11/connection.h"
#include "os/x11/piped_child.h"
#include "testing/temp_dir.h"
#include "testing/xvfb.h"

namespace sv::os::x11 {
namespace {

namespace clip = core::clipboard;
using Kind = clip::ClipboardFormat::Kind;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string png_of(int width, int height) {
  QImage image(width, height, QImage::Format_RGBA8888);
  image.fill(QColor(10, 200, 30, 255));
  return clip::encode_png(image).value();
}

// Text of `size` bytes that is not one repeated byte.
std::string large_text(std::size_t size) {
  std::string text(size, 'a');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
  return text;
}

void end_process(pid_t pid) {
  ::kill(pid, SIGTERM);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// xclip holding the clipboard with one target, until the object goes away.
class XclipOffer {
 public:
  XclipOffer(const std::string& display, const std::string& target, const std::string& bytes) {
    sv::testing::write_file(dir_ / "input", bytes);
    auto child =
        spawn_piped("/usr/bin/xclip", {"-quiet", "-display", display, "-selection", "clipboard",
                                       "-t", target, "-i", core::fs::path_utf8(dir_ / "input")});
    EXPECT_TRUE(child) << child.error().full();
    if (child) pid_ = child->pid;
  }
  ~XclipOffer() {
    if (pid_ > 0) end_process(pid_);
  }

 private:
  sv::testing::TempDir dir_;
  pid_t pid_ = -1;
};

struct XclipOutput {
  int status = -1;
  std::string bytes;
};

// What `xclip -o` prints for one target.
XclipOutput xclip_read(const std::string& display, const std::string& target) {
  auto child = spawn_piped("/usr/bin/xclip",
                           {"-o", "-display", display, "-selection", "clipboard", "-t", target});
  if (!child) return {};
  child->input.reset();
  XclipOutput out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(child->output.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
  }
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Another client owning CLIPBOARD that answers as a test needs: with fixed
// data, never, by starting incremental transfers that it never goes on
// with, that it goes on with one byte at a time (a part every 50 ms, 100 in
// all), or that send far more than they announce (64 KiB parts without end),
// or with a TARGETS list of two bytes, shorter than one atom.
class ScriptedOwner {
 public:
  enum class Mode {
    Answer,
    Silent,
    StallIncremental,
    TrickleIncremental,
    OversendIncremental,
    ShortTargets
  };

  ScriptedOwner(const std::string& display, Mode mode,
                std::vector<std::pair<std::string, std::string>> targets = {})
      : connection_(Connection::open(display).value()), mode_(mode) {
    window_ = connection_->create_window(XCB_EVENT_MASK_PROPERTY_CHANGE);
    for (auto& [name, bytes] : targets) data_.emplace(connection_->atom(name), std::move(bytes));
    xcb_set_selection_owner(connection_->get(), window_, connection_->atom("CLIPBOARD"),
                            XCB_CURRENT_TIME);
    connection_->flush();
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedOwner() {
    stop_ = true;
    thread_.join();
  }

  [[nodiscard]] xcb_window_t window() const { return window_; }

 private:
  // The incremental transfer under way: the next part goes out at `send_at`
  // once the requestor has taken the previous one.
  struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    int parts_left;
    std::optional<Clock::time_point> send_at;
  };

  void serve() {
    const xcb_atom_t targets = connection_->atom("TARGETS");
    const xcb_atom_t incr = connection_->atom("INCR");
    while (!stop_) {
      EventPtr event = connection_->wait_for_event(Clock::now() + 10ms);
      if (transfer_ && transfer_->send_at && Clock::now() >= *transfer_->send_at) send_part();
      if (!event) continue;
      if (event_type(*event) == XCB_PROPERTY_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(*event);
        if (transfer_ && notify.window == transfer_->requestor &&
            notify.atom == transfer_->property && notify.state == XCB_PROPERTY_DELETE) {
          transfer_->send_at = Clock::now() + (mode_ == Mode::TrickleIncremental ? 50ms : 0ms);
        }
        continue;
      }
      if (event_type(*event) != XCB_SELECTION_REQUEST || mode_ == Mode::Silent) continue;
      const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(*event);
      xcb_selection_notify_event_t reply{};
      reply.response_type = XCB_SELECTION_NOTIFY;
      reply.requestor = request.requestor;
      reply.selection = request.selection;
      reply.target = request.target;
      reply.time = request.time;
      reply.property = request.property;
      const bool parted = mode_ == Mode::TrickleIncremental || mode_ == Mode::OversendIncremental;
      if (request.target == targets && mode_ == Mode::ShortTargets) {
        xcb_change_property(connection_->get(), XCB_PROP_MODE_REPLACE, request.requestor,
                            request.property, XCB_ATOM_ATOM, 8, 2, "\x01\x02");
      } else if (request.target == targets) {
        std::vector<xcb_atom_t> atoms{targets};
        for (const auto& entry : data_) atoms.push_back(entry.first);
        xcb_change_property(connection_->get(), XCB_PROP_MODE_REPLACE, request.requestor,
                            request.property, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(atoms.size()), atoms.data());
      } else if (const auto found = data_.find(request.target); found == data_.end()) {
        reply.property = XCB_ATOM_NONE;
      } else if (mode_ == Mode::StallIncremental || parted) {
        const auto size = static_cast<std::uint32_t>(found->second.size());
        if (parted) {
          const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
          xcb_change_window_attributes(connection_->get(), request.requestor, XCB_CW_EVENT_MASK,
                                       &mask);
          transfer_ = Transfer{request.requestor, request.property, request.target,
                               mode_ == Mode::TrickleIncremental ? 100 : -1, std::nullopt};
        }
        xcb_change_property(connection_->get(), XCB_PROP_MODE_REPLACE, request.requestor,
                            request.property, incr, 32, 1, &size);
      } else {
        xcb_change_property(connection_->get(), XCB_PROP_MODE_REPLACE, request.requestor,
                            request.property, request.target, 8,
                            static_cast<std::uint32_t>(found->second.size()), found->second.data());
      }
      xcb_send_event(connection_->get(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                     reinterpret_cast<const char*>(&reply));
      connection_->flush();
    }
  }

  // The next part of the transfer; an empty one after the last.
  void send_part() {
    Transfer& transfer = *transfer_;
    transfer.send_at.reset();
    std::string part;
    if (transfer.parts_left < 0) {
      part.assign(64 * 1024, 'a');
    } else if (transfer.parts_left > 0) {
      part = "x";
      --transfer.parts_left;
    }
    xcb_change_property(connection_->get(), XCB_PROP_MODE_REPLACE, transfer.requestor,
                        transfer.property, transfer.type, 8,
                        static_cast<std::uint32_t>(part.size()), part.data());
    connection_->flush();
    if (part.empty()) transfer_.reset();
  }

  std::unique_ptr<Connection> connection_;
  Mode mode_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  std::map<xcb_atom_t, std::string> data_;
  std::optional<Transfer> transfer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class X11Clipboard : public sv::testing::XvfbSuite<::testing::Test> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb_->name().empty()) << xvfb_->error();
    // Generous, so that a busy machine does not fail the large transfers.
    start_service(3s);
  }

  void start_service(std::chrono::milliseconds reply_timeout,
                     std::chrono::milliseconds read_deadline = 10s) {
    backend_.reset();
    service_.reset();
    auto service = ClipboardService::start(
        {.display = display(), .reply_timeout = reply_timeout, .read_deadline = read_deadline});
    ASSERT_TRUE(service) << service.error().full();
    service_ = std::move(*service);
    auto backend = service_->open_backend();
    ASSERT_TRUE(backend) << backend.error().full();
    backend_ = std::move(*backend);
  }

  static const std::string& display() { return xvfb_->name(); }

  // Runs `change` and waits until the service has seen the clipboard change.
  template <class F>
  auto changing(F&& change) {
    const std::uint32_t before = service_->change_count();
    auto result = std::forward<F>(change)();
    EXPECT_NE(service_->wait_for_change(before, 5s), before) << "the clipboard did not change";
    return result;
  }

  // Waits, change by change, until `ready` holds.
  void wait_until(const std::function<bool()>& ready) {
    const auto deadline = Clock::now() + 5s;
    std::uint32_t seen = service_->change_count();
    while (!ready() && Clock::now() < deadline) seen = service_->wait_for_change(seen, 100ms);
    ASSERT_TRUE(ready()) << "the new owner did not take the clipboard";
  }

  // The window that owns CLIPBOARD now.
  xcb_window_t current_owner() {
    if (!observer_) observer_ = Connection::open(display()).value();
    const XcbPtr<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        observer_->get(), xcb_get_selection_owner(observer_->get(), observer_->atom("CLIPBOARD")),
        nullptr));
    return reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
  }

  // Waits until the service's count of changes has held still for a while,
  // as the capture does before it reads: a read that starts while changes are
  // still being counted takes the next one for a new owner.
  void settle() {
    std::uint32_t seen = service_->change_count();
    for (std::uint32_t next; (next = service_->wait_for_change(seen, 200ms)) != seen;) seen = next;
  }

  // The owner is in place once the server names it and the service has
  // counted the change and the ones before it.
  std::unique_ptr<XclipOffer> xclip_offer(const std::string& target, const std::string& bytes) {
    const xcb_window_t before = current_owner();
    const std::uint32_t counted = service_->change_count();
    auto owner = std::make_unique<XclipOffer>(display(), target, bytes);
    wait_until([&] {
      const xcb_window_t now = current_owner();
      return now != before && now != XCB_WINDOW_NONE && service_->change_count() != counted;
    });
    settle();
    return owner;
  }

  std::unique_ptr<ScriptedOwner> scripted_owner(
      ScriptedOwner::Mode mode, std::vector<std::pair<std::string, std::string>> targets = {}) {
    const std::uint32_t counted = service_->change_count();
    auto owner = std::make_unique<ScriptedOwner>(display(), mode, targets);
    wait_until(
        [&] { return current_owner() == owner->window() && service_->change_count() != counted; });
    settle();
    return owner;
  }

  Result<std::optional<clip::ClipboardSnapshot>> snapshot() {
    return clip::read_clipboard_snapshot(*backend_, core::settings::Capture{});
  }

  std::shared_ptr<ClipboardService> service_;
  std::unique_ptr<clip::ClipboardBackend> backend_;
  std::unique_ptr<Connection> observer_;
};

TEST_F(X11Clipboard, FormatsOfAnOutsideProgramAreReadAsTheirKinds) {
  const std::string png = png_of(3, 2);
  struct Case {
    std::string target;
    std::string bytes;
    Kind kind;
    std::function<void(clip::ClipboardBackend&)> check;
  };
  const std::vector<Case> cases = {
      {"UTF8_STRING", "héllo wörld", Kind::Text,
       [](clip::ClipboardBackend& b) { EXPECT_EQ(b.read_text().value(), "héllo wörld"); }},
      {"text/plain;charset=utf-8", "broken \xFF text", Kind::Text,
       [](clip::ClipboardBackend& b) { EXPECT_EQ(b.read_text().value(), "broken \uFFFD text"); }},
      // Bytes that are not UTF-8 are repaired as in plain text.
      {"text/html", "<b>bold</b> \xE9", Kind::Html,
       [](clip::ClipboardBackend& b) {
         EXPECT_EQ(b.read_html().value(), "<b>bold</b> \xEF\xBF\xBD");
       }},
      {"text/rtf", "{\\rtf1\\ansi hi}", Kind::Rtf,
       [](clip::ClipboardBackend& b) { EXPECT_EQ(b.read_rtf().value(), "{\\rtf1\\ansi hi}"); }},
      {"image/png", png, Kind::Image,
       [&](clip::ClipboardBackend& b) {
         EXPECT_TRUE(b.has(clip::ClipboardFormat::named("PNG")));
         EXPECT_EQ(b.read_png().value(), png);
         const clip::ClipboardImage image = b.read_image().value();
         EXPECT_EQ(image.width, 3u);
         EXPECT_EQ(image.height, 2u);
       }},
      {"text/uri-list", "file:///tmp/a%20b\r\nfile:///tmp/c\r\n", Kind::Files,
       [](clip::ClipboardBackend& b) {
         EXPECT_THAT(b.read_files().value(), ElementsAre("/tmp/a b", "/tmp/c"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto owner = xclip_offer(c.target, c.bytes);
    for (const Kind kind : {Kind::Text, Kind::Html, Kind::Rtf, Kind::Image, Kind::Files}) {
      EXPECT_EQ(backend_->has(clip::ClipboardFormat::of(kind)), kind == c.kind)
          << static_cast<int>(kind);
    }
    EXPECT_FALSE(backend_->source_marked_secret().value());
    c.check(*backend_);
  }
}

TEST_F(X11Clipboard, SnapshotsOfOutsideContent) {
  {
    const auto owner = xclip_offer("UTF8_STRING", "plain words");
    EXPECT_EQ(snapshot().value(), clip::ClipboardSnapshot{clip::TextSnapshot{"plain words"}});
  }
  {
    const std::string png = png_of(4, 5);
    const auto owner = xclip_offer("image/png", png);
    const clip::ClipboardSnapshot expected{clip::ImageSnapshot{{png, 4, 5}}};
    EXPECT_EQ(snapshot().value(), expected);
  }
  {
    const auto owner = xclip_offer("text/uri-list", "file:///srv/one\r\n");
    EXPECT_EQ(snapshot().value(), clip::ClipboardSnapshot{clip::FilesSnapshot{{"/srv/one"}}});
  }
}

TEST_F(X11Clipboard, WrittenItemsAreReadByXclipByteForByte) {
  const std::string png = png_of(2, 2);
  using Content = clip::ClipboardContent;
  struct Case {
    std::string name;
    std::function<Result<void>(clip::ClipboardBackend&)> write;
    std::vector<std::pair<std::string, std::string>> expected;  // target, bytes, as offered
  };
  const std::vector<Case> cases = {
      {"text",
       [](auto& b) { return b.write_text("grüße \n\ttabs "); },
       {{"UTF8_STRING", "grüße \n\ttabs "}, {"text/plain;charset=utf-8", "grüße \n\ttabs "}}},
      {"text with html",
       [](auto& b) {
         return b.write_contents(
             {{Content::Format::Text, "bold"}, {Content::Format::Html, "<b>bold</b>"}});
       },
       {{"UTF8_STRING", "bold"},
        {"text/plain;charset=utf-8", "bold"},
        {"text/html", "<b>bold</b>"}}},
      {"text with rtf",
       [](auto& b) {
         return b.write_contents(
             {{Content::Format::Text, "hi"}, {Content::Format::Rtf, "{\\rtf1 hi}"}});
       },
       {{"UTF8_STRING", "hi"}, {"text/plain;charset=utf-8", "hi"}, {"text/rtf", "{\\rtf1 hi}"}}},
      {"png", [&](auto& b) { return b.write_png(png); }, {{"image/png", png}}},
      {"files",
       [](auto& b) {
         return b.write_files({"/tmp/x y", "/tmp/z"});
       },
       {{"text/uri-list", "file:///tmp/x%20y\r\nfile:///tmp/z\r\n"},
        {"x-special/gnome-copied-files", "copy\nfile:///tmp/x%20y\nfile:///tmp/z"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<void> written = changing([&] { return c.write(*backend_); });
    ASSERT_TRUE(written) << written.error().full();
    std::string targets = "TARGETS\nTIMESTAMP\nMULTIPLE\n";
    for (const auto& [target, bytes] : c.expected) {
      targets += target + "\n";
      const XclipOutput out = xclip_read(display(), target);
      EXPECT_EQ(out.status, 0);
      EXPECT_EQ(out.bytes, bytes) << target;
    }
    EXPECT_EQ(xclip_read(display(), "TARGETS").bytes, targets);
    EXPECT_EQ(xclip_read(display(), "text/unknown").status, 1);
  }
}

TEST_F(X11Clipboard, OwnWritesComeBackThroughTheServer) {
  const Result<void> written = changing([&] {
    return backend_->write_contents({{clip::ClipboardContent::Format::Text, "text"},
                                     {clip::ClipboardContent::Format::Html, "<i>text</i>"}});
  });
  ASSERT_TRUE(written);
  const clip::ClipboardSnapshot expected{clip::TextSnapshot{"text", "<i>text</i>", std::nullopt}};
  EXPECT_EQ(snapshot().value(), expected);
  // A second backend reads the same while this process owns the clipboard.
  auto other = service_->open_backend().value();
  EXPECT_EQ(other->read_html().value(), "<i>text</i>");
}

TEST_F(X11Clipboard, ChangesAreCounted) {
  const std::uint32_t start = service_->change_count();
  { const auto owner = xclip_offer("UTF8_STRING", "one"); }
  ASSERT_TRUE(changing([&] { return backend_->write_text("two"); }));
  EXPECT_GE(service_->change_count(), start + 2);
  // The notice of the first owner's exit may come in late; a wait with the
  // count then in force returns it once nothing changes any more.
  std::uint32_t seen = service_->change_count();
  std::uint32_t waited = service_->wait_for_change(seen, 50ms);
  for (int late = 0; waited != seen && late < 4; ++late) {
    seen = waited;
    waited = service_->wait_for_change(seen, 50ms);
  }
  EXPECT_EQ(waited, seen);
}

TEST_F(X11Clipboard, LargeTextTravelsInParts) {
  // 20 MB exceed the largest request the server takes, so both directions
  // need incremental transfers.
  const std::string text = large_text(20 * 1024 * 1024);
  {
    const auto owner = xclip_offer("UTF8_STRING", text);
    const Result<std::string> read = backend_->read_text();
    ASSERT_TRUE(read) << read.error().full();
    EXPECT_EQ(read->size(), text.size());
    EXPECT_TRUE(*read == text);
  }
  ASSERT_TRUE(changing([&] { return backend_->write_text(text); }));
  const XclipOutput out = xclip_read(display(), "UTF8_STRING");
  EXPECT_EQ(out.bytes.size(), text.size());
  EXPECT_TRUE(out.bytes == text);
  const Result<std::string> own = backend_->read_text();
  ASSERT_TRUE(own) << own.error().full();
  EXPECT_TRUE(*own == text);
}

TEST_F(X11Clipboard, ReadsStopAtTheReadLimit) {
  constexpr std::size_t kMiB = 1024 * 1024;
  struct Case {
    std::size_t size;
    std::uint64_t limit;
    bool read;
  };
  const Case cases[] = {
      {1000, 1000, true},
      {1001, 1000, false},
      // Large enough to travel in parts.
      {20 * kMiB, 10 * kMiB, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
    const auto owner = xclip_offer("UTF8_STRING", large_text(c.size));
    backend_->set_read_limit(c.limit);
    const Result<std::string> text = backend_->read_text();
    if (c.read) {
      ASSERT_TRUE(text) << text.error().full();
      EXPECT_EQ(text->size(), c.size);
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error().full(), "the clipboard content is larger than the read limit of " +
                                         std::to_string(c.limit) + " bytes");
    }
  }
  // A refused read leaves nothing behind: the next owner is read as usual.
  backend_->set_read_limit(kMiB);
  const auto owner = xclip_offer("UTF8_STRING", "small");
  const Result<std::string> text = backend_->read_text();
  ASSERT_TRUE(text) << text.error().full();
  EXPECT_EQ(*text, "small");
}

TEST_F(X11Clipboard, OwnersThatStopAnsweringTimeOut) {
  start_service(300ms);
  struct Case {
    ScriptedOwner::Mode mode;
    std::string error;
  };
  const Case cases[] = {
      {ScriptedOwner::Mode::Silent, "the clipboard owner did not answer in time"},
      {ScriptedOwner::Mode::StallIncremental,
       "the clipboard owner stopped an incremental transfer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const auto owner = scripted_owner(c.mode, {{"UTF8_STRING", "never sent"}});
    const Result<std::optional<clip::ClipboardSnapshot>> read = snapshot();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().full(), c.error);
  }
  // Nothing stayed blocked: the next owner is read at once, and writes work.
  {
    const auto owner = xclip_offer("UTF8_STRING", "after");
    const Result<std::string> text = backend_->read_text();
    ASSERT_TRUE(text) << text.error().full();
    EXPECT_EQ(*text, "after");
  }
  ASSERT_TRUE(changing([&] { return backend_->write_text("mine"); }));
  EXPECT_EQ(xclip_read(display(), "UTF8_STRING").bytes, "mine");
}

TEST_F(X11Clipboard, IncrementalTransfersEndAtTheDeadlineTheLimitOrANewOwner) {
  // Each part comes well within the reply time-out; only the whole read's
  // deadline or limit can end these.
  start_service(1s, 1500ms);
  constexpr std::uint64_t kLimit = 1024 * 1024;
  backend_->set_read_limit(kLimit);
  {
    SCOPED_TRACE("a part every 50 ms for 5 s");
    const auto owner =
        scripted_owner(ScriptedOwner::Mode::TrickleIncremental, {{"UTF8_STRING", "slow"}});
    const Result<std::string> text = backend_->read_text();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().full(),
              "the clipboard owner did not finish sending within the read's limit of 1500 ms");
    EXPECT_TRUE(clip::read_is_final(text.error()));
  }
  {
    SCOPED_TRACE("announces 4 bytes, sends without end");
    const auto owner =
        scripted_owner(ScriptedOwner::Mode::OversendIncremental, {{"UTF8_STRING", "four"}});
    const Result<std::string> text = backend_->read_text();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().full(), clip::read_limit_error(kLimit).full());
    EXPECT_TRUE(clip::read_is_final(text.error()));
  }
  {
    SCOPED_TRACE("another program takes the clipboard during the transfer");
    start_service(1s, 30s);
    const auto owner =
        scripted_owner(ScriptedOwner::Mode::TrickleIncremental, {{"UTF8_STRING", "slow"}});
    std::thread taker([&] {
      std::this_thread::sleep_for(300ms);
      ScriptedOwner(display(), ScriptedOwner::Mode::Answer, {{"UTF8_STRING", "new"}});
    });
    const Result<std::string> text = backend_->read_text();
    taker.join();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().full(), "the clipboard changed owner during the read");
    EXPECT_FALSE(clip::read_is_final(text.error()));
  }
  // Nothing stayed blocked: the next owner is read at once.
  const auto owner = xclip_offer("UTF8_STRING", "after");
  const Result<std::string> text = backend_->read_text();
  ASSERT_TRUE(text) << text.error().full();
  EXPECT_EQ(*text, "after");
}

TEST_F(X11Clipboard, ATargetsListShorterThanAnAtomOffersNothing) {
  const auto owner = scripted_owner(ScriptedOwner::Mode::ShortTargets, {{"UTF8_STRING", "text"}});
  EXPECT_FALSE(backend_->has(clip::ClipboardFormat{clip::ClipboardFormat::Kind::Text, {}}));
  const auto text = backend_->read_text();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().full(), "clipboard has no text content");
}

TEST_F(X11Clipboard, ContentMarkedSecretIsNotRead) {
  struct Case {
    std::string hint;
    bool secret;
  };
  for (const Case& c : {Case{"secret", true}, Case{"public", false}}) {
    const auto owner =
        scripted_owner(ScriptedOwner::Mode::Answer,
                       {{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", c.hint}});
    EXPECT_EQ(backend_->source_marked_secret().value(), c.secret);
    EXPECT_EQ(snapshot().value().has_value(), !c.secret);
  }
}

TEST_F(X11Clipboard, MultipleAndTimestampRequestsAreServed) {
  ASSERT_TRUE(changing([&] {
    return backend_->write_contents({{clip::ClipboardContent::Format::Text, "t"},
                                     {clip::ClipboardContent::Format::Html, "<p>h</p>"}});
  }));
  auto connection = Connection::open(display()).value();
  const xcb_window_t window = connection->create_window(XCB_EVENT_MASK_PROPERTY_CHANGE);
  const xcb_atom_t p1 = connection->atom("P1");
  const xcb_atom_t p2 = connection->atom("P2");
  const xcb_atom_t p3 = connection->atom("P3");
  const xcb_atom_t pairs_property = connection->atom("PAIRS");
  const std::vector<xcb_atom_t> pairs{connection->atom("UTF8_STRING"), p1,
                                      connection->atom("text/html"),   p2,
                                      connection->atom("image/gif"),   p3};
  xcb_change_property(connection->get(), XCB_PROP_MODE_REPLACE, window, pairs_property,
                      connection->atom("ATOM_PAIR"), 32, static_cast<std::uint32_t>(pairs.size()),
                      pairs.data());
  const auto request = [&](xcb_atom_t target, xcb_atom_t property) {
    xcb_convert_selection(connection->get(), window, connection->atom("CLIPBOARD"), target,
                          property, XCB_CURRENT_TIME);
    connection->flush();
    while (EventPtr event = connection->wait_for_event(Clock::now() + 5s)) {
      if (event_type(*event) == XCB_SELECTION_NOTIFY) {
        return reinterpret_cast<const xcb_selection_notify_event_t&>(*event).property;
      }
    }
    return xcb_atom_t{XCB_ATOM_NONE};
  };
  ASSERT_EQ(request(connection->atom("MULTIPLE"), pairs_property), pairs_property);
  EXPECT_EQ(connection->read_property(window, p1).value().bytes, "t");
  EXPECT_EQ(connection->read_property(window, p2).value().bytes, "<p>h</p>");
  EXPECT_FALSE(connection->read_property(window, p3));
  const std::vector<std::uint32_t> answered =
      connection->read_property(window, pairs_property).value().items32();
  EXPECT_THAT(answered, ElementsAre(pairs[0], p1, pairs[2], p2, pairs[4], XCB_ATOM_NONE));

  const xcb_atom_t stamp = connection->atom("STAMP");
  ASSERT_EQ(request(connection->atom("TIMESTAMP"), stamp), stamp);
  const std::vector<std::uint32_t> time =
      connection->read_property(window, stamp).value().items32();
  ASSERT_EQ(time.size(), 1u);
  EXPECT_NE(time[0], 0u);
}

}  // namespace
}  // namespace sv::os::x11
