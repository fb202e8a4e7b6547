// The shipped AcpiDriver.efi on the simulated platform, loaded directly and dispatched from its
// firmware file: on every board it must publish, byte for byte, what the host module publishes
// on the same board and setup. All three boot on one machine, one after the other, with the
// driver file in its volume each time, so every address the tables hold is comparable too.
#include <OsView/AcpiDump.h>
#include <OsView/MachineView.h>
#include <OsView/PlatformMemory.h>

#include <Host/Board/InputFile.h>
#include <Host/Core/LoadedImage.h>
#include <Host/Machine.h>
#include <Uefi/Guids.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

struct Published {
  std::vector<osview::Table> Tables;  // the RSDP, then all it reaches, FACS images included
  std::vector<uint8_t> LowMemory;           // the first MiB: the MP floating pointer and table
  std::vector<uint8_t> MpConfiguration;     // the MP table again, wherever it lies
};

Published Capture(host::Machine &Machine) {
  Published Out;
  osview::PlatformMemory Memory(Machine.platform());
  if (void *Rsdp = Machine.platform().FindConfigurationTable(gEfiAcpi20TableGuid)) {
    osview::AcpiTables View = osview::ReadAcpiTables(Memory, reinterpret_cast<uintptr_t>(Rsdp));
    EXPECT_TRUE(View.Problems.empty()) << osview::FormatFinding(View.Problems.front());
    Out.Tables = osview::DumpOrder(View);
  }
  Out.LowMemory = osview::CopyLowMemory(Machine);
  auto Mp = osview::ReadMpTable(Out.LowMemory, &Memory);
  if (Mp && Mp->HasConfiguration) Out.MpConfiguration = Mp->Bytes;
  return Out;
}

struct BootSetup {
  std::string Name;
  std::string BoardFile;  // empty: the built-in default board
  std::vector<std::pair<std::string, std::string>> Settings;
};

void PrintTo(const BootSetup &S, std::ostream *Out) { *Out << S.Name; }

std::string CaseName(const ::testing::TestParamInfo<BootSetup> &Info) {
  std::string Name = Info.param.Name;
  std::replace_if(Name.begin(), Name.end(), [](char C) { return !std::isalnum(static_cast<unsigned char>(C)); }, '_');
  return Name;
}

std::vector<BootSetup> Setups() {
  std::vector<BootSetup> All = {
      {"DefaultBoard", "", {}},
      {"DefaultBoardX2Apic", "", {{"IntelSetup.X2ApicMode", "1"}}},
      {"DefaultBoardSleepStatesOff", "", {{"Setup.SleepStatesOff", "1"}}},
  };
  std::vector<std::filesystem::path> Files;
  for (const auto &Entry : std::filesystem::recursive_directory_iterator(ACPI_BOARDS_DIR))
    if (Entry.path().extension() == ".json") Files.push_back(Entry.path());
  std::sort(Files.begin(), Files.end());
  for (const auto &File : Files)
    All.push_back({std::filesystem::relative(File, ACPI_BOARDS_DIR).replace_extension().string(), File.string(), {}});
  return All;
}

// The image comes from its own build tree: one built before the last change to the driver
// differs as well, so rebuild it before reading a difference as a fault.
void ExpectSame(const Published &Host, const Published &Shipped) {
  ASSERT_EQ(Shipped.Tables.size(), Host.Tables.size());
  for (size_t I = 0; I < Host.Tables.size(); I++) {
    SCOPED_TRACE(Host.Tables[I].Signature);
    EXPECT_EQ(Shipped.Tables[I].Signature, Host.Tables[I].Signature);
    EXPECT_EQ(Shipped.Tables[I].Address, Host.Tables[I].Address);
    EXPECT_EQ(Shipped.Tables[I].Bytes, Host.Tables[I].Bytes);
  }
  EXPECT_TRUE(Shipped.LowMemory == Host.LowMemory) << "the first MiB differs";
  EXPECT_EQ(Shipped.MpConfiguration, Host.MpConfiguration);
}

