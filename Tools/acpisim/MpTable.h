// The legacy MP table as an OS finds it: the "_MP_" floating pointer on a 16-byte boundary in
// the F-segment of low memory, then the configuration table it points at.
#pragma once

#include "PhysicalMemory.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace acpisim {

inline constexpr uint64_t kLowMemorySize = 0x100000;
inline constexpr uint64_t kFSegment = 0xF0000;
inline constexpr uint64_t kFSegmentSize = 0x10000;

struct MpConfiguration {
  uint16_t BaseLength = 0;
  uint8_t SpecRevision = 0;
  uint16_t EntryCount = 0;   // as the header states it
  uint32_t LocalApicAddress = 0;
  uint16_t ExtendedLength = 0;
  // Entries found by walking the base table: processors, buses, I/O APICs, I/O interrupts,
  // local interrupts.
  std::array<size_t, 5> EntriesByType{};
  size_t ExtendedEntries = 0;
};

struct MpTableSummary {
  uint32_t FloatingPointer = 0;
  uint8_t SpecRevision = 0;
  uint32_t ConfigurationTable = 0;
  std::optional<MpConfiguration> Configuration;
  std::vector<std::string> Problems;
};

// LowMemory is the first MiB of physical memory; the configuration table is read from it when
// it lies there and from Memory otherwise.
std::optional<MpTableSummary> FindMpTable(std::span<const uint8_t> LowMemory, const PhysicalMemory &Memory);
std::vector<std::string> FormatMpTable(const std::optional<MpTableSummary> &Summary);

}  // namespace acpisim
