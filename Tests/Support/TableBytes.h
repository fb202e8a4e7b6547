// Tables as bytes in tests: checksums and four-character signatures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The 8-bit sum of Length bytes from Data; a table whose checksum is right sums to 0.
inline uint8_t ByteSum(const void *Data, size_t Length) {
  uint8_t Sum = 0;
  for (size_t I = 0; I < Length; I++) Sum = static_cast<uint8_t>(Sum + static_cast<const uint8_t *>(Data)[I]);
  return Sum;
}

// Sets the byte at ChecksumOffset so that the first Length bytes sum to 0.
inline void FixChecksum(std::vector<uint8_t> &Bytes, size_t ChecksumOffset, size_t Length) {
  Bytes[ChecksumOffset] = 0;
  Bytes[ChecksumOffset] = static_cast<uint8_t>(0 - ByteSum(Bytes.data(), Length));
}

// The signature a table starts with, as text.
inline std::string SignatureOf(const void *Table) { return std::string(static_cast<const char *>(Table), 4); }

}  // namespace testsupport
