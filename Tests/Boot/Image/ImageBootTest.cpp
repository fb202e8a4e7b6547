// The shipped AcpiDriver.efi on the simulated platform: on every board it must publish, byte for
// byte, what the host module publishes on the same board and setup. Both boot on one machine,
// one after the other, so every address the tables hold is comparable too.
#include <OsView/AcpiDump.h>
#include <OsView/MachineView.h>
#include <OsView/PlatformMemory.h>

#include <Host/Machine.h>
#include <Uefi/Guids.h>

#include <gtest/gtest.h>

#include <algorithm>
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

class ImageBoot : public ::testing::TestWithParam<BootSetup> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(ACPI_FIRMWARE_IMAGE))
      GTEST_SKIP() << "no firmware image at " ACPI_FIRMWARE_IMAGE
                      " (cmake --preset firmware && cmake --build --preset firmware builds it)";
  }
};

TEST_P(ImageBoot, PublishesWhatTheHostModulePublishes) {
  const BootSetup &S = GetParam();
  host::Machine Machine(S.BoardFile.empty() ? host::DefaultBoard() : host::LoadBoard(S.BoardFile));
  for (const auto &[Name, Value] : S.Settings) Machine.ApplySetting(Name, Value);

  ASSERT_EQ(Machine.Boot(), EFI_SUCCESS);
  Machine.ReadyToBoot();
  Published Host = Capture(Machine);
  ASSERT_FALSE(Host.Tables.empty());

  ASSERT_EQ(Machine.Boot(ACPI_FIRMWARE_IMAGE), EFI_SUCCESS);
  Machine.ReadyToBoot();
  Published Image = Capture(Machine);
  EXPECT_TRUE(Machine.platform().Violations().empty());

  ASSERT_EQ(Image.Tables.size(), Host.Tables.size());
  for (size_t I = 0; I < Host.Tables.size(); I++) {
    SCOPED_TRACE(Host.Tables[I].Signature);
    EXPECT_EQ(Image.Tables[I].Signature, Host.Tables[I].Signature);
    EXPECT_EQ(Image.Tables[I].Address, Host.Tables[I].Address);
    EXPECT_EQ(Image.Tables[I].Bytes, Host.Tables[I].Bytes);
  }
  EXPECT_TRUE(Image.LowMemory == Host.LowMemory) << "the first MiB differs";
  EXPECT_EQ(Image.MpConfiguration, Host.MpConfiguration);
}

INSTANTIATE_TEST_SUITE_P(Boards, ImageBoot, ::testing::ValuesIn(Setups()), CaseName);

}  // namespace
