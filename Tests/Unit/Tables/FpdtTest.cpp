// The FPDT, its performance block below 4 GiB, the two address variables and the timer period.
#include <StartupFixture.h>
#include <Tables/FpdtBuilder.h>

using namespace startup_test;

namespace {

// Boots a simulated machine and then compares what the driver left behind: its stored tables, its
// own globals, the firmware variables and the live events. Board settings go in before the machine
// is built, and variable faults or planted variables come before Boot, because start-up is what
// meets them. InstallDeferredProtocols comes after Boot and plays the late arrival of the CPU
// protocol. DRIVER_SYMBOL yields the address of a driver global, so its result is dereferenced
// after Boot to reach the performance block.
const std::u16string VolatileName = u"FPDT_Volatile";
const std::u16string NonVolatileName = u"FPDT_Variable_NV";

// Gives the pointer's low 32 bits as four bytes in memory order: on a little-endian host a block
// at 0x7FE01000 becomes 00 10 E0 7F. Higher bits are dropped, so a match proves the address just
// for a block below 4 GiB.
std::vector<uint8_t> Address32(const void *Block) {
  uint32_t A = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Block));
  return std::vector<uint8_t>(reinterpret_cast<uint8_t *>(&A), reinterpret_cast<uint8_t *>(&A) + 4);
}

TEST(Fpdt, PointsIntoThePerformanceBlock) {
  host::Machine M(host::DefaultBoard());
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  auto *Fpdt = reinterpret_cast<EFI_ACPI_FIRMWARE_PERFORMANCE_DATA_TABLE *>(StoredTable(M.platform(), "FPDT"));
  auto *Block = *DRIVER_SYMBOL(M.platform(), gPerformanceBlock);
  ASSERT_NE(Fpdt, nullptr);
  ASSERT_NE(Block, nullptr);
  uintptr_t Base = reinterpret_cast<uintptr_t>(Block);
  EXPECT_LT(Base + sizeof(*Block), 0x100000000ull);
  EXPECT_EQ(M.platform().FindBlock(Block)->Type, EfiRuntimeServicesData);

  // 68 is the 36-byte ACPI header plus two 16-byte pointer records.
  EXPECT_EQ(Fpdt->Header.Length, 68u);
  EXPECT_EQ(Fpdt->Header.Revision, 1);
  EXPECT_EQ(ByteSum(Fpdt, 68), 0);
  EXPECT_EQ(Fpdt->S3Pointer.Header.Type, 1);
  EXPECT_EQ(Fpdt->S3Pointer.Header.Length, 16);
  EXPECT_EQ(Fpdt->S3Pointer.Header.Revision, 1);
  // The S3 table starts 24 bytes into the block and is 32 long, so the boot table follows at 24 +
  // 32 = 56.
  EXPECT_EQ(UINT64(Fpdt->S3Pointer.TableAddress), Base + 24);
  EXPECT_EQ(Fpdt->BootPointer.Header.Type, 0);
  EXPECT_EQ(Fpdt->BootPointer.Header.Length, 16);
  EXPECT_EQ(Fpdt->BootPointer.Header.Revision, 1);
  EXPECT_EQ(UINT64(Fpdt->BootPointer.TableAddress), Base + 56);

  EXPECT_EQ(Block->S3TableAddress, Base + 24);
  EXPECT_EQ(Block->BootTableAddress, Base + 56);
  EXPECT_EQ(Block->TimerPeriod, host::DefaultBoard().CpuTimerPeriod);
  EXPECT_EQ(Block->S3Table.Header.Signature, EFI_ACPI_S3PT_SIGNATURE);
  // The length is an 8-byte table header plus one record: 8 + 24 = 32 here, and 8 + 48 = 56 for
  // the boot table.
  EXPECT_EQ(Block->S3Table.Header.Length, 32u);
  EXPECT_EQ(Block->S3Table.Resume.Header.Type, 0);
  EXPECT_EQ(Block->S3Table.Resume.Header.Length, 24);
  EXPECT_EQ(Block->S3Table.Resume.Header.Revision, 1);
  EXPECT_EQ(Block->BootTable.Header.Signature, EFI_ACPI_FBPT_SIGNATURE);
  EXPECT_EQ(Block->BootTable.Header.Length, 56u);
  EXPECT_EQ(Block->BootTable.Boot.Header.Type, 2);
  EXPECT_EQ(Block->BootTable.Boot.Header.Length, 48);
  EXPECT_EQ(Block->BootTable.Boot.Header.Revision, 2);
  EXPECT_EQ(Block->BootTable.Boot.ResetEnd, 0u);

  auto Volatile = M.platform().GetVariable(VolatileName, gFpdtVariableGuid);
  auto NonVolatile = M.platform().GetVariable(NonVolatileName, gFpdtVariableGuid);
  ASSERT_TRUE(Volatile && NonVolatile);
  // UEFI attribute bits: 0x6 is boot-service plus runtime access, and 0x3 below is non-volatile
  // plus boot-service access.
  EXPECT_EQ(Volatile->Attributes, 0x6u);
  EXPECT_EQ(Volatile->Data, Address32(Block));
  EXPECT_EQ(NonVolatile->Attributes, 0x3u);
  EXPECT_EQ(NonVolatile->Data, Address32(Block));
}

