// What the fuzz targets that read an input as a list of choices share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace testsupport {

// A broken invariant stops the run, so libFuzzer keeps the input that broke it.
inline void Check(bool Holds) {
  if (!Holds) std::abort();
}

// The input read one choice at a time; past its end every byte reads 0.
struct FuzzInput {
  const uint8_t *Data;
  size_t Size;
  size_t At = 0;
  uint8_t Byte() { return At < Size ? Data[At++] : 0; }
  uint64_t Word() {
    uint64_t Value = 0;
    for (int I = 0; I < 8; I++) Value |= uint64_t(Byte()) << (8 * I);
    return Value;
  }
  bool Empty() const { return At >= Size; }
};

}  // namespace testsupport
