// The control of the tests of which libraries the Windows launcher takes
// from its own folder: a program that loads each DLL named on its command
// line by bare name, as a library that asks for no search of its own does,
// so that the tests see a copy beside a program being taken.
//
//   load_by_name [--system-folder-only] <name.dll>...
//       exits 0 once every one has loaded, else with the number that did
//       not; with --system-folder-only it first limits the search as the
//       launcher does, and carries no manifest of its own
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  int first = 1;
  if (argc > 1 && std::wcscmp(argv[1], L"--system-folder-only") == 0) {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    first = 2;
  }
  int failed = 0;
  for (int i = first; i < argc; ++i) {
    if (LoadLibraryW(argv[i]) == nullptr) ++failed;
  }
  return failed;
}