// The non-volatile variable is written only when it does not already hold the block's address.
// A variable that holds it is stored with other attributes, which a rewrite could not keep: the
// write would be refused and the FPDT left out.
TEST(Fpdt, NonVolatileAddressRewrittenOnlyWhenItDiffers) {
  host::Machine M(host::DefaultBoard());
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  std::vector<uint8_t> Here = Address32(*DRIVER_SYMBOL(M.platform(), gPerformanceBlock));
  // The same leading four bytes with four zeros behind, so this case differs from a match in size
  // alone.
  std::vector<uint8_t> Longer = Here;
  Longer.resize(8, 0);
  const struct {
    const char *Name;
    std::optional<std::vector<uint8_t>> Stored;
    // What the variable is stored with before the boot and must still show after it; for the
    // missing case, what a fresh write sets.
    UINT32 Attributes;
    bool Rewritten;
  } Cases[] = {
      {"SameAddress", Here, 0x7, false},
      {"OtherAddress", std::vector<uint8_t>{0x00, 0x10, 0x00, 0x00}, 0x3, true},
      {"LargerThanFourBytes", Longer, 0x3, true},
      {"Missing", std::nullopt, 0x3, true},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Planting comes before Boot so that start-up finds the value. The missing case deletes
    // explicitly, since the boots before it have left the variable behind.
    M.PowerCycle();
    if (C.Stored) {
      M.platform().SetVariable(NonVolatileName, gFpdtVariableGuid, C.Attributes, *C.Stored);
    } else {
      M.platform().DeleteVariable(NonVolatileName, gFpdtVariableGuid);
    }
    ASSERT_EQ(M.Boot(), EFI_SUCCESS);
    // Here was read from the first boot, so the cases mean something just while later boots place
    // the block at the same address.
    ASSERT_EQ(Address32(*DRIVER_SYMBOL(M.platform(), gPerformanceBlock)), Here) << "block moved between boots";
    auto After = M.platform().GetVariable(NonVolatileName, gFpdtVariableGuid);
    ASSERT_TRUE(After);
    EXPECT_EQ(After->Attributes, C.Attributes);
    EXPECT_EQ(After->Data, C.Rewritten ? Here : *C.Stored);
    EXPECT_NE(StoredTable(M.platform(), "FPDT"), nullptr);
  }
}

