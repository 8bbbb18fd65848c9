// POSIX calls the shared tests use, for the tests of the Windows build
// (forced into each of their files). Tests of POSIX-only behaviour that
// Windows has no form of (FIFOs, file modes) are left out by name in
// tests/windows_tests.cmake.
#pragma once

#include <errno.h>
#include <sys/utime.h>

#ifdef __cplusplus
inline int utime(const wchar_t* path, struct utimbuf* times) {
  return _wutime(path, reinterpret_cast<struct _utimbuf*>(times));
}
inline int mkfifo(const char*, int) {
  errno = ENOSYS;
  return -1;
}
#endif
