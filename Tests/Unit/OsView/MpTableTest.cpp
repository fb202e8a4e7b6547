/*
 * Builds MP floating pointers and configuration tables byte by byte, places them in an image of
 * the first MiB, and checks what ReadMpTable decodes and which findings it and CheckMpTable
 * report. The fault tests begin with a valid pair and spoil one detail. A change that should not
 * also break a checksum must be followed by FixChecksum, since the expected labels are compared as
 * a complete list.
 */
#include <SyntheticTables.h>

#include <OsView/Checks.h>
#include <OsView/MpTableReader.h>

#include <gtest/gtest.h>

namespace osview {
namespace {

using testing::FixChecksum;
using testing::Put32;

// A configuration table with two processors, one bus, one I/O APIC, two I/O interrupts, one
// local interrupt and one extended entry.
std::vector<uint8_t> MakeConfiguration() {
  std::vector<uint8_t> Table(44);
  std::memcpy(Table.data(), "PCMP", 4);
  Table[6] = 4;
  Put32(Table, 36, 0xFEE00000);
  auto Add = [&](std::vector<uint8_t> Entry) { Table.insert(Table.end(), Entry.begin(), Entry.end()); };
  // Processor entries are 20 bytes and the other base types 8. Byte 1 is the APIC ID and byte 3
  // the flags: 3 marks an enabled boot processor, 1 an enabled one.
  Add({0, 0, 0x14, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Add({0, 2, 0x14, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Add({1, 0, 'I', 'S', 'A', ' ', ' ', ' '});
  // The address is little-endian: 00 00 C0 FE reads as 0xFEC00000.
  Add({2, 8, 0x11, 1, 0, 0, 0xC0, 0xFE});
  // The last four bytes are source bus 0, source IRQ 1, I/O APIC 8 and its input 2.
  Add({3, 0, 0, 0, 0, 1, 8, 2});
  Add({3, 0, 0, 0, 0, 3, 8, 3});
  Add({4, 3, 0, 0, 0, 0, 0xFF, 1});
  // Taken before the extended entry is appended, because the base length leaves it out: 44 + 40 +
  // 40 = 124.
  uint16_t Base = static_cast<uint16_t>(Table.size());
  std::memcpy(Table.data() + 4, &Base, 2);
  // Counts the base entries; the extended one is not included.
  uint16_t Count = 7;
  std::memcpy(Table.data() + 34, &Count, 2);
  const std::vector<uint8_t> Extended = {130, 8, 0, 0, 0, 0, 0, 0};  // ISA I/O added to bus 0
  Table.insert(Table.end(), Extended.begin(), Extended.end());
  uint16_t ExtLength = 8;
  std::memcpy(Table.data() + 40, &ExtLength, 2);
  // Makes the extended bytes and this checksum add up to zero modulo 256: 130 + 8 + 118 = 256.
  Table[42] = static_cast<uint8_t>(0 - 130 - 8);
  // Has to come last, since the lengths, the count and the extended checksum all lie in the header
  // that this sum covers.
  FixChecksum(Table, 7, Base);
  return Table;
}

// Header, two processors and five 8-byte entries, 124 in all; the fault cases use it as the
// checksum range and as the offset of the extended entry.
constexpr size_t kBaseLength = 44 + 20 * 2 + 8 * 5;

std::vector<uint8_t> MakeFloatingPointer(uint32_t Configuration) {
  std::vector<uint8_t> Pointer(16);
  std::memcpy(Pointer.data(), "_MP_", 4);
  Put32(Pointer, 4, Configuration);
  // The length is in units of 16 bytes, so 1 stands for the whole structure.
  Pointer[8] = 1;
  Pointer[9] = 4;
  FixChecksum(Pointer, 10, 16);
  return Pointer;
}

// What the reader and the checks find, by label.
std::vector<std::string> MpLabels(const std::optional<MpTable> &Table) {
  // An absent table becomes a label of its own, so a comparison fails with readable text and the
  // empty optional is not dereferenced.
  if (!Table) return {"no MP table"};
  Findings All = Table->Problems;
  Findings Rules = CheckMpTable(*Table, nullptr);
  All.insert(All.end(), Rules.begin(), Rules.end());
  return Labels(All);
}

struct LowMemory {
  std::vector<uint8_t> Bytes = std::vector<uint8_t>(kLowMemorySize);
  // The copy has no bounds check: Address plus the data size must stay within Bytes. A 16-byte
  // pointer at 0xFFFF0 ends exactly at 1 MiB.
  void Put(uint64_t Address, const std::vector<uint8_t> &Data) {
    std::copy(Data.begin(), Data.end(), Bytes.begin() + static_cast<ptrdiff_t>(Address));
  }
};

TEST(MpTable, FoundOnA16ByteBoundaryWithItsEntries) {
  LowMemory Low;
  Low.Put(0xF0008, MakeFloatingPointer(0xF0200));  // off the boundary: an OS never sees it
  Low.Put(0xFFFF0, MakeFloatingPointer(0xF0200));  // the last paragraph of the F-segment
  Low.Put(0xF0200, MakeConfiguration());
  auto Summary = ReadMpTable(Low.Bytes, nullptr);
  ASSERT_TRUE(Summary);
  EXPECT_EQ(Summary->FloatingPointer, 0xFFFF0u);
  EXPECT_EQ(Summary->PointerSpecRev, 4u);
  ASSERT_TRUE(Summary->HasConfiguration);
  EXPECT_EQ(Summary->BaseEntryTypes, (std::vector<uint8_t>{0, 0, 1, 2, 3, 3, 4}));
  EXPECT_EQ(Summary->Processors[1].ApicId, 2u);
  EXPECT_EQ(Summary->Buses[0].Type, "ISA   ");
  EXPECT_EQ(Summary->IoApics[0].Address, 0xFEC00000u);
  EXPECT_EQ(Summary->IoInterrupts[1].SourceIrq, 3u);
  EXPECT_EQ(Summary->LocalInterrupts[0].DestinationInput, 1u);
  ASSERT_EQ(Summary->ExtendedEntries.size(), 1u);
  EXPECT_EQ(Summary->ExtendedEntries[0].Type, 130u);
  // The misaligned copy at 0xF0008 causes no finding here because a usable pointer exists;
  // PointersAnOsIgnores expects one when it stands alone.
  EXPECT_EQ(MpLabels(Summary), std::vector<std::string>{});
  EXPECT_EQ(FormatMpTable(Summary),
            (std::vector<std::string>{
                "MP: floating pointer at 0x000FFFF0, spec revision 1.4, configuration table at 0x000F0200",
                "MP: 7 entries: 2 processors, 1 buses, 1 I/O APICs, 2 I/O interrupts, 1 local interrupts; 1 extended "
                "entries; local APIC at 0xFEE00000"}));
}

TEST(MpTable, ConfigurationAbove1MiBIsReadFromMemory) {
  LowMemory Low;
  Low.Put(0xF0000, MakeFloatingPointer(0x3F000000));
  RegionMemory Memory;
  Memory.Add(0x3F000000, MakeConfiguration());
  auto Summary = ReadMpTable(Low.Bytes, &Memory);
  ASSERT_TRUE(Summary && Summary->HasConfiguration);
  EXPECT_EQ(Summary->EntryCount, 7u);
  // Without memory beyond the low image the same pointer is still found, but its target cannot be
  // read.
  EXPECT_EQ(MpLabels(ReadMpTable(Low.Bytes, nullptr)), std::vector<std::string>{"MPConfigUnreadable"});
}

// Pointers an OS skips, or never finds, are findings: the table is not followed from them.
TEST(MpTable, PointersAnOsIgnores) {
  struct Case {
    const char *Name;
    uint64_t Address;
    void (*Spoil)(std::vector<uint8_t> &);
    std::vector<std::string> Labels;
  } Cases[] = {
      {"bad checksum", 0xF0000, [](std::vector<uint8_t> &P) { P[10] ^= 1; }, {"MPFloatingPointerChecksum"}},
      {"zero length", 0xF0000, [](std::vector<uint8_t> &P) { P[8] = 0; FixChecksum(P, 10, 16); },
       {"MPFloatingPointerChecksum", "MPFloatingPointerLength"}},
      {"outside the areas an OS scans", 0xE0000, [](std::vector<uint8_t> &) {}, {"MPFloatingPointerLocation"}},
      {"off a 16-byte boundary", 0xF0008, [](std::vector<uint8_t> &) {}, {"MPFloatingPointerAlignment"}},
      {"length past 1 MiB", 0xFFFF0, [](std::vector<uint8_t> &P) { P[8] = 2; FixChecksum(P, 10, 16); },
       {"MPFloatingPointerChecksum", "MPFloatingPointerLength"}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    LowMemory Low;
    std::vector<uint8_t> Pointer = MakeFloatingPointer(0xF0200);
    C.Spoil(Pointer);
    Low.Put(C.Address, Pointer);
    // The configuration is valid in each case, so the labels come from the pointer alone.
    Low.Put(0xF0200, MakeConfiguration());
    EXPECT_EQ(MpLabels(ReadMpTable(Low.Bytes, nullptr)), C.Labels);
  }
  // All-zero memory holds no signature at all, which gives no table instead of a finding.
  EXPECT_FALSE(ReadMpTable(LowMemory().Bytes, nullptr));
  EXPECT_EQ(FormatMpTable(std::nullopt), std::vector<std::string>{"MP: no MP table"});
}

TEST(MpTable, ConfigurationFaultsAreReported) {
  struct Case {
    const char *Name;
    void (*Spoil)(std::vector<uint8_t> &);
    const char *Label;
  } Cases[] = {
      {"count disagrees", [](std::vector<uint8_t> &T) { T[34] = 8; FixChecksum(T, 7, kBaseLength); },
       "MPEntryCountMismatch"},
      {"unknown entry type", [](std::vector<uint8_t> &T) { T[44 + 40] = 9; FixChecksum(T, 7, kBaseLength); },
       "MPEntryInvalid"},
      {"base checksum", [](std::vector<uint8_t> &T) { T[7] ^= 1; }, "MPConfigChecksum"},
      {"extended length zero", [](std::vector<uint8_t> &T) {
         // Byte 125 is the extended entry's length. With it zero the extended checksum becomes 126
         // (130 + 126 = 256), and the base checksum is redone because byte 42 changed.
         T[kBaseLength + 1] = 0;
         T[42] = static_cast<uint8_t>(0 - 130);
         FixChecksum(T, 7, kBaseLength);
       },
       "MPExtendedEntryLength"},
      {"no PCMP", [](std::vector<uint8_t> &T) { T[0] = 'X'; }, "MPConfigBadSignature"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    LowMemory Low;
    Low.Put(0xF0000, MakeFloatingPointer(0xF0200));
    std::vector<uint8_t> Table = MakeConfiguration();
    C.Spoil(Table);
    Low.Put(0xF0200, Table);
    // The case without PCMP leaves the base checksum stale, yet the signature is the one label
    // expected.
    EXPECT_EQ(MpLabels(ReadMpTable(Low.Bytes, nullptr)), std::vector<std::string>{C.Label});
  }
}

}  // namespace
}  // namespace osview
