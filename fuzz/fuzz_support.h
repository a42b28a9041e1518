// What every fuzz target shares: the one way a target reports a broken
// promise. A failed check aborts, which libFuzzer records as a crash with
// the input that caused it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(cond)                                                                  \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);       \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

// A file of this process's own under /tmp for targets that save or load,
// created on first use and removed at exit. `tag` names the target.
inline const std::string& FuzzScratchFile(const char* tag) {
  static const std::string path = [tag] {
    std::string name = std::string("/tmp/allelon-fuzz-") + tag + "-XXXXXX";
    const int fd = ::mkstemp(name.data());
    FUZZ_CHECK(fd >= 0);
    ::close(fd);
    return name;
  }();
  static const bool cleanup = [] { return std::atexit([] { ::unlink(path.c_str()); }) == 0; }();
  (void)cleanup;
  return path;
}
