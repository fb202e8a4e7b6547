// Every check of the published tables, each shown by breaking exactly its rule in a copy of what
// the default board publishes: the copy as published gives no finding, and each broken copy
// gives that check's label and no other.
#include <PublishedSnapshot.h>

#include <Host/Board/Board.h>
#include <Host/Machine.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using testsupport::PublishedSnapshot;
using Bytes = std::vector<uint8_t>;

// The three writers copy bytes with memcpy because table fields need not be aligned for their
// width. They check no bounds: the offset must leave room for the whole value, and the caller
// restores the checksum afterwards.
void Put16(Bytes &B, size_t Offset, uint16_t Value) { std::memcpy(&B[Offset], &Value, 2); }
void Put32(Bytes &B, size_t Offset, uint32_t Value) { std::memcpy(&B[Offset], &Value, 4); }
void Put64(Bytes &B, size_t Offset, uint64_t Value) { std::memcpy(&B[Offset], &Value, 8); }
// The result of ReadAt is dereferenced untested, so the offset must leave four readable bytes.
uint32_t Get32(const Bytes &B, size_t Offset) { return *osview::ReadAt<uint32_t>(B, Offset); }

// Boots the default board once, on the first call, and hands every test the same constant
// snapshot. Tests copy it before they break anything, so no case sees the damage of another.
const PublishedSnapshot &DefaultBoard() {
  static const PublishedSnapshot Snapshot = [] {
    host::Machine Machine(host::DefaultBoard());
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda has
    // to return a snapshot.
    EXPECT_EQ(Machine.Boot(), EFI_SUCCESS);
    Machine.ReadyToBoot();
    EXPECT_EQ(Machine.platform().ExitBootServices(), EFI_SUCCESS);
    // Without released blocks in the snapshot, the check for pointers into released memory would
    // have nothing to compare with and the unbroken copy would pass it trivially.
    EXPECT_FALSE(Machine.platform().ReleasedBlocks().empty()) << "the driver keeps boot-services pool";
    return PublishedSnapshot::Of(Machine);
  }();
  return Snapshot;
}

// MADT structures and MP entries by type and rank.
size_t MadtAt(PublishedSnapshot &S, uint8_t Type, size_t Rank) {
  Bytes &M = S.Table("APIC");
  // The second byte of a structure is its length and leads to the next one. Rank is decremented
  // only when the type matches, so it counts matches from zero: type 0 with rank 16 passes over
  // sixteen processors and returns the seventeenth. A length of zero would never advance, so look
  // a structure up before damaging lengths.
  for (size_t Offset = osview::kMadtSubtables; Offset < M.size(); Offset += M[Offset + 1])
    if (M[Offset] == Type && Rank-- == 0) return Offset;
  ADD_FAILURE() << "no MADT structure of type " << int(Type);
  return 0;
}

// Adds one raw structure at the end of the MADT. The table's length field at offset 4 has to grow
// with it, and Fix comes last because the checksum covers both the new bytes and that length.
void AppendMadt(PublishedSnapshot &S, const Bytes &Structure) {
  Bytes &M = S.Table("APIC");
  M.insert(M.end(), Structure.begin(), Structure.end());
  Put32(M, 4, static_cast<uint32_t>(M.size()));
  PublishedSnapshot::Fix(M);
}

// The MP structures are looked up anew on each call, so the helpers keep working after
// InsertMpEntry has moved the table. LowMemory is indexed by physical address, so the address
// found is also the index.
uint32_t MpPointer(const PublishedSnapshot &S) { return osview::ReadMpTable(S.LowMemory, nullptr)->FloatingPointer; }
uint32_t MpConfig(const PublishedSnapshot &S) { return Get32(S.LowMemory, MpPointer(S) + 4); }
// The base length covers the 44-byte header and the base entries; the extended entries start right
// behind it.
uint16_t gMpBaseLength(const PublishedSnapshot &S) { return *osview::ReadAt<uint16_t>(S.LowMemory, MpConfig(S) + 4); }

size_t MpEntry(PublishedSnapshot &S, uint8_t Type, size_t Rank) {
  uint32_t Config = MpConfig(S);
  // Base entries carry no length: type 0, a processor, takes 20 bytes and the other types 8. The
  // walk therefore starts behind the 44-byte header and derives each step from the type. The
  // result is an index into LowMemory, not an offset within the table.
  for (size_t At = Config + 44; At < Config + gMpBaseLength(S); At += S.LowMemory[At] == 0 ? 20 : 8)
    if (S.LowMemory[At] == Type && Rank-- == 0) return At;
  ADD_FAILURE() << "no MP entry of type " << int(Type);
  return 0;
}

