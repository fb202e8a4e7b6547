/*
 * Finds the legacy MP table in memory, checks it and describes it as text lines. The address in
 * the floating pointer leads to the configuration table, whose header gives the lengths used to
 * read and walk the base and extended entries. Faults in the configuration table collect in one
 * problem list and the walks keep the counts they reached, so a damaged table is still described
 * as far as it could be read. Without a floating pointer there is no summary at all.
 */
#include "MpTable.h"

#include "RawTables.h"

#include <cstdio>
#include <numeric>

namespace acpisim {
namespace {

// Returns the lowest 16-byte-aligned address whose signature and checksum both hold. The last
// candidate is 0xFFFF0, as 16 more bytes reach exactly the end of the segment. A Length of 0 is
// refused because the sum over no bytes is 0 and would pass as a good checksum.
std::optional<uint32_t> ScanFloatingPointer(std::span<const uint8_t> LowMemory) {
  for (uint64_t Address = kFSegment; Address + sizeof(RawMpFloatingPointer) <= kFSegment + kFSegmentSize;
       Address += 16) {
    auto Pointer = ReadAt<RawMpFloatingPointer>(LowMemory, Address);
    if (!Pointer || std::memcmp(Pointer->Signature, "_MP_", 4) != 0 || Pointer->Length == 0) continue;
    size_t Length = size_t{Pointer->Length} * 16;
    // Length can claim up to 255 * 16 = 4080 bytes, and subspan does not have to check its bounds.
    if (Address + Length > LowMemory.size()) continue;
    if (ByteSum(LowMemory.subspan(Address, Length)) == 0) return static_cast<uint32_t>(Address);
  }
  return std::nullopt;
}

// A range comes from one source only: one that crosses the end of LowMemory, such as 0x20 bytes at
// 0xFFFF0 of a full first MiB, is read wholly from Memory.
std::optional<std::vector<uint8_t>> ReadPhysical(std::span<const uint8_t> LowMemory, const PhysicalMemory &Memory,
                                                 uint64_t Address, size_t Length) {
  if (Address + Length <= LowMemory.size()) {
    auto Start = LowMemory.begin() + static_cast<ptrdiff_t>(Address);
    return std::vector<uint8_t>(Start, Start + static_cast<ptrdiff_t>(Length));
  }
  return Memory.Read(Address, Length);
}

// Walks the base entries by their lengths up to BaseLength, as an OS does, and compares what it
// finds with the header's entry count, which some OSes trust instead.
void WalkBaseEntries(std::span<const uint8_t> Table, MpConfiguration &Config, std::vector<std::string> &Problems) {
  // Indexed by entry type. Two processors and a bus after the 44-byte header end at 44 + 20 + 20 +
  // 8 = 92.
  static constexpr size_t kEntryLength[5] = {20, 8, 8, 8, 8};
  size_t Offset = sizeof(RawMpConfigurationHeader);
  while (Offset < Table.size()) {
    uint8_t Type = Table[Offset];
    if (Type >= 5) {
      Problems.push_back("MP table base entry of unknown type " + std::to_string(Type) + " at offset " +
                         std::to_string(Offset));
      return;
    }
    if (Table.size() - Offset < kEntryLength[Type]) {
      Problems.push_back("MP table base entry at offset " + std::to_string(Offset) + " runs past the base table");
      return;
    }
    Config.EntriesByType[Type]++;
    Offset += kEntryLength[Type];
  }
  // Reached only when the walk ended exactly at the end of the table, so a broken entry is not
  // reported a second time as a wrong count.
  size_t Walked = std::accumulate(Config.EntriesByType.begin(), Config.EntriesByType.end(), size_t{0});
  if (Walked != Config.EntryCount)
    Problems.push_back("MP table header counts " + std::to_string(Config.EntryCount) + " entries, the base table holds " +
                       std::to_string(Walked));
}

void WalkExtendedEntries(std::span<const uint8_t> Extended, MpConfiguration &Config, std::vector<std::string> &Problems) {
  size_t Offset = 0;
  while (Offset < Extended.size()) {
    // Extended entries carry their own length in the second byte, so they are counted whatever
    // their type. A length of 0 would keep the loop in place forever; the minimum of 2 covers the
    // type and length bytes themselves.
    if (Extended.size() - Offset < 2 || Extended[Offset + 1] < 2 || Extended[Offset + 1] > Extended.size() - Offset) {
      Problems.push_back("MP table extended entry at offset " + std::to_string(Offset) + " has a bad length");
      return;
    }
    Config.ExtendedEntries++;
    Offset += Extended[Offset + 1];
  }
}

std::optional<MpConfiguration> ReadConfiguration(std::span<const uint8_t> LowMemory, const PhysicalMemory &Memory,
                                                 uint32_t Address, std::vector<std::string> &Problems) {
  auto HeaderBytes = ReadPhysical(LowMemory, Memory, Address, sizeof(RawMpConfigurationHeader));
  if (!HeaderBytes) {
    Problems.push_back("MP configuration table is not readable");
    return std::nullopt;
  }
  RawMpConfigurationHeader Header = *ReadAt<RawMpConfigurationHeader>(*HeaderBytes, 0);
  if (std::memcmp(Header.Signature, "PCMP", 4) != 0 || Header.BaseLength < sizeof Header) {
    Problems.push_back("MP configuration table has no PCMP header");
    return std::nullopt;
  }
  // Only the header tells how long the table is, hence a second read that fetches header, base and
  // extended entries in one piece. BaseLength is at least 44 by now, so the base walk starts
  // inside the table or at its end.
  auto Table = ReadPhysical(LowMemory, Memory, Address, size_t{Header.BaseLength} + Header.ExtendedLength);
  if (!Table) {
    Problems.push_back("MP configuration table runs past readable memory");
    return std::nullopt;
  }
  MpConfiguration Config;
  Config.BaseLength = Header.BaseLength;
  Config.SpecRevision = Header.SpecRevision;
  Config.EntryCount = Header.EntryCount;
  Config.LocalApicAddress = Header.LocalApicAddress;
  Config.ExtendedLength = Header.ExtendedLength;
  std::span<const uint8_t> Bytes(*Table);
  if (ByteSum(Bytes.first(Header.BaseLength)) != 0) Problems.push_back("MP configuration table checksum is wrong");
  // The base checksum lies among the bytes it covers, but that of the extended part sits in the
  // header and has to be added: extended bytes summing to 0xF0 need 0x10. With no extended part
  // the field itself must be 0. A wrong sum is reported and the walks still run.
  if (static_cast<uint8_t>(ByteSum(Bytes.subspan(Header.BaseLength)) + Header.ExtendedChecksum) != 0)
    Problems.push_back("MP extended table checksum is wrong");
  WalkBaseEntries(Bytes.first(Header.BaseLength), Config, Problems);
  WalkExtendedEntries(Bytes.subspan(Header.BaseLength), Config, Problems);
  return Config;
}

}  // namespace

std::optional<MpTableSummary> FindMpTable(std::span<const uint8_t> LowMemory, const PhysicalMemory &Memory) {
  auto Address = ScanFloatingPointer(LowMemory);
  if (!Address) return std::nullopt;
  RawMpFloatingPointer Pointer = *ReadAt<RawMpFloatingPointer>(LowMemory, *Address);
  MpTableSummary Summary;
  Summary.FloatingPointer = *Address;
  Summary.SpecRevision = Pointer.SpecRevision;
  Summary.ConfigurationTable = Pointer.ConfigurationTable;
  // A zero pointer with a default-configuration feature byte is legal but describes no table.
  if (Pointer.ConfigurationTable != 0)
    Summary.Configuration = ReadConfiguration(LowMemory, Memory, Pointer.ConfigurationTable, Summary.Problems);
  return Summary;
}

std::vector<std::string> FormatMpTable(const std::optional<MpTableSummary> &Summary) {
  if (!Summary) return {"MP: no MP table"};
  std::vector<std::string> Lines;
  char Line[200];
  std::snprintf(Line, sizeof Line, "MP: floating pointer at 0x%08X, spec revision 1.%u, configuration table at 0x%08X",
                Summary->FloatingPointer, unsigned{Summary->SpecRevision}, Summary->ConfigurationTable);
  Lines.push_back(Line);
  if (const auto &Config = Summary->Configuration) {
    // The total printed below is the header's claim while these counts come from the walk, so the
    // two can disagree; a warning line then follows.
    const auto &N = Config->EntriesByType;
    std::snprintf(Line, sizeof Line,
                  "MP: %u entries: %zu processors, %zu buses, %zu I/O APICs, %zu I/O interrupts, %zu local interrupts; "
                  "%zu extended entries; local APIC at 0x%08X",
                  unsigned{Config->EntryCount}, N[0], N[1], N[2], N[3], N[4], Config->ExtendedEntries,
                  Config->LocalApicAddress);
    Lines.push_back(Line);
  }
  for (const std::string &Problem : Summary->Problems) Lines.push_back("MP: warning: " + Problem);
  return Lines;
}

}  // namespace acpisim
