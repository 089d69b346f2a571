/* The field that names a sample Windows app: a fixed-size record in the
 * program's data that the sample feed overwrites in each copy it serves, so
 * that two builds (a program and an installer) stand for every app at every
 * version. Shared by the Windows programs (C) and the feed (C++). */
#ifndef PELMOR_SAMPLE_STAMP_H
#define PELMOR_SAMPLE_STAMP_H

/* Found by this text in the file; it occurs nowhere else in the programs. */
#define PELMOR_STAMP_MAGIC "pelmor-sample-stamp:1"

#define PELMOR_STAMP_MAGIC_SIZE 24
#define PELMOR_STAMP_NAME_SIZE 64
#define PELMOR_STAMP_ID_SIZE 64
#define PELMOR_STAMP_VERSION_SIZE 32

/* Each text is UTF-8, ends at its first zero byte and fills at most its size
 * less one. Only char arrays: no padding anywhere. */
struct pelmor_stamp {
  char magic[PELMOR_STAMP_MAGIC_SIZE];
  char name[PELMOR_STAMP_NAME_SIZE];    /* display name, e.g. "Pelmor Scrivo" */
  char id[PELMOR_STAMP_ID_SIZE];        /* program identifier: "<id>.exe" */
  char version[PELMOR_STAMP_VERSION_SIZE];
};

#define PELMOR_STAMP_NAME_OFFSET PELMOR_STAMP_MAGIC_SIZE
#define PELMOR_STAMP_ID_OFFSET (PELMOR_STAMP_NAME_OFFSET + PELMOR_STAMP_NAME_SIZE)
#define PELMOR_STAMP_VERSION_OFFSET (PELMOR_STAMP_ID_OFFSET + PELMOR_STAMP_ID_SIZE)
#define PELMOR_STAMP_SIZE (PELMOR_STAMP_VERSION_OFFSET + PELMOR_STAMP_VERSION_SIZE)

#ifdef __cplusplus
static_assert(sizeof(struct pelmor_stamp) == PELMOR_STAMP_SIZE, "a stamp has no padding");
static_assert(sizeof(PELMOR_STAMP_MAGIC) <= PELMOR_STAMP_MAGIC_SIZE, "the magic fits its field");
#else
_Static_assert(sizeof(struct pelmor_stamp) == PELMOR_STAMP_SIZE, "a stamp has no padding");
_Static_assert(sizeof(PELMOR_STAMP_MAGIC) <= PELMOR_STAMP_MAGIC_SIZE, "the magic fits its field");
#endif

#endif
