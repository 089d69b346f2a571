#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/busy_retry.h"
#include "platform/process.h"
#include "platform/utf16.h"

namespace pelmor {
namespace {

// One argument as the Windows C runtime (and CommandLineToArgvW) parses it
// back: quotes only when needed; inside them a quote is escaped, and the
// backslashes before a quote, or before the closing quote, are doubled.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The program as a full path: CreateProcessW is given it as the application
// name, so it neither searches nor splits a path with spaces. A bare name is
// looked up the way the system looks up programs, ".exe" added.
std::optional<std::wstring> resolve_program(const std::filesystem::path& program) {
  if (program.empty()) return std::nullopt;
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = 0;
    if (!program.has_parent_path() && !program.has_root_path()) {
      n = SearchPathW(nullptr, program.c_str(), L".exe", static_cast<DWORD>(buffer.size()),
                      buffer.data(), nullptr);
    } else {
      n = GetFullPathNameW(program.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(),
                           nullptr);
    }
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

// Children of a process in a job end with the job when it is closed (a
// terminal that runs its shells in one, for instance); a started app must
// outlive the launcher, so it leaves the job where the job allows that.
DWORD breakaway_flag() {
  BOOL in_job = FALSE;
  if (!IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) || !in_job) return 0;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &info, sizeof info,
                                 nullptr)) {
    return 0;
  }
  return (info.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_BREAKAWAY_OK)
             ? CREATE_BREAKAWAY_FROM_JOB
             : 0;
}

// The launcher's standard streams as inheritable copies, for one child: the
// child gets exactly these and no other handle of ours (an inherited file
// handle would keep that file locked for as long as the child runs). A GUI
// program started from the desktop has none, and then passes none on.
class StandardHandles {
 public:
  StandardHandles() {
    const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
      const HANDLE own = GetStdHandle(which[i]);
      if (own == nullptr || own == INVALID_HANDLE_VALUE) continue;
      HANDLE copy = nullptr;
      // A copy rather than the handle itself made inheritable: nothing
      // changes for the launcher's own handles, and the list never names
      // one handle twice (stdout and stderr may be the same).
      if (DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                          DUPLICATE_SAME_ACCESS)) {
        copies_[i] = copy;
        list_.push_back(copy);
      }
    }
  }
  ~StandardHandles() {
    for (HANDLE h : list_) CloseHandle(h);
  }
  StandardHandles(const StandardHandles&) = delete;
  StandardHandles& operator=(const StandardHandles&) = delete;

  HANDLE input() const { return copies_[0]; }
  HANDLE output() const { return copies_[1]; }
  HANDLE error() const { return copies_[2]; }
  std::vector<HANDLE>& list() { return list_; }

 private:
  HANDLE copies_[3] = {nullptr, nullptr, nullptr};
  std::vector<HANDLE> list_;
};

// The attribute list that limits inheritance to the given handles.
class HandleList {
 public:
  explicit HandleList(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    initialized_ = true;
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                  handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      list_ = list;
    }
  }
  ~HandleList() {
    if (initialized_) {
      DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()));
    }
  }
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;

  // Null when the list could not be made.
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<unsigned char> storage_;
  bool initialized_ = false;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Starts the command; the process and thread handles are the caller's.
std::optional<PROCESS_INFORMATION> start(const Command& command, DWORD flags) {
  const std::optional<std::wstring> program = resolve_program(command.program);
  if (!program) return std::nullopt;
  std::wstring line;
  line += L'"' + *program + L'"';  // a path holds no quote, so none to escape
  for (const std::string& arg : command.args) {
    const std::optional<std::wstring> wide = utf8_to_utf16(arg);
    if (!wide) return std::nullopt;
    line += L' ';
    append_quoted(line, *wide);
  }
  // CreateProcessW may write into the command line.
  std::vector<wchar_t> writable(line.begin(), line.end());
  writable.push_back(L'\0');

  StandardHandles standard;
  std::optional<HandleList> handle_list;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  BOOL inherit = FALSE;
  if (!standard.list().empty()) {
    handle_list.emplace(standard.list());
    // Without the list every inheritable handle of the process would go
    // along, so without it the child is not started.
    if (handle_list->get() == nullptr) return std::nullopt;
    startup.lpAttributeList = handle_list->get();
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = standard.input();
    startup.StartupInfo.hStdOutput = standard.output();
    startup.StartupInfo.hStdError = standard.error();
    inherit = TRUE;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION info{};
  // A just-written installer may still be held by a virus scanner for a
  // moment (a sharing violation).
  const unsigned long error = retry_while_busy([&]() -> unsigned long {
    if (CreateProcessW(program->c_str(), writable.data(), nullptr, nullptr, inherit, flags,
                       nullptr, nullptr, &startup.StartupInfo, &info)) {
      return ERROR_SUCCESS;
    }
    return GetLastError();
  });
  if (error != ERROR_SUCCESS) return std::nullopt;
  return info;
}

}  // namespace

std::optional<int> run_and_wait(const Command& command) {
  const std::optional<PROCESS_INFORMATION> info = start(command, 0);
  if (!info) return std::nullopt;
  CloseHandle(info->hThread);
  std::optional<int> code;
  DWORD exit_code = 0;
  if (WaitForSingleObject(info->hProcess, INFINITE) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(info->hProcess, &exit_code)) {
    code = static_cast<int>(exit_code);
  }
  CloseHandle(info->hProcess);
  return code;
}

bool start_detached(const Command& command) {
  const std::optional<PROCESS_INFORMATION> info = start(command, breakaway_flag());
  if (!info) return false;
  CloseHandle(info->hThread);
  CloseHandle(info->hProcess);
  return true;
}

}  // namespace pelmor
