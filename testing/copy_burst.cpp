// Copies as a Windows program does, for the clipboard burst benchmark: sets
// COUNT distinct texts on the clipboard, one every INTERVAL milliseconds,
// each in one OpenClipboard, EmptyClipboard, SetClipboardData
// (CF_UNICODETEXT), CloseClipboard. The texts read
// "<PREFIX> <i> of <COUNT>". The pace keeps to a fixed schedule from the
// start, so a slow copy does not stretch the ones after it. Between copies
// it answers its window's messages as a program with a message loop does
// (Wine's clipboard sends the owner's window a message now and then, and
// waits for the answer). A copy whose
// OpenClipboard keeps failing (another program holds the clipboard) for a
// whole interval is skipped. At the end it prints one line:
//   sent <n> of <COUNT> in <ms> ms, <k> opens retried
// Usage: sv_copy_burst <COUNT> <INTERVAL> <PREFIX>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

bool set_text(const std::wstring& text) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  if (memory == nullptr) return false;
  std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory);
  EmptyClipboard();
  const bool set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  if (!set) GlobalFree(memory);
  return set;
}

// Answers the messages sent or posted to this thread until `due`.
void pump_messages_until(Clock::time_point due) {
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
    if (left.count() <= 0) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sv_copy_burst <COUNT> <INTERVAL> <PREFIX>\n");
    return 2;
  }
  const int count = std::atoi(argv[1]);
  const auto interval = std::chrono::milliseconds(std::atoi(argv[2]));
  const std::string prefix = argv[3];
  // EmptyClipboard makes the window that opened the clipboard its owner;
  // with no window SetClipboardData fails.
  HWND owner = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (owner == nullptr) {
    std::fprintf(stderr, "no window: error %lu\n", GetLastError());
    return 1;
  }
  int sent = 0;
  int retried_opens = 0;
  const auto start = Clock::now();
  for (int i = 1; i <= count; ++i) {
    const auto due = start + interval * (i - 1);
    pump_messages_until(due);
    const std::string text = prefix + " " + std::to_string(i) + " of " + std::to_string(count);
    const std::wstring wide(text.begin(), text.end());
    bool opened = false;
    while (!(opened = OpenClipboard(owner)) && Clock::now() < due + interval) {
      ++retried_opens;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!opened) continue;
    if (set_text(wide)) ++sent;
    CloseClipboard();
  }
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::printf("sent %d of %d in %lld ms, %d opens retried\n", sent, count,
              static_cast<long long>(took), retried_opens);
  DestroyWindow(owner);
  return sent == count ? 0 : 1;
}
