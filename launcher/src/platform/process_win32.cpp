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

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // No handle of ours is inherited: an inherited file handle would keep that
  // file locked for as long as the child runs. A just-written installer may
  // still be held by a virus scanner for a moment (a sharing violation).
  const unsigned long error = retry_while_busy([&]() -> unsigned long {
    if (CreateProcessW(program->c_str(), writable.data(), nullptr, nullptr, FALSE,
                       flags, nullptr, nullptr, &startup, &info)) {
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
