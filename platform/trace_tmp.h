/*
 * Writes a label and a monotonic-clock time in nanoseconds to stderr, one line each call.
 */
#pragma once
#include <time.h>
#include <cstdio>
inline void TraceTmp(const char* what) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "TRACE %lld %s\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec, what);
}
