#include "sample_win.h"

#include <string.h>

#include "stamp.h"

/* Volatile: the feed rewrites these bytes in the file, so the compiler must
 * not fold the default texts into the code that reads them. */
static volatile const struct pelmor_stamp this_stamp = {
    PELMOR_STAMP_MAGIC, "Pelmor Sample", "pelmor-sample", "0.0.0"};

static void* allocate(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }

/* A stamped text up to its first zero byte, never past its field even when
 * the field holds none. */
static wchar_t* field_text(const volatile char* field, size_t size) {
  char text[PELMOR_STAMP_SIZE]; /* more than any one field */
  size_t n = 0;
  while (n + 1 < size && field[n] != '\0') {
    text[n] = field[n];
    ++n;
  }
  text[n] = '\0';
  return widen(text);
}

struct sample_names stamped_names(void) {
  struct sample_names names;
  names.name = field_text(this_stamp.name, sizeof this_stamp.name);
  names.id = field_text(this_stamp.id, sizeof this_stamp.id);
  names.version = field_text(this_stamp.version, sizeof this_stamp.version);
  return names;
}

wchar_t* widen(const char* utf8) {
  const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, NULL, 0);
  if (count <= 0) return NULL;
  wchar_t* text = allocate((size_t)count * sizeof(wchar_t));
  if (text == NULL) return NULL;
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, text, count) != count) return NULL;
  return text;
}

char* narrow(const wchar_t* text) {
  const int count = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  if (count <= 0) return NULL;
  char* utf8 = allocate((size_t)count);
  if (utf8 == NULL) return NULL;
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, count, NULL, NULL) != count) return NULL;
  return utf8;
}

wchar_t* join(const wchar_t* a, const wchar_t* b) {
  if (a == NULL || b == NULL) return NULL;
  const size_t na = wcslen(a), nb = wcslen(b);
  wchar_t* text = allocate((na + nb + 1) * sizeof(wchar_t));
  if (text == NULL) return NULL;
  memcpy(text, a, na * sizeof(wchar_t));
  memcpy(text + na, b, (nb + 1) * sizeof(wchar_t));
  return text;
}

wchar_t* environment_value(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, NULL, 0);
  /* The value can change between the two calls: ask again while it grows. */
  while (size > 1) {
    wchar_t* value = allocate((size_t)size * sizeof(wchar_t));
    if (value == NULL) return NULL;
    const DWORD got = GetEnvironmentVariableW(name, value, size);
    if (got == 0) return NULL;
    if (got < size) return value;
    size = got;
  }
  return NULL;
}

BOOL write_whole_file(const wchar_t* path, const void* data, DWORD size) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  DWORD written = 0;
  BOOL ok = WriteFile(file, data, size, &written, NULL) && written == size;
  ok = FlushFileBuffers(file) && ok;
  ok = CloseHandle(file) && ok;
  if (!ok) DeleteFileW(path);
  return ok;
}
