// Start-up of the driver on a fresh machine with each of its allocations failing in turn.
#include <AllocationSweep.h>
#include <CoreFixture.h>

namespace core_test {
namespace {

// A start-up that fails leaves no protocol and no event naming a handler of the unloaded driver;
// one that succeeds has a consistent store.
TEST(StartupFailure, EveryFailedAllocationLeavesNoEventBehind) {
  testsupport::SweepAllocations([](testsupport::AllocationFault &Fault) {
    host::Machine M(host::DefaultBoard());
    host::Platform &P = M.platform();
    Fault.Arm(P);
    EFI_STATUS Status = M.Boot();
    Fault.Disarm();
    if (EFI_ERROR(Status)) {
      EXPECT_EQ(P.HandleCount(gEfiAcpiSupportProtocolGuid), 0u);
      EXPECT_EQ(P.LiveEventCount(), 0u);
    } else {
      ACPI_TABLE_STORE &S = *DRIVER_SYMBOL(P, TableStore);
      UINT32 Sum = 0;
      for (UINTN I = 0; I < S.Tables.Count; I++) Sum += static_cast<ACPI_TABLE_ITEM *>(S.Tables.Items[I])->Table->Length;
      EXPECT_EQ(S.TotalLength, Sum);
    }
    EXPECT_TRUE(P.Violations().empty());
    if (!Fault.Reached()) {
      EXPECT_EQ(Status, EFI_SUCCESS);
    }
  });
}

}  // namespace
}  // namespace core_test
