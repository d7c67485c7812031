#include "os/win/icon_helper.h"

#include <io.h>

#include <algorithm>
#include <future>
#include <system_error>
#include <thread>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/process/launch.h"
#include "core/runtime/thread_name.h"
#include "os/icon_helper_serve.h"
#include "os/win/icons.h"
#include "os/win/system.h"

namespace sv::os::win {
namespace {

using core::fs::UniqueFd;
using core::fs::windows_error_text;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kExchangeTimeout = 5s;
constexpr auto kExitWait = 500ms;
constexpr auto kExitPoll = 20ms;
// The most one ReadFile or WriteFile moves.
constexpr std::size_t kChunk = 1 << 20;

// Pipes read and written with ReadFile and WriteFile: anonymous pipes know
// no overlapped I/O, and a blocked call ends only when the other side's end
// closes (the helper is killed, or the main process goes).
ReadSome handle_reader(HANDLE handle) {
  return [handle](char* out, std::size_t size) -> Result<std::size_t> {
    DWORD got = 0;
    if (::ReadFile(handle, out, static_cast<DWORD>(std::min(size, kChunk)), &got, nullptr)) {
      return std::size_t{got};
    }
    const DWORD code = ::GetLastError();
    if (code == ERROR_BROKEN_PIPE) return std::size_t{0};  // the writer closed its end
    return fail(windows_error_text(code));
  };
}

Result<void> write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(std::min(bytes.size(), kChunk)),
                     &written, nullptr)) {
      return fail(windows_error_text(::GetLastError()));
    }
    bytes.remove_prefix(written);
  }
  return {};
}

HANDLE handle_of(const UniqueFd& fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd.get()));
}

// The ends of the helper's standard input and output. The request thread
// owns them during an exchange and hands them back with its message, so
// that the client gets them back only from a completed exchange.
struct Pipes {
  UniqueFd input;
  UniqueFd output;
};

struct ExchangeMessage {
  Pipes pipes;
  Result<std::optional<std::string>> result;  // the PNG, no icon, or the I/O error
};

// The body of the "icon-helper-request" thread.
ExchangeMessage exchange(Pipes pipes, std::u16string_view path, std::uint32_t size) {
  Result<std::string> request = encode_icon_request(path, size);
  if (!request) return {std::move(pipes), fail(request.error())};
  if (Result<void> written = write_all(handle_of(pipes.input), *request); !written) {
    return {std::move(pipes), fail(written.error().context("writing the request failed"))};
  }
  Result<std::optional<std::string>> png =
      read_icon_response(handle_reader(handle_of(pipes.output)));
  return {std::move(pipes), std::move(png)};
}

}  // namespace

int icon_helper_main(HANDLE input, HANDLE output, HANDLE error_output,
                     std::chrono::milliseconds idle) {
  const std::optional<std::string> error = serve_icon_requests({
      .read = handle_reader(input),
      .write = [output](std::string_view bytes) { return write_all(output, bytes); },
      .icon_png = [](const IconRequest& request) -> std::optional<std::string> {
        // The code units go to the shell as they came.
        const std::filesystem::path path(std::wstring(request.path.begin(), request.path.end()));
        const auto pixels = file_icon_rgba(path, static_cast<std::uint16_t>(request.size));
        if (!pixels) return std::nullopt;
        return os::win::icon_png(*pixels, path, request.size);
      },
      .name_thread = core::runtime::name_current_thread,
      .idle = idle,
  });
  if (error) {
    [[maybe_unused]] const Result<void> written =
        write_all(error_output, "icon helper stopped: " + *error + "\n");
  }
  return 0;
}

IconHelperClient::IconHelperClient(std::filesystem::path executable,
                                   std::vector<std::string> arguments)
    : executable_(std::move(executable)), arguments_(std::move(arguments)) {}

IconHelperClient::~IconHelperClient() {
  if (child_) {
    ::TerminateProcess(child_.get(), 1);
    ::WaitForSingleObject(child_.get(), INFINITE);
  }
}

std::optional<DWORD> IconHelperClient::helper_pid() const {
  std::lock_guard lock(mutex_);
  std::string description;
  if (!child_ || poll_child(description) != ChildState::Running) return std::nullopt;
  return child_pid_;
}

std::optional<std::string> IconHelperClient::icon_png(const std::filesystem::path& path,
                                                      std::uint32_t size) {
  std::lock_guard lock(mutex_);
  std::optional<std::string> png;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (request(path, size, png) != Answer::Retry) return png;
  }
  reset();
  return std::nullopt;
}

