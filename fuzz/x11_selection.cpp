// The X11 selection protocol against another client on a private Xvfb
// display. The fuzzer plays that client; the program's side is the real
// clipboard service and backend. The first input byte chooses the side:
//
// even: the other client owns CLIPBOARD, and the backend reads every
//   format from it. Each conversion the backend asks for is answered by the
//   next script entry: refused, a property of any type, format and bytes, a
//   list of atoms (as TARGETS answers), an incremental transfer (INCR) with
//   its announced size and parts, which may stop early, a notification
//   without a property, or no answer. An image/png answer, whole or in
//   parts, has its chunks' CRCs made right (fuzz/png_chunks.h), so that its
//   mutations reach the decoder. The
//   backend answers a value or an error within its deadlines; text is
//   valid UTF-8, paths are absolute, nothing is larger than the read limit.
//
// odd: the service owns CLIPBOARD with a text, HTML and (by the next byte)
//   a part too large for one property, and the other client sends it
//   requests: conversions of any target to any property, MULTIPLE with a
//   pair list of any format and length, SelectionRequest events of its own
//   making (other windows, selections, times), and incremental transfers it
//   leaves midway. Afterwards the service still serves: the backend reads
//   the text back.
#include <fuzzer/FuzzedDataProvider.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/clipboard/backend.h"
#include "core/fs/fd.h"
#include "core/log/log.h"
#include "core/process/launch.h"
#include "core/text/utf8.h"
#include "fuzz/gui_application.h"
#include "fuzz/png_chunks.h"
#include "os/x11/clipboard_formats.h"
#include "os/x11/clipboard_service.h"

namespace clip = sv::core::clipboard;
namespace x11 = sv::os::x11;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kReadLimit = 64 * 1024;
constexpr std::size_t kLargePart = 300 * 1024;  // above the service's largest property

void expect(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The atoms the script picks from: the targets and types of the protocol.
constexpr std::array<std::string_view, 20> kAtomNames = {"TARGETS",
                                                         "MULTIPLE",
                                                         "TIMESTAMP",
                                                         "INCR",
                                                         "ATOM_PAIR",
                                                         "UTF8_STRING",
                                                         "text/plain;charset=utf-8",
                                                         "text/html",
                                                         "text/rtf",
                                                         "image/png",
                                                         "image/bmp",
                                                         "text/uri-list",
                                                         "x-kde-passwordManagerHint",
                                                         "STRING",
                                                         "ATOM",
                                                         "INTEGER",
                                                         "CLIPBOARD",
                                                         "PRIMARY",
                                                         "SKELVORAN_SELECTION",
                                                         "FUZZ_PROPERTY"};

// The other client: a connection and a window of its own.
struct Peer {
  xcb_connection_t* connection = nullptr;
  xcb_window_t window = XCB_WINDOW_NONE;
  std::array<xcb_atom_t, kAtomNames.size()> atoms{};

  xcb_atom_t atom(std::string_view name) const {
    for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
      if (kAtomNames[i] == name) return atoms[i];
    }
    std::abort();
  }
  // An atom of the table, or (rarely) any number.
  xcb_atom_t pick(FuzzedDataProvider& input) const {
    const auto choice = input.ConsumeIntegralInRange<std::size_t>(0, atoms.size() + 1);
    if (choice < atoms.size()) return atoms[choice];
    return choice == atoms.size() ? XCB_ATOM_NONE : input.ConsumeIntegral<std::uint32_t>();
  }
  void flush() const { xcb_flush(connection); }

  // The next event within `limit`, or none.
  xcb_generic_event_t* next_event(std::chrono::milliseconds limit) const {
    const auto until = Clock::now() + limit;
    for (;;) {
      if (auto* event = xcb_poll_for_event(connection)) return event;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0 || xcb_connection_has_error(connection)) return nullptr;
      pollfd p{xcb_get_file_descriptor(connection), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
    }
  }
};

struct World {
  std::string display;
  std::shared_ptr<x11::ClipboardService> service;
  std::unique_ptr<clip::ClipboardBackend> backend;
  Peer peer;
};

World& world() {
  static World w;
  return w;
}

// Xvfb, ended at exit so that it removes its lock file and socket.
pid_t display_pid = -1;

void stop_display() {
  if (display_pid <= 0) return;
  ::kill(display_pid, SIGTERM);
  ::waitpid(display_pid, nullptr, 0);
}