size_t MpExtended(PublishedSnapshot &S, uint8_t Type) {
  uint32_t Config = MpConfig(S);
  size_t End = Config + gMpBaseLength(S) + *osview::ReadAt<uint16_t>(S.LowMemory, Config + 40);
  // Unlike base entries, extended ones hold their own length in the second byte, so a case that
  // damages that byte must do so after its last lookup here.
  for (size_t At = Config + gMpBaseLength(S); At < End; At += S.LowMemory[At + 1])
    if (S.LowMemory[At] == Type) return At;
  ADD_FAILURE() << "no extended entry of type " << int(Type);
  return 0;
}

void FixPointer(PublishedSnapshot &S) {
  uint32_t Pointer = MpPointer(S);
  // The checksum byte lies within the 16 bytes summed, so it is cleared first; otherwise its old
  // value would go into the new one. If the other bytes add up to 0xF3, the byte becomes 0x0D and
  // the sum wraps to zero.
  S.LowMemory[Pointer + 10] = 0;
  S.LowMemory[Pointer + 10] = static_cast<uint8_t>(-osview::ByteSum(std::span(S.LowMemory).subspan(Pointer, 16)));
}

// The base and extended checksums after a change to the configuration table.
void FixMp(PublishedSnapshot &S) {
  uint32_t Config = MpConfig(S);
  uint16_t Base = gMpBaseLength(S), Extended = *osview::ReadAt<uint16_t>(S.LowMemory, Config + 40);
  std::span<uint8_t> All(S.LowMemory);
  // The extended checksum goes first: byte 42 is in the header, which the base checksum at byte 7
  // covers, so the reverse order would leave the base sum wrong. Byte 42 is outside the extended
  // entries it describes and needs no clearing, while byte 7 is part of its own range and does.
  All[Config + 42] = static_cast<uint8_t>(-osview::ByteSum(All.subspan(Config + Base, Extended)));
  All[Config + 7] = 0;
  All[Config + 7] = static_cast<uint8_t>(-osview::ByteSum(All.subspan(Config, Base)));
}

// Inserts a base entry after the last one of its type, moving the table to free F-segment
// space so that it can grow.
void InsertMpEntry(PublishedSnapshot &S, const Bytes &Entry) {
  constexpr uint32_t kMoved = 0xF8000;
  uint32_t Config = MpConfig(S);
  uint16_t Base = gMpBaseLength(S), Extended = *osview::ReadAt<uint16_t>(S.LowMemory, Config + 40);
  // The copy takes the extended entries along, since they must directly follow the base entries in
  // the new place too.
  Bytes Table(S.LowMemory.begin() + Config, S.LowMemory.begin() + Config + Base + Extended);
  // Passing over types up to and including the new one ends behind the last entry of that type,
  // which keeps the ascending order of types. A bus entry, type 1, thus lands between the buses
  // and the I/O APICs.
  size_t At = 44;
  while (At < Base && Table[At] <= Entry[0]) At += Table[At] == 0 ? 20 : 8;
  Table.insert(Table.begin() + static_cast<ptrdiff_t>(At), Entry.begin(), Entry.end());
  // An 8-byte entry raises the base length by 8 and the entry count at offset 34 by one; with
  // either left alone, a case would break a second rule.
  Put16(Table, 4, static_cast<uint16_t>(Base + Entry.size()));
  Put16(Table, 34, static_cast<uint16_t>(*osview::ReadAt<uint16_t>(Table, 34) + 1));
  std::copy(Table.begin(), Table.end(), S.LowMemory.begin() + kMoved);
  // The pointer must name the copy before FixMp runs, because FixMp finds the table through it and
  // would otherwise correct the checksums of the old one.
  Put32(S.LowMemory, MpPointer(S) + 4, kMoved);
  FixPointer(S);
  FixMp(S);
}

// One rule and the way to break it. Break edits a private copy of the snapshot and must restore
// each checksum and matching field it disturbs, since the test accepts Label and nothing else.
struct Case {
  const char *Label;
  std::function<void(PublishedSnapshot &)> Break;
};

// gtest finds this by argument-dependent lookup and prints the label for a parameter; without it
// the output would show the raw bytes of the struct.
void PrintTo(const Case &C, std::ostream *Out) { *Out << C.Label; }

