// Shared helpers of the platform tests.
#pragma once

#include <Host/Platform.h>

#include <gtest/gtest.h>

#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TEST_ASAN 1
#endif

// RUNNING_ON_VALGRIND is 0 where valgrind's header is missing.
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

namespace host::test {

// A and B must both occur in the same violation line, in either order; hits spread over two lines
// do not count.
inline bool AnyViolationContains(const Platform &P, const std::string &A, const std::string &B = "") {
  for (const std::string &Line : P.Violations()) {
    if (Line.find(A) != std::string::npos && Line.find(B) != std::string::npos) return true;
  }
  return false;
}

inline std::string HexText(const void *Address) {
  // The longest result is "0x", 16 digits and the terminator, 19 bytes, so a 64-bit address is
  // never cut short.
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(Address)));
  return Text;
}

}  // namespace host::test
