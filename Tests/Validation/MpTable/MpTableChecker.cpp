/*
 * Turns a copy of the first MiB of memory into a parsed MP table and a list of the rules it
 * breaks. ScanLowMemory finds the floating pointer, checks the header it leads to, copies the
 * entries out and then cross-checks them. The steps share one MpTable, where most faults pile up
 * as text in Problems without ending the scan. Lengths are checked before the walks, which index
 * raw memory. CheckBuses and CheckIoApics fill the ID sets that later checks look up, so they must
 * run earlier.
 */
#include "MpTableChecker.h"

#include <cstdio>
#include <cstring>
#include <set>

namespace mpcheck {
namespace {

constexpr uint32_t kFSegmentEnd = kLowMemoryEnd;
constexpr size_t kHeaderSize = 44;

// Six characters each, padding included, because CheckBuses compares the whole string: "PCI"
// without its three spaces would match nothing.
const char *const kBusTypes[] = {"CBUS  ", "CBUSII", "EISA  ", "FUTURE", "INTERN", "ISA   ",
                                 "MBI   ", "MBII  ", "MCA   ", "MPI   ", "MPSA  ", "NUBUS ",
                                 "PCI   ", "PCMCIA", "TC    ", "VL    ", "VME   ", "XPRESS"};

// Built from little-endian bytes, so neither alignment nor the host's byte order matters: 00 00 C0
// FE read by U32 gives 0xFEC00000.
uint16_t U16(const uint8_t *P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
uint32_t U32(const uint8_t *P) { return U16(P) | (static_cast<uint32_t>(U16(P + 2)) << 16); }

// Wraps modulo 256. A block that holds its own checksum byte is right when this returns 0.
uint8_t Sum(const uint8_t *P, size_t Length) {
  uint8_t S = 0;
  for (size_t I = 0; I < Length; I++) S = static_cast<uint8_t>(S + P[I]);
  return S;
}

std::string Hex(uint32_t Value) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%X", Value);
  return Text;
}

// The first valid floating pointer an OS would take, scanning paragraph by paragraph.
std::optional<uint32_t> FindFloatingPointer(std::span<const uint8_t> Memory, std::vector<std::string> &Problems) {
  std::optional<uint32_t> Found;
  for (uint32_t Address = kFSegment; Address + 16 <= kFSegmentEnd; Address += 16) {
    const uint8_t *P = &Memory[Address];
    if (std::memcmp(P, "_MP_", 4) != 0) continue;
    uint32_t Length = P[8] * 16u;
    // A candidate with a bad length or checksum is passed over without a message, and the scan
    // goes on. The range test has to precede Sum, which would otherwise read past the segment.
    if (Length == 0 || Address + Length > kFSegmentEnd || Sum(P, Length) != 0) continue;
    if (Found) {
      Problems.push_back("a second floating pointer at " + Hex(Address));
      continue;
    }
    Found = Address;
  }
  return Found;
}

// Expects a pointer whose signature and checksum already hold. The TableAddress stored here must
// not be followed until CheckHeader has bounded it.
void CheckFloatingPointer(const uint8_t *P, MpTable &T) {
  T.TableAddress = U32(P + 4);
  T.PointerSpecRev = P[9];
  if (P[8] != 1) T.Problems.push_back("floating pointer length is not one paragraph");
  if (T.PointerSpecRev != 1 && T.PointerSpecRev != 4) T.Problems.push_back("floating pointer spec revision");
  if (P[11] != 0) T.Problems.push_back("feature byte 1 names a default configuration");
  for (int I = 13; I < 16; I++)
    if (P[I] != 0) T.Problems.push_back("reserved feature bytes are not zero");
}

// Returns false only when the entries cannot be walked: a table outside the segment, a wrong
// signature or lengths that do not fit. Other faults are recorded and the walk still goes ahead.
bool CheckHeader(std::span<const uint8_t> Memory, MpTable &T) {
  if (T.TableAddress < kFSegment || T.TableAddress + kHeaderSize > kFSegmentEnd) {
    T.Problems.push_back("configuration table " + Hex(T.TableAddress) + " is not inside the F-segment");
    return false;
  }
  const uint8_t *H = &Memory[T.TableAddress];
  if (std::memcmp(H, "PCMP", 4) != 0) {
    T.Problems.push_back("no \"PCMP\" signature at " + Hex(T.TableAddress));
    return false;
  }
  T.BaseLength = U16(H + 4);
  T.SpecRev = H[6];
  T.OemId.assign(reinterpret_cast<const char *>(H + 8), 8);
  T.ProductId.assign(reinterpret_cast<const char *>(H + 16), 12);
  T.EntryCount = U16(H + 34);
  T.LocalApicAddress = U32(H + 36);
  T.ExtendedLength = U16(H + 40);
  T.ExtendedChecksum = H[42];
  // Bounds both tables before Sum and the walks read them. A table at 0xFFF00 with lengths 96 and
  // 200 would end at 0x100028 and is refused.
  if (T.BaseLength < kHeaderSize ||
      uint64_t{T.TableAddress} + T.BaseLength + T.ExtendedLength > kFSegmentEnd) {
    T.Problems.push_back("base and extended tables do not fit in the F-segment");
    return false;
  }
  if (T.SpecRev != 1 && T.SpecRev != 4) T.Problems.push_back("configuration table spec revision");
  if (Sum(H, T.BaseLength) != 0) T.Problems.push_back("base table checksum");
  // The extended checksum lies in the base header, outside the bytes it covers, so it is added
  // separately. Entry bytes summing to 138 need 118: the total of 256 wraps to 0. Without extended
  // entries it must be 0.
  if (static_cast<uint8_t>(Sum(H + T.BaseLength, T.ExtendedLength) + T.ExtendedChecksum) != 0)
    T.Problems.push_back("extended table checksum");
  if (T.LocalApicAddress == 0) T.Problems.push_back("local APIC address is zero");
  if (H[43] != 0) T.Problems.push_back("reserved header byte is not zero");
  return true;
}

size_t BaseEntrySize(uint8_t Type) { return Type == 0 ? 20 : (Type <= 4 ? 8 : 0); }

void ReadBaseEntry(const uint8_t *E, MpTable &T) {
  switch (E[0]) {
    case 0:
      T.Processors.push_back({E[1], E[2], E[3], U32(E + 4), U32(E + 8)});
      break;
    case 1:
      T.Buses.push_back({E[1], std::string(reinterpret_cast<const char *>(E + 2), 6)});
      break;
    case 2:
      T.IoApics.push_back({E[1], E[2], E[3], U32(E + 4)});
      break;
    // Only types 3 and 4 get here, because WalkBaseEntries stops at larger ones. Both share one
    // layout.
    default:
      (E[0] == 3 ? T.IoInterrupts : T.LocalInterrupts).push_back({E[0], E[1], U16(E + 2), E[4], E[5], E[6], E[7]});
  }
}

// Entries are walked by their sizes, as every OS does; the count in the header must agree.
void WalkBaseEntries(const uint8_t *H, MpTable &T) {
  size_t Offset = kHeaderSize;
  size_t Count = 0;
  uint8_t LastType = 0;
  while (Offset < T.BaseLength) {
    const uint8_t *E = H + Offset;
    size_t Size = BaseEntrySize(E[0]);
    // An unknown type gives no size to step over, and adding zero would loop forever, so the walk
    // ends. Entries read so far stay in T, and the count comparison below is skipped.
    if (Size == 0 || Offset + Size > T.BaseLength) {
      T.Problems.push_back("base entry of type " + std::to_string(E[0]) + " at offset " + std::to_string(Offset) +
                           " is unknown or runs past the base table");
      return;
    }
    if (E[0] < LastType) T.Problems.push_back("base entries are not in type order");
    LastType = E[0];
    ReadBaseEntry(E, T);
    Offset += Size;
    Count++;
  }
  if (Count != T.EntryCount)
    T.Problems.push_back("entry count " + std::to_string(T.EntryCount) + " but " + std::to_string(Count) +
                         " entries in the base table");
}

size_t ExtendedEntrySize(uint8_t Type) { return Type == 128 ? 20 : (Type == 129 || Type == 130 ? 8 : 0); }

// Unlike base entries, these carry their length in byte 1, so an unknown type can be stepped over.
// It is still reported, because ExtendedEntrySize gives 0 for it.
void WalkExtendedEntries(const uint8_t *X, MpTable &T) {
  size_t Offset = 0;
  while (Offset < T.ExtendedLength) {
    const uint8_t *E = X + Offset;
    // The first test keeps E[1] inside the table when one byte is left, the second prevents an
    // endless loop, and the third bounds the copy below.
    if (Offset + 2 > T.ExtendedLength || E[1] == 0 || Offset + E[1] > T.ExtendedLength) {
      T.Problems.push_back("extended entry at offset " + std::to_string(Offset) + " has a bad length");
      return;
    }
    if (ExtendedEntrySize(E[0]) != E[1])
      T.Problems.push_back("extended entry of type " + std::to_string(E[0]) + " has length " + std::to_string(E[1]));
    T.ExtendedEntries.push_back({E[0], E[1], std::vector<uint8_t>(E, E + E[1])});
    Offset += E[1];
  }
}

void CheckProcessors(MpTable &T) {
  std::set<uint8_t> Ids;
  int Bsps = 0, Usable = 0;
  for (const Processor &P : T.Processors) {
    if (!Ids.insert(P.ApicId).second) T.Problems.push_back("local APIC ID " + Hex(P.ApicId) + " listed twice");
    if (P.ApicId == 0xFF) T.Problems.push_back("local APIC ID 0xFF is the broadcast ID");
    if ((P.Flags & ~3u) != 0) T.Problems.push_back("reserved CPU flag bits set");
    if (P.Bsp()) Bsps++;
    if (P.Bsp() && !P.Enabled()) T.Problems.push_back("the BSP is marked unusable");
    if (P.Enabled()) Usable++;
  }
  if (Bsps != 1) T.Problems.push_back(std::to_string(Bsps) + " processors flagged as BSP");
  if (Usable == 0) T.Problems.push_back("no usable processor");
}

// A bus of unknown type still enters BusIds, so that this fault does not bring on "no such bus"
// messages for its interrupts.
void CheckBuses(MpTable &T, std::set<uint8_t> &BusIds) {
  for (const Bus &B : T.Buses) {
    if (!BusIds.insert(B.Id).second) T.Problems.push_back("bus " + std::to_string(B.Id) + " listed twice");
    bool Known = false;
    for (const char *Type : kBusTypes) Known |= B.Type == Type;
    if (!Known) T.Problems.push_back("bus " + std::to_string(B.Id) + " has unknown type \"" + B.Type + "\"");
  }
}

void CheckIoApics(MpTable &T, std::set<uint8_t> &IoApicIds) {
  int Usable = 0;
  for (size_t I = 0; I < T.IoApics.size(); I++) {
    const IoApic &A = T.IoApics[I];
    if (!IoApicIds.insert(A.Id).second) T.Problems.push_back("I/O APIC ID " + std::to_string(A.Id) + " listed twice");
    if (I > 0 && T.IoApics[I - 1].Id > A.Id) T.Problems.push_back("I/O APIC entries are not in ID order");
    if (A.Address == 0) T.Problems.push_back("I/O APIC address is zero");
    if (A.Flags & 1) Usable++;
  }
  if (Usable == 0) T.Problems.push_back("no usable I/O APIC");
}

void CheckInterrupts(MpTable &T, const std::set<uint8_t> &BusIds, const std::set<uint8_t> &IoApicIds) {
  std::set<uint8_t> ApicIds;
  for (const Processor &P : T.Processors) ApicIds.insert(P.ApicId);
  for (const Interrupt &I : T.IoInterrupts) {
    std::string Which = "I/O interrupt bus " + std::to_string(I.SourceBus) + " IRQ " + std::to_string(I.SourceIrq);
    if (I.InterruptType > 3) T.Problems.push_back(Which + ": interrupt type");
    // Polarity is bits 0-1 and trigger mode bits 2-3; the value 2 is reserved in both. 0x08 has
    // trigger mode 2 and is reported, 0x0F passes, 0x10 sets a reserved bit.
    if ((I.Flags & 3) == 2 || ((I.Flags >> 2) & 3) == 2 || (I.Flags >> 4) != 0)
      T.Problems.push_back(Which + ": reserved polarity or trigger mode");
    if (!BusIds.count(I.SourceBus)) T.Problems.push_back(Which + ": no such bus");
    if (I.Destination != 0xFF && !IoApicIds.count(I.Destination))
      T.Problems.push_back(Which + ": no I/O APIC " + std::to_string(I.Destination));
  }
  for (const Interrupt &I : T.LocalInterrupts) {
    if (I.InterruptType > 3) T.Problems.push_back("local interrupt: interrupt type");
    if (I.DestinationInput > 1) T.Problems.push_back("local interrupt: LINTIN above 1");
    if (I.Destination != 0xFF && !ApicIds.count(I.Destination))
      T.Problems.push_back("local interrupt: no local APIC " + std::to_string(I.Destination));
  }
}

void CheckExtendedEntries(MpTable &T, const std::set<uint8_t> &BusIds) {
  for (const Extended &E : T.ExtendedEntries) {
    // The walk accepts lengths of 1 and 2, but BusId reads byte 2.
    if (E.Length < 3) continue;
    if (!BusIds.count(E.BusId()))
      T.Problems.push_back("extended entry of type " + std::to_string(E.Type) + " names unknown bus " +
                           std::to_string(E.BusId()));
    // The walk keeps entries whose length is wrong for their type, so the length is tested again
    // before the later bytes are read.
    if (E.Type == 128 && E.Length == 20 && E.Bytes[3] > 2) T.Problems.push_back("address space type above 2");
    if (E.Type == 129 && E.Length == 8 && !BusIds.count(E.Bytes[4]))
      T.Problems.push_back("bus hierarchy names unknown parent bus " + std::to_string(E.Bytes[4]));
    if (E.Type == 130 && E.Length == 8 && U32(&E.Bytes[4]) > 1) T.Problems.push_back("unknown predefined range list");
  }
}

}  // namespace

std::optional<MpTable> ScanLowMemory(std::span<const uint8_t> LowMemory) {
  if (LowMemory.size() < kLowMemoryEnd) return std::nullopt;
  MpTable T;
  std::optional<uint32_t> Pointer = FindFloatingPointer(LowMemory, T.Problems);
  if (!Pointer) return std::nullopt;
  T.FloatingPointer = *Pointer;
  CheckFloatingPointer(&LowMemory[*Pointer], T);
  // Without a usable header the entries cannot be located: the result carries the faults found so
  // far and empty entry lists.
  if (!CheckHeader(LowMemory, T)) return T;
  const uint8_t *H = &LowMemory[T.TableAddress];
  WalkBaseEntries(H, T);
  WalkExtendedEntries(H + T.BaseLength, T);
  std::set<uint8_t> BusIds, IoApicIds;
  CheckProcessors(T);
  CheckBuses(T, BusIds);
  CheckIoApics(T, IoApicIds);
  CheckInterrupts(T, BusIds, IoApicIds);
  CheckExtendedEntries(T, BusIds);
  return T;
}

// FSegment must point to 64 KiB of readable bytes. The result has the full size that ScanLowMemory
// demands, with indexes equal to addresses.
std::vector<uint8_t> LowMemoryWithFSegment(const void *FSegment) {
  std::vector<uint8_t> Memory(kLowMemoryEnd, 0);
  std::memcpy(&Memory[kFSegment], FSegment, kLowMemoryEnd - kFSegment);
  return Memory;
}

}  // namespace mpcheck