// A table of its own per area: the label says what each case breaks.
const Case kRootCases[] = {
    {"RSDPBadChecksum", [](PublishedSnapshot &S) { auto &R = S.Regions.at(S.Rsdp); R[8]++; testsupport::FixChecksum(R, 32, 36); }},
    {"RSDPBadExtendedChecksum", [](PublishedSnapshot &S) { S.Regions.at(S.Rsdp)[32]++; }},
    {"RSDPBadRevision", [](PublishedSnapshot &S) { S.Regions.at(S.Rsdp)[15] = 3; S.FixRsdp(); }},
    {"RSDPBadLength", [](PublishedSnapshot &S) { Put32(S.Regions.at(S.Rsdp), 20, 40); S.FixRsdp(); }},
    {"RSDPReservedNotZero", [](PublishedSnapshot &S) { S.Regions.at(S.Rsdp)[33] = 1; S.FixRsdp(); }},
    {"RSDPNoRootTable", [](PublishedSnapshot &S) {
       // The RSDT address at 16 and the XSDT address at 24 are both cleared, because either one
       // alone would still lead to a root table.
       Put32(S.Regions.at(S.Rsdp), 16, 0);
       Put64(S.Regions.at(S.Rsdp), 24, 0);
       S.FixRsdp();
     }},
    {"RSDPXsdtAddressInvalid", [](PublishedSnapshot &S) { Put64(S.Regions.at(S.Rsdp), 24, 0x10); S.FixRsdp(); }},
    {"RSDPRsdtAddressInvalid", [](PublishedSnapshot &S) {
       // The address leads to a real, intact table, so what is wrong is that its signature is not
       // that of an RSDT.
       Put32(S.Regions.at(S.Rsdp), 16, static_cast<uint32_t>(S.AddressOf("APIC")));
       S.FixRsdp();
     }},
    {"XSDTEntryNull", [](PublishedSnapshot &S) { Put64(S.Table("XSDT"), 36 + 3 * 8, 0); S.Fix(S.Table("XSDT")); }},
    {"XSDTEntryInvalid", [](PublishedSnapshot &S) { Put64(S.Table("XSDT"), 36 + 3 * 8, 0xDEAD0000); S.Fix(S.Table("XSDT")); }},
    {"XSDTBadLength", [](PublishedSnapshot &S) {
       Bytes &X = S.Table("XSDT");
       // XSDT entries take 8 bytes, so 4 more leave half an entry at the end. Length and checksum
       // are brought up to date, which leaves the odd size as the broken rule.
       X.insert(X.end(), {0, 0, 0, 0});
       Put32(X, 4, static_cast<uint32_t>(X.size()));
       S.Fix(X);
     }},
    {"XSDTDuplicateEntry", [](PublishedSnapshot &S) {
       Bytes &X = S.Table("XSDT");
       // Entry 3, at offset 60, receives the address of entry 2, at offset 52.
       std::memcpy(&X[36 + 3 * 8], &X[36 + 2 * 8], 8);
       S.Fix(X);
     }},
    {"XSDTDuplicateSignature", [](PublishedSnapshot &S) {
       Put64(S.Table("XSDT"), 36 + 3 * 8, S.AddressOf("FACP", 1));  // the RSDT's 1.0 FADT
       S.Fix(S.Table("XSDT"));
     }},
    {"XSDTFadtNotFirst", [](PublishedSnapshot &S) {
       Bytes &X = S.Table("XSDT");
       // Entries 0 and 1 trade places. The XSDT still names the same set of tables, so its
       // comparison with the RSDT is not disturbed.
       std::swap_ranges(X.begin() + 36, X.begin() + 44, X.begin() + 44);
       S.Fix(X);
     }},
    {"RSDTXSDTMismatch", [](PublishedSnapshot &S) {  // the RSDT drops the FIDT
       Bytes &R = S.Table("RSDT");
       // An RSDT entry takes 4 bytes, so dropping the last one lowers the length field and the
       // buffer by the same 4; Fix then sums the shortened table.
       Put32(R, 4, Get32(R, 4) - 4);
       R.resize(R.size() - 4);
       S.Fix(R);
     }},
    {"TableBadChecksum", [](PublishedSnapshot &S) { S.Table("FIDT")[100]++; }},
    {"PointerIntoReleasedMemory", [](PublishedSnapshot &S) {  // the FIDT moved into boot-services pool
       constexpr uint64_t Pool = 0x20000018;
       // The old address is taken before the copy is added, while the snapshot holds a single
       // FIDT, and serves below to find the entries to redirect.
       uint64_t Old = S.AddressOf("FIDT");
       S.Regions[Pool] = S.Table("FIDT");
       // The released block starts 16 bytes before the table, at 0x20000008, and ends with it, so
       // the pointer falls inside the block and not on its first byte.
       S.Released[Pool - 16] = S.Table("FIDT").size() + 16;
       S.Regions.erase(Old);
       for (const char *Root : {"RSDT", "XSDT"}) {
         Bytes &R = S.Table(Root);
         // XSDT entries are 8 bytes wide and RSDT entries 4. Comparing and copying just Width
         // bytes takes the low half of the 64-bit addresses for the RSDT, which relies on
         // little-endian order and on addresses below 4 GB. Both roots are redirected so that they
         // still agree.
         size_t Width = Root[0] == 'X' ? 8 : 4;
         for (size_t At = 36; At + Width <= R.size(); At += Width)
           if (std::memcmp(&R[At], &Old, Width) == 0) std::memcpy(&R[At], &Pool, Width);
         S.Fix(R);
       }
     }},
};

