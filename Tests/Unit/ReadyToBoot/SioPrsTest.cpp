// The Super I/O _PRS patching over the platform's EFI_SIO_PROTOCOL instances.
#include <ReadyToBootFixture.h>
#include <StartupFixture.h>

#include <Core/TableStore.h>
#include <Uefi/Acpi/Fadt.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/SuperIo.h>

#include <deque>

namespace r2b {
namespace {

host::Board BoardWithoutSuperIo() {
  host::Board Board = host::DefaultBoard();
  Board.Protocols.SuperIo = host::Presence::Absent;
  return Board;
}

// How a device's handle says whose instance it carries.
enum class Mark {
  PlatformDriver,  // the platform driver's marker names this very interface
  None,            // no marker: another driver's instance
  OtherInterface,  // the marker names something else on the handle
};

// Super I/O instances laid out as the platform's Super I/O driver lays them out.
struct SioDevice {
  SIO_DEVICE_DESCRIPTION Description{};
  SIO_DEVICE_RECORD Record{};
  SIO_PROTOCOL_INSTANCE Instance{};
};

class SioPrs : public BootedBoard {
 protected:
  SioPrs() : BootedBoard(BoardWithoutSuperIo()) {}

  // Up to five characters; a five-character name has no terminating NUL in the record.
  void AddDevice(const std::string &AslName, Mark How = Mark::PlatformDriver) {
    SioDevice &Device = Devices.emplace_back();
    std::memcpy(Device.Description.AslName, AslName.data(), AslName.size());
    Device.Record.Description = &Device.Description;
    Device.Instance.Record = &Device.Record;
    EFI_HANDLE Handle = Platform().InstallProtocol(gEfiSioProtocolGuid, &Device.Instance);
    if (How == Mark::PlatformDriver) Platform().InstallProtocol(gPlatformSioInstanceProtocolGuid, &Device.Instance, Handle);
    if (How == Mark::OtherInterface) Platform().InstallProtocol(gPlatformSioInstanceProtocolGuid, &Device.Record, Handle);
  }

