/*
 * Turns an image of low memory into an MpTable with a list of findings. A search for the floating
 * pointer runs first and yields an address; if the pointer there passes its checks and names a
 * table, the configuration header is read, then the base and extended bytes, which two walkers
 * split into typed lists. The steps share one MpTable and append to its Problems, so a failure
 * ends the step it occurs in but keeps what was gathered before. The formatter works from the
 * finished result and prints no findings.
 */
#include "MpTableReader.h"

#include "Layouts.h"

#include <cstdio>
#include <string_view>

namespace osview {
namespace {

constexpr const char *kMp = "MP";
// 640 KiB: the exclusive upper bound for an EBDA address, and the assumed end of base memory when
// the BIOS gives no plausible size.
constexpr uint64_t kBaseMemoryEnd = 0xA0000;

// Length counts 16-byte paragraphs, so 1 means 16 bytes. Zero is refused because it would leave
// nothing to sum. The range is checked against Low before subspan, which does no checking of its
// own.
bool ValidPointerAt(std::span<const uint8_t> Low, uint64_t Address) {
  auto Pointer = ReadAt<RawMpFloatingPointer>(Low, Address);
  if (!Pointer || std::memcmp(Pointer->Signature, "_MP_", 4) != 0 || Pointer->Length == 0) return false;
  size_t Length = size_t{Pointer->Length} * 16;
  return Address + Length <= Low.size() && ByteSum(Low.subspan(Address, Length)) == 0;
}

// Looks at the four characters alone, so that FindPointer can tell a damaged pointer from no
// pointer; ValidPointerAt answers false for both.
bool SignatureAt(std::span<const uint8_t> Low, uint64_t Address) {
  return Address + 4 <= Low.size() && std::memcmp(Low.data() + Address, "_MP_", 4) == 0;
}

// The areas an OS scans, in its order: the first KiB of the EBDA, the last KiB of base memory,
// the BIOS ROM from 0xF0000.
std::vector<std::pair<uint64_t, uint64_t>> ScanAreas(std::span<const uint8_t> Low) {
  std::vector<std::pair<uint64_t, uint64_t>> Areas;
  // The word is a real-mode segment: 0x9FC0 becomes address 0x9FC00. An image too short to hold it
  // gives 0, which the range test below drops.
  uint64_t Ebda = uint64_t{ReadAt<uint16_t>(Low, 0x40E).value_or(0)} << 4;
  if (Ebda >= 0x80000 && Ebda < kBaseMemoryEnd) Areas.push_back({Ebda, Ebda + 1024});
  uint64_t BaseKiB = ReadAt<uint16_t>(Low, 0x413).value_or(0);
  // A size of 639 KiB ends base memory at 0x9FC00, so the scan starts at 0x9F800. A size outside
  // 512 to 640 falls back to 640 KiB.
  uint64_t BaseEnd = BaseKiB >= 512 && BaseKiB <= 640 ? BaseKiB * 1024 : kBaseMemoryEnd;
  Areas.push_back({BaseEnd - 1024, BaseEnd});
  Areas.push_back({kFSegment, kFSegment + kFSegmentSize});
  return Areas;
}

// The floating pointer an OS takes, with a finding for what it skipped or what sits where no OS
// looks. nullopt when there is none anywhere.
std::optional<uint64_t> FindPointer(std::span<const uint8_t> Low, Findings &Problems) {
  // Each keeps the first hit of its kind in scan order. The scan goes on after a valid pointer so
  // that later ones can be reported.
  std::optional<uint64_t> Found, BadChecksum;
  for (auto [Start, End] : ScanAreas(Low)) {
    for (uint64_t Address = Start; Address + 16 <= End; Address += 16) {
      if (!SignatureAt(Low, Address)) continue;
      if (!ValidPointerAt(Low, Address)) {
        if (!BadChecksum) BadChecksum = Address;
      } else if (!Found) {
        Found = Address;
      } else if (*Found != Address) {
        // The address comparison matters because areas can coincide: an EBDA at 0x9FC00 and the
        // last KiB below 640 KiB are the same bytes, and one pointer met twice is no duplicate.
        AddWarning(Problems, "MPFloatingPointerDuplicate", kMp,
                   "a second floating pointer at " + Hex(Address, 8) + " after the one at " + Hex(*Found, 8));
      }
    }
  }
  if (BadChecksum && (!Found || *BadChecksum < *Found))
    AddError(Problems, "MPFloatingPointerChecksum", kMp,
             "the floating pointer at " + Hex(*BadChecksum, 8) + " has a bad length or checksum; an OS skips it");
  if (Found) return Found;
  // Nothing an OS would take: say whether a valid pointer sits misplaced or misaligned.
  uint64_t End = std::min<uint64_t>(Low.size(), kLowMemorySize);
  // Viewing the bytes as text lets find() try every byte offset, which the 16-byte steps above
  // cannot.
  std::string_view Text(reinterpret_cast<const char *>(Low.data()), End);
  for (size_t Address = Text.find("_MP_"); Address != std::string_view::npos && Address + 16 <= End;
       Address = Text.find("_MP_", Address + 1)) {
    // The four characters can occur by chance in code or data, so a candidate counts only with a
    // good length and checksum.
    if (!ValidPointerAt(Low, Address)) continue;
    // An aligned pointer that gets here must lie outside the scanned areas, or the scan would have
    // taken it. A misaligned one, say at 0xF0008, may lie inside them.
    if (Address % 16 != 0)
      AddError(Problems, "MPFloatingPointerAlignment", kMp,
               "the floating pointer at " + Hex(Address, 8) + " is not on a 16-byte boundary");
    else
      AddError(Problems, "MPFloatingPointerLocation", kMp,
               "the floating pointer at " + Hex(Address, 8) + " lies outside the areas an OS scans");
    return Address;
  }
  // A damaged pointer is still returned so that its fields can be shown; ReadMpTable validates it
  // again before following it.
  return BadChecksum;
}

// Returns a copy. A range that crosses the end of Low is asked of Memory as a whole, not pieced
// together from both.
std::optional<std::vector<uint8_t>> ReadPhysical(std::span<const uint8_t> Low, const PhysicalMemory *Memory,
                                                 uint64_t Address, size_t Length) {
  if (Address + Length <= Low.size()) {
    auto Start = Low.begin() + static_cast<ptrdiff_t>(Address);
    return std::vector<uint8_t>(Start, Start + static_cast<ptrdiff_t>(Length));
  }
  if (Memory == nullptr) return std::nullopt;
  return Memory->Read(Address, Length);
}

// Base entries carry no length byte, so the type alone gives the size. 0 marks an unknown type,
// which the walker cannot step over.
size_t BaseEntrySize(uint8_t Type) { return Type == 0 ? sizeof(RawMpProcessor) : (Type <= 4 ? 8 : 0); }

// Expects Entry to be cut to the size BaseEntrySize gives for its type; the unchecked dereferences
// rely on that.
void ReadBaseEntry(std::span<const uint8_t> Entry, MpTable &T) {
  switch (Entry[0]) {
    case 0: {
      auto E = *ReadAt<RawMpProcessor>(Entry, 0);
      T.Processors.push_back({E.ApicId, E.ApicVersion, E.Flags, E.Signature, E.Features});
      break;
    }
    case 1: {
      auto E = *ReadAt<RawMpBus>(Entry, 0);
      T.Buses.push_back({E.Id, std::string(E.TypeString, 6)});
      break;
    }
    case 2: {
      auto E = *ReadAt<RawMpIoApic>(Entry, 0);
      T.IoApics.push_back({E.Id, E.Version, E.Flags, E.Address});
      break;
    }
    // Types 3 and 4 share one layout, and WalkBaseEntries has already turned away higher types.
    default: {
      auto E = *ReadAt<RawMpInterrupt>(Entry, 0);
      (E.Type == 3 ? T.IoInterrupts : T.LocalInterrupts)
          .push_back({E.Type, E.InterruptType, E.Flags, E.SourceBus, E.SourceIrq, E.Destination, E.DestinationInput});
    }
  }
}

// Walks the base entries by their lengths up to BaseLength, as an OS does.
void WalkBaseEntries(std::span<const uint8_t> Base, MpTable &T) {
  // Base includes the header, so offsets in findings count from the start of the table.
  size_t Offset = sizeof(RawMpConfigurationHeader);
  while (Offset < Base.size()) {
    uint8_t Type = Base[Offset];
    size_t Size = BaseEntrySize(Type);
    // Offset is below the size here, so the subtraction cannot wrap. With 4 bytes left, a type 1
    // entry, which needs 8, ends the walk.
    if (Size == 0 || Base.size() - Offset < Size) {
      AddError(T.Problems, "MPEntryInvalid", kMp,
               "the base entry of type " + std::to_string(Type) + " at offset " + std::to_string(Offset) +
                   (Size == 0 ? " is of no known type" : " runs past the base table") + "; the rest is not read");
      return;
    }
    T.BaseEntryTypes.push_back(Type);
    ReadBaseEntry(Base.subspan(Offset, Size), T);
    Offset += Size;
  }
}

void WalkExtendedEntries(std::span<const uint8_t> Extended, MpTable &T) {
  // Offsets here count from the start of the extended part, not of the table.
  size_t Offset = 0;
  while (Offset < Extended.size()) {
    // The second byte is the entry's length, read only once two bytes are known to remain. A
    // length below 2 would not cover its own two bytes, and 0 would never advance.
    if (Extended.size() - Offset < 2 || Extended[Offset + 1] < 2 || Extended[Offset + 1] > Extended.size() - Offset) {
      AddError(T.Problems, "MPExtendedEntryLength", kMp,
               "the extended entry at offset " + std::to_string(Offset) + " has a bad length; the rest is not read");
      return;
    }
    uint8_t Length = Extended[Offset + 1];
    auto Bytes = Extended.subspan(Offset, Length);
    T.ExtendedEntries.push_back({Bytes[0], Length, std::vector<uint8_t>(Bytes.begin(), Bytes.end())});
    Offset += Length;
  }
}

// Reads the header first to learn the lengths, then the whole table. Each early return leaves
// HasConfiguration false and adds a finding.
void ReadConfiguration(std::span<const uint8_t> Low, const PhysicalMemory *Memory, MpTable &T) {
  auto HeaderBytes = ReadPhysical(Low, Memory, T.TableAddress, sizeof(RawMpConfigurationHeader));
  if (!HeaderBytes) {
    AddError(T.Problems, "MPConfigUnreadable", kMp,
             "the configuration table at " + Hex(T.TableAddress, 8) + " is not in readable memory");
    return;
  }
  RawMpConfigurationHeader Header = *ReadAt<RawMpConfigurationHeader>(*HeaderBytes, 0);
  if (std::memcmp(Header.Signature, "PCMP", 4) != 0) {
    AddError(T.Problems, "MPConfigBadSignature", kMp, "no \"PCMP\" signature at " + Hex(T.TableAddress, 8));
    return;
  }
  // The extended part starts at BaseLength, so a shorter value would make it overlap the header.
  if (Header.BaseLength < sizeof Header) {
    AddError(T.Problems, "MPConfigBadLength", kMp,
             "the base table length " + std::to_string(Header.BaseLength) + " is shorter than its header");
    return;
  }
  // Both parts are adjacent, so one read covers them: lengths of 300 and 20 ask for 320 bytes.
  auto Bytes = ReadPhysical(Low, Memory, T.TableAddress, size_t{Header.BaseLength} + Header.ExtendedLength);
  if (!Bytes) {
    AddError(T.Problems, "MPConfigBadLength", kMp,
             "the base and extended tables (" + std::to_string(Header.BaseLength + Header.ExtendedLength) +
                 " bytes) run past readable memory");
    return;
  }
  T.HasConfiguration = true;
  T.BaseLength = Header.BaseLength;
  T.SpecRev = Header.SpecRevision;
  T.OemId.assign(Header.OemId, 8);
  T.ProductId.assign(Header.ProductId, 12);
  T.EntryCount = Header.EntryCount;
  T.LocalApicAddress = Header.LocalApicAddress;
  T.ExtendedLength = Header.ExtendedLength;
  T.ExtendedChecksum = Header.ExtendedChecksum;
  T.HeaderReserved = Header.Reserved;
  // The spans below view T.Bytes, so it must be filled first and stay unchanged while the walkers
  // run.
  T.Bytes = std::move(*Bytes);
  std::span<const uint8_t> All(T.Bytes);
  // A bad base entry does not stop the extended walk, whose start depends on BaseLength alone.
  WalkBaseEntries(All.first(T.BaseLength), T);
  WalkExtendedEntries(All.subspan(T.BaseLength), T);
}

}  // namespace

std::optional<MpTable> ReadMpTable(std::span<const uint8_t> LowMemory, const PhysicalMemory *Memory) {
  MpTable T;
  // No findings are lost on nullopt: each one FindPointer adds goes with an address it returns.
  auto Address = FindPointer(LowMemory, T.Problems);
  if (!Address) return std::nullopt;
  RawMpFloatingPointer Pointer = *ReadAt<RawMpFloatingPointer>(LowMemory, *Address);
  T.FloatingPointer = static_cast<uint32_t>(*Address);
  T.PointerLength = Pointer.Length;
  T.PointerSpecRev = Pointer.SpecRevision;
  std::memcpy(T.Features, Pointer.Features, sizeof T.Features);
  T.TableAddress = Pointer.ConfigurationTable;
  // A pointer an OS skips is reported, not followed.
  if (!ValidPointerAt(LowMemory, *Address)) return T;
  // A zero pointer with a default-configuration feature byte is legal but describes no table.
  if (Pointer.ConfigurationTable != 0) ReadConfiguration(LowMemory, Memory, T);
  return T;
}

// FSegment must supply a full 64 KiB. The zero BIOS data words rule out an EBDA area, and base
// memory is all zero, so a pointer can be found in the F-segment only.
std::vector<uint8_t> LowMemoryWithFSegment(const void *FSegment) {
  std::vector<uint8_t> Memory(kLowMemorySize, 0);
  std::memcpy(&Memory[kFSegment], FSegment, kFSegmentSize);
  return Memory;
}

std::vector<std::string> FormatMpTable(const std::optional<MpTable> &Table) {
  if (!Table) return {"MP: no MP table"};
  std::vector<std::string> Lines;
  char Line[200];
  std::snprintf(Line, sizeof Line, "MP: floating pointer at 0x%08X, spec revision 1.%u, configuration table at 0x%08X",
                Table->FloatingPointer, unsigned{Table->PointerSpecRev}, Table->TableAddress);
  Lines.push_back(Line);
  if (Table->HasConfiguration) {
    // The entry count is the header's claim while the others are what the walkers stored, so a
    // walk that stopped early can show as a difference.
    std::snprintf(Line, sizeof Line,
                  "MP: %u entries: %zu processors, %zu buses, %zu I/O APICs, %zu I/O interrupts, %zu local interrupts; "
                  "%zu extended entries; local APIC at 0x%08X",
                  unsigned{Table->EntryCount}, Table->Processors.size(), Table->Buses.size(), Table->IoApics.size(),
                  Table->IoInterrupts.size(), Table->LocalInterrupts.size(), Table->ExtendedEntries.size(),
                  Table->LocalApicAddress);
    Lines.push_back(Line);
  }
  return Lines;
}

}  // namespace osview