// Several FADT facts are stored twice, as an old field and as an X_ field, so a case changes both
// unless their disagreement is what it tests. Lengths count bytes and X_ widths count bits: 15 at
// offset 92 goes with 120 at offset 221. Cases that edit the FACS itself call no Fix, since a FACS
// has no checksum.
const Case kFadtCases[] = {
    {"FADTBadLength", [](PublishedSnapshot &S) { S.Table("FACP")[8] = 4; S.Fix(S.Table("FACP")); }},
    {"FADTDsdtMismatch", [](PublishedSnapshot &S) { Put32(S.Table("FACP"), 40, 0x1000); S.Fix(S.Table("FACP")); }},
    {"FADTNoDsdt", [](PublishedSnapshot &S) {
       // Offsets 40 and 140 hold the 32-bit and 64-bit DSDT addresses; clearing one alone would be
       // a disagreement, as in the case before.
       Put32(S.Table("FACP"), 40, 0);
       Put64(S.Table("FACP"), 140, 0);
       S.Fix(S.Table("FACP"));
     }},
    {"FADTFacsMismatch", [](PublishedSnapshot &S) {
       Put64(S.Table("FACP"), 132, S.AddressOf("FACS", 1));  // the 1.0 FACS
       S.Fix(S.Table("FACP"));
     }},
    {"FADTNoFacs", [](PublishedSnapshot &S) { Put32(S.Table("FACP"), 36, 0); S.Fix(S.Table("FACP")); }},
    {"FACSBadAlignment", [](PublishedSnapshot &S) {
       // The copy has the same contents, but 0x20000008 is a multiple of 8 and not of the 64 bytes
       // a FACS needs, so the address alone is at fault.
       S.Regions[0x20000008] = S.Table("FACS");
       Put32(S.Table("FACP"), 36, 0x20000008);
       S.Fix(S.Table("FACP"));
     }},
    {"FACSBadLength", [](PublishedSnapshot &S) { Put32(S.Table("FACS"), 4, 32); }},
    {"FACSReservedFlags", [](PublishedSnapshot &S) { Put32(S.Table("FACS"), 20, 4); }},
    {"FACSBadSignature", [](PublishedSnapshot &S) { S.Table("FACS")[0] = 'X'; }},
    {"FADTPm1aEventMissing", [](PublishedSnapshot &S) {
       // Offsets 56 and 152 hold the address of the same register block, so both go; the next case
       // does this with 64 and 176.
       Put32(S.Table("FACP"), 56, 0);
       Put64(S.Table("FACP"), 152, 0);
       S.Fix(S.Table("FACP"));
     }},
    {"FADTPm1aControlMissing", [](PublishedSnapshot &S) {
       Put32(S.Table("FACP"), 64, 0);
       Put64(S.Table("FACP"), 176, 0);
       S.Fix(S.Table("FACP"));
     }},
    // The lengths change with their X_ widths, so that only the length rule is broken.
    {"FADTPm1EventLength", [](PublishedSnapshot &S) { S.Table("FACP")[88] = 2; S.Table("FACP")[149] = 16; S.Fix(S.Table("FACP")); }},
    {"FADTPm1ControlLength", [](PublishedSnapshot &S) { S.Table("FACP")[89] = 1; S.Table("FACP")[173] = 8; S.Fix(S.Table("FACP")); }},
    {"FADTPmTimerLength", [](PublishedSnapshot &S) { S.Table("FACP")[91] = 3; S.Table("FACP")[209] = 24; S.Fix(S.Table("FACP")); }},
    {"FADTGpeBlockLength", [](PublishedSnapshot &S) { S.Table("FACP")[92] = 15; S.Table("FACP")[221] = 120; S.Fix(S.Table("FACP")); }},
    {"FADTPmBlockMismatch", [](PublishedSnapshot &S) { Put64(S.Table("FACP"), 152, 0x500); S.Fix(S.Table("FACP")); }},
    {"FADTResetRegister", [](PublishedSnapshot &S) { S.Table("FACP")[117] = 16; S.Fix(S.Table("FACP")); }},
    {"FADTResetValue", [](PublishedSnapshot &S) { S.Table("FACP")[128] = 0; S.Fix(S.Table("FACP")); }},
    {"FADTBootArchReserved", [](PublishedSnapshot &S) { S.Table("FACP")[110] = 1; S.Fix(S.Table("FACP")); }},
};

