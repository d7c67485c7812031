#include "core/process/launch.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>

#include "core/fs/path_text.h"
#include "core/process/command_line.h"
#include "core/text/wide.h"

namespace sv::core::process {
namespace {

// One of the child's standard handles, and this process's end of its pipe.
struct ChildStream {
  fs::UniqueHandle child;  // inheritable; the child's copy of it is all it keeps
  fs::UniqueFd own;
};

// A handle the child inherits as one of its standard streams: a copy of this
// process's own stream (none when it has none), NUL, or one end of a new pipe
// whose other end becomes a C runtime descriptor of this process.
Result<ChildStream> child_stream(StandardStream stream, DWORD std_handle) {
  const bool child_reads = std_handle == STD_INPUT_HANDLE;
  ChildStream out;
  switch (stream) {
    case StandardStream::Inherit: {
      const HANDLE own = ::GetStdHandle(std_handle);
      if (own == nullptr || own == INVALID_HANDLE_VALUE) return out;
      HANDLE copy = nullptr;
      if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                             DUPLICATE_SAME_ACCESS)) {
        return fs::last_windows_error();
      }
      out.child = fs::UniqueHandle(copy);
      return out;
    }
    case StandardStream::Null: {
      SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
      out.child = fs::UniqueHandle(::CreateFileW(L"NUL", child_reads ? GENERIC_READ : GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                                 OPEN_EXISTING, 0, nullptr));
      if (!out.child) return fail("NUL: " + fs::windows_error_text(::GetLastError()));
      return out;
    }
    case StandardStream::Pipe: {
      SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
      HANDLE read = nullptr;
      HANDLE write = nullptr;
      if (!::CreatePipe(&read, &write, &inherit, 0)) return fs::last_windows_error();
      fs::UniqueHandle own(child_reads ? write : read);
      out.child = fs::UniqueHandle(child_reads ? read : write);
      if (!::SetHandleInformation(own.get(), HANDLE_FLAG_INHERIT, 0)) {
        return fs::last_windows_error();
      }
      const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(own.get()),
                                       _O_BINARY | (child_reads ? _O_WRONLY : _O_RDONLY));
      if (fd < 0) return fail("pipe: " + fs::errno_text());
      (void)own.release();  // the descriptor owns it now
      out.own = fs::UniqueFd(fd);
      return out;
    }
  }
  return out;
}

Error last_error() { return Error(fs::windows_error_text(::GetLastError())); }

bool has_directory(const std::wstring& program) {
  return program.find_first_of(L"\\/:") != std::wstring::npos;
}

// The program as CreateProcessW takes it: a bare name is looked up in the
// folders of PATH (and with ".exe" added) when asked; otherwise the path as
// it stands, so that the system never searches the working folder for it.
Result<std::wstring> resolve_program(const std::filesystem::path& executable, bool search_path) {
  std::wstring program = executable.wstring();
  if (!search_path || has_directory(program)) return program;
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::SearchPathW(nullptr, program.c_str(), L".exe",
                                       static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length == 0) return fs::last_windows_error();
    if (length < found.size()) {
      found.resize(length);
      return found;
    }
    found.resize(length);
  }
}

// "NAME=value" entries as the block CreateProcessW takes with
// CREATE_UNICODE_ENVIRONMENT: each entry ended by a zero, the block by
// another one.
std::wstring environment_block(const std::vector<std::string>& entries) {
  std::wstring block;
  for (const std::string& entry : entries) {
    block += text::to_wide(entry);
    block += L'\0';
  }
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// A new job holding `process` that kills what it holds when its last handle
// closes; only this process has a handle to it.
Result<fs::UniqueHandle> kill_on_close_job(HANDLE process) {
  fs::UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return fs::last_windows_error();
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    return fs::last_windows_error();
  }
  if (!::AssignProcessToJobObject(job.get(), process)) return fs::last_windows_error();
  return job;
}

}  // namespace

Result<LaunchedProcess> launch_process(const LaunchOptions& options) {
  const std::string name = fs::path_utf8(options.executable);
  auto failure = [&name](const Error& reason) {
    return fail(Error("cannot start " + name + ": " + reason.full()));
  };

  ChildStream streams[3];
  const StandardStream asked[3] = {options.input, options.output, options.error};
  const DWORD std_handles[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    auto stream = child_stream(asked[i], std_handles[i]);
    if (!stream) return failure(stream.error());
    streams[i] = std::move(*stream);
  }
  auto program = resolve_program(options.executable, options.search_path);
  if (!program) return failure(program.error());

  // Only the three standard handles are inherited, not every inheritable
  // handle of this process.
  std::vector<HANDLE> inherited;
  for (const ChildStream& stream : streams) {
    if (stream.child) inherited.push_back(stream.child.get());
  }
  SIZE_T list_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_storage(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &list_size)) {
    return failure(last_error());
  }
  struct ListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListGuard() { ::DeleteProcThreadAttributeList(list); }
  } list_guard{list};
  if (!inherited.empty() &&
      !::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    return failure(last_error());
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = streams[0].child.get();
  startup.StartupInfo.hStdOutput = streams[1].child.get();
  startup.StartupInfo.hStdError = streams[2].child.get();
  startup.lpAttributeList = list;
  // The child's C runtime takes its first argument from the line, not from
  // the program path: it gets the name the caller gave, as on POSIX.
  std::wstring command_line = text::to_wide(windows_command_line(name, options.arguments));
  std::wstring environment;
  if (options.environment) environment = environment_block(*options.environment);
  const bool in_job = options.die_with_parent || options.own_process_group;
  DWORD flags = CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
  if (options.lower_priority) flags |= BELOW_NORMAL_PRIORITY_CLASS;
  // Suspended until it is in the job, so that nothing it starts escapes it.
  if (in_job) flags |= CREATE_SUSPENDED;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr,
                        inherited.empty() ? FALSE : TRUE, flags,
                        options.environment ? environment.data() : nullptr, nullptr,
                        &startup.StartupInfo, &info)) {
    return failure(last_error());
  }
  const fs::UniqueHandle thread(info.hThread);
  LaunchedProcess launched;
  launched.process = fs::UniqueHandle(info.hProcess);
  launched.pid = info.dwProcessId;
  const auto abandon = [&launched, &failure](const Error& reason) {
    ::TerminateProcess(launched.process.get(), 1);
    ::WaitForSingleObject(launched.process.get(), INFINITE);
    return failure(reason);
  };
  if (in_job) {
    auto job = kill_on_close_job(launched.process.get());
    if (!job) return abandon(job.error());
    launched.job = std::move(*job);
    if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
      return abandon(last_error());
    }
  }
  launched.input = std::move(streams[0].own);
  launched.output = std::move(streams[1].own);
  launched.error = std::move(streams[2].own);
  return launched;
}

}  // namespace sv::core::process
