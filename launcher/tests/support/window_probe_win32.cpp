// The launcher's window as Windows itself sees it, for the window tests that
// run the launcher under Wine (Wine puts no minimum size of a resizable window
// into its X11 hints, so the minimum is read here):
//
//   window_probe size          the inner size of the one "Pelmor Launcher" window
//   window_probe resize W H    asks for an inner size of W x H as a program may
//                              (the window's own limits apply), then prints
//                              the inner size it got
//
// Prints "<width> <height>" and exits 0; exits 2 when there is no such
// window or more than one, 1 when a call fails.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

BOOL CALLBACK collect(HWND window, LPARAM found) {
  wchar_t title[64] = {};
  if (IsWindowVisible(window) && GetWindowTextW(window, title, 64) > 0 &&
      std::wcscmp(title, L"Pelmor Launcher") == 0) {
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  }
  return TRUE;
}

bool print_inner_size(HWND window) {
  RECT inner{};
  if (!GetClientRect(window, &inner)) return false;
  std::printf("%ld %ld\n", inner.right - inner.left, inner.bottom - inner.top);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<HWND> found;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&found));
  if (found.size() != 1) {
    std::fprintf(stderr, "window_probe: %zu windows named Pelmor Launcher\n", found.size());
    return 2;
  }
  const HWND window = found.front();

  if (argc == 2 && std::wcscmp(argv[1], L"size") == 0) return print_inner_size(window) ? 0 : 1;
  if (argc == 4 && std::wcscmp(argv[1], L"resize") == 0) {
    RECT outer{0, 0, static_cast<LONG>(std::wcstol(argv[2], nullptr, 10)),
               static_cast<LONG>(std::wcstol(argv[3], nullptr, 10))};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    if (!AdjustWindowRectEx(&outer, style, FALSE, ex_style)) return 1;
    if (!SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
      return 1;
    }
    return print_inner_size(window) ? 0 : 1;
  }
  std::fprintf(stderr, "usage: window_probe size | resize WIDTH HEIGHT\n");
  return 1;
}