// Appended structures are raw bytes, type and length first, numbers little-endian. Each added I/O
// APIC clashes in one respect and keeps clear in the others: the one for MADTIoApicOverlap has the
// unused ID 0x30 and interrupts from 0x12C, which is 300, but sits at 0xFEC00010, while the one
// for MADTGsiOverlap has its own ID and address but starts at interrupt 0.
const Case kMadtCases[] = {
    {"MADTSubtableLength", [](PublishedSnapshot &S) { AppendMadt(S, {4, 8, 0xFF, 0, 0, 1, 0, 0}); }},
    {"MADTDuplicateApicId", [](PublishedSnapshot &S) {  // the second threads are not in the MP table
       // Rank 16 is the first processor the MP table does not list, so the changed ID at byte 3
       // cannot also upset the comparison of the two tables.
       S.Table("APIC")[MadtAt(S, 0, 16) + 3] = 3;
       S.Fix(S.Table("APIC"));
     }},
    {"MADTDuplicateUid", [](PublishedSnapshot &S) {
       S.Table("APIC")[MadtAt(S, 0, 16) + 2] = 3;
       // An NMI structure names its processor by the UID at byte 2. Left behind, it would name a
       // processor that no longer exists and add the label MADTNmiProcessor.
       S.Table("APIC")[MadtAt(S, 4, 16) + 2] = 3;  // its NMI follows it
       S.Fix(S.Table("APIC"));
     }},
    {"MADTLAPICUidMismatch", [](PublishedSnapshot &S) {
       S.Table("APIC")[MadtAt(S, 0, 16) + 2] = 0x90;
       S.Table("APIC")[MadtAt(S, 4, 16) + 2] = 0x90;
       S.Fix(S.Table("APIC"));
     }},
    {"MADTX2ApicNeedless", [](PublishedSnapshot &S) { AppendMadt(S, {9, 16, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0}); }},
    {"MADTIoApicDuplicateId", [](PublishedSnapshot &S) { AppendMadt(S, {1, 12, 8, 0, 0, 0, 0xC8, 0xFE, 200, 0, 0, 0}); }},
    {"MADTIoApicOverlap", [](PublishedSnapshot &S) { AppendMadt(S, {1, 12, 0x30, 0, 0x10, 0, 0xC0, 0xFE, 0x2C, 1, 0, 0}); }},
    {"MADTGsiOverlap", [](PublishedSnapshot &S) { AppendMadt(S, {1, 12, 0x31, 0, 0, 0, 0xC9, 0xFE, 0, 0, 0, 0}); }},
    {"MADTNoGsiZero", [](PublishedSnapshot &S) { S.Table("APIC")[MadtAt(S, 1, 0) + 8] = 1; S.Fix(S.Table("APIC")); }},
    {"MADTOverrideBus", [](PublishedSnapshot &S) { S.Table("APIC")[MadtAt(S, 2, 1) + 2] = 1; S.Fix(S.Table("APIC")); }},
    {"MADTOverrideGsiUncovered", [](PublishedSnapshot &S) { Put32(S.Table("APIC"), MadtAt(S, 2, 1) + 4, 5000); S.Fix(S.Table("APIC")); }},
    {"MADTNmiProcessor", [](PublishedSnapshot &S) { AppendMadt(S, {4, 6, 0x77, 5, 0, 1}); }},
    {"MADTRevision", [](PublishedSnapshot &S) { S.Table("APIC")[8] = 2; S.Fix(S.Table("APIC")); }},
    {"MADTFlagsReserved", [](PublishedSnapshot &S) { S.Table("APIC")[40] |= 2; S.Fix(S.Table("APIC")); }},
};

// Works as AppendMadt does, for the FPDT: the length is updated first, then the checksum that
// covers it.
void AppendFpdt(PublishedSnapshot &S, const Bytes &Record) {
  Bytes &F = S.Table("FPDT");
  F.insert(F.end(), Record.begin(), Record.end());
  Put32(F, 4, static_cast<uint32_t>(F.size()));
  S.Fix(F);
}

