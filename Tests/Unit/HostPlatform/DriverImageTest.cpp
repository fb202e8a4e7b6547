/*
 * Loads the test driver module into the host platform and reads the driver's own globals to see
 * what its entry point received and did. StartDriver loads a copy and runs it, and DRIVER_SYMBOL
 * then gives the address of a global in the copy started last, so an address taken earlier keeps
 * pointing at the older copy. PowerCycle ends the boot: the driver is gone and must be started
 * again. The tests also cover the status code protocol, a failed load and the hooks that set up
 * the board at power-on.
 */
#include <PlatformTestSupport.h>
#include "TestDriver/TestDriver.h"

#include <Uefi/Guids.h>

namespace host::test {
namespace {

TEST(PlatformDriverImage, EveryBootStartsAFreshCopyOfTheModule) {
  Platform P;
  ASSERT_EQ(P.StartDriver(TEST_DRIVER_PATH), EFI_SUCCESS);
  EXPECT_EQ(*DRIVER_SYMBOL(P, gTestDriverStarts), 1u);
  *DRIVER_SYMBOL(P, gTestDriverStarts) = 41;

  P.PowerCycle();
  EXPECT_FALSE(P.DriverLoaded());
  EXPECT_EQ(P.ImageHandle(), nullptr);
  ASSERT_EQ(P.StartDriver(TEST_DRIVER_PATH), EFI_SUCCESS);
  // The 41 written before the cycle must not carry over: a copy that kept its data would not read
  // 1 here.
  EXPECT_EQ(*DRIVER_SYMBOL(P, gTestDriverStarts), 1u);

  // A second start in the same boot is a second image, as the DXE dispatcher would load it.
  UINT32 *FirstCopy = DRIVER_SYMBOL(P, gTestDriverStarts);
  ASSERT_EQ(P.StartDriver(TEST_DRIVER_PATH), EFI_SUCCESS);
  EXPECT_NE(DRIVER_SYMBOL(P, gTestDriverStarts), FirstCopy);
  // Reading through the old pointer shows that the first copy is still mapped and that the second
  // start did not touch its data.
  EXPECT_EQ(*FirstCopy, 1u);
}

TEST(PlatformDriverImage, TheEntryPointGetsARealImageHandleAndTheSystemTable) {
  Platform P;
  ASSERT_EQ(P.StartDriver(TEST_DRIVER_PATH), EFI_SUCCESS);
  EXPECT_NE(P.ImageHandle(), nullptr);
  EXPECT_EQ(*DRIVER_SYMBOL(P, gTestDriverLoadedImageStatus), EFI_SUCCESS);
  EXPECT_EQ(*DRIVER_SYMBOL(P, gTestDriverLoadedImageTable), P.SystemTable());
  // The entry point must leave the task priority level where it found it.
  EXPECT_EQ(P.CurrentTpl(), static_cast<EFI_TPL>(TPL_APPLICATION));
}

TEST(PlatformDriverImage, StatusCodesAreRecordedUnlessTheProtocolIsLeftOut) {
  {
    Platform P;
    ASSERT_EQ(P.StartDriver(TEST_DRIVER_PATH), EFI_SUCCESS);
    EXPECT_EQ(*DRIVER_SYMBOL(P, gTestDriverReportStatus), EFI_SUCCESS);
    ASSERT_EQ(P.StatusCodes().size(), 1u);
    EXPECT_EQ(P.StatusCodes()[0].Type, static_cast<EFI_STATUS_CODE_TYPE>(EFI_PROGRESS_CODE));
    EXPECT_EQ(P.StatusCodes()[0].Value, 0x03058000u);
    P.PowerCycle();
    EXPECT_TRUE(P.StatusCodes().empty());
    // Done after the cycle and before the start, so the driver meets a boot without the protocol
    // and records EFI_NOT_FOUND as its report status.
    ASSERT_EQ(P.UninstallProtocol(gEfiStatusCodeRuntimeProtocolGuid), EFI_SUCCESS);
    ASSERT_EQ(P.StartDriver(TEST_DRIVER_PATH), EFI_SUCCESS);
    EXPECT_EQ(*DRIVER_SYMBOL(P, gTestDriverReportStatus), EFI_NOT_FOUND);
  }
  PlatformOptions Options;
  Options.StatusCodeProtocol = false;
  Platform P(Options);
  EXPECT_EQ(P.HandleCount(gEfiStatusCodeRuntimeProtocolGuid), 0u);
  // A protocol left out by option must not come back when the platform sets itself up again.
  P.PowerCycle();
  EXPECT_EQ(P.HandleCount(gEfiStatusCodeRuntimeProtocolGuid), 0u);
}

TEST(PlatformDriverImage, AModuleThatCannotBeLoadedIsALoadError) {
  Platform P;
  EXPECT_EQ(P.StartDriver("/nonexistent/Driver.so"), EFI_LOAD_ERROR);
  EXPECT_FALSE(P.DriverLoaded());
}

TEST(PlatformDriverImage, PowerOnHooksReinstallTheBoardAfterEachCycle) {
  Platform P;
  static int Board;
  int Runs = 0;
  P.AddPowerOnHook([&Runs](Platform &Self) {
    Runs++;
    Self.InstallProtocol(gBoardDataProtocolGuid, &Board);
    Self.SetVariable(u"Setup", gSetupVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, {1});
  });
  // Adding a hook also runs it at once, so the board is there before the first cycle.
  EXPECT_EQ(Runs, 1);
  EXPECT_EQ(P.FindProtocol(gBoardDataProtocolGuid), &Board);
  P.PowerCycle();
  EXPECT_EQ(Runs, 2);
  // One handle, not two: the cycle dropped the earlier install before the hook ran again.
  EXPECT_EQ(P.HandleCount(gBoardDataProtocolGuid), 1u);
  EXPECT_TRUE(P.GetVariable(u"Setup", gSetupVariableGuid).has_value());
}

}  // namespace
}  // namespace host::test
