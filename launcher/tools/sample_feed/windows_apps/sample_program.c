/* A sample app of the program kind: the download is this program itself.
 * Started, it notes that it ran and exits 0. The note is a new file
 * "<id>-<n>.txt" (n = 1, 2, ... the first name not taken) in the folder that
 * PELMOR_SAMPLE_MARKERS names, in UTF-8: its display name, its version and
 * its command line as Windows gave it, one per line. The command line is
 * everything after the second line, less the final newline.
 *
 * Exit codes: 0 noted; 2 PELMOR_SAMPLE_MARKERS unset or empty; 1 the note
 * could not be written. */
#include <stdio.h>
#include <string.h>

#include "sample_win.h"

/* Far more starts than any test or trial makes. */
#define MAX_MARKERS 100000

static char* marker_text(const struct sample_names* names) {
  char* name = narrow(names->name);
  char* version = narrow(names->version);
  char* command_line = narrow(GetCommandLineW());
  if (name == NULL || version == NULL || command_line == NULL) return NULL;
  const size_t size = strlen(name) + strlen(version) + strlen(command_line) + 4;
  char* text = HeapAlloc(GetProcessHeap(), 0, size);
  if (text == NULL) return NULL;
  snprintf(text, size, "%s\n%s\n%s\n", name, version, command_line);
  return text;
}

/* Moves the finished note to the first free name, so that a reader that
 * waits for "*.txt" never sees one half written. */
static BOOL publish(const wchar_t* part, const wchar_t* folder, const wchar_t* id) {
  for (int n = 1; n <= MAX_MARKERS; ++n) {
    wchar_t leaf[96];
    if (_snwprintf(leaf, sizeof leaf / sizeof leaf[0], L"\\%ls-%d.txt", id, n) < 0) return FALSE;
    wchar_t* path = join(folder, leaf);
    if (path == NULL) return FALSE;
    if (MoveFileExW(part, path, MOVEFILE_WRITE_THROUGH)) return TRUE;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return FALSE;
  }
  return FALSE;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show) {
  (void)instance;
  (void)previous;
  (void)arguments;
  (void)show;
  const wchar_t* folder = environment_value(L"PELMOR_SAMPLE_MARKERS");
  if (folder == NULL) return 2;

  const struct sample_names names = stamped_names();
  if (names.name == NULL || names.id == NULL || names.version == NULL) return 1;
  const char* text = marker_text(&names);
  if (text == NULL) return 1;

  /* Named after this process, so two copies starting at once never share it. */
  wchar_t leaf[96];
  if (_snwprintf(leaf, sizeof leaf / sizeof leaf[0], L"\\%ls-%lu.part", names.id,
                 (unsigned long)GetCurrentProcessId()) < 0) {
    return 1;
  }
  const wchar_t* part = join(folder, leaf);
  if (part == NULL) return 1;
  if (!write_whole_file(part, text, (DWORD)strlen(text))) return 1;
  if (!publish(part, folder, names.id)) {
    DeleteFileW(part);
    return 1;
  }
  return 0;
}
