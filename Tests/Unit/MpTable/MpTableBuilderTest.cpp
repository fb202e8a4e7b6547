// The MP table as a whole: header, counts and lengths, the legacy copies, the configuration-table
// entry and the retries across ReadyToBoot signals.
#include <AllocationSweep.h>
#include <MpTableBoot.h>

#include <MpTable/MpTableBuilder.h>

#include <cstring>

using mptest::BootAndScan;
using mptest::InstalledMpsTable;
using mptest::Problems;
using mptest::ScanFSegment;
using mptest::TestBoard;

namespace {

// Two processors, four bus records, one I/O APIC, 15 ISA and 8 PCI interrupts.
TEST(MpTableBuilder, CountsLengthsAndIdentity) {
  host::Machine M(TestBoard("CountsAndRanges"));
  osview::MpTable T = BootAndScan(M);
  EXPECT_EQ(Problems(T), "");
  EXPECT_EQ(T.EntryCount, 2 + 4 + 1 + 23 + 2);
  EXPECT_EQ(T.BaseLength, 44 + 40 + 32 + 8 + 184 + 16);
  EXPECT_EQ(T.Processors.size(), 2u);
  EXPECT_EQ(T.Buses.size(), 4u);
  EXPECT_EQ(T.IoApics.size(), 1u);
  EXPECT_EQ(T.IoInterrupts.size(), 23u);
  EXPECT_EQ(T.SpecRev, 4);
  EXPECT_EQ(T.PointerSpecRev, 4);
  EXPECT_EQ(T.LocalApicAddress, 0xFEE00000u);
  EXPECT_EQ(T.OemId, std::string("Z O V\0\0\0", 8));
  EXPECT_EQ(T.ProductId, std::string("QUOKKA\0\0\0\0\0\0", 12));
  EXPECT_EQ(InstalledMpsTable(M), T.TableAddress);
  ASSERT_EQ(T.LocalInterrupts.size(), 2u);
  EXPECT_EQ(T.LocalInterrupts[0].InterruptType, MP_INTERRUPT_TYPE_EXTINT);
  EXPECT_EQ(T.LocalInterrupts[0].DestinationInput, 0);
  EXPECT_EQ(T.LocalInterrupts[1].InterruptType, MP_INTERRUPT_TYPE_NMI);
  EXPECT_EQ(T.LocalInterrupts[1].DestinationInput, 1);
  for (const osview::MpInterrupt &I : T.LocalInterrupts) {
    EXPECT_EQ(I.Flags, 0);
    EXPECT_EQ(I.Destination, MP_ALL_LOCAL_APICS);
  }
  EXPECT_TRUE(M.platform().Violations().empty());
}

TEST(MpTableBuilder, WithoutExtendedEntriesTheExtendedFieldsAreZero) {
  host::Board B = TestBoard("CountsAndRanges");
  B.RootBridges.clear();
  B.PciDevices.clear();
  host::Machine M(B);
  osview::MpTable T = BootAndScan(M);
  EXPECT_EQ(T.ExtendedLength, 0);
  EXPECT_EQ(T.ExtendedChecksum, 0);
  ASSERT_EQ(T.Buses.size(), 1u) << "the ISA bus the ISA interrupts name";
  EXPECT_EQ(T.Buses[0].Type, "ISA   ");
}

// Without the legacy BIOS protocol nothing is installed and the event stays open; later signals
// only finish and copy the table that was assembled the first time.
TEST(MpTableBuilder, WaitsForTheLegacyBiosWithoutRebuilding) {
  host::Machine M(TestBoard("CountsAndRanges"));
  host::Platform &P = M.platform();
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  ASSERT_EQ(P.UninstallProtocol(gEfiLegacyBiosProtocolGuid), EFI_SUCCESS);
  P.SignalReadyToBoot();
  UINT8 *WorkBuffer = *DRIVER_SYMBOL(P, gMpTable);
  UINT16 Count = *DRIVER_SYMBOL(P, gMpEntryCount);
  ASSERT_TRUE(*DRIVER_SYMBOL(P, gMpTableBuilt));
  P.SignalReadyToBoot();
  EXPECT_EQ(*DRIVER_SYMBOL(P, gMpTable), WorkBuffer);
  EXPECT_EQ(*DRIVER_SYMBOL(P, gMpEntryCount), Count);
  EXPECT_EQ(P.FindConfigurationTable(gEfiMpsTableGuid), nullptr);
  EXPECT_FALSE(ScanFSegment().has_value());

  M.Legacy()->Install(P);
  P.SignalReadyToBoot();
  std::optional<osview::MpTable> T = ScanFSegment();
  ASSERT_TRUE(T.has_value());
  EXPECT_EQ(Problems(*T), "");
  EXPECT_EQ(T->EntryCount, Count);
  EXPECT_EQ(InstalledMpsTable(M), T->TableAddress);
  EXPECT_FALSE(P.FindBlock(WorkBuffer).has_value()) << "the work buffer is released once copied";
}

// Forwards to the platform's legacy BIOS, failing the first copies it is asked for.
struct FlakyLegacyBios {
  static inline EFI_LEGACY_BIOS_PROTOCOL *Real;
  static inline int CopyFailures;
  static EFI_STATUS EFIAPI GetLegacyRegion(EFI_LEGACY_BIOS_PROTOCOL *, UINTN Size, UINTN Region, UINTN Alignment,
                                           VOID **Address) {
    return Real->GetLegacyRegion(Real, Size, Region, Alignment, Address);
  }
  static EFI_STATUS EFIAPI CopyLegacyRegion(EFI_LEGACY_BIOS_PROTOCOL *, UINTN Size, VOID *Address, VOID *Source) {
    if (CopyFailures > 0) {
      CopyFailures--;
      return EFI_DEVICE_ERROR;
    }
    return Real->CopyLegacyRegion(Real, Size, Address, Source);
  }
};

// The protocol cannot take a block back, so a retry must not take another one.
TEST(MpTableBuilder, ReusesTheLegacyBlockAfterAFailedCopy) {
  host::Machine M(TestBoard("CountsAndRanges"));
  host::Platform &P = M.platform();
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  EFI_LEGACY_BIOS_PROTOCOL Flaky{};
  Flaky.GetLegacyRegion = FlakyLegacyBios::GetLegacyRegion;
  Flaky.CopyLegacyRegion = FlakyLegacyBios::CopyLegacyRegion;
  FlakyLegacyBios::Real = M.Legacy()->Protocol();
  FlakyLegacyBios::CopyFailures = 1;
  ASSERT_EQ(P.UninstallProtocol(gEfiLegacyBiosProtocolGuid), EFI_SUCCESS);
  P.InstallProtocol(gEfiLegacyBiosProtocolGuid, &Flaky);

  P.SignalReadyToBoot();
  EXPECT_EQ(P.FindConfigurationTable(gEfiMpsTableGuid), nullptr);
  ASSERT_EQ(M.Legacy()->Blocks().size(), 1u);
  P.SignalReadyToBoot();
  std::optional<osview::MpTable> T = ScanFSegment();
  ASSERT_TRUE(T.has_value());
  EXPECT_EQ(Problems(*T), "");
  ASSERT_EQ(M.Legacy()->Blocks().size(), 2u) << "one block for the table, one for the floating pointer";
  EXPECT_EQ(T->TableAddress, M.Legacy()->Blocks()[0].Address);
  EXPECT_EQ(InstalledMpsTable(M), T->TableAddress);
  ASSERT_EQ(P.UninstallProtocol(gEfiLegacyBiosProtocolGuid, &Flaky), EFI_SUCCESS);
}

// A floating pointer that finds no room leaves the table installed; each later signal tries the
// pointer again and takes no other block.
TEST(MpTableBuilder, NoRoomForTheFloatingPointerStillInstallsTheTable) {
  host::Machine M(TestBoard("CountsAndRanges"));
  osview::MpTable First = BootAndScan(M);
  size_t TableBytes = (First.BaseLength + First.ExtendedLength + 15u) & ~size_t{15};

  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  EFI_LEGACY_BIOS_PROTOCOL *Legacy = M.Legacy()->Protocol();
  VOID *Filler = nullptr;
  size_t Free = M.Legacy()->FreeArea();
  ASSERT_EQ(Legacy->GetLegacyRegion(Legacy, Free - TableBytes, LEGACY_REGION_F0000, 16, &Filler), EFI_SUCCESS);
  M.ReadyToBoot(2);
  EXPECT_FALSE(ScanFSegment().has_value());
  EXPECT_EQ(InstalledMpsTable(M), host::LegacySegmentBase + Free - TableBytes);
  EXPECT_TRUE(EFI_ERROR(*DRIVER_SYMBOL(M.platform(), gMpPointerStatus)));
  EXPECT_EQ(M.Legacy()->Blocks().size(), 2u) << "a retry takes no second table block";
}

// A board's free area of the F-segment decides what fits: too little for the table places nothing
// and keeps the table for the next signal; room for the table alone installs it without its
// floating pointer. Nothing is written past the free area (the rest of the segment is
// write-protected, so a stray write would fault).
TEST(MpTableBuilder, TheBoardsFreeLegacyAreaDecidesWhatIsPlaced) {
  uint32_t TableBytes = 0;
  {
    host::Machine Sizing(TestBoard("CountsAndRanges"));
    osview::MpTable Clean = BootAndScan(Sizing);
    TableBytes = (Clean.BaseLength + Clean.ExtendedLength + 15u) & ~15u;
  }
  struct {
    uint32_t Free;
    bool Table, Pointer;
  } Cases[] = {{0, false, false},
               {16, false, false},
               {TableBytes - 16, false, false},
               {TableBytes, true, false},
               {TableBytes + 16, true, true}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Free);
    host::Board B = TestBoard("CountsAndRanges");
    B.LegacyRegionFree = C.Free;
    host::Machine M(B);
    ASSERT_EQ(M.Boot(), EFI_SUCCESS);
    M.ReadyToBoot(2);
    EXPECT_EQ(InstalledMpsTable(M), C.Table ? host::LegacySegmentBase : 0u);
    std::optional<osview::MpTable> Found = ScanFSegment();
    ASSERT_EQ(Found.has_value(), C.Pointer);
    if (Found) {
      EXPECT_EQ(Problems(*Found), "");
    }
    EXPECT_EQ(M.Legacy()->Blocks().size(), size_t{C.Table} + C.Pointer) << "a retry takes no second block";
    const auto *Segment = reinterpret_cast<const uint8_t *>(host::LegacySegmentBase);
    for (size_t I = C.Free; I < host::LegacySegmentSize; I++) ASSERT_EQ(Segment[I], 0) << "written at " << I;
    EXPECT_EQ(*DRIVER_SYMBOL(M.platform(), gMpBuildStatus) == EFI_SUCCESS, C.Table);
    EXPECT_TRUE(M.platform().Violations().empty());
  }
}

