/* A sample app of the installer kind: the download is this installer, which
 * carries the app's program (the program kind's build, as a resource).
 *
 *   <installer> /S    puts the program at %LOCALAPPDATA%\<name>\<id>.exe,
 *                     creating the <name> folder, and exits 0
 *
 * Any other command line exits 2 and changes nothing; a failure to install
 * exits 1. The program replaces an earlier one in one move, so a failed run
 * leaves the earlier program as it was. */
#include "sample_win.h"

/* After windows.h, which sample_win.h brings. */
#include <shellapi.h>
#include <wchar.h>

/* The resource number given in sample_installer.rc. */
#define PROGRAM_RESOURCE 1

static BOOL silent_run_asked(void) {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == NULL) return FALSE;
  const BOOL silent = count == 2 && wcscmp(argv[1], L"/S") == 0;
  LocalFree(argv);
  return silent;
}

static BOOL carried_program(const void** data, DWORD* size) {
  HRSRC found = FindResourceW(NULL, MAKEINTRESOURCEW(PROGRAM_RESOURCE), RT_RCDATA);
  if (found == NULL) return FALSE;
  HGLOBAL loaded = LoadResource(NULL, found);
  if (loaded == NULL) return FALSE;
  *data = LockResource(loaded);
  *size = SizeofResource(NULL, found);
  return *data != NULL && *size > 0;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show) {
  (void)instance;
  (void)previous;
  (void)arguments;
  (void)show;
  if (!silent_run_asked()) return 2;

  const struct sample_names names = stamped_names();
  if (names.name == NULL || names.id == NULL) return 1;
  const wchar_t* local = environment_value(L"LOCALAPPDATA");
  if (local == NULL) return 1;
  const void* program = NULL;
  DWORD size = 0;
  if (!carried_program(&program, &size)) return 1;

  const wchar_t* folder = join(join(local, L"\\"), names.name);
  if (folder == NULL) return 1;
  if (!CreateDirectoryW(folder, NULL) && GetLastError() != ERROR_ALREADY_EXISTS) return 1;
  const wchar_t* target = join(join(join(folder, L"\\"), names.id), L".exe");
  const wchar_t* part = join(target, L".part");
  if (target == NULL || part == NULL) return 1;
  if (!write_whole_file(part, program, size)) return 1;
  if (!MoveFileExW(part, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(part);
    return 1;
  }
  return 0;
}