// The FPDT holds 16-byte records at offsets 36 and 52, each with its type first and its pointer 8
// bytes in, hence the pointer at 60. An added record of length 3 is shorter than its own 4-byte
// header and breaks the length rule; one of length 4 is complete, so that just its type is wrong.
const Case kPerformanceCases[] = {
    {"FPDTRevision", [](PublishedSnapshot &S) { S.Table("FPDT")[8] = 2; S.Fix(S.Table("FPDT")); }},
    {"FPDTRecordLength", [](PublishedSnapshot &S) { AppendFpdt(S, {0x00, 0x20, 3, 1}); }},
    {"FPDTBootPointerCount", [](PublishedSnapshot &S) { Put16(S.Table("FPDT"), 52, 0x1000); S.Fix(S.Table("FPDT")); }},
    {"FPDTS3PointerCount", [](PublishedSnapshot &S) {
       Bytes &F = S.Table("FPDT");
       // The record is copied into a vector of its own before the call, because inserting a
       // vector's own range into itself is undefined behaviour.
       AppendFpdt(S, Bytes(F.begin() + 36, F.begin() + 52));
     }},
    {"FPDTRecordType", [](PublishedSnapshot &S) { AppendFpdt(S, {5, 0, 4, 1}); }},
    {"FPDTPointerInvalid", [](PublishedSnapshot &S) { Put64(S.Table("FPDT"), 60, 0x10); S.Fix(S.Table("FPDT")); }},
    {"FIDTRecordSignature", [](PublishedSnapshot &S) { S.Table("FIDT")[36] = 'X'; S.Fix(S.Table("FIDT")); }},
    {"FIDTRecordLength", [](PublishedSnapshot &S) { Put16(S.Table("FIDT"), 41, 200); S.Fix(S.Table("FIDT")); }},
};

