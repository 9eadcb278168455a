#pragma once

/* Path tests, directory creation with parents and a recursive directory search
 * by regular expression. No state; safe in any thread on separate data. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A growing list of heap strings. names is always followed by at least one
 * null entry, so names alone is a null-terminated list; the array and every
 * string belong to whoever takes the array (free each, then the array). Start
 * with all fields zero. */
typedef struct {
  uint32_t capacity;
  int32_t count;
  char** names;
} name_list_t;

/* walk_dir flags. */
#define WALK_DIR_RECURSE 1 /* search subdirectories, depth first */
#define WALK_DIR_LINKS 2   /* list symbolic links (never followed) */
#define WALK_DIR_HIDDEN 4  /* list names beginning with '.' (not "." and "..") */
#define WALK_DIR_DIRS 8    /* list directories */

/* 1 when stat() succeeds on path (links followed), else 0. */
int exists(const char* path);

/* 1 when stat() succeeds and the mode has the directory bit 0x4000, else 0. */
int is_dir(const char* path);

/* 1 when stat() succeeds and the mode has the regular-file bit 0x8000, else 0. */
int is_file(const char* path);

/* Creates path and every missing parent with mode 0700 (less the umask).
 * 0 on success (also when path already is a directory); -1 with errno from the
 * failing call otherwise. Directories made before a failure stay. */
int mkdirp(const char* path);

/* Lists the entries of dir whose full path ("dir/name") matches the extended
 * regular expression pattern. By default only non-hidden entries that are not
 * directories or symbolic links are listed; see the WALK_DIR_ flags.
 * Returns 0 on success; 1 when the pattern does not compile (*out untouched);
 * 2 when dir is longer than 4094 characters; 3 when dir cannot be opened, an
 * entry cannot be examined or reading fails (reported with warn() on standard
 * error). For 0, 2 and 3 *out receives the null-terminated array of names found
 * (null when none), which the caller releases. */
int walk_dir(const char* dir, const char* pattern, int flags, char*** out);

/* Appends a heap copy of name, growing the array as needed. 0 on success, 1
 * when memory runs out (the list is then unchanged). */
int add_to_names(name_list_t* list, const char* name);

#ifdef __cplusplus
}
#endif