// An FPDT that cannot be stored is given up with its performance block: no runtime memory, no
// variable naming the block and no notification waiting to write the timer period into it stay
// behind.
TEST(Fpdt, UnwritableNonVolatileVariableLeavesTheFpdtOut) {
  for (host::Presence CpuArch : {host::Presence::Present, host::Presence::Later}) {
    SCOPED_TRACE(CpuArch == host::Presence::Present ? "CPU protocol present" : "CPU protocol later");
    host::Board B = host::DefaultBoard();
    B.Protocols.CpuArch = CpuArch;
    host::Machine M(B);
    host::MemorySnapshot Before = M.platform().SnapshotMemory();
    M.platform().FailVariable(NonVolatileName, EFI_WRITE_PROTECTED);
    ASSERT_EQ(M.Boot(), EFI_SUCCESS);
    std::vector<std::string> Signatures;
    for (ACPI_TABLE_ITEM *Item : StoredItems(M.platform())) Signatures.push_back(SignatureOf(Item->Table));
    EXPECT_EQ(Signatures, (std::vector<std::string>{"FACP", "FACP", "DSDT", "APIC", "FIDT"}));
    auto Items = StoredItems(M.platform());
    UINT32 Sum = 0;
    for (ACPI_TABLE_ITEM *Item : Items) Sum += Item->Table->Length;
    // A total that still counted the dropped FPDT would be 68 too high.
    EXPECT_EQ(Store(M.platform()).TotalLength, Sum);
    EXPECT_FALSE(M.platform().GetVariable(VolatileName, gFpdtVariableGuid).has_value());
    // Just runtime memory is compared: this boot succeeds, so the remaining tables keep their own
    // allocations.
    EXPECT_EQ(M.platform().LeakReport(Before, {EfiRuntimeServicesData}), std::vector<std::string>{});
    size_t Events = M.platform().LiveEventCount();
    M.InstallDeferredProtocols();
    // A waiting notification would close its event when the protocol arrives and lower the count
    // by one, as in the timer test below.
    EXPECT_EQ(M.platform().LiveEventCount(), Events) << "a notification was still waiting";
    EXPECT_TRUE(M.platform().Violations().empty());
  }
}

TEST(Fpdt, TimerPeriodArrivesWithTheCpuProtocol) {
  host::Board B = host::DefaultBoard();
  B.Protocols.CpuArch = host::Presence::Later;
  host::Machine M(B);
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  auto *Block = *DRIVER_SYMBOL(M.platform(), gPerformanceBlock);
  EXPECT_EQ(Block->TimerPeriod, 0u);
  size_t Events = M.platform().LiveEventCount();
  M.InstallDeferredProtocols();
  EXPECT_EQ(Block->TimerPeriod, B.CpuTimerPeriod);
  EXPECT_EQ(M.platform().LiveEventCount(), Events - 1);
}

// A timer of unknown rate, present at start-up or arriving later: the block says "not known",
// the FPDT is still published and whole, and no notification stays behind.
TEST(Fpdt, TimerOfUnknownRateLeavesPeriodZero) {
  for (host::Presence CpuArch : {host::Presence::Present, host::Presence::Later}) {
    host::Board B = host::DefaultBoard();
    B.CpuTimerPeriod = 0;
    B.Protocols.CpuArch = CpuArch;
    host::Machine M(B);
    ASSERT_EQ(M.Boot(), EFI_SUCCESS);
    size_t Events = M.platform().LiveEventCount();
    M.InstallDeferredProtocols();
    EXPECT_EQ((*DRIVER_SYMBOL(M.platform(), gPerformanceBlock))->TimerPeriod, 0u);
    // Late arrival uses up the one waiting notification even though the rate is zero; with the
    // protocol present at start-up nothing waits.
    EXPECT_EQ(M.platform().LiveEventCount(), CpuArch == host::Presence::Later ? Events - 1 : Events);
    auto *Fpdt = StoredTable(M.platform(), "FPDT");
    ASSERT_NE(Fpdt, nullptr);
    EXPECT_EQ(ByteSum(Fpdt, Fpdt->Length), 0);
  }
}

TEST(Fpdt, NeverInstalledCpuProtocolLeavesPeriodZero) {
  host::Board B = host::DefaultBoard();
  B.Protocols.CpuArch = host::Presence::Absent;
  host::Machine M(B);
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  EXPECT_EQ((*DRIVER_SYMBOL(M.platform(), gPerformanceBlock))->TimerPeriod, 0u);
  EXPECT_NE(StoredTable(M.platform(), "FPDT"), nullptr);
}

}  // namespace
