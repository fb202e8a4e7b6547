// The start-up set: FACS images, store order and versions, and which failures stop start-up.
#include <StartupFixture.h>
#include <Tables/FacsBuilder.h>
#include <Tables/FpdtBuilder.h>
#include <Uefi/Acpi/Facs.h>
#include <Uefi/Acpi/Fadt.h>

#include <set>

using namespace startup_test;

namespace {

// Checks the whole start-up result through a booted machine: which tables are stored, in what
// order and version, where the FACS images lie, and what remains after a start-up that stops.
// Stored flattens the driver's table list into parallel signature and version vectors that tests
// compare position by position. Some tests index that list directly and rely on items 0 and 1
// being the two FADTs and item 2 the DSDT. Boards are altered before the machine is built, and
// snapshots, fillers and faults come between that and Boot.
struct StoredSet {
  std::vector<std::string> Signatures;
  std::vector<UINT32> Versions;
};

StoredSet Stored(host::Platform &P) {
  StoredSet S;
  for (ACPI_TABLE_ITEM *Item : StoredItems(P)) {
    S.Signatures.push_back(SignatureOf(Item->Table));
    S.Versions.push_back(Item->Version);
  }
  return S;
}

TEST(StartupTables, FixedOrderVersionsAndTotalLength) {
  host::Machine M(host::DefaultBoard());
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  StoredSet S = Stored(M.platform());
  EXPECT_EQ(S.Signatures, (std::vector<std::string>{"FACP", "FACP", "DSDT", "APIC", "FPDT", "FIDT"}));
  EXPECT_EQ(S.Versions, (std::vector<UINT32>{0x02, 0x10, 0x04, 0x10, 0x10, 0x10}));
  auto Items = StoredItems(M.platform());
  // The DSDT and MADT lengths depend on the board and are read back; the rest are fixed: 132 and
  // 268 for the FADTs, 68 for the FPDT and 156 for the FIDT.
  UINT32 Expected = 132 + 268 + Items[2]->Table->Length + Items[3]->Table->Length + 68 + 156;
  EXPECT_EQ(Store(M.platform()).TotalLength, Expected);
  for (ACPI_TABLE_ITEM *Item : Items) EXPECT_EQ(ByteSum(Item->Table, Item->Table->Length), 0) << SignatureOf(Item->Table);
}

TEST(StartupTables, FadtsPointAtTheirFacsAndTheDsdt) {
  host::Machine M(host::DefaultBoard());
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  auto *First = *DRIVER_SYMBOL(M.platform(), gFacs10);
  auto *Second = *DRIVER_SYMBOL(M.platform(), gFacs20);
  auto Items = StoredItems(M.platform());
  // One layout serves both tables because FirmwareCtrl lies in the part they share. XDsdt is read
  // from the second alone: at offset 140 it lies past the first table's 132 bytes.
  auto *Fadt10 = reinterpret_cast<EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *>(Items[0]->Table);
  auto *Fadt20 = reinterpret_cast<EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *>(Items[1]->Table);
  EXPECT_EQ(Fadt10->FirmwareCtrl, reinterpret_cast<uintptr_t>(First));
  EXPECT_EQ(Fadt20->FirmwareCtrl, reinterpret_cast<uintptr_t>(Second));
  EXPECT_EQ(UINT64(Fadt20->XDsdt), reinterpret_cast<uintptr_t>(Items[2]->Table));
}

TEST(Facs, TwoImagesAlignedInsideTheirBlock) {
  host::Machine M(host::DefaultBoard());
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  auto *First = *DRIVER_SYMBOL(M.platform(), gFacs10);
  auto *Second = *DRIVER_SYMBOL(M.platform(), gFacs20);
  uintptr_t At = reinterpret_cast<uintptr_t>(First);
  EXPECT_EQ(At % 64, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Second), At + 64);
  auto Block = M.platform().FindBlock(First);
  ASSERT_TRUE(Block.has_value());
  EXPECT_EQ(Block->Type, EfiACPIMemoryNVS);
  // The first image starts 64 - (address % 64) bytes in: a block 8 bytes past a boundary is moved
  // by 56, one already on a boundary by a full 64. The two 64-byte images then need 128 bytes from
  // there.
  EXPECT_GT(At, Block->Address);                       // always moved forward
  EXPECT_LE(At - Block->Address, 64u);
  EXPECT_LE(At + 128, Block->Address + Block->Size);   // both images inside
  EXPECT_LT(At + 128, 0x100000000ull);
  for (auto [Facs, Version] : {std::pair{First, 0}, std::pair{Second, 2}}) {
    EXPECT_EQ(Facs->Signature, EFI_ACPI_FACS_SIGNATURE);
    EXPECT_EQ(Facs->Length, 64u);
    EXPECT_EQ(Facs->Version, Version);
    EXPECT_EQ(Facs->HardwareSignature, 0u);
    EXPECT_EQ(Facs->Flags, 0u);
  }
}

