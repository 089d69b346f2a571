// Which copy of a DLL Wine gives one program file, for the tests that start a
// program with other libraries than Wine would choose: an order per DLL
// under HKCU\Software\Wine\AppDefaults\<program file name>\DllOverrides, for
// the life of the object. (Under Wine 8 a WINEDLLOVERRIDES that a Windows
// program sets for the programs it starts is not heeded.)
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace pelmor::test {

class WineDllOverrides {
 public:
  // `order` for each of `names` (bare names, "secur32"): "native,builtin"
  // takes a copy beside the program first, as Windows does for every DLL
  // that is not a KnownDLL; "" loads none at all.
  WineDllOverrides(const std::wstring& program_file_name, const std::vector<std::string>& names,
                   const std::wstring& order)
      : key_(L"Software\\Wine\\AppDefaults\\" + program_file_name) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, (key_ + L"\\DllOverrides").c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
      throw std::runtime_error("no DllOverrides key");
    }
    const auto bytes = static_cast<DWORD>((order.size() + 1) * sizeof(wchar_t));
    for (const std::string& name : names) {
      const std::wstring wide(name.begin(), name.end());
      RegSetValueExW(key, wide.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(order.c_str()), bytes);
    }
    RegCloseKey(key);
  }
  ~WineDllOverrides() { RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }
  WineDllOverrides(const WineDllOverrides&) = delete;
  WineDllOverrides& operator=(const WineDllOverrides&) = delete;

 private:
  std::wstring key_;
};

}  // namespace pelmor::test