  std::deque<SioDevice> Devices;
  READY_TO_BOOT_CONTEXT Context{};
};

struct DeviceCase {
  std::vector<std::string> Devices;
  unsigned Runs;
  std::vector<size_t> Hidden;  // indices among the fixture's _PRS segments, in body order
};

// Test listings describe the case instead of dumping its bytes.
void PrintTo(const DeviceCase &Case, std::ostream *Out) {
  for (const std::string &Device : Case.Devices) *Out << Device << ' ';
  *Out << Case.Runs << " run(s)";
}

class SioPrsDevices : public SioPrs, public ::testing::WithParamInterface<DeviceCase> {};

// The fixture's _PRS segments in body order: UAR1's, LPT0's, PS2K's child KBC0's, PS2K's own,
// the reference in COM3's method, COM3's own, COM4's method.
TEST_P(SioPrsDevices, HideTheDevicesOwnPrs) {
  const DeviceCase &Case = GetParam();
  for (const std::string &Name : Case.Devices) AddDevice(Name);
  Bytes Dsdt = LoadAml("SuperIo");
  const std::vector<size_t> Prs = Occurrences(Dsdt, "_PRS");
  ASSERT_EQ(Prs.size(), 7u);
  Context.Dsdt20 = Header(Dsdt);
  for (unsigned Run = 0; Run < Case.Runs; Run++) DRIVER(PatchSioPrs)(&Context);
  std::vector<size_t> Hidden;
  for (size_t I = 0; I < Prs.size(); I++)
    if (Dsdt[Prs[I]] == 'X') Hidden.push_back(I);
  EXPECT_EQ(Hidden, Case.Hidden);
  EXPECT_EQ(TableSum(Header(Dsdt)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, SioPrsDevices,
    ::testing::Values(DeviceCase{{"UAR1"}, 1, {0}}, DeviceCase{{"UAR2"}, 1, {}}, DeviceCase{{"UAR2", "LPT0"}, 1, {1}},
                      DeviceCase{{"PS2K"}, 1, {3}}, DeviceCase{{"PS2K"}, 2, {3}}, DeviceCase{{"COM3"}, 1, {5}},
                      DeviceCase{{"COM4"}, 1, {6}}, DeviceCase{{"UAR1", "LPT0", "PS2K"}, 1, {0, 1, 3}},
                      DeviceCase{{""}, 1, {}}, DeviceCase{{"NDEV"}, 1, {}}, DeviceCase{{"UAR1X"}, 1, {}}));

TEST_F(SioPrs, PatchesBothDsdts) {
  AddDevice("LPT0");
  Bytes Dsdt20 = LoadAml("SuperIo"), Dsdt10 = LoadAml("SuperIo");
  Context = {Header(Dsdt10), Header(Dsdt20), 0, 0, 0, 0, 0, 0};
  DRIVER(PatchSioPrs)(&Context);
  for (Bytes *Dsdt : {&Dsdt20, &Dsdt10}) {
    EXPECT_EQ(Occurrences(*Dsdt, "XPRS").size(), 1u);
    EXPECT_EQ(TableSum(Header(*Dsdt)), 0);
  }
}

// Only an instance the platform driver marked as its own is followed to its record, even when
// a record naming a declared device happens to lie behind another one.
TEST_F(SioPrs, InstancesNotMarkedAsThePlatformDriversAreLeftAlone) {
  AddDevice("UAR1", Mark::None);
  AddDevice("LPT0");
  AddDevice("PS2K", Mark::OtherInterface);
  Bytes Dsdt = LoadAml("SuperIo");
  const std::vector<size_t> Prs = Occurrences(Dsdt, "_PRS");
  Context.Dsdt20 = Header(Dsdt);
  DRIVER(PatchSioPrs)(&Context);
  EXPECT_EQ(Occurrences(Dsdt, "XPRS"), std::vector<size_t>{Prs[1]}) << "LPT0's alone";
  EXPECT_EQ(TableSum(Header(Dsdt)), 0);
}

// Without a Super I/O nothing is touched, not even a wrong checksum.
TEST_F(SioPrs, NoSuperIoLeavesTheDsdtAlone) {
  Bytes Dsdt = LoadAml("SuperIo");
  Header(Dsdt)->Checksum ^= 0x5A;
  const Bytes Before = Dsdt;
  Context.Dsdt20 = Header(Dsdt);
  DRIVER(PatchSioPrs)(&Context);
  EXPECT_EQ(Dsdt, Before);
}

TEST_F(SioPrs, WithoutDsdtsTheHandleBufferIsStillReleased) {
  AddDevice("UAR1");
  host::MemorySnapshot Snapshot = Platform().SnapshotMemory();
  DRIVER(PatchSioPrs)(&Context);
  EXPECT_TRUE(Platform().LeaksSince(Snapshot).empty());
}

// The DSDT the store holds after one ReadyToBoot, and how many Super I/O instances the machine
// had; a read past another driver's bare instance would break the pool's guards or trip the
// sanitizers, so the machine must end without a violation.
std::pair<Bytes, size_t> DsdtAfterReadyToBoot(const host::Board &Board) {
  host::Machine M(Board);
  EXPECT_EQ(M.Boot(), EFI_SUCCESS);
  M.ReadyToBoot();
  Bytes Dsdt;
  if (const EFI_ACPI_DESCRIPTION_HEADER *Table = startup_test::StoredTable(M.platform(), "DSDT")) {
    const auto *At = reinterpret_cast<const uint8_t *>(Table);
    Dsdt.assign(At, At + Table->Length);
  }
  EXPECT_TRUE(M.platform().CheckMemory());
  EXPECT_TRUE(M.platform().Violations().empty()) << ::testing::PrintToString(M.platform().Violations());
  return {Dsdt, M.platform().HandleCount(gEfiSioProtocolGuid)};
}

// Another driver's instance first and among the platform driver's: the platform's devices get
// their _PRS hidden as on the board without it, and nothing else changes.
TEST(SioPrsOnABoard, AnotherDriversInstanceIsLeftAlone) {
  host::Board Mixed = host::DefaultBoard();
  const host::SuperIoDesc Foreign{"", std::nullopt, false};
  Mixed.SuperIo.insert(Mixed.SuperIo.begin() + 2, Foreign);
  Mixed.SuperIo.insert(Mixed.SuperIo.begin(), Foreign);
  auto [Expected, PlatformOnly] = DsdtAfterReadyToBoot(host::DefaultBoard());
  ASSERT_EQ(Occurrences(Expected, "XPRS").size(), PlatformOnly) << "setup asks for every _PRS to be hidden";
  auto [Dsdt, All] = DsdtAfterReadyToBoot(Mixed);
  EXPECT_EQ(All, PlatformOnly + 2);
  EXPECT_EQ(Dsdt, Expected);
}

struct BodyCase {
  const char *What;
  uint8_t PkgLength;    // one-byte encoding, counted from itself
  const char *Segment;  // the name inside the table, after the device's name
  bool Hidden;
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const BodyCase &Case, std::ostream *Out) { *Out << Case.What; }

class SioPrsDeviceBodies : public SioPrs, public ::testing::WithParamInterface<BodyCase> {};

// Hand-made: a device DEV0 with one Name in its body; past the table's Length the buffer holds
// a _PRS that no body may reach.
TEST_P(SioPrsDeviceBodies, EndWithThePkgLengthOrTheTable) {
  const BodyCase &Case = GetParam();
  AddDevice("DEV0");
  Bytes Aml = {0x5B, 0x82, Case.PkgLength, 'D', 'E', 'V', '0', 0x08};
  Aml.insert(Aml.end(), Case.Segment, Case.Segment + 4);
  Aml.push_back(0x00);
  Bytes Dsdt = MakeTable("DSDT", Aml);
  const size_t Length = Dsdt.size();
  Dsdt.insert(Dsdt.end(), {0x08, '_', 'P', 'R', 'S', 0x00});
  Context.Dsdt20 = Header(Dsdt);
  DRIVER(PatchSioPrs)(&Context);
  EXPECT_EQ(Dsdt[HeaderSize + 8], Case.Hidden ? 'X' : Case.Segment[0]) << Case.What;
  EXPECT_EQ(Dsdt[Length + 1], '_') << Case.What << ": nothing past the table changes";
  EXPECT_EQ(TableSum(Header(Dsdt)), 0);
}

INSTANTIATE_TEST_SUITE_P(Bodies, SioPrsDeviceBodies,
                         ::testing::Values(BodyCase{"body ends with the table", 11, "_PRS", true},
                                           BodyCase{"body ends inside the _PRS segment", 9, "_PRS", false},
                                           BodyCase{"body shorter than the name", 2, "_PRS", false},
                                           BodyCase{"body runs past the table", 0x3F, "NPRS", false}));

}  // namespace
}  // namespace r2b
