// The handful of POSIX file calls the virtual PC and the simulator use, for
// the Windows build (forced into every file of it). Windows has no
// non-blocking or no-follow opens, no directory sync, no file modes and no
// advisory locks, so those are no-ops; wide paths (std::filesystem's native form) go to the
// wide CRT calls. Files are binary throughout (binmode.o is linked).
#pragma once

#ifndef _POSIX_THREAD_SAFE_FUNCTIONS
#define _POSIX_THREAD_SAFE_FUNCTIONS 200112L  // localtime_r
#endif

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utime.h>
#include <time.h>
#include <direct.h>
#include <string.h>
#include <unistd.h>

#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef F_GETFL
#define F_GETFL 3
#define F_SETFL 4
#endif
#ifndef AT_FDCWD
#define AT_FDCWD (-100)
#endif
// No advisory locks: a file another process has open cannot be removed there
// anyway, which is what the locks guard against.
#ifndef LOCK_EX
#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8
#endif

#ifdef __cplusplus
inline int fcntl(int, int, ...) { return 0; }
inline int flock(int, int) { return 0; }
inline int fsync(int fd) { return _commit(fd); }
inline int fchmod(int, unsigned) { return 0; }
inline FILE* fdopen(int fd, const char* mode) { return _fdopen(fd, mode); }
inline int fileno(FILE* stream) { return _fileno(stream); }
inline int umask(int mode) { return _umask(mode); }

inline time_t timegm(struct tm* utc) { return _mkgmtime(utc); }
inline char* mkdtemp(char* name) {
  const size_t length = strlen(name);
  char* attempt = static_cast<char*>(malloc(length + 1));
  if (!attempt) return nullptr;
  for (int tries = 0; tries < 100; ++tries) {
    memcpy(attempt, name, length + 1);
    if (_mktemp_s(attempt, length + 1) != 0) break;
    if (_mkdir(attempt) == 0) {
      memcpy(name, attempt, length + 1);
      free(attempt);
      return name;
    }
  }
  free(attempt);
  return nullptr;
}

inline int open(const wchar_t* path, int flags, int mode = 0) {
  return _wopen(path, flags, mode);
}
inline int stat(const wchar_t* path, struct stat* st) {
  struct _stat64 wide {};
  if (_wstat64(path, &wide) != 0) return -1;
  *st = {};
  st->st_mode = wide.st_mode;
  st->st_size = static_cast<decltype(st->st_size)>(wide.st_size);
  st->st_mtime = static_cast<decltype(st->st_mtime)>(wide.st_mtime);
  st->st_atime = static_cast<decltype(st->st_atime)>(wide.st_atime);
  st->st_ctime = static_cast<decltype(st->st_ctime)>(wide.st_ctime);
  return 0;
}
inline int utimensat(int, const wchar_t* path, const struct timespec times[2], int) {
  struct __utimbuf64 t {};
  t.actime = times[0].tv_sec;
  t.modtime = times[1].tv_sec;
  return _wutime64(path, &t);
}
#endif