std::string start_display() {
  auto pipe = sv::core::fs::open_pipe().value();
  sv::core::fs::UniqueFd ready = std::move(pipe.read);
  sv::core::fs::UniqueFd ready_for_child = std::move(pipe.write);
  using sv::core::process::StandardStream;
  auto started =
      sv::core::process::launch_process({.executable = "Xvfb",
                                         .arguments = {"-displayfd", "3", "-nolisten", "tcp",
                                                       "-screen", "0", "320x240x24", "-noreset"},
                                         .search_path = true,
                                         .output = StandardStream::Null,
                                         .error = StandardStream::Null,
                                         .passed_fds = {{ready_for_child.get(), 3}},
                                         .die_with_parent = true});
  expect(started.has_value(), "Xvfb did not start");
  display_pid = started->pid;
  ready_for_child.reset();
  std::string number;
  char buffer[16];
  while (number.find('\n') == std::string::npos) {
    pollfd p{ready.get(), POLLIN, 0};
    const int polled = ::poll(&p, 1, 20'000);
    if (polled < 0 && errno == EINTR) continue;
    expect(polled > 0, "Xvfb did not become ready");
    const ssize_t n = ::read(ready.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    expect(n > 0, "Xvfb did not become ready");
    number.append(buffer, static_cast<std::size_t>(n));
  }
  return ":" + number.substr(0, number.find('\n'));
}

Peer open_peer(const std::string& display) {
  Peer peer;
  peer.connection = xcb_connect(display.c_str(), nullptr);
  expect(xcb_connection_has_error(peer.connection) == 0, "the peer could not connect");
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(peer.connection)).data;
  peer.window = xcb_generate_id(peer.connection);
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(peer.connection, XCB_COPY_FROM_PARENT, peer.window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
    auto* reply = xcb_intern_atom_reply(
        peer.connection,
        xcb_intern_atom(peer.connection, 0, static_cast<std::uint16_t>(kAtomNames[i].size()),
                        kAtomNames[i].data()),
        nullptr);
    expect(reply != nullptr, "an atom could not be made");
    peer.atoms[i] = reply->atom;
    std::free(reply);
  }
  peer.flush();
  return peer;
}

void set_property(const Peer& peer, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                  std::uint8_t format, std::string_view bytes) {
  const std::size_t unit = format / 8;
  xcb_change_property(peer.connection, XCB_PROP_MODE_REPLACE, window, property, type, format,
                      static_cast<std::uint32_t>(bytes.size() / unit), bytes.data());
}

std::uint8_t pick_format(FuzzedDataProvider& input) {
  static constexpr std::array<std::uint8_t, 3> kFormats = {8, 16, 32};
  return kFormats[input.ConsumeIntegralInRange<std::size_t>(0, 2)];
}

// ---- The other client owns the selection -------------------------------------

// The bytes of a property or of a part: the input's own, or (by a flag) up
// to 80 KiB of one byte, so that a value or the parts of a transfer pass the
// read limit.
std::string value_bytes(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) {
    const auto length = input.ConsumeIntegralInRange<std::size_t>(0, 80 * 1024);
    return std::string(length, input.ConsumeIntegral<char>());
  }
  return input.ConsumeRandomLengthString(512);
}

