// Another firmware driver's view: it finds the three protocols, installs and replaces tables,
// listens for new ones, and the operating system then reads what was published.
#include <AllocationSweep.h>
#include <CoreFixture.h>
#include <Notifications.h>

#include <algorithm>

namespace core_test {
namespace {

class ConsumerTest : public BootedMachine {
 protected:
  void SetUp() override {
    BootedMachine::SetUp();
    NotifiedTables().clear();
  }
  std::vector<std::pair<UINTN, std::string>> Enumerate() {
    std::vector<std::pair<UINTN, std::string>> Seen;
    for (UINTN Index = 0;; Index++) {
      EFI_ACPI_SDT_HEADER *Copy;
      UINT32 Version;
      UINTN Key;
      EFI_STATUS Status = Sdt()->GetAcpiTable(Index, &Copy, &Version, &Key);
      if (Status == EFI_NOT_FOUND) break;
      EXPECT_EQ(Status, EFI_SUCCESS);
      if (!Seen.empty() && Seen.back().first == Key) {
        P.BootServices()->FreePool(Copy);
        continue;
      }
      Seen.push_back({Key, SignatureOf(Copy)});
      P.BootServices()->FreePool(Copy);
    }
    return Seen;
  }
};

TEST_F(ConsumerTest, InstallsReplacesAndReadsBackLikeAnOperatingSystem) {
  ASSERT_EQ(Sdt()->RegisterNotify(TRUE, RecordNotification), EFI_SUCCESS);

  // Two SSDTs through the Table protocol; each install publishes.
  std::vector<uint8_t> Ssdt1 = MakeTable("SSDT", 100, 0x31), Ssdt2 = MakeTable("SSDT", 60, 0x32);
  UINTN Key1, Key2;
  ASSERT_EQ(Install(Ssdt1, &Key1), EFI_SUCCESS);
  ASSERT_EQ(Install(Ssdt2, &Key2), EFI_SUCCESS);
  EXPECT_EQ(NotifiedTables().size(), 2u);

  // Enumeration through the SDT protocol shows the start-up tables, not the installed ones.
  auto Seen = Enumerate();
  std::vector<std::string> Names;
  for (auto &S : Seen) Names.push_back(S.second);
  EXPECT_EQ(Names, (std::vector<std::string>{"FACP", "FACP", "DSDT", "APIC", "FPDT", "FIDT"}));

  // Replace the MADT through the Support protocol by its key, with a larger copy.
  UINTN MadtKey = Seen[3].first;
  VOID *Madt;
  UINT32 Version;
  UINTN Key;
  ASSERT_EQ(Support()->GetAcpiTable(Support(), 3, &Madt, &Version, &Key), EFI_SUCCESS);
  ASSERT_EQ(Key, MadtKey);
  auto *MadtHeader = static_cast<EFI_ACPI_DESCRIPTION_HEADER *>(Madt);
  std::vector<uint8_t> NewMadt(static_cast<uint8_t *>(Madt), static_cast<uint8_t *>(Madt) + MadtHeader->Length);
  P.BootServices()->FreePool(Madt);
  std::memcpy(NewMadt.data() + 16, "REPLACED", 8);
  UINTN Handle = MadtKey;
  ASSERT_EQ(Support()->SetAcpiTable(Support(), NewMadt.data(), TRUE, Version, &Handle), EFI_SUCCESS);
  EXPECT_NE(Handle, MadtKey);
  ASSERT_EQ(Support()->PublishTables(Support(), 0x1C), EFI_SUCCESS);

  // Uninstall the first SSDT again and publish.
  ASSERT_EQ(TableProtocol()->UninstallAcpiTable(TableProtocol(), Key1), EFI_SUCCESS);
  ASSERT_EQ(Support()->PublishTables(Support(), 0x02), EFI_SUCCESS);

  // The operating system's walk.
  EXPECT_EQ(P.FindConfigurationTable(gEfiAcpiTableGuid), P.FindConfigurationTable(gEfiAcpi20TableGuid));
  OsView V = ReadOsView(P);
  EXPECT_EQ(OsView::Signatures(V.RsdtEntries), (std::vector<std::string>{"FACP", "FPDT", "FIDT", "SSDT", "APIC"}));
  EXPECT_EQ(OsView::Signatures(V.XsdtEntries), OsView::Signatures(V.RsdtEntries));
  EXPECT_EQ(V.XsdtEntries[3]->Length, 60u) << "the SSDT left installed";
  EXPECT_EQ(std::memcmp(&V.XsdtEntries[4]->OemTableId, "REPLACED", 8), 0);
  for (auto *Fadt : {AsFadt(V.RsdtEntries[0]), AsFadt(V.XsdtEntries[0])}) {
    auto *Dsdt = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(uintptr_t(Fadt->Dsdt));
    EXPECT_EQ(SignatureOf(Dsdt), "DSDT");
    EXPECT_EQ(ByteSum(Dsdt, Dsdt->Length), 0);
    EXPECT_NE(Fadt->FirmwareCtrl, 0u);
  }
  EXPECT_TRUE(P.Violations().empty());

  // ReadyToBoot publishes once more; from then on changes republish by themselves.
  M.ReadyToBoot();
  void *AtBoot = P.FindConfigurationTable(gEfiAcpi20TableGuid);
  ASSERT_EQ(TableProtocol()->UninstallAcpiTable(TableProtocol(), Key2), EFI_SUCCESS);
  EXPECT_NE(P.FindConfigurationTable(gEfiAcpi20TableGuid), AtBoot);
  V = ReadOsView(P);
  Names = OsView::Signatures(V.XsdtEntries);
  EXPECT_EQ(std::count(Names.begin(), Names.end(), "SSDT"), 0);
}

// Every allocation of an InstallAcpiTable and its publication fails in turn: nothing crashes,
// the store stays consistent, the last good block stays published and nothing leaks.
TEST_F(ConsumerTest, EveryFailedAllocationOfAnInstallKeepsTheLastGoodBlock) {
  std::vector<uint8_t> First = MakeTable("SSDT", 64, 1);
  UINTN FirstKey;
  ASSERT_EQ(Install(First, &FirstKey), EFI_SUCCESS);
  testsupport::SweepAllocations([&](testsupport::InjectedFault &Fault) {
    void *Good = P.FindConfigurationTable(gEfiAcpi20TableGuid);
    StoreState Before = State();
    host::MemorySnapshot Snapshot = P.SnapshotMemory();
    std::vector<uint8_t> T = MakeTable("SSDT", 72, uint8_t(Fault.Number()));
    UINTN Key = 0;
    Fault.Arm(P);
    EFI_STATUS Status = Install(T, &Key);
    Fault.Disarm();
    EXPECT_EQ(Store().TotalLength, SumOfLengths());
    EXPECT_TRUE(P.Violations().empty());
    EXPECT_TRUE(P.CheckMemory());
    OsView V = ReadOsView(P);
    if (Key == 0) {
      EXPECT_NE(Status, EFI_SUCCESS);
      EXPECT_EQ(State(), Before) << "a refused install changes nothing";
      EXPECT_EQ(P.FindConfigurationTable(gEfiAcpi20TableGuid), Good);
      EXPECT_TRUE(P.LeaksSince(Snapshot).empty());
    } else if (EFI_ERROR(Status)) {
      EXPECT_EQ(P.FindConfigurationTable(gEfiAcpi20TableGuid), Good) << "publication failed";
      ASSERT_EQ(TableProtocol()->UninstallAcpiTable(TableProtocol(), Key), EFI_SUCCESS) << "the key works";
      EXPECT_TRUE(P.LeaksSince(Snapshot).empty());
    } else {
      EXPECT_EQ(V.XsdtEntries.back()->Length, 72u);
      ASSERT_EQ(TableProtocol()->UninstallAcpiTable(TableProtocol(), Key), EFI_SUCCESS);
    }
    if (!Fault.Reached()) {
      EXPECT_EQ(Status, EFI_SUCCESS);
    }
  }, 100);
}

}  // namespace
}  // namespace core_test
