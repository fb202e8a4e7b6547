/*
 * Answers reads and release queries from maps keyed by start address: upper_bound finds the first
 * range beyond the address, so the one before it is the only candidate.
 */
#include "Memory.h"

namespace osview {

void RegionMemory::Add(uint64_t Address, std::vector<uint8_t> Bytes) { Regions[Address] = std::move(Bytes); }

std::optional<std::vector<uint8_t>> RegionMemory::Read(uint64_t Address, size_t Length) const {
  auto After = Regions.upper_bound(Address);
  if (After == Regions.begin()) return std::nullopt;
  const auto &[Base, Bytes] = *std::prev(After);
  uint64_t Offset = Address - Base;
  // Testing Offset first keeps the subtraction from wrapping. In a 16-byte region at 0x100, 8
  // bytes at 0x10C fail, as only 4 remain.
  if (Offset > Bytes.size() || Bytes.size() - Offset < Length) return std::nullopt;
  return std::vector<uint8_t>(Bytes.begin() + static_cast<ptrdiff_t>(Offset),
                              Bytes.begin() + static_cast<ptrdiff_t>(Offset + Length));
}

bool RegionMemory::Released(uint64_t Address) const {
  auto After = ReleasedRanges.upper_bound(Address);
  if (After == ReleasedRanges.begin()) return false;
  const auto &[Base, Length] = *std::prev(After);
  return Address - Base < Length;
}

}  // namespace osview
