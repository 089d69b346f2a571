// The control of the tests of which libraries the Windows launcher takes
// from its own folder: a program that loads each DLL named on its command
// line by bare name, as a library that asks for no search of its own does,
// so that the tests see a copy beside a program being taken.
//
//   load_by_name <name.dll>...   exits 0 once every one has loaded, else with
//                                the number that did not
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    if (LoadLibraryW(argv[i]) == nullptr) ++failed;
  }
  return failed;
}