// The BSP is the first processor entry; the second threads are not in the MP table.
const Case kMpCases[] = {
    {"MPFloatingPointerRevision", [](PublishedSnapshot &S) { S.LowMemory[MpPointer(S) + 9] = 2; FixPointer(S); }},
    {"MPDefaultConfiguration", [](PublishedSnapshot &S) { S.LowMemory[MpPointer(S) + 11] = 1; FixPointer(S); }},
    {"MPFeatureReserved", [](PublishedSnapshot &S) { S.LowMemory[MpPointer(S) + 13] = 1; FixPointer(S); }},
    {"MPConfigMissing", [](PublishedSnapshot &S) { Put32(S.LowMemory, MpPointer(S) + 4, 0); FixPointer(S); }},
    {"MPConfigChecksum", [](PublishedSnapshot &S) { S.LowMemory[MpConfig(S) + 7]++; }},
    {"MPExtendedChecksum", [](PublishedSnapshot &S) { S.LowMemory[MpConfig(S) + 42]++; FixMp(S); S.LowMemory[MpConfig(S) + 42]++; S.LowMemory[MpConfig(S) + 7]--; }},
    {"MPConfigRevision", [](PublishedSnapshot &S) { S.LowMemory[MpConfig(S) + 6] = 2; FixMp(S); }},
    {"MPLocalApicAddressZero", [](PublishedSnapshot &S) { Put32(S.LowMemory, MpConfig(S) + 36, 0); FixMp(S); }},
    {"MPHeaderReserved", [](PublishedSnapshot &S) { S.LowMemory[MpConfig(S) + 43] = 1; FixMp(S); }},
    {"MPEntryCountMismatch", [](PublishedSnapshot &S) { S.LowMemory[MpConfig(S) + 34]++; FixMp(S); }},
    {"MPEntryOrder", [](PublishedSnapshot &S) {
       // The entry just before the first type 4 entry is the last one of the type before it. Both
       // take 8 bytes, so swapping them changes the order but neither the length nor the entry
       // count.
       size_t LastIo = MpEntry(S, 4, 0) - 8, FirstLocal = MpEntry(S, 4, 0);
       std::swap_ranges(S.LowMemory.begin() + LastIo, S.LowMemory.begin() + LastIo + 8, S.LowMemory.begin() + FirstLocal);
       FixMp(S);
     }},
    {"MPDuplicateApicId", [](PublishedSnapshot &S) { S.LowMemory[MpEntry(S, 0, 2) + 1] = 2; FixMp(S); }},
    {"MPBroadcastApicId", [](PublishedSnapshot &S) {  // unusable too, so that the MADT need not list it
       S.LowMemory[MpEntry(S, 0, 15) + 1] = 0xFF;
       S.LowMemory[MpEntry(S, 0, 15) + 3] = 0;
       FixMp(S);
     }},
    {"MPProcessorFlagsReserved", [](PublishedSnapshot &S) { S.LowMemory[MpEntry(S, 0, 15) + 3] |= 4; FixMp(S); }},
    {"MPBootProcessorDisabled", [](PublishedSnapshot &S) {  // and in the MADT, which must agree
       // Bit 0 of the flags means enabled and bit 1 boot processor, so 2 leaves the boot processor
       // marked but disabled.
       S.LowMemory[MpEntry(S, 0, 0) + 3] = 2;
       FixMp(S);
       S.Table("APIC")[MadtAt(S, 0, 0) + 4] = 0;
       S.Fix(S.Table("APIC"));
     }},
    {"MPBootProcessorCount", [](PublishedSnapshot &S) { S.LowMemory[MpEntry(S, 0, 1) + 3] = 3; FixMp(S); }},
    {"MPDuplicateBus", [](PublishedSnapshot &S) { InsertMpEntry(S, {1, 4, 'P', 'C', 'I', ' ', ' ', ' '}); }},
    {"MPBusUnknownType", [](PublishedSnapshot &S) { std::memcpy(&S.LowMemory[MpEntry(S, 1, 2) + 2], "FOOBAR", 6); FixMp(S); }},
    {"MPDuplicateIoApicId", [](PublishedSnapshot &S) {
       size_t Last = MpEntry(S, 2, 2);
       // The entry is copied out before InsertMpEntry rewrites LowMemory, and lands directly
       // behind the original, so the IDs are equal but not out of order.
       InsertMpEntry(S, Bytes(S.LowMemory.begin() + Last, S.LowMemory.begin() + Last + 8));
     }},
    {"MPIoApicAddressZero", [](PublishedSnapshot &S) { InsertMpEntry(S, {2, 11, 0x20, 1, 0, 0, 0, 0}); }},
    {"MPIoApicOrder", [](PublishedSnapshot &S) {
       size_t First = MpEntry(S, 2, 0);
       // The first two I/O APIC entries are neighbours of 8 bytes each, so this exchanges them
       // whole and leaves the sums of the table as they were.
       std::swap_ranges(S.LowMemory.begin() + First, S.LowMemory.begin() + First + 8, S.LowMemory.begin() + First + 8);
       FixMp(S);
     }},
    {"MPNoUsableIoApic", [](PublishedSnapshot &S) {
       // Clearing the flags at byte 3 leaves the type bytes alone, so the ranks stay valid while
       // the loop goes through the three I/O APICs.
       for (size_t Rank = 0; Rank < 3; Rank++) S.LowMemory[MpEntry(S, 2, Rank) + 3] = 0;
       FixMp(S);
     }},
    {"MPInterruptType", [](PublishedSnapshot &S) { S.LowMemory[MpEntry(S, 3, 0) + 1] = 5; FixMp(S); }},
    {"MPInterruptFlags", [](PublishedSnapshot &S) { S.LowMemory[MpEntry(S, 3, 0) + 2] = 2; FixMp(S); }},
    {"MPInterruptBusMissing", [](PublishedSnapshot &S) { S.LowMemory[MpEntry(S, 3, 0) + 4] = 0xEE; FixMp(S); }},
    {"MPInterruptIoApicMissing", [](PublishedSnapshot &S) { S.LowMemory[MpEntry(S, 3, 0) + 6] = 0x0D; FixMp(S); }},
    {"MPInterruptRoutedTwice", [](PublishedSnapshot &S) { S.LowMemory[MpEntry(S, 3, 1) + 5] = 0; FixMp(S); }},
    {"MPIsaInterruptNotOnIsaBus", [](PublishedSnapshot &S) { S.LowMemory[MpEntry(S, 3, 1) + 4] = 0; FixMp(S); }},
    {"MPLocalInterruptLint", [](PublishedSnapshot &S) { S.LowMemory[MpEntry(S, 4, 0) + 7] = 2; FixMp(S); }},
    {"MPLocalInterruptApicMissing", [](PublishedSnapshot &S) { S.LowMemory[MpEntry(S, 4, 0) + 6] = 0x33; FixMp(S); }},
    {"MPExtendedEntryLength", [](PublishedSnapshot &S) { S.LowMemory[MpExtended(S, 130)] = 128; FixMp(S); }},
    {"MPExtendedEntryBus", [](PublishedSnapshot &S) { S.LowMemory[MpExtended(S, 130) + 2] = 0xEE; FixMp(S); }},
    {"MPMadtProcessorMismatch", [](PublishedSnapshot &S) { S.LowMemory[MpEntry(S, 0, 15) + 1] = 0x20; FixMp(S); }},
    {"MPMadtIoApicMismatch", [](PublishedSnapshot &S) { S.LowMemory[MpEntry(S, 2, 2) + 6] = 0xC8; FixMp(S); }},
};

