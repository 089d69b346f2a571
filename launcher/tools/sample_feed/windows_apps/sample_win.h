/* What both sample Windows programs share: the names stamped into this copy,
 * UTF-8 <-> UTF-16 text, the environment and whole-file writes. Strings come
 * from the process heap and live until the program exits. */
#ifndef PELMOR_SAMPLE_WIN_H
#define PELMOR_SAMPLE_WIN_H

#include <windows.h>

/* The texts stamped into this copy of the program, as UTF-16. */
struct sample_names {
  const wchar_t* name;
  const wchar_t* id;
  const wchar_t* version;
};
struct sample_names stamped_names(void);

/* NULL when the text cannot be converted or memory runs out. */
wchar_t* widen(const char* utf8);
char* narrow(const wchar_t* text);

/* `a` followed by `b`; NULL when memory runs out or either is NULL, so that
 * joins can nest and be checked once. */
wchar_t* join(const wchar_t* a, const wchar_t* b);

/* The variable's value; NULL when it is unset or empty. */
wchar_t* environment_value(const wchar_t* name);

/* Writes `size` bytes to a new file at `path` (replacing one of that name)
 * and flushes it; on failure nothing is left at `path`. */
BOOL write_whole_file(const wchar_t* path, const void* data, DWORD size);

#endif
