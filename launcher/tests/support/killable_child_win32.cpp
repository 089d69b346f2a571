/*
 * Starts a program as a child process and ends it on demand: the constructor launches it and keeps
 * only its process handle, stored as an integer. kill() ends the child, waits for it and closes
 * the handle, then sets the handle to zero. After that, a second kill() or the destructor does
 * nothing.
 */
#include <windows.h>

#include <stdexcept>

#include "platform/utf16.h"
#include "support/killable_child.h"

namespace pelmor::test {

KillableChild::KillableChild(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::wstring line = L"\"" + program.native() + L"\"";
  for (const std::string& arg : args) line += L" \"" + utf8_to_utf16(arg).value() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    throw std::runtime_error("cannot start the child, error " + std::to_string(GetLastError()));
  }
  // The thread handle is never used, so it is closed at once.
  CloseHandle(info.hThread);
  process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
}

KillableChild::~KillableChild() { kill(); }

void KillableChild::kill() {
  if (process_ == 0) return;
  const HANDLE process = reinterpret_cast<HANDLE>(process_);
  TerminateProcess(process, 137);
  // Waiting before closing means the child has fully exited by the time kill() returns.
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
  process_ = 0;
}

}  // namespace pelmor::test
