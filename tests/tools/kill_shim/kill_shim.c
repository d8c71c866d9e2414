/* A test-only preload library: counts the writes, renames and unlinks a process makes inside one
 * folder and sends itself SIGKILL at the n-th, so tests can stop a cache writer at every point.
 *
 *   AW_KILL_FOLDER  the folder watched (an absolute path; events under it count)
 *   AW_KILL_AT      the event that kills (1 is the first); 0 or unset never kills
 *   AW_KILL_COUNT   a file that receives the number of events when the process exits normally
 *                   (only a process that saw at least one writes it)
 *   AW_KILL_LOG     when set, each event is told on standard error
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static atomic_long events;

static int under_folder(const char* path) {
  const char* folder = getenv("AW_KILL_FOLDER");
  if (folder == NULL || path == NULL) {
    return 0;
  }
  size_t n = strlen(folder);
  return strncmp(path, folder, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

static int fd_under_folder(int fd) {
  char link[64];
  char target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) {
    return 0;
  }
  target[n] = '\0';
  return under_folder(target);
}

static void event(const char* what, const char* path) {
  if (getenv("AW_KILL_LOG") != NULL) {
    fprintf(stderr, "kill shim: event %ld: %s %s\n", atomic_load(&events) + 1, what, path);
  }
  long at = 0;
  const char* value = getenv("AW_KILL_AT");
  if (value != NULL) {
    at = atol(value);
  }
  long now = atomic_fetch_add(&events, 1) + 1;
  if (at > 0 && now == at) {
    kill(getpid(), SIGKILL);
  }
}

__attribute__((destructor)) static void report(void) {
  const char* file = getenv("AW_KILL_COUNT");
  long n = atomic_load(&events);
  if (file != NULL && n > 0) {
    FILE* f = fopen(file, "w");
    if (f != NULL) {
      fprintf(f, "%ld\n", n);
      fclose(f);
    }
  }
}

ssize_t write(int fd, const void* buffer, size_t size) {
  static ssize_t (*real)(int, const void*, size_t);
  if (real == NULL) {
    real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  }
  if (fd > 2 && fd_under_folder(fd)) {
    event("write", "");
  }
  return real(fd, buffer, size);
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (real == NULL) {
    real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  }
  if (under_folder(to) || under_folder(from)) {
    event("rename", to);
  }
  return real(from, to);
}

int unlink(const char* path) {
  static int (*real)(const char*);
  if (real == NULL) {
    real = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
  }
  if (under_folder(path)) {
    event("unlink", path);
  }
  return real(path);
}

/* The writers that work through a held folder's descriptor rename and unlink relative to it. */
static int at_under_folder(int dir, const char* path) {
  if (path != NULL && path[0] == '/') {
    return under_folder(path);
  }
  return dir == AT_FDCWD ? under_folder(path) : fd_under_folder(dir);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static int (*real)(int, const char*, int, const char*);
  if (real == NULL) {
    real = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  }
  if (at_under_folder(to_dir, to) || at_under_folder(from_dir, from)) {
    event("renameat", to);
  }
  return real(from_dir, from, to_dir, to);
}

int unlinkat(int dir, const char* path, int flags) {
  static int (*real)(int, const char*, int);
  if (real == NULL) {
    real = (int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat");
  }
  if (at_under_folder(dir, path)) {
    event("unlinkat", path);
  }
  return real(dir, path, flags);
}
