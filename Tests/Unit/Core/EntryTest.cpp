/*
 * Checks what starting the driver leaves behind on a simulated machine: a progress code, one
 * handle carrying three protocols, two ReadyToBoot events and no published tables. The EntryTest
 * cases begin on a machine that has already booted, so they inspect the result or start the driver
 * a second time. The EntryStartUp cases build their own machine, since a protocol has to be taken
 * off the board before Boot runs.
 */
#include <CoreFixture.h>

#include <Driver/Entry.h>

namespace core_test {
namespace {

using EntryTest = BootedMachine;

TEST_F(EntryTest, ReportsTheProgressCodeOnce) {
  ASSERT_EQ(P.StatusCodes().size(), 1u);
  EXPECT_EQ(P.StatusCodes()[0].Type, EFI_PROGRESS_CODE);
  EXPECT_EQ(P.StatusCodes()[0].Value, 0x03058000u);
  EXPECT_EQ(P.StatusCodes()[0].Instance, 0u);
}

TEST_F(EntryTest, InstallsTheThreeProtocolsOnOneHandle) {
  EFI_HANDLE Handle = *DRIVER_SYMBOL(P, gAcpiDriverHandle);
  ASSERT_NE(Handle, nullptr);
  for (const EFI_GUID *Guid : {&gEfiAcpiSupportProtocolGuid, &gEfiAcpiTableProtocolGuid, &gEfiAcpiSdtProtocolGuid}) {
    VOID *Interface = nullptr;
    EXPECT_EQ(P.BootServices()->HandleProtocol(Handle, const_cast<EFI_GUID *>(Guid), &Interface), EFI_SUCCESS);
    EXPECT_EQ(Interface, P.FindProtocol(*Guid));
    EXPECT_EQ(P.HandleCount(*Guid), 1u);
  }
  EXPECT_EQ(Sdt()->AcpiVersion, 0x1Eu);
  EXPECT_EQ(P.LiveEventCount(), 2u) << "the two ReadyToBoot notifications";
}

TEST_F(EntryTest, NothingIsPublishedAtStartUp) {
  EXPECT_EQ(P.FindConfigurationTable(gEfiAcpiTableGuid), nullptr);
  EXPECT_EQ(P.FindConfigurationTable(gEfiAcpi20TableGuid), nullptr);
  EXPECT_EQ(*DRIVER_SYMBOL(P, gPublishedBlock), 0u);
}

TEST_F(EntryTest, ASecondCopyIsAlreadyStartedAndChangesNothing) {
  // Taken before the second start, so that the last comparison shows the store is still as the
  // first copy set it up.
  StoreState Before = State();
  EXPECT_EQ(P.StartDriver(), EFI_ALREADY_STARTED);
  EXPECT_EQ(P.StatusCodes().size(), 2u) << "the second copy still reports its progress code";
  EXPECT_EQ(P.HandleCount(gEfiAcpiSupportProtocolGuid), 1u);
  EXPECT_EQ(P.LiveEventCount(), 2u);
  EXPECT_EQ(State(), Before);
}

TEST(EntryStartUp, StartsWithoutAStatusCodeProtocol) {
  host::Board B = host::DefaultBoard();
  B.Protocols.StatusCode = host::Presence::Absent;
  host::Machine M(B);
  EXPECT_EQ(M.Boot(), EFI_SUCCESS);
  EXPECT_TRUE(M.platform().StatusCodes().empty());
  EXPECT_NE(M.platform().FindProtocol(gEfiAcpiSupportProtocolGuid), nullptr);
}

TEST(EntryStartUp, FailedStartupBuildInstallsNothing) {
  host::Board B = host::DefaultBoard();
  // Unlike the status code protocol, this one is required: without it Boot ends in EFI_ABORTED,
  // and neither a handle nor an event may remain.
  B.Protocols.BoardData = host::Presence::Absent;
  host::Machine M(B);
  EXPECT_EQ(M.Boot(), EFI_ABORTED);
  EXPECT_EQ(M.platform().HandleCount(gEfiAcpiSupportProtocolGuid), 0u);
  EXPECT_EQ(M.platform().LiveEventCount(), 0u);
}

}  // namespace
}  // namespace core_test
