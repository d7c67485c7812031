/*
 * Starts a child with its standard streams on pipes and ties its life to a job object. The order
 * matters: pipes, an attribute list that limits what is inherited, the suspended process, the job,
 * and only then does the child run. Handles sit in owning objects, so an early return closes
 * whatever was opened; once the process exists, a failure must also terminate it explicitly.
 */
#include "os/win/extension_process.h"

#include "os/command_line.h"
#include "os/win/text.h"

namespace sv::os::win {
namespace {

// Call it directly after the failing call, since another system call may replace the thread's last
// error.
Failure last_error() { return fail(windows_error_text(::GetLastError())); }

// A pipe whose end for this process is not inherited.
struct ChildPipe {
  UniqueHandle own;
  UniqueHandle child;
};

// With child_reads true, as for standard input, the child gets the read end and this process keeps
// the write end; false turns that round.
Result<ChildPipe> child_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, &inherit, 0)) return last_error();
  ChildPipe pipe{UniqueHandle(child_reads ? write : read),
                 UniqueHandle(child_reads ? read : write)};
  // CreatePipe made both ends inheritable. A child holding a copy of this end of its own input
  // would never see that input end.
  if (!::SetHandleInformation(pipe.own.get(), HANDLE_FLAG_INHERIT, 0)) return last_error();
  return pipe;
}

}  // namespace

std::wstring extension_command_line(const std::filesystem::path& executable,
                                    const std::vector<std::string>& arguments) {
  std::string line = quote_windows_argument(to_utf8(executable.wstring()));
  for (const std::string& argument : arguments) {
    line += ' ';
    line += quote_windows_argument(argument);
  }
  return to_wide(line);
}

Result<UniqueHandle> assign_kill_on_close_job(HANDLE process) {
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return last_error();
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    return last_error();
  }
  // If this fails, the job closes on return without touching the process, which is not in it; the
  // caller has to end it.
  if (!::AssignProcessToJobObject(job.get(), process)) return last_error();
  return job;
}

void terminate_extension_process(HANDLE process) {
  ::TerminateProcess(process, 1);
  ::WaitForSingleObject(process, INFINITE);
}

Result<ExtensionProcess> start_extension_process(const std::filesystem::path& executable,
                                                 const std::vector<std::string>& arguments) {
  SV_TRY(ChildPipe input, child_pipe(true));
  SV_TRY(ChildPipe output, child_pipe(false));
  SV_TRY(ChildPipe error, child_pipe(false));

  // Only the three pipe ends are inherited, not every inheritable handle of
  // this process.
  HANDLE inherited[] = {input.child.get(), output.child.get(), error.child.get()};
  // The first call is meant to fail: with a null list it only reports the bytes needed.
  SIZE_T list_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_storage(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &list_size)) return last_error();
  // Declared after the storage and the handle array, so it deletes the list while both still
  // exist.
  struct ListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListGuard() { ::DeleteProcThreadAttributeList(list); }
  } list_guard{list};
  if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr)) {
    return last_error();
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.child.get();
  startup.StartupInfo.hStdOutput = output.child.get();
  startup.StartupInfo.hStdError = error.child.get();
  startup.lpAttributeList = list;
  std::wstring command_line = extension_command_line(executable, arguments);
  const std::wstring application = executable.wstring();
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | BELOW_NORMAL_PRIORITY_CLASS |
                            EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED,
                        nullptr, nullptr, &startup.StartupInfo, &info)) {
    return last_error();
  }
  // Suspended until it is in the job, so nothing it starts escapes the job.
  const UniqueHandle thread(info.hThread);
  ExtensionProcess started;
  started.process = UniqueHandle(info.hProcess);
  started.process_id = info.dwProcessId;

  auto job = assign_kill_on_close_job(started.process.get());
  if (!job) {
    // Still suspended and outside the job, the child would otherwise stay behind.
    terminate_extension_process(started.process.get());
    return fail(std::move(job).error());
  }
  started.job = std::move(*job);
  if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    // Read before the termination, whose calls may overwrite the error.
    auto failure = last_error();
    terminate_extension_process(started.process.get());
    return failure;
  }
  // Only this process's ends move out. The child's ends close with the locals on return, so that
  // reading the output can end once the child is gone.
  started.input = std::move(input.own);
  started.output = std::move(output.own);
  started.error = std::move(error.own);
  return started;
}

}  // namespace sv::os::win