// Pool blocks are 8-byte aligned only; small blocks taken before start-up move the FACS block
// through several positions against a 64-byte boundary, and the images always start on one
// inside their block.
TEST(Facs, AlignedWhereverThePoolBlockLies) {
  std::set<uintptr_t> Offsets;
  for (int Taken = 0; Taken < 4; Taken++) {
    SCOPED_TRACE(Taken);
    host::Machine M(host::DefaultBoard());
    if (M.platform().GetPoolPlacement() == host::PoolPlacement::Above4G) {
      GTEST_SKIP() << "pool lies above 4 GiB in this run: the FACS is given pages below, never a pool block";
    }
    // The fillers stay allocated through Boot, so each pass starts the driver against a different
    // pool layout.
    for (int I = 0; I < Taken; I++) {
      VOID *Filler;
      ASSERT_EQ(M.platform().BootServices()->AllocatePool(EfiBootServicesData, 8, &Filler), EFI_SUCCESS);
    }
    ASSERT_EQ(M.Boot(), EFI_SUCCESS);
    uintptr_t At = reinterpret_cast<uintptr_t>(*DRIVER_SYMBOL(M.platform(), gFacs10));
    auto Block = M.platform().FindBlock(reinterpret_cast<void *>(At));
    ASSERT_TRUE(Block.has_value());
    Offsets.insert(Block->Address % 64);
    EXPECT_EQ(At % 64, 0u);
    EXPECT_LE(At + 128, Block->Address + Block->Size);
  }
  // With a single offset the loop would have tested one alignment four times.
  EXPECT_GT(Offsets.size(), 1u) << "the fixture must move the block";
}

// The FACS, the DSDT copy and the performance block are reached through 32-bit pointers.
TEST(StartupTables, PoolAbove4GIsReplacedByPagesBelow) {
  host::Board B = host::DefaultBoard();
  B.PoolAbove4G = true;
  host::Machine M(B);
  if (!M.platform().Above4GAvailable()) GTEST_SKIP() << "no memory above 4 GiB on this host";
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  auto *First = *DRIVER_SYMBOL(M.platform(), gFacs10);
  auto FacsBlock = M.platform().FindBlock(First);
  ASSERT_TRUE(FacsBlock.has_value());
  EXPECT_TRUE(FacsBlock->Pages);
  // Pages start on a 4 KiB boundary, yet the image is still moved by 64, as in the pool case.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(First), FacsBlock->Address + 64);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(*DRIVER_SYMBOL(M.platform(), gFacs20)), FacsBlock->Address + 128);
  auto *Dsdt = StoredTable(M.platform(), "DSDT");
  ASSERT_NE(Dsdt, nullptr);
  auto DsdtBlock = M.platform().FindBlock(Dsdt);
  ASSERT_TRUE(DsdtBlock.has_value());
  EXPECT_TRUE(DsdtBlock->Pages);
  // The size is whole pages: a DSDT of 5000 bytes would take two, 8192 bytes.
  EXPECT_EQ(DsdtBlock->Size, EFI_PAGES_TO_SIZE(EFI_SIZE_TO_PAGES(size_t(Dsdt->Length))));
  auto *Block = *DRIVER_SYMBOL(M.platform(), gPerformanceBlock);
  auto PerfBlock = M.platform().FindBlock(Block);
  ASSERT_TRUE(PerfBlock.has_value());
  EXPECT_TRUE(PerfBlock->Pages);
  EXPECT_EQ(PerfBlock->Type, EfiRuntimeServicesData);
  for (uintptr_t A : {FacsBlock->Address, DsdtBlock->Address, PerfBlock->Address}) EXPECT_LT(A, 0x100000000ull);
}

