// Preloaded into the server by the storage fault tests: while the file named by
// VINTRA_FAIL_WRITES_WHILE exists, every write and sync to a file whose name contains
// "world.db" fails with EIO, as a failing disk answers. Reads still work.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#define MAX_FD 4096
static char watched[MAX_FD];  // 1: a descriptor of the database or its journal

static int failing(int fd) {
  if (fd < 0 || fd >= MAX_FD || !watched[fd]) return 0;
  const char* flag = getenv("VINTRA_FAIL_WRITES_WHILE");
  return flag && access(flag, F_OK) == 0;
}

int open64(const char* path, int flags, ...) {
  static int (*real)(const char*, int, ...);
  if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64");
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  int fd = real(path, flags, mode);
  if (fd >= 0 && fd < MAX_FD) watched[fd] = strstr(path, "world.db") != NULL;
  return fd;
}

int close(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
  if (fd >= 0 && fd < MAX_FD) watched[fd] = 0;
  return real(fd);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) {
  static ssize_t (*real)(int, const void*, size_t, off_t);
  if (!real) real = (ssize_t (*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite64");
  if (failing(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd, buf, n, at);
}

ssize_t write(int fd, const void* buf, size_t n) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (failing(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd, buf, n);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  if (failing(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}