void AddDriverFile(host::Machine &Machine) {
  std::vector<uint8_t> Bytes;
  std::string Error;
  ASSERT_TRUE(host::ReadInputFile(ACPI_FIRMWARE_FILE, host::kMaxFirmwareFileSize, Bytes, Error)) << Error;
  ASSERT_TRUE(Machine.platform().AddFirmwareFile(Bytes, Error)) << Error;
}

class ImageBoot : public ::testing::TestWithParam<BootSetup> {
 protected:
  void SetUp() override {
    // CI builds the image first and sets ACPI_REQUIRE_IMAGE, so a missing one fails there.
    for (const char *Path : {ACPI_FIRMWARE_IMAGE, ACPI_FIRMWARE_FILE}) {
      if (std::filesystem::exists(Path)) continue;
      if (std::getenv("ACPI_REQUIRE_IMAGE") != nullptr) FAIL() << "no " << Path;
      GTEST_SKIP() << "no " << Path << " (cmake --preset firmware && cmake --build --preset firmware builds it)";
    }
  }
};

TEST_P(ImageBoot, PublishesWhatTheHostModulePublishes) {
  const BootSetup &S = GetParam();
  host::Machine Machine(S.BoardFile.empty() ? host::DefaultBoard() : host::LoadBoard(S.BoardFile));
  for (const auto &[Name, Value] : S.Settings) Machine.ApplySetting(Name, Value);
  AddDriverFile(Machine);

  ASSERT_EQ(Machine.Boot(), EFI_SUCCESS);
  Machine.ReadyToBoot();
  EXPECT_EQ(Machine.platform().HandleCount(gHostLoadedImageProtocolGuid), 1u) << "the volume's driver ran too";
  Published Host = Capture(Machine);
  ASSERT_FALSE(Host.Tables.empty());

  ASSERT_EQ(Machine.Boot(ACPI_FIRMWARE_IMAGE), EFI_SUCCESS);
  Machine.ReadyToBoot();
  EXPECT_TRUE(Machine.platform().Violations().empty());
  {
    SCOPED_TRACE("the image");
    ExpectSame(Host, Capture(Machine));
  }

  ASSERT_EQ(Machine.BootFromVolume(), EFI_SUCCESS);
  Machine.ReadyToBoot();
  EXPECT_TRUE(Machine.platform().Violations().empty());
  SCOPED_TRACE("the firmware file");
  ExpectSame(Host, Capture(Machine));
}

INSTANTIATE_TEST_SUITE_P(Boards, ImageBoot, ::testing::ValuesIn(Setups()), CaseName);

// The dependency expression names the MP services: on a board that installs them late, the
// dispatcher holds the driver back until they come, and the boot still publishes its tables.
TEST_F(ImageBoot, TheDriverFileWaitsForTheProtocolsItsExpressionNames) {
  host::Board Board = host::DefaultBoard();
  Board.Protocols.MpServices = host::Presence::Later;
  host::Machine Machine(Board);
  AddDriverFile(Machine);
  EXPECT_EQ(Machine.BootFromVolume(), EFI_NOT_READY);
  EXPECT_FALSE(Machine.platform().DriverLoaded());
  EXPECT_EQ(Machine.platform().FindProtocol(gEfiAcpiTableProtocolGuid), nullptr);

  Machine.InstallDeferredProtocols();
  EXPECT_TRUE(Machine.platform().DriverLoaded());
  EXPECT_NE(Machine.platform().FindProtocol(gEfiAcpiTableProtocolGuid), nullptr);
  Machine.ReadyToBoot();
  const Published Tables = Capture(Machine);
  EXPECT_TRUE(Machine.platform().Violations().empty());
  EXPECT_TRUE(std::any_of(Tables.Tables.begin(), Tables.Tables.end(),
                          [](const osview::Table &T) { return T.Signature == "APIC"; }));
}

}  // namespace
