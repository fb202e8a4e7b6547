/*
 * Answers reads by address with a copy of the bytes, provided the platform finds a block that
 * holds the whole range.
 */
#include "PlatformMemory.h"

#include <cstring>

namespace osview {

std::optional<std::vector<uint8_t>> PlatformMemory::Read(uint64_t Address, size_t Length) const {
  if (Address == 0 || Length == 0) return std::nullopt;
  auto Block = Platform.FindBlock(reinterpret_cast<const void *>(static_cast<uintptr_t>(Address)));
  if (!Block || Address < Block->Address) return std::nullopt;
  uint64_t Offset = Address - Block->Address;
  // Testing Offset first keeps the subtraction from wrapping. At offset 60 of a 64-byte block, 4
  // bytes can be read but not 5.
  if (Offset > Block->Size || Block->Size - Offset < Length) return std::nullopt;
  std::vector<uint8_t> Bytes(Length);
  std::memcpy(Bytes.data(), reinterpret_cast<const void *>(static_cast<uintptr_t>(Address)), Length);
  return Bytes;
}

bool PlatformMemory::Released(uint64_t Address) const {
  return Platform.FindReleasedBlock(reinterpret_cast<const void *>(static_cast<uintptr_t>(Address))).has_value();
}

}  // namespace osview
