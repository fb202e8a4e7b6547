// The MADT: processor structures, I/O APICs in ID order with bases in address order, the two
// overrides, and the header revision for each ACPI version.
#include <AllocationSweep.h>
#include <StartupFixture.h>
#include <Tables/MadtBuilder.h>

using namespace startup_test;

namespace {

// Boots boards with chosen processors and I/O APICs, decodes the stored MADT into a flat entry
// list and compares it with an expected list joined from processors, I/O APICs and overrides, so
// order counts as much as content. The parameterised cases vary the I/O APICs alone. The version
// and allocation tests instead call the driver's own BuildMadt after a successful boot; a table it
// returns belongs to the test, which frees it.
std::vector<MadtEntry> Concat(std::vector<std::vector<MadtEntry>> Parts) {
  std::vector<MadtEntry> All;
  for (auto &P : Parts) All.insert(All.end(), P.begin(), P.end());
  return All;
}

// Even IDs come before odd ones, not in ascending order, and the NMI entries repeat that order
// after the last processor.
const std::vector<MadtEntry> FourProcessors = {{LAPIC, 0, 1}, {LAPIC, 2, 1}, {LAPIC, 1, 1}, {LAPIC, 3, 1},
                                               {NMI, 0, 0},   {NMI, 2, 0},   {NMI, 1, 0},   {NMI, 3, 0}};

struct IoApicCase {
  const char *Name;
  std::vector<host::IoApicDesc> IoApics;
  std::vector<MadtEntry> Expected;  // after the processor structures, before the overrides
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const IoApicCase &Case, std::ostream *Out) { *Out << Case.Name; }

// The last number of an expected entry is the interrupt base. Bases are dealt out in address
// order, then entries are sorted by ID: with 9 at the lower address and 8 above it, 9 takes base 0
// and 8 takes 24, yet 8 is listed first. The third IoApic argument is the highest input, so 15
// means 16 inputs and a next base of 16. ID 0xFF keeps its low four bits, 0x0F.
std::vector<IoApicCase> IoApicCases() {
  return {
      {"OneWith24Inputs", {IoApic(0xFEC00000, 8)}, {{IOAPIC, 8, 0}}},
      {"IdsRunAgainstAddresses",
       {IoApic(0xFEC00000, 9), IoApic(0xFEC01000, 8)},
       {{IOAPIC, 8, 24}, {IOAPIC, 9, 0}}},
      {"EqualIdsKeepAddressOrder",
       {IoApic(0xFEC00000, 5, 15), IoApic(0xFEC20000, 5)},
       {{IOAPIC, 5, 0}, {IOAPIC, 5, 16}}},
      {"VersionDecidesSapic",
       {IoApic(0xFEC00000, 1, 23, 0x20), IoApic(0xFEC01000, 2, 23, 0x21)},
       {{IOAPIC, 1, 0}, {IOSAPIC, 2, 24}}},
      {"IdRegisterKeepsFourBits", {IoApic(0xFEC00000, 0xFF)}, {{IOAPIC, 0x0F, 0}}},
      {"NoneFoundGivesDefault", {}, {{IOAPIC, 0, 0}}},
      {"LastWindowSlot", {IoApic(0xFECFF000, 3)}, {{IOAPIC, 3, 0}}},
  };
}

class MadtIoApics : public testing::TestWithParam<IoApicCase> {};

TEST_P(MadtIoApics, FollowTheProcessorsInIdOrder) {
  host::Machine M(BoardWith(Cpus({0, 1, 2, 3}), GetParam().IoApics));
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  auto *Madt = StoredTable(M.platform(), "APIC");
  ASSERT_NE(Madt, nullptr);
  EXPECT_EQ(MadtStructures(Madt), Concat({FourProcessors, GetParam().Expected, Overrides()}));
  EXPECT_EQ(ByteSum(Madt, Madt->Length), 0);
  EXPECT_TRUE(M.platform().Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(Boards, MadtIoApics, testing::ValuesIn(IoApicCases()),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST(Madt, HeaderAndLengthOfASmallSystem) {
  host::Machine M(BoardWith(Cpus({0, 1, 2, 3})));
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  auto *Madt = reinterpret_cast<EFI_ACPI_MULTIPLE_APIC_DESCRIPTION_TABLE_HEADER *>(StoredTable(M.platform(), "APIC"));
  ASSERT_NE(Madt, nullptr);
  EXPECT_EQ(Madt->Header.Length, 132u);  // 44 + 4 x 8 + 4 x 6 + 12 + 2 x 10
  EXPECT_EQ(Madt->Header.Revision, 3);
  EXPECT_EQ(Madt->LocalApicAddress, 0xFEE00000u);
  EXPECT_EQ(Madt->Flags, 1u);
  // The last override is the table's final 10 bytes, at offset 122. Flags 0x0D is binary 1101:
  // active high in the low two bits, level triggered in the next two.
  auto *Override = reinterpret_cast<EFI_ACPI_INTERRUPT_SOURCE_OVERRIDE_STRUCTURE *>(
      reinterpret_cast<uint8_t *>(Madt) + 132 - 10);
  EXPECT_EQ(Override->Bus, 0);
  EXPECT_EQ(Override->Flags, 0x0D);
}

TEST(Madt, RevisionFollowsSpecVersion) {
  host::Machine M(BoardWith(Cpus({0, 1})));
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  auto Build = DRIVER_SYMBOL(M.platform(), BuildMadt);
  const std::pair<UINTN, UINT8> Cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}};
  for (auto [SpecVersion, Revision] : Cases) {
    EFI_ACPI_DESCRIPTION_HEADER *Table = nullptr;
    ASSERT_EQ(Build(SpecVersion, &Table), EFI_SUCCESS);
    EXPECT_EQ(Table->Revision, Revision) << SpecVersion;
    EXPECT_EQ(ByteSum(Table, Table->Length), 0);
    M.platform().BootServices()->FreePool(Table);
  }
  // These lie just outside the accepted range of 1 to 4. The marker pointer is compared and not
  // followed; it shows that a refused build leaves the caller's output alone.
  for (UINTN SpecVersion : {0, 5}) {
    auto *Untouched = reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(0x1234);
    EXPECT_EQ(Build(SpecVersion, &Untouched), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Untouched, reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(0x1234));
  }
}

// Every allocation of a rebuild failing in turn: processor structures that cannot be copied are
// left out, anything else fails the build; nothing is left allocated either way.
TEST(Madt, FailedRebuildLeavesNothingBehind) {
  host::Machine M(BoardWith(Cpus({0, 1}), {IoApic(0xFEC00000, 8), IoApic(0xFEC01000, 9)}));
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  auto Build = DRIVER_SYMBOL(M.platform(), BuildMadt);
  testsupport::SweepAllocations([&](testsupport::InjectedFault &Fault) {
    host::MemorySnapshot Before = M.platform().SnapshotMemory();
    Fault.Arm(M.platform());
    EFI_ACPI_DESCRIPTION_HEADER *Table = nullptr;
    EFI_STATUS Status = Build(4, &Table);
    Fault.Disarm();
    // A build may succeed with fewer processor structures, so the checksum is tested and no fixed
    // length.
    if (Status == EFI_SUCCESS) {
      EXPECT_EQ(ByteSum(Table, Table->Length), 0);
      M.platform().BootServices()->FreePool(Table);
    } else {
      EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
    }
    EXPECT_TRUE(M.platform().LeaksSince(Before).empty());
  });
  EXPECT_TRUE(M.platform().Violations().empty());
}

}  // namespace
