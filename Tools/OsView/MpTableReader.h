// The legacy MP table as an OS finds it (MultiProcessor Specification 1.4): the "_MP_" floating
// pointer on a 16-byte boundary in the areas an OS scans, then the configuration table it
// points at, its base entries walked by their lengths and its extended entries.
#pragma once

#include "Finding.h"
#include "Memory.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace osview {

inline constexpr uint64_t kLowMemorySize = 0x100000;
inline constexpr uint64_t kFSegment = 0xF0000;
inline constexpr uint64_t kFSegmentSize = 0x10000;

struct MpProcessor {
  uint8_t ApicId, ApicVersion, Flags;
  uint32_t Signature, Features;
  bool Enabled() const { return (Flags & 1) != 0; }
  bool Bsp() const { return (Flags & 2) != 0; }
};

struct MpBus {
  uint8_t Id;
  std::string Type;  // six characters, padded with spaces
};

struct MpIoApic {
  uint8_t Id, Version, Flags;
  uint32_t Address;
};

struct MpInterrupt {
  uint8_t EntryType;  // 3 I/O, 4 local
  uint8_t InterruptType;
  uint16_t Flags;
  uint8_t SourceBus, SourceIrq, Destination, DestinationInput;
};

struct MpExtended {
  uint8_t Type, Length;
  std::vector<uint8_t> Bytes;  // the whole entry
  uint8_t BusId() const { return Bytes.size() > 2 ? Bytes[2] : 0; }
};

struct MpTable {
  uint32_t FloatingPointer = 0;  // address of "_MP_"
  uint8_t PointerLength = 0;     // in paragraphs
  uint8_t PointerSpecRev = 0;
  uint8_t Features[5] = {};
  uint32_t TableAddress = 0;     // the floating pointer's Physical Address Pointer
  // The configuration table's header was found and read; what follows is meaningful only then.
  bool HasConfiguration = false;
  uint16_t BaseLength = 0;
  uint8_t SpecRev = 0;
  std::string OemId, ProductId;  // raw bytes, zero padding kept
  uint16_t EntryCount = 0;
  uint32_t LocalApicAddress = 0;
  uint16_t ExtendedLength = 0;
  uint8_t ExtendedChecksum = 0;
  uint8_t HeaderReserved = 0;
  std::vector<uint8_t> Bytes;    // base and extended table
  std::vector<uint8_t> BaseEntryTypes;  // in table order
  std::vector<MpProcessor> Processors;
  std::vector<MpBus> Buses;
  std::vector<MpIoApic> IoApics;
  std::vector<MpInterrupt> IoInterrupts, LocalInterrupts;
  std::vector<MpExtended> ExtendedEntries;
  // What stopped the reading: a pointer that leads nowhere, an entry that runs past its table.
  Findings Problems;
};

// LowMemory is the first MiB of physical memory, indexed by address (shorter images are read as
// far as they go). The configuration table is read from it when it lies there and from Memory
// otherwise (Memory may be null). nullopt when there is no floating pointer at all.
std::optional<MpTable> ReadMpTable(std::span<const uint8_t> LowMemory, const PhysicalMemory *Memory);

// The first MiB as an OS scans it on a machine whose memory there is zero but for the
// F-segment, which is copied from FSegment.
std::vector<uint8_t> LowMemoryWithFSegment(const void *FSegment);

std::vector<std::string> FormatMpTable(const std::optional<MpTable> &Table);

}  // namespace osview
