#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <optional>

#include "platform/url_opener.h"
#include "platform/utf16.h"

namespace pelmor {

// ShellExecuteW hands the address to the default browser's registered
// handler; it may go through shell extensions, which want COM on the calling
// thread. A return above 32 is its success.
bool open_url(const std::string& url) {
  const std::optional<std::wstring> wide = utf8_to_utf16(url);
  if (!wide) return false;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (SUCCEEDED(com)) CoUninitialize();
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace pelmor
