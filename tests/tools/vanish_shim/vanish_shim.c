/* A test-only preload library: removes one file the moment the process first opens it for
 * reading, so that a test sees a source that the run listed and that is gone when it is read,
 * the same way every time.
 *
 *   AW_VANISH_NAME  the last component of the path whose open removes the file
 *   AW_VANISH_AT    which open of it removes it (1 is the first, and the default): a cached run
 *                   opens a changed file for its stamp before the source read opens it
 *   AW_VANISH_SEEN  when set, a file that receives the opened path once the removal is made
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static atomic_long opens;

static int is_the_file(const char* path, int flags) {
  const char* name = getenv("AW_VANISH_NAME");
  if (name == NULL || path == NULL || (flags & (O_WRONLY | O_RDWR | O_DIRECTORY)) != 0) {
    return 0;
  }
  const char* last = strrchr(path, '/');
  return strcmp(last != NULL ? last + 1 : path, name) == 0;
}

/* Removes the file before its n-th open goes on. */
static void vanish(int dir, const char* path, int flags) {
  if (!is_the_file(path, flags)) {
    return;
  }
  const char* at = getenv("AW_VANISH_AT");
  const long n = at != NULL ? atol(at) : 1;
  if (atomic_fetch_add(&opens, 1) + 1 != n) {
    return;
  }
  static int (*real_unlinkat)(int, const char*, int);
  if (real_unlinkat == NULL) {
    real_unlinkat = (int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat");
  }
  if (real_unlinkat(dir, path, 0) == 0) {
    const char* seen = getenv("AW_VANISH_SEEN");
    FILE* f = seen != NULL ? fopen(seen, "w") : NULL;
    if (f != NULL) {
      fprintf(f, "%s\n", path);
      fclose(f);
    }
  }
}

static mode_t mode_of(int flags, va_list rest) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(rest, int) : 0;
}

#define OPEN_SHIM(symbol)                                                         \
  int symbol(const char* path, int flags, ...) {                                  \
    static int (*real)(const char*, int, ...);                                    \
    if (real == NULL) {                                                           \
      real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #symbol);           \
    }                                                                             \
    va_list rest;                                                                 \
    va_start(rest, flags);                                                        \
    mode_t mode = mode_of(flags, rest);                                           \
    va_end(rest);                                                                 \
    vanish(AT_FDCWD, path, flags);                                                \
    return real(path, flags, mode);                                               \
  }

#define OPENAT_SHIM(symbol)                                                       \
  int symbol(int dir, const char* path, int flags, ...) {                         \
    static int (*real)(int, const char*, int, ...);                               \
    if (real == NULL) {                                                           \
      real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, #symbol);      \
    }                                                                             \
    va_list rest;                                                                 \
    va_start(rest, flags);                                                        \
    mode_t mode = mode_of(flags, rest);                                           \
    va_end(rest);                                                                 \
    vanish(dir, path, flags);                                                     \
    return real(dir, path, flags, mode);                                          \
  }

OPEN_SHIM(open)
OPEN_SHIM(open64)
OPENAT_SHIM(openat)
OPENAT_SHIM(openat64)
