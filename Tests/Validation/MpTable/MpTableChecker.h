// An operating system's view of the legacy MP table, written from the MultiProcessor
// Specification 1.4 alone: find the floating pointer in the F-segment of a low-memory image,
// follow it to the configuration table, walk the base and extended entries and list every rule
// the table breaks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mpcheck {

inline constexpr uint32_t kFSegment = 0xF0000;
inline constexpr uint32_t kLowMemoryEnd = 0x100000;

struct Processor {
  uint8_t ApicId, ApicVersion, Flags;
  uint32_t Signature, Features;
  bool Enabled() const { return (Flags & 1) != 0; }
  bool Bsp() const { return (Flags & 2) != 0; }
};

struct Bus {
  uint8_t Id;
  std::string Type;  // six characters, padded with spaces
};

struct IoApic {
  uint8_t Id, Version, Flags;
  uint32_t Address;
};

struct Interrupt {
  uint8_t EntryType;  // 3 I/O, 4 local
  uint8_t InterruptType;
  uint16_t Flags;
  uint8_t SourceBus, SourceIrq, Destination, DestinationInput;
};

struct Extended {
  uint8_t Type, Length;
  std::vector<uint8_t> Bytes;  // the whole entry
  uint8_t BusId() const { return Bytes[2]; }
};

struct MpTable {
  uint32_t FloatingPointer = 0;     // address of "_MP_"
  uint32_t TableAddress = 0;        // the floating pointer's Physical Address Pointer
  uint8_t PointerSpecRev = 0;
  uint16_t BaseLength = 0;
  uint8_t SpecRev = 0;
  std::string OemId, ProductId;     // raw bytes, zero padding kept
  uint16_t EntryCount = 0;
  uint32_t LocalApicAddress = 0;
  uint16_t ExtendedLength = 0;
  uint8_t ExtendedChecksum = 0;
  std::vector<Processor> Processors;
  std::vector<Bus> Buses;
  std::vector<IoApic> IoApics;
  std::vector<Interrupt> IoInterrupts, LocalInterrupts;
  std::vector<Extended> ExtendedEntries;
  std::vector<std::string> Problems;  // empty when the table keeps every rule
};

// LowMemory is the first MiB of physical memory, indexed by address. nullopt when no floating
// pointer with a valid checksum lies on a 16-byte boundary of the F-segment.
std::optional<MpTable> ScanLowMemory(std::span<const uint8_t> LowMemory);

// A first MiB that is zero but for the F-segment copied from its place in this process.
std::vector<uint8_t> LowMemoryWithFSegment(const void *FSegment);

}  // namespace mpcheck