// Answers the service's conversions by the script until told to stop.
void serve_script(const Peer& peer, const std::string& script, const std::atomic<bool>& stop) {
  FuzzedDataProvider input(reinterpret_cast<const std::uint8_t*>(script.data()), script.size());
  while (!stop.load()) {
    xcb_generic_event_t* event = peer.next_event(5ms);
    if (event == nullptr) continue;
    const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) continue;
    const auto& request = *reinterpret_cast<const xcb_selection_request_event_t*>(event);
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = request.property;
    enum Answer { kRefuse, kOwnType, kAnyType, kAtoms, kIncremental, kNoProperty, kSilent };
    // Silence costs the backend its whole reply time: the numbers past
    // kSilent answer with a property of the asked type, so silence stays rare.
    int answer = input.ConsumeIntegralInRange<int>(kRefuse, 2 * kSilent + 1);
    if (answer > kSilent) answer = kOwnType;
    if (answer == kSilent) continue;
    if (answer == kRefuse) notify.property = XCB_ATOM_NONE;
    const bool png = request.target == peer.atom("image/png");
    if (answer == kOwnType || answer == kAnyType) {
      const std::uint8_t format = pick_format(input);
      const xcb_atom_t type = answer == kOwnType ? request.target : peer.pick(input);
      std::string bytes = value_bytes(input);
      if (png) bytes = sv::fuzz::with_png_checksums(bytes);
      set_property(peer, request.requestor, request.property, type, format, bytes);
    }
    if (answer == kAtoms) {
      std::vector<xcb_atom_t> atoms(input.ConsumeIntegralInRange<std::size_t>(0, 12));
      for (auto& atom : atoms) atom = peer.pick(input);
      set_property(peer, request.requestor, request.property, XCB_ATOM_ATOM, 32,
                   std::string_view(reinterpret_cast<const char*>(atoms.data()), atoms.size() * 4));
    }
    if (answer == kIncremental) {
      const std::uint32_t announced = input.ConsumeIntegral<std::uint32_t>();
      // The requestor's window going away ends the transfer at once.
      const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
      xcb_change_window_attributes(peer.connection, request.requestor, XCB_CW_EVENT_MASK, &mask);
      set_property(peer, request.requestor, request.property, peer.atom("INCR"), 32,
                   std::string_view(reinterpret_cast<const char*>(&announced), 4));
      xcb_send_event(peer.connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                     reinterpret_cast<const char*>(&notify));
      peer.flush();
      const int parts = input.ConsumeIntegralInRange<int>(0, 4);
      const bool ends = input.ConsumeBool();
      // The parts' bytes, made first so that a PNG's CRCs hold over their
      // whole: the last part takes what the checksums add.
      std::vector<std::string> part_bytes(static_cast<std::size_t>(parts));
      for (auto& bytes : part_bytes) bytes = value_bytes(input);
      if (png && !part_bytes.empty()) {
        std::string whole;
        for (const auto& bytes : part_bytes) whole += bytes;
        whole = sv::fuzz::with_png_checksums(whole);
        std::size_t at = 0;
        for (std::size_t i = 0; i + 1 < part_bytes.size(); ++i) {
          part_bytes[i] = whole.substr(std::min(at, whole.size()), part_bytes[i].size());
          at += part_bytes[i].size();
        }
        part_bytes.back() = whole.substr(std::min(at, whole.size()));
      }
      for (int part = 0; part <= parts && !stop.load(); ++part) {
        // Each part waits for the requestor to delete the property.
        bool deleted = false;
        bool gone = false;
        while (!deleted && !gone) {
          xcb_generic_event_t* next = peer.next_event(100ms);
          if (next == nullptr) break;
          const std::uint8_t type = next->response_type & 0x7f;
          const auto& property = *reinterpret_cast<const xcb_property_notify_event_t*>(next);
          deleted = type == XCB_PROPERTY_NOTIFY && property.window == request.requestor &&
                    property.atom == request.property && property.state == XCB_PROPERTY_DELETE;
          gone = type == XCB_DESTROY_NOTIFY &&
                 reinterpret_cast<const xcb_destroy_notify_event_t*>(next)->window ==
                     request.requestor;
          std::free(next);
        }
        if (!deleted) break;
        const bool last = part == parts;
        if (last && !ends) break;  // stops midway
        set_property(peer, request.requestor, request.property, request.target, 8,
                     last ? std::string() : part_bytes[static_cast<std::size_t>(part)]);
        peer.flush();
      }
      continue;
    }
    xcb_send_event(peer.connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    peer.flush();
  }
}

void read_from_peer(std::string script) {
  World& w = world();
  const std::uint32_t seen = w.service->change_count();
  xcb_set_selection_owner(w.peer.connection, w.peer.window, w.peer.atom("CLIPBOARD"),
                          XCB_CURRENT_TIME);
  w.peer.flush();
  expect(w.service->wait_for_change(seen, 2s) != seen, "the new owner was not seen");
  std::atomic<bool> stop = false;
  std::thread owner([&] { serve_script(w.peer, script, stop); });

  clip::ClipboardBackend& backend = *w.backend;
  (void)backend.has(clip::ClipboardFormat{clip::ClipboardFormat::Kind::Text, {}});
  if (const auto text = backend.read_text()) {
    expect(sv::core::text::is_valid_utf8(*text) && text->size() <= 3 * kReadLimit,
           "a text that is no valid UTF-8 or above the limit");
  }
  if (const auto html = backend.read_html()) {
    expect(sv::core::text::is_valid_utf8(*html), "HTML that is no valid UTF-8");
  }
  if (const auto rtf = backend.read_rtf()) expect(rtf->size() <= kReadLimit, "RTF above the limit");
  if (const auto files = backend.read_files()) {
    for (const auto& path : *files) expect(path.starts_with('/'), "a path that is not absolute");
  }
  (void)backend.read_image();
  (void)backend.source_marked_secret();
  stop = true;
  owner.join();
  // Whatever the script left behind goes before the next input.
  while (xcb_generic_event_t* event = xcb_poll_for_event(w.peer.connection)) std::free(event);
}

// ---- The service owns the selection ------------------------------------------