// Whichever allocation of the ReadyToBoot work fails, no incomplete table is placed, and the
// next signal brings the table a boot without the failure has.
TEST(MpTableBuilder, EveryAllocationFailingInTurnIsRetriedAtTheNextSignal) {
  host::Machine M(TestBoard("CountsAndRanges"));
  host::Platform &P = M.platform();
  osview::MpTable Clean = BootAndScan(M);
  size_t Runs = 0;
  testsupport::SweepAllocations([&](testsupport::InjectedFault &Fault) {
    Runs++;
    ASSERT_EQ(M.Boot(), EFI_SUCCESS);
    Fault.Arm(P);
    M.ReadyToBoot();
    Fault.Disarm();
    if (std::optional<osview::MpTable> Early = ScanFSegment()) {
      EXPECT_EQ(Early->Processors.size(), Clean.Processors.size());
      EXPECT_EQ(Early->Buses.size(), Clean.Buses.size());
    }
    M.ReadyToBoot();
    std::optional<osview::MpTable> T = ScanFSegment();
    ASSERT_TRUE(T.has_value());
    EXPECT_EQ(InstalledMpsTable(M), T->TableAddress);
    EXPECT_EQ(Problems(*T), "");
    EXPECT_EQ(T->Processors.size(), Clean.Processors.size());
    EXPECT_EQ(T->Buses.size(), Clean.Buses.size());
    EXPECT_EQ(T->IoApics.size(), Clean.IoApics.size());
    EXPECT_EQ(T->IoInterrupts.size(), Clean.IoInterrupts.size());
    EXPECT_EQ(T->ExtendedLength, Clean.ExtendedLength);
    EXPECT_TRUE(P.Violations().empty());
    P.ClearViolations();
  });
  EXPECT_GT(Runs, 4u);
}

// A lookup failing while the table is assembled (the buses' handles, the legacy BIOS for the
// table or for its floating pointer) is retried at the next signal, never given up for the boot.
TEST(MpTableBuilder, EveryFailedLookupIsRetriedAtTheNextSignal) {
  host::Machine M(TestBoard("CountsAndRanges"));
  osview::MpTable Clean = BootAndScan(M);
  testsupport::SweepFaults(host::Service::LocateProtocol, [&](testsupport::InjectedFault &Fault) {
    ASSERT_EQ(M.Boot(), EFI_SUCCESS);
    Fault.Arm(M.platform());
    M.ReadyToBoot();
    Fault.Disarm();
    if (!Fault.Reached()) return;
    M.ReadyToBoot();
    std::optional<osview::MpTable> T = ScanFSegment();
    ASSERT_TRUE(T.has_value());
    EXPECT_EQ(Problems(*T), "");
    EXPECT_EQ(T->Processors.size(), Clean.Processors.size());
    EXPECT_EQ(T->Buses.size(), Clean.Buses.size());
    EXPECT_EQ(T->IoInterrupts.size(), Clean.IoInterrupts.size());
  });
}

}  // namespace