IconHelperClient::Answer IconHelperClient::request(const std::filesystem::path& path,
                                                   std::uint32_t size,
                                                   std::optional<std::string>& png) {
  png.reset();
  if (child_) {
    std::string description;
    switch (poll_child(description)) {
      case ChildState::Running:
        break;
      case ChildState::EndedCleanly:  // left after its idle time: not a failure
        forget_helper();
        break;
      case ChildState::Failed:
        core::log::warn(core::log::target::kClipboardIconHelper,
                        "icon helper exited unexpectedly: {}", description);
        reset();
        return Answer::NoIcon;
    }
  }
  if (!child_ && !start_helper()) return Answer::NoIcon;
  if (!input_ || !output_) return Answer::NoIcon;

  // Each exchange runs on a thread of its own, so that the wait below ends
  // after its time even while a read or write blocks; killing the helper
  // then makes that call fail and the thread end.
  std::promise<ExchangeMessage> sent;
  std::future<ExchangeMessage> received = sent.get_future();
  const std::wstring wide_path = path.wstring();
  try {
    std::thread([pipes = Pipes{std::move(input_), std::move(output_)},
                 units = std::u16string(wide_path.begin(), wide_path.end()), size,
                 sent = std::move(sent)]() mutable {
      core::runtime::name_current_thread("icon-helper-request");
      try {
        sent.set_value(exchange(std::move(pipes), units, size));
      } catch (const std::exception&) {
        // The waiting side sees the promise broken.
      }
    }).detach();
  } catch (const std::system_error& error) {
    core::log::warn(core::log::target::kClipboardIconHelper,
                    "icon helper request thread failed: {}", error.what());
    reset();
    return Answer::NoIcon;
  }

  std::optional<ExchangeMessage> message;
  std::string lost;
  if (received.wait_until(Clock::now() + kExchangeTimeout) != std::future_status::ready) {
    lost = "no answer in time";
  } else {
    try {
      message.emplace(received.get());
    } catch (const std::future_error&) {
      lost = "the request thread ended without an answer";
    }
  }
  if (!message) {
    core::log::warn(core::log::target::kClipboardIconHelper,
                    "icon helper request timed out or disconnected: {}", lost);
    reset();
    return Answer::NoIcon;
  }
  if (message->result) {
    input_ = std::move(message->pipes.input);
    output_ = std::move(message->pipes.output);
    restart_.succeeded();
    png = std::move(*message->result);
    return png ? Answer::Icon : Answer::NoIcon;
  }
  // A helper that was just leaving ends cleanly in a moment: try once more
  // with a new one.
  message->pipes = {};
  const auto until = Clock::now() + kExitWait;
  while (child_) {
    std::string description;
    const ChildState state = poll_child(description);
    if (state == ChildState::EndedCleanly) {
      core::log::debug(core::log::target::kClipboardIconHelper,
                       "icon helper exited while idle, starting a new one");
      forget_helper();
      return Answer::Retry;
    }
    if (state == ChildState::Failed || Clock::now() >= until) break;
    std::this_thread::sleep_for(kExitPoll);
  }
  core::log::warn(core::log::target::kClipboardIconHelper, "icon helper pipe failed: {}",
                  message->result.error().full());
  reset();
  return Answer::NoIcon;
}

bool IconHelperClient::start_helper() {
  if (!restart_.may_start(Clock::now())) return false;
  // The launcher starts it without a window and, suspended until then, in a
  // job that kills it when this process's handle to the job closes, which
  // happens at the latest when this process ends.
  Result<core::process::LaunchedProcess> launched =
      core::process::launch_process({.executable = executable_,
                                     .arguments = arguments_,
                                     .input = core::process::StandardStream::Pipe,
                                     .output = core::process::StandardStream::Pipe,
                                     .error = core::process::StandardStream::Null,
                                     .die_with_parent = true});
  if (!launched) {
    core::log::warn(core::log::target::kClipboardIconHelper, "icon helper spawn failed: {}",
                    launched.error().full());
    reset();
    return false;
  }
  core::log::debug(core::log::target::kClipboardIconHelper, "icon helper started: pid={}",
                   launched->pid);
  input_ = std::move(launched->input);
  output_ = std::move(launched->output);
  job_ = std::move(launched->job);
  child_ = std::move(launched->process);
  child_pid_ = launched->pid;
  return true;
}

IconHelperClient::ChildState IconHelperClient::poll_child(std::string& description) const {
  const DWORD waited = ::WaitForSingleObject(child_.get(), 0);
  if (waited == WAIT_TIMEOUT) return ChildState::Running;
  DWORD code = 0;
  if (waited != WAIT_OBJECT_0 || !::GetExitCodeProcess(child_.get(), &code)) {
    description = windows_error_text(::GetLastError());
    return ChildState::Failed;
  }
  if (code == 0) return ChildState::EndedCleanly;
  description = "exit code " + std::to_string(code);
  return ChildState::Failed;
}

void IconHelperClient::forget_helper() {
  input_.reset();
  output_.reset();
  job_.reset();
  child_.reset();
  child_pid_ = 0;
}

void IconHelperClient::reset() {
  if (child_) {
    ::TerminateProcess(child_.get(), 1);
    ::WaitForSingleObject(child_.get(), INFINITE);
  }
  forget_helper();
  restart_.failed(Clock::now());
}

std::optional<std::string> icon_png_through_helper(const std::filesystem::path& executable,
                                                   const std::filesystem::path& path,
                                                   std::uint32_t size) {
  static IconHelperClient client(executable);
  return client.icon_png(path, size);
}

}  // namespace sv::os::win