void request_from_service(FuzzedDataProvider& input) {
  World& w = world();
  const Peer& peer = w.peer;
  const std::string text = "offered text";
  std::vector<x11::OfferedTarget> offered = {
      {std::string(x11::kUtf8StringTarget), std::make_shared<const std::string>(text)},
      {std::string(x11::kHtmlTarget), std::make_shared<const std::string>("<b>offered</b>")}};
  if (input.ConsumeBool()) {
    offered.push_back({std::string(x11::kRtfTarget),
                       std::make_shared<const std::string>(std::string(kLargePart, 'r'))});
  }
  // Readers go by the changes the service has counted: the service's own
  // ownership has to be counted before the backend reads.
  const std::uint32_t seen = w.service->change_count();
  expect(w.service->offer(std::move(offered)).has_value(), "the service could not offer");
  expect(w.service->wait_for_change(seen, 2s) != seen, "the service's ownership was not seen");

  const xcb_atom_t clipboard = peer.atom("CLIPBOARD");
  xcb_window_t owner = XCB_WINDOW_NONE;
  if (auto* reply = xcb_get_selection_owner_reply(
          peer.connection, xcb_get_selection_owner(peer.connection, clipboard), nullptr)) {
    owner = reply->owner;
    std::free(reply);
  }
  for (int step = 0; step < 8 && input.remaining_bytes() > 0; ++step) {
    const xcb_atom_t target = peer.pick(input);
    const xcb_atom_t property = peer.pick(input);
    switch (input.ConsumeIntegralInRange<int>(0, 2)) {
      case 0:  // MULTIPLE with a pair list of any shape
        set_property(peer, peer.window, property, peer.atom("ATOM_PAIR"), pick_format(input),
                     input.ConsumeRandomLengthString(64));
        xcb_convert_selection(peer.connection, peer.window, clipboard, peer.atom("MULTIPLE"),
                              property, XCB_CURRENT_TIME);
        break;
      case 1: {  // a request of its own making
        xcb_selection_request_event_t request{};
        request.response_type = XCB_SELECTION_REQUEST;
        request.time =
            input.ConsumeBool() ? XCB_CURRENT_TIME : input.ConsumeIntegral<std::uint32_t>();
        request.owner = owner;
        request.requestor =
            input.ConsumeBool() ? peer.window : input.ConsumeIntegral<std::uint32_t>();
        request.selection = input.ConsumeBool() ? clipboard : peer.pick(input);
        request.target = target;
        request.property = property;
        xcb_send_event(peer.connection, 0, owner, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&request));
        break;
      }
      default:
        xcb_convert_selection(peer.connection, peer.window, clipboard, target, property,
                              XCB_CURRENT_TIME);
        break;
    }
    peer.flush();
    // Takes what comes back; an incremental transfer is followed for a few
    // parts or left midway. Once the answer is in and no part is asked for,
    // a short quiet ends it.
    int parts = input.ConsumeIntegralInRange<int>(0, 3);
    bool answered = false;
    bool asked = false;
    while (xcb_generic_event_t* event = peer.next_event(answered && !asked ? 1ms : 5ms)) {
      const std::uint8_t type = event->response_type & 0x7f;
      answered |= type == XCB_SELECTION_NOTIFY;
      asked = false;
      if (type == XCB_SELECTION_NOTIFY || type == XCB_PROPERTY_NOTIFY) {
        const xcb_atom_t answered =
            type == XCB_SELECTION_NOTIFY
                ? reinterpret_cast<const xcb_selection_notify_event_t*>(event)->property
                : reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom;
        const bool new_value = type == XCB_SELECTION_NOTIFY ||
                               reinterpret_cast<const xcb_property_notify_event_t*>(event)->state ==
                                   XCB_PROPERTY_NEW_VALUE;
        if (answered != XCB_ATOM_NONE && new_value && parts-- > 0) {
          // Reading with delete asks for the next part.
          std::free(
              xcb_get_property_reply(peer.connection,
                                     xcb_get_property(peer.connection, 1, peer.window, answered,
                                                      XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
                                     nullptr));
          peer.flush();
          asked = true;
        }
      }
      std::free(event);
    }
  }
  // The service still serves its own readers. A loaded machine may miss one
  // reply time; a service that stopped serving misses the second too.
  auto back = w.backend->read_text();
  if (!back) back = w.backend->read_text();
  if (!back) std::fprintf(stderr, "%s\n", back.error().full().c_str());
  expect(back && *back == text, "the service stopped serving");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sv::core::log::set_max_level(sv::core::log::Level::Error);
  sv::fuzz::start_offscreen_gui();
  // Registered before the world is made, so it runs after the service is gone.
  std::atexit(stop_display);
  World& w = world();
  w.display = start_display();
  auto service = x11::ClipboardService::start(
      {.display = w.display, .reply_timeout = 20ms, .read_deadline = 200ms, .on_display_lost = {}});
  expect(service.has_value(), "the clipboard service did not start");
  w.service = *service;
  w.backend = w.service->open_backend().value();
  w.backend->set_read_limit(kReadLimit);
  w.peer = open_peer(w.display);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    read_from_peer(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  } else {
    FuzzedDataProvider input(data + 1, size - 1);
    request_from_service(input);
  }
  return 0;
}
