// Physical memory as an operating system reads it. Table pointers come from the firmware's tables,
// so every read is checked against the memory that really exists before a byte is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace osview {

class PhysicalMemory {
 public:
  virtual ~PhysicalMemory() = default;
  // The Length bytes at Address, or nothing when any of them lies outside readable memory.
  virtual std::optional<std::vector<uint8_t>> Read(uint64_t Address, size_t Length) const = 0;
  // Whether Address lies in boot-services memory the firmware released at ExitBootServices:
  // the operating system reuses it, so nothing published may point there. A memory image that
  // does not say answers false.
  virtual bool Released(uint64_t) const { return false; }
};

// Memory made of separate byte regions: a saved memory image, or a test's fixture.
class RegionMemory : public PhysicalMemory {
 public:
  void Add(uint64_t Address, std::vector<uint8_t> Bytes);
  bool HasRegionAt(uint64_t Address) const { return Regions.count(Address) != 0; }
  std::optional<std::vector<uint8_t>> Read(uint64_t Address, size_t Length) const override;
  // Marks Length bytes at Address released at ExitBootServices; they may hold a region too.
  void AddReleased(uint64_t Address, uint64_t Length) { ReleasedRanges[Address] = Length; }
  bool Released(uint64_t Address) const override;

 private:
  std::map<uint64_t, std::vector<uint8_t>> Regions;
  std::map<uint64_t, uint64_t> ReleasedRanges;  // start and length
};

}  // namespace osview