TEST(Checks, WhatTheDefaultBoardPublishesIsClean) {
  PublishedSnapshot S = DefaultBoard();
  osview::Inspection Result = S.Inspect();
  // The message is evaluated only when the comparison fails, so front() is not called on an empty
  // list.
  EXPECT_EQ(osview::Labels(Result.All), std::vector<std::string>{}) << osview::FormatFinding(Result.All.front());
  // Finding nothing wrong would prove little if no MP table had been read, so its presence is
  // checked as well.
  EXPECT_TRUE(Result.Mp.has_value());
}

class BreakingOneRule : public ::testing::TestWithParam<Case> {};

TEST_P(BreakingOneRule, GivesItsLabelAlone) {
  PublishedSnapshot S = DefaultBoard();
  GetParam().Break(S);
  osview::Inspection Result = S.Inspect();
  std::string Text;
  for (const osview::Finding &F : Result.All) Text += osview::FormatFinding(F) + "\n";
  // Comparing the whole list makes a missing label fail as well as an additional one; Text then
  // shows the findings in full.
  EXPECT_EQ(osview::Labels(Result.All), std::vector<std::string>{GetParam().Label}) << Text;
}

// The label becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique within its array.
std::string Named(const ::testing::TestParamInfo<Case> &Info) { return Info.param.Label; }

// Every pointer an operating system follows is checked against the memory released at
// ExitBootServices: each case releases what one of them leads to (the DSDT is named by both
// FADTs, which is one finding).
TEST(ReleasedMemory, EveryPointerAnOperatingSystemFollowsIsChecked) {
  // Holder is a piece of the finding's text that tells which pointer was followed; Target computes
  // from the copy the address that this pointer leads to.
  struct {
    const char *Holder;
    std::function<uint64_t(PublishedSnapshot &)> Target;
  } Cases[] = {
      {"the EFI configuration table's RSDP entry", [](PublishedSnapshot &S) { return S.Rsdp; }},
      {"the XSDT address", [](PublishedSnapshot &S) { return S.AddressOf("XSDT"); }},
      {"the RSDT address", [](PublishedSnapshot &S) { return S.AddressOf("RSDT"); }},
      {"XSDT: entry 1", [](PublishedSnapshot &S) { return S.AddressOf("APIC"); }},
      {"FIRMWARE_CTRL", [](PublishedSnapshot &S) { return S.AddressOf("FACS"); }},
      {"DSDT", [](PublishedSnapshot &S) { return S.AddressOf("DSDT"); }},
      {"the record at offset 52", [](PublishedSnapshot &S) { return *osview::ReadAt<uint64_t>(S.Table("FPDT"), 60); }},
      {"the floating pointer itself", [](PublishedSnapshot &S) { return uint64_t{MpPointer(S)}; }},
      {"the floating pointer's configuration table", [](PublishedSnapshot &S) { return uint64_t{MpConfig(S)}; }},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Holder);
    PublishedSnapshot S = DefaultBoard();
    uint64_t Target = C.Target(S);
    // A zero would mean that the default board has no such pointer, and the case would then test
    // nothing.
    ASSERT_NE(Target, 0u);
    // One released byte at the very start of the target is enough, as the pointer leads exactly
    // there.
    S.Released[Target] = 1;
    osview::Inspection Result = S.Inspect();
    // This one must be fatal, because the next line reads the first finding. The label is the same
    // for each pointer, so only the text can show that the right one was reported.
    ASSERT_EQ(osview::Labels(Result.All), std::vector<std::string>{"PointerIntoReleasedMemory"});
    EXPECT_NE(osview::FormatFinding(Result.All[0]).find(C.Holder), std::string::npos) << osview::FormatFinding(Result.All[0]);
  }
}

// The five arrays share one test body, and the prefix keeps their names apart, as in
// Root/BreakingOneRule.GivesItsLabelAlone/RSDPBadChecksum. A new array of cases runs only once it
// has such a line.
INSTANTIATE_TEST_SUITE_P(Root, BreakingOneRule, ::testing::ValuesIn(kRootCases), Named);
INSTANTIATE_TEST_SUITE_P(Fadt, BreakingOneRule, ::testing::ValuesIn(kFadtCases), Named);
INSTANTIATE_TEST_SUITE_P(Madt, BreakingOneRule, ::testing::ValuesIn(kMadtCases), Named);
INSTANTIATE_TEST_SUITE_P(Performance, BreakingOneRule, ::testing::ValuesIn(kPerformanceCases), Named);
INSTANTIATE_TEST_SUITE_P(Mp, BreakingOneRule, ::testing::ValuesIn(kMpCases), Named);

}  // namespace
