/*
 * Checks the assembled machine: which protocols and variables a board produces, and what survives
 * a power cycle. Installed protocols are rebuilt each time, deferred ones wait for a request, and
 * settings made through ApplySetting or Unset are kept. Most tests start from DefaultBoard, some
 * alter it before the Machine is constructed, and they read results back through the platform just
 * as firmware code would.
 */
#include <Host/Devices/LegacyBios.h>
#include <Host/Machine.h>

#include <Uefi/Guids.h>
#include <Uefi/Protocol/BoardData.h>
#include <Uefi/Protocol/LegacyBios.h>

#include <gtest/gtest.h>

#include <cstring>

namespace host {
namespace {

// The name is widened one char at a time, which suits ASCII only. A missing variable and one with
// no data both come back as an empty vector, so callers that must tell them apart need another
// check.
std::vector<uint8_t> Variable(Machine &M, const char *Name, const EFI_GUID &Vendor) {
  std::string N(Name);
  auto V = M.platform().GetVariable(std::u16string(N.begin(), N.end()), Vendor);
  return V ? V->Data : std::vector<uint8_t>{};
}

TEST(Machine, InstallsTheDefaultBoardAndReinstallsItAfterAPowerCycle) {
  Machine M(DefaultBoard());
  // The platform and its protocol pointers are fetched again in each pass, because those from
  // before PowerCycle may no longer hold. Exact handle counts in the second pass would expose
  // anything installed twice.
  for (int Cycle = 0; Cycle < 2; Cycle++) {
    Platform &P = M.platform();
    EXPECT_NE(P.FindProtocol(gEfiMpServiceProtocolGuid), nullptr);
    EXPECT_NE(P.FindProtocol(gEfiCpuArchProtocolGuid), nullptr);
    EXPECT_EQ(P.HandleCount(gEfiPciRootBridgeIoProtocolGuid), 2u);
    EXPECT_EQ(P.HandleCount(gEfiPciIoProtocolGuid), 14u);
    EXPECT_EQ(P.HandleCount(gEfiSioProtocolGuid), 4u);
    auto *Data = static_cast<BOARD_DATA_PROTOCOL *>(P.FindProtocol(gBoardDataProtocolGuid));
    ASSERT_NE(Data, nullptr);
    EXPECT_EQ(std::memcmp(Data->Dsdt, "DSDT", 4), 0);
    EXPECT_EQ(Data->PciRoutingTableSize, 8 * sizeof(PCI_ROUTING_ENTRY));
    // Multi-byte variables are little-endian, so these bytes are the 16-bit value 0xFFFB.
    EXPECT_EQ(Variable(M, "IsaIrqMask", gIsaIrqMaskGuid), (std::vector<uint8_t>{0xFB, 0xFF}));
    EXPECT_EQ(Variable(M, "IntelSetup", gSetupVariableGuid).size(), 5764u);
    M.PowerCycle();
  }
}

TEST(Machine, LegacyRegionIsTheRealFSegment) {
  Machine M(DefaultBoard());
  auto *Bios = static_cast<EFI_LEGACY_BIOS_PROTOCOL *>(M.platform().FindProtocol(gEfiLegacyBiosProtocolGuid));
  ASSERT_NE(Bios, nullptr);
  VOID *Address = nullptr;
  ASSERT_EQ(Bios->GetLegacyRegion(Bios, 16, LEGACY_REGION_F0000, 16, &Address), EFI_SUCCESS);
  // The array is zero-filled after its 13 characters, so copying all 16 bytes stays inside it.
  char Pointer[16] = "_MP_ floating";
  ASSERT_EQ(Bios->CopyLegacyRegion(Bios, 16, Address, Pointer), EFI_SUCCESS);
  // Reads the address itself, not a buffer, so the machine must have mapped memory there.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(LegacySegmentBase), "_MP_", 4), 0);
  M.PowerCycle();
  EXPECT_EQ(*reinterpret_cast<const volatile uint8_t *>(LegacySegmentBase), 0) << "power-on clears the segment";
}

TEST(Machine, LaterProtocolsArriveOnRequestOncePerPowerOn) {
  Board B = DefaultBoard();
  B.Protocols.CpuArch = Presence::Later;
  B.Protocols.LegacyBios = Presence::Absent;
  Machine M(B);
  EXPECT_EQ(M.platform().FindProtocol(gEfiCpuArchProtocolGuid), nullptr);
  EXPECT_EQ(M.platform().FindProtocol(gEfiLegacyBiosProtocolGuid), nullptr);
  // Called twice on purpose: the second call must not add another handle. The power cycle then
  // withdraws the protocol until it is requested again.
  M.InstallDeferredProtocols();
  M.InstallDeferredProtocols();
  EXPECT_EQ(M.platform().HandleCount(gEfiCpuArchProtocolGuid), 1u);
  M.PowerCycle();
  EXPECT_EQ(M.platform().FindProtocol(gEfiCpuArchProtocolGuid), nullptr);
  EXPECT_EQ(M.platform().FindProtocol(gEfiLegacyBiosProtocolGuid), nullptr);
}

TEST(Settings, ChangeTheVariablesNowAndAfterPowerCycles) {
  Machine M(DefaultBoard());
  // The value is stored low byte first: 0x0102 puts 0x02 in byte 35 and 0x01 in byte 36.
  M.ApplySetting("Setup.SuspendMode", "0x0102");
  M.ApplySetting("SIO_DEV_STATUS_VAR", "0x4C0F");
  M.ApplySetting("IntelSetup.X2ApicMode", "1");
  M.Unset("IsaIrqMask");
  M.PowerCycle();
  std::vector<uint8_t> Setup = Variable(M, "Setup", gSetupVariableGuid);
  ASSERT_EQ(Setup.size(), 1024u);
  EXPECT_EQ(Setup[35], 0x02);
  EXPECT_EQ(Setup[36], 0x01);
  EXPECT_EQ(Setup[37], 1) << "other fields keep the board's values";
  EXPECT_EQ(Variable(M, "SIO_DEV_STATUS_VAR", gSioDevStatusVarGuid), (std::vector<uint8_t>{0x0F, 0x4C}));
  EXPECT_EQ(Variable(M, "IntelSetup", gSetupVariableGuid).at(138), 1);
  EXPECT_TRUE(Variable(M, "IsaIrqMask", gIsaIrqMaskGuid).empty());
  // Setting a variable that was unset brings it back at its two-byte width, although no data is
  // left to take the width from.
  M.ApplySetting("IsaIrqMask", "65535");
  EXPECT_EQ(Variable(M, "IsaIrqMask", gIsaIrqMaskGuid), (std::vector<uint8_t>{0xFF, 0xFF})) << "created again";
}

TEST(Settings, BadNamesAndValuesAreRefusedWithOneLine) {
  // Each row fails for one reason, and the expected text is only a part of the message. Names are
  // case-sensitive, and the upper limit follows the field's width: 255 for one byte, 65535 for
  // two. A prefix without digits, trailing letters and an empty string are all bad values.
  struct {
    const char *Name, *Value, *Message;
  } Cases[] = {{"Setup.SuspendMod", "1", "unknown field \"Setup.SuspendMod\""},
               {"Setup", "1", "Setup needs a field"},
               {"SetUp.SuspendMode", "1", "unknown variable \"SetUp\""},
               {"IsaIrqMask.Low", "1", "has no fields"},
               {"Setup.SleepStatesOff", "256", "from 0 to 255"},
               {"Setup.SuspendMode", "0x10000", "from 0 to 65535"},
               {"IsaIrqMask", "-1", "bad value \"-1\""},
               {"IsaIrqMask", "0x", "bad value"},
               {"IsaIrqMask", "12a", "bad value"},
               {"IsaIrqMask", "", "bad value"}};
  Machine M(DefaultBoard());
  std::vector<uint8_t> Setup = Variable(M, "Setup", gSetupVariableGuid);
  for (const auto &C : Cases) {
    try {
      M.ApplySetting(C.Name, C.Value);
      // Reached only if ApplySetting returns without throwing, which means a bad setting was
      // accepted.
      ADD_FAILURE() << C.Name << "=" << C.Value << " accepted";
    } catch (const SettingError &E) {
      EXPECT_NE(std::string(E.what()).find(C.Message), std::string::npos) << E.what();
      EXPECT_EQ(std::string(E.what()).find('\n'), std::string::npos);
    }
  }
  // Unset works on whole variables, so naming a field is an error too.
  EXPECT_THROW(M.Unset("Setup.SuspendMode"), SettingError);
  EXPECT_EQ(Variable(M, "Setup", gSetupVariableGuid), Setup) << "nothing half-changed";
}

TEST(Settings, FieldOutsideAShortVariable) {
  Board B = DefaultBoard();
  // Leaves bytes 0 to 35, so the two-byte SuspendMode loses its second byte while SleepStatesOff
  // still fits. The size check afterwards shows that a setting never extends the variable.
  B.Variables["Setup"].Data.resize(36);
  Machine M(B);
  EXPECT_THROW(M.ApplySetting("Setup.SuspendMode", "1"), SettingError) << "bytes 35 and 36";
  M.ApplySetting("Setup.SleepStatesOff", "1");
  EXPECT_EQ(Variable(M, "Setup", gSetupVariableGuid).size(), 36u);
}

}  // namespace
}  // namespace host