struct FailureCase {
  const char *Name;
  std::function<void(host::Board &)> Break;
  EFI_STATUS Expected;
  std::vector<std::string> Stored;
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const FailureCase &Case, std::ostream *Out) { *Out << Case.Name; }

// Overwrites the length field at offset 4 of the ACPI header and leaves the image's real size and
// checksum byte alone, so the header can claim a length the image does not have.
std::vector<uint8_t> DsdtWithLength(uint32_t Length) {
  std::vector<uint8_t> Image = host::DefaultBoard().Dsdt;
  std::memcpy(Image.data() + 4, &Length, 4);
  return Image;
}

// 35 is one byte less than the 36-byte ACPI header, the closest length that cannot be a table.
// Missing MP services is the case that must not stop start-up: the full set, APIC included, is
// still stored.
std::vector<FailureCase> FailureCases() {
  return {
      {"NoBoardData", [](host::Board &B) { B.Protocols.BoardData = host::Presence::Absent; }, EFI_ABORTED, {}},
      {"NoDsdtImage", [](host::Board &B) { B.Dsdt.clear(); }, EFI_ABORTED, {}},
      {"DsdtShorterThanItsHeader", [](host::Board &B) { B.Dsdt = DsdtWithLength(35); }, EFI_ABORTED, {}},
      {"DsdtOfZeroLength", [](host::Board &B) { B.Dsdt = DsdtWithLength(0); }, EFI_ABORTED, {}},
      {"NoMpServices", [](host::Board &B) { B.Protocols.MpServices = host::Presence::Absent; }, EFI_SUCCESS,
       {"FACP", "FACP", "DSDT", "APIC", "FPDT", "FIDT"}},
  };
}

class StartupFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailure, StopsOrGoesOn) {
  host::Board B = host::DefaultBoard();
  GetParam().Break(B);
  host::Machine M(B);
  host::MemorySnapshot Before = M.platform().SnapshotMemory();
  EXPECT_EQ(M.Boot(), GetParam().Expected);
  // A start-up that stops gives back what it built: the firmware unloads the driver.
  EXPECT_EQ(Stored(M.platform()).Signatures, GetParam().Stored);
  // A successful start-up keeps its tables allocated, so the leak check applies to the stopped
  // cases.
  if (GetParam().Expected != EFI_SUCCESS) {
    EXPECT_EQ(M.platform().LeakReport(Before), std::vector<std::string>{});
  }
  // The protocol handle shows whether the driver is offering its service: one after success, none
  // after a stop.
  EXPECT_EQ(M.platform().HandleCount(gEfiAcpiSupportProtocolGuid), GetParam().Expected == EFI_SUCCESS ? 1u : 0u);
  EXPECT_TRUE(M.platform().Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(Boards, StartupFailure, testing::ValuesIn(FailureCases()),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST(StartupTables, FirstAllocationFailingStopsStartUp) {
  host::Machine M(host::DefaultBoard());
  // The fault is armed after the machine is built, so it strikes during start-up.
  M.platform().FailAllocation(1);
  EXPECT_EQ(M.Boot(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(M.platform().HandleCount(gEfiAcpiSupportProtocolGuid), 0u);
}

}  // namespace
